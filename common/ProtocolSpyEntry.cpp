/*
 * Builds records of server transactions, shortens their texts, masks secrets and hands the records
 * to an installed receiver. Login text has to be masked before it is set, since the setters store
 * what they are given. The response is held either as wide text or as UTF-8, and setting one form
 * empties the other. The receiver pointer is shared between threads under one reader-writer lock:
 * posts hold it shared for the whole hand-over, while installing or removing a receiver holds it
 * exclusively.
 */
#include "common/ProtocolSpyEntry.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <shared_mutex>

#include "platform/core/Text.h"

namespace Telvar {

ProtocolSpyEntry::ProtocolSpyEntry() : time_(Platform::LocalTimeNow()) {}

// Counts capacity, not length, so reserved but unused memory is included.
size_t ProtocolSpyEntry::GetHeldBytes() const {
  return (account_.capacity() + url_.capacity() + request_.capacity() + response_.capacity()) *
             sizeof(wchar_t) +
         responseUtf8_.capacity();
}

std::wstring ProtocolSpyEntry::GetResponse() const {
  return responseUtf8_.empty() ? response_ : Platform::Utf8ToWide(responseUtf8_);
}

namespace {

// `text` cut to `keep` of its characters and a note of how many went; `text` itself when it
// is no longer than `limit`.
template <typename Text, typename View>
Text Clipped(View text, size_t limit, size_t keep) {
  if (text.size() <= limit) return Text(text);
  const size_t dropped = text.size() - keep;
  const std::string note = "\n[" + std::to_string(dropped) + " more not kept]";
  // Made to measure: appending the note to the cut text would double its buffer.
  Text clipped;
  clipped.reserve(keep + note.size());
  clipped.append(text.substr(0, keep));
  clipped.append(note.begin(), note.end());
  return clipped;
}

template <typename Text>
void ClipText(Text& text, size_t limit, size_t keep) {
  using View = std::basic_string_view<typename Text::value_type>;
  // The cut text is complete before it replaces the original the view points into; a text within
  // the limit keeps its buffer.
  if (text.size() > limit) text = Clipped<Text>(View(text), limit, keep);
}

// A UTF-8 cut goes back to the start of the character it would split.
size_t Utf8Keep(std::string_view text, size_t limit) {
  size_t keep = std::min(limit, text.size());
  // Bytes of the form 10xxxxxx continue a character. For 61 C3 A9 with a limit of 2, the byte at 2
  // is A9, so the cut moves back to 1 and the two-byte character goes whole.
  while (keep > 0 && keep < text.size() && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
    --keep;
  return keep;
}

}  // namespace

void ProtocolSpyEntry::Clip(size_t limit) {
  ClipText(request_, limit, limit);
  ClipText(response_, limit, limit);
  // A response clipped on arrival is longer than the limit because of its note. Of 25 bytes with
  // limit 10, 10 stay and a 19-byte note follows; cutting those 29 again would report 19 dropped
  // instead of 15.
  if (!responseClipped_) ClipText(responseUtf8_, limit, Utf8Keep(responseUtf8_, limit));
}

void ProtocolSpyEntry::SetUtf8Response(std::string_view response, size_t limit) {
  responseUtf8_ = Clipped<std::string>(response, limit, Utf8Keep(response, limit));
  // GetResponse falls back to the wide text when the UTF-8 one is empty, so an old response left
  // here would show up after an empty answer.
  response_.clear();
  responseClipped_ = response.size() > limit;
}

const wchar_t* ProtocolSpyEntry::TypeName(int32_t type) {
  static constexpr const wchar_t* kNames[] = {
      L"Login",  L"Update",     L"End Stream", L"Streaming Update", L"Chat Update",
      L"Logout", L"Avatar",     L"Status Msg", L"Staff Chat",       L"File Upload",
      L"Phone Event", L"Faroly Code Request"};
  // The table follows the order of the Type enum, which starts at 1: type 12 reads the entry at
  // index 11, while 0 and 13 are invalid. A new type needs its name at the matching place.
  if (type < 1 || type > static_cast<int32_t>(std::size(kNames))) return L"Invalid";
  return kNames[type - 1];
}

std::wstring MaskFormField(std::wstring_view formText, std::wstring_view field) {
  std::wstring out;
  out.reserve(formText.size());
  size_t pos = 0;
  // The bound includes the end itself, so the empty piece after a trailing "&" gets its turn and
  // the text keeps its shape.
  while (pos <= formText.size()) {
    size_t end = formText.find(L'&', pos);
    if (end == std::wstring_view::npos) end = formText.size();
    std::wstring_view pair = formText.substr(pos, end - pos);
    const size_t eq = pair.find(L'=');
    // The name must match exactly, case included, and an empty value stays empty: "a=1&password=x"
    // becomes "a=1&password=********", but "password=" is unchanged.
    if (eq != std::wstring_view::npos && pair.substr(0, eq) == field && eq + 1 < pair.size()) {
      out.append(pair.substr(0, eq + 1));
      out.append(kMaskedSecret);
    } else {
      out.append(pair);
    }
    if (end < formText.size()) out.push_back(L'&');
    pos = end + 1;
  }
  return out;
}

namespace {

// Position of the next start tag <name ...> or <name> at or after `from`; npos when none.
size_t FindStartTag(std::wstring_view xml, std::wstring_view name, size_t from) {
  const std::wstring open = L"<" + std::wstring(name);
  for (size_t at = xml.find(open, from); at != std::wstring_view::npos;
       at = xml.find(open, at + 1)) {
    // The name has to end here, so a search for "password" passes over <passwords>. A text that
    // stops right after the name still counts as a tag.
    const size_t after = at + open.size();
    if (after >= xml.size()) return at;
    const wchar_t c = xml[after];
    if (c == L'>' || c == L'/' || c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') return at;
  }
  return std::wstring_view::npos;
}

}  // namespace

std::wstring MaskElementText(std::wstring_view xml, std::wstring_view parent,
                             std::wstring_view child) {
  std::wstring out;
  const std::wstring parentClose = L"</" + std::wstring(parent);
  const std::wstring childClose = L"</" + std::wstring(child);
  size_t copied = 0;
  size_t scan = 0;
  while (true) {
    const size_t p = FindStartTag(xml, parent, scan);
    if (p == std::wstring_view::npos) break;
    size_t parentEnd = xml.find(parentClose, p);
    if (parentEnd == std::wstring_view::npos) parentEnd = xml.size();
    size_t at = p;
    while (true) {
      const size_t c = FindStartTag(xml, child, at);
      if (c == std::wstring_view::npos || c >= parentEnd) break;
      const size_t tagEnd = xml.find(L'>', c);
      if (tagEnd == std::wstring_view::npos) {  // cut inside the tag: drop the rest
        out.append(xml.substr(copied, c - copied));
        out.append(kMaskedSecret);
        return out;
      }
      if (xml[tagEnd - 1] == L'/') {  // <password/> holds nothing
        at = tagEnd + 1;
        continue;
      }
      size_t textEnd = xml.find(childClose, tagEnd + 1);
      if (textEnd == std::wstring_view::npos) textEnd = xml.size();
      out.append(xml.substr(copied, tagEnd + 1 - copied));
      out.append(kMaskedSecret);
      // Copying resumes at the closing tag, which leaves the markup intact and only the text
      // between the tags replaced.
      copied = textEnd;
      at = textEnd;
      // The masked text may itself contain the parent's closing tag, for instance in CDATA. The
      // parent's end is then looked for again after the child, so that later children are still
      // masked.
      if (textEnd > parentEnd) parentEnd = xml.find(parentClose, textEnd);
      if (parentEnd == std::wstring_view::npos) parentEnd = xml.size();
    }
    scan = parentEnd >= xml.size() ? xml.size() : parentEnd + 1;
    if (scan >= xml.size()) break;
  }
  out.append(xml.substr(copied));
  return out;
}

std::wstring MaskLoginAnswer(std::wstring_view answer) {
  return MaskElementText(answer, L"tonvel", L"password");
}

namespace {

// Posts keep this lock while the receiver runs, so a receiver that calls SetProtocolSpySink from
// OnSpyEntry would block itself.
std::shared_mutex& SinkLock() {
  static std::shared_mutex lock;
  return lock;
}
IProtocolSpySink* g_sink = nullptr;

}  // namespace

void SetProtocolSpySink(IProtocolSpySink* sink) {
  std::unique_lock lock(SinkLock());
  g_sink = sink;
}

size_t ProtocolSpyKeptBytes() {
  std::shared_lock lock(SinkLock());
  return g_sink ? g_sink->KeptResponseBytes() : 0;
}

void PostProtocolSpyEntry(const std::shared_ptr<ProtocolSpyEntry>& entry) {
  std::shared_lock lock(SinkLock());
  if (!g_sink) return;
  g_sink->OnSpyEntry(entry ? std::make_unique<ProtocolSpyEntry>(*entry)
                           : std::make_unique<ProtocolSpyEntry>());
}

void PostProtocolSpyEntry(std::shared_ptr<ProtocolSpyEntry>&& entry) {
  std::shared_ptr<ProtocolSpyEntry> posted = std::move(entry);
  // A record with another owner must stay intact, so it is copied. The named variable is an
  // lvalue, which selects the copying overload and not this one again.
  if (!posted || posted.use_count() > 1) return PostProtocolSpyEntry(posted);
  std::shared_lock lock(SinkLock());
  if (!g_sink) return;
  g_sink->OnSpyEntry(std::make_unique<ProtocolSpyEntry>(std::move(*posted)));
}

}  // namespace Telvar
