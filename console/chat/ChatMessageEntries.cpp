// The transcript's HTML: entries, time stamps, escapes and link detection.
#include <langinfo.h>
#include <locale.h>

#include <boost/regex.hpp>
#include <ctime>

#include "common/ShownText.h"
#include "common/StringUtil.h"
#include "common/ui/DHTMLDialog.h"
#include "console/chat/ChatMessageView.h"
#include "console/connection/CodeLanguage.h"
#include "shared/LangManager.h"
#include "shared/MarkupEscape.h"

namespace QN {

namespace {

// Display names of the code languages, by language number.
constexpr const wchar_t* kLanguageTextIds[] = {
    L"IDS_CF_LANG_ACTIONSCRIPT", L"IDS_CF_LANG_BASH",   L"IDS_CF_LANG_CSHARP",
    L"IDS_CF_LANG_CPP",          L"IDS_CF_LANG_CSS",    L"IDS_CF_LANG_XML",
    L"IDS_CF_LANG_DELPHI",       L"IDS_CF_LANG_JSCRIPT", L"IDS_CF_LANG_JAVA",
    L"IDS_CF_LANG_PERL",         L"IDS_CF_LANG_PHP",    L"IDS_CF_LANG_PLAIN",
    L"IDS_CF_LANG_PYTHON",       L"IDS_CF_LANG_RUBY",   L"IDS_CF_LANG_SQL",
    L"IDS_CF_LANG_VB"};

// Accepts the ASCII digits and letters only, whatever the locale.
bool IsHex(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

// The search goes on behind the inserted text, so a replacement that contains `what` is not
// replaced again. `what` must not be empty: it would be found at every position and the loop would
// not end.
void ReplaceAll(std::wstring& text, std::wstring_view what, std::wstring_view with) {
  for (size_t at = text.find(what); at != std::wstring::npos;
       at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// A ticket id after white space (or the start), followed by white space, punctuation or the
// end; or an http, https or ftp address after white space, up to the next white space or quote
// and followed by white space. The following character is only looked at, so that two links
// one blank apart are both found.
const boost::wregex& LinkExpression() {
  // Linkify relies on the group numbers: 1 is the white space before the link, 2 a ticket id such
  // as abc-123-45678 or ABC-123456, 3 an address. Should building the expression throw, the static
  // stays unset and the next call tries again.
  static const boost::wregex expression(
      LR"((^|\s)(?:([a-z]{3}-(?:\d{3}-\d{5}|\d{6}))(?=[\s.,:;!?]|$))"
      LR"(|((?:ftp|https?)://(?:\w+:\w+@)?(?:[-.\w]+\.(?:\w{2,6})(?::\d{1,5})?)[^\s"']*)(?=\s|$)))",
      boost::regex::perl | boost::regex::icase);
  return expression;
}

}  // namespace

// Time 0 stands for now. The clock format comes from the environment's locale, then from "C", then
// from a fixed pattern. A separate locale object is used, so the program's global locale is not
// touched.
std::wstring ChatMessageView::FormatTimeStamp(int64_t time) {
  const time_t when = time ? static_cast<time_t>(time) : ::time(nullptr);
  tm local{};
  if (!localtime_r(&when, &local)) return L"<span class='timestamp'>[]</span>";
  locale_t loc = newlocale(LC_ALL_MASK, "", nullptr);
  if (!loc) loc = newlocale(LC_ALL_MASK, "C", nullptr);
  // Copied into a string at once, because the text belongs to the locale object that is freed
  // below.
  std::string format = loc ? nl_langinfo_l(T_FMT, loc) : "";
  if (format.empty()) format = "%H:%M:%S";
  char buffer[128];
  // A result that does not fit the buffer gives a length of 0, and the stamp is then an empty pair
  // of brackets.
  const size_t n = loc ? strftime_l(buffer, sizeof buffer, format.c_str(), &local, loc)
                       : strftime(buffer, sizeof buffer, format.c_str(), &local);
  if (loc) freelocale(loc);
  return L"<span class='timestamp'>[" + EscapeHtml(::Utf8ToWide(std::string(buffer, n))) +
         L"]</span>";
}

// Bounds the raw name first and escapes afterwards; the other way round, a cut could fall in the
// middle of an entity.
std::wstring ChatMessageView::EscapeName(std::wstring_view name) {
  return EscapeHtml(BoundedText(name));
}

// Apostrophes are escaped as well because entries put values into attributes in single quotes,
// such as the address of a pushed image.
std::wstring ChatMessageView::EscapeHtml(std::wstring_view text) {
  return EscapeMarkupAttribute(text, Apostrophe::kNumeric);
}

// The order matters. Escaping comes first, or it would destroy the tags that Linkify adds. Line
// breaks come last, because the link expression needs the white space of a line end to see where
// an address stops. Quotes may stay, as the result is element content and not an attribute value.
std::wstring ChatMessageView::EscapeMessageText(std::wstring_view text,
                                                bool convertLineBreaks) const {
  std::wstring escaped;
  escaped.reserve(text.size());
  for (wchar_t c : text) {
    if (c == L'&')
      escaped += L"&amp;";
    else if (c == L'<')
      escaped += L"&lt;";
    else
      escaped += c;
  }
  escaped = Linkify(escaped);
  if (convertLineBreaks) {
    // The pair goes first; replacing the bare "\n" first would leave a stray "\r" before each
    // break.
    ReplaceAll(escaped, L"\r\n", L"<br>");
    ReplaceAll(escaped, L"\n", L"<br>");
  }
  return escaped;
}

// Takes text already escaped for element content. It works on a copy with one blank added at each
// end, copies everything between links unchanged and takes the two blanks off again at the end.
std::wstring ChatMessageView::Linkify(std::wstring_view text) const {
  const std::wstring padded = L" " + std::wstring(text) + L" ";
  std::wstring out;
  try {
    const std::wstring prefix = EscapeHtml(ticketViewUrl_);
    // Marks how far the input has been taken over into `out`; each match first brings along the
    // plain text before it.
    auto copied = padded.cbegin();
    boost::wsregex_iterator it(padded.cbegin(), padded.cend(), LinkExpression(),
                               boost::match_single_line),
        end;
    for (; it != end; ++it) {
      const auto& m = *it;
      out.append(copied, m[0].first);
      // The white space before a link is part of the match and has to be put back, or the words
      // would run together.
      out += m.str(1);
      if (m[2].matched) {
        const std::wstring id = m.str(2);
        // The id consists of letters, digits and dashes and needs no escaping; the prefix was
        // escaped once above.
        out += L"<a href=\"" + prefix + id + L"\" data-ticket=\"" + id + L"\">" + id + L"</a>";
      } else {
        // The text was escaped for element content: "&" is "&amp;" already, and the address
        // holds no quote, so it stands in the attribute as it stands in the text.
        const std::wstring url = m.str(3);
        out += L"<a href=\"" + url + L"\">" + url + L"</a>";
      }
      copied = m[0].second;
    }
    out.append(copied, padded.cend());
  } catch (const std::exception&) {
    // Drops the half-built result and shows the message without links, so a failed search never
    // loses text.
    return std::wstring(text);
  }
  // The added blanks are still the first and last characters: the first is written back or copied,
  // the last is only looked at by the expression. Empty text therefore gives two blanks here and
  // an empty result.
  return out.substr(1, out.size() - 2);
}

bool ChatMessageView::IsWebAddress(std::wstring_view url) {
  for (std::wstring_view scheme : {L"http://", L"https://", L"ftp://"}) {
    if (url.size() <= scheme.size()) continue;
    bool same = true;
    for (size_t i = 0; i < scheme.size() && same; ++i)
      same = static_cast<wchar_t>(towlower(url[i])) == scheme[i];
    if (same) return true;
  }
  return false;
}

// Accepts 32 hex digits, or 36 characters with dashes, the latter also in braces. The entries
// write the id into an attribute without escaping, which holds only because this test lets no
// quote or angle bracket through.
bool ChatMessageView::IsMessageId(std::wstring_view id) {
  if (id.size() == 32) {
    for (wchar_t c : id)
      if (!IsHex(c)) return false;
    return true;
  }
  // With the braces gone, 38 characters become 36 and the test below serves both forms.
  if (id.size() == 38 && id.front() == L'{' && id.back() == L'}') id = id.substr(1, 36);
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? id[i] != L'-' : !IsHex(id[i])) return false;
  }
  return true;
}

// Languages count from 1 and the table from 0, so 1 takes the first entry and 16 the last. A
// longer table needs the new limit here and in PushCodeHtml.
std::wstring ChatMessageView::CodeLanguageTextId(int language) {
  if (language < 1 || language > 16) return {};
  return kLanguageTextIds[language - 1];
}

std::optional<std::wstring> ChatMessageView::TextMessageHtml(const std::wstring& messageId,
                                                             int senderType,
                                                             const std::wstring& senderName,
                                                             const std::wstring& text,
                                                             int64_t time) const {
  // The leading blank separates this class from "textmessage" in the attribute. Any other sender
  // type leaves null, and the message gets no entry.
  const wchar_t* kind = senderType == kOwnMessage       ? L" myname"
                        : senderType == kVisitorMessage ? L" customername"
                        : senderType == kStaffMessage   ? L" staffname"
                                                        : nullptr;
  if (!kind || !IsMessageId(messageId)) return std::nullopt;
  return L"<div id='" + messageId + L"' class='textmessage" + kind + L"'>" +
         FormatTimeStamp(time) + EscapeName(senderName) +
         L": <span class='textmessage_contents'>" + EscapeMessageText(text, true) +
         L"</span></div>";
}

// The image calls AfterMessageAppend when it has loaded, as its size is not known when the entry
// is added.
std::optional<std::wstring> ChatMessageView::PushImageHtml(const std::wstring& messageId,
                                                           const std::wstring& senderName,
                                                           const std::wstring& imageUrl,
                                                           int64_t time) {
  if (!IsMessageId(messageId)) return std::nullopt;
  return L"<div id='" + messageId +
         L"' class='box_container'><div class='notification box'><div "
         L"class='pushimageheader'>" +
         FormatTimeStamp(time) + LangFormat(L"IDS_CF_PUSHIMG", EscapeName(senderName)) +
         L"</div><div class='pushimagecontents'><img class='pushedimage' src='" +
         EscapeHtml(imageUrl) + L"' onload='AfterMessageAppend();'/></div></div></div>";
}

std::optional<std::wstring> ChatMessageView::PushUrlHtml(const std::wstring& messageId,
                                                         const std::wstring& senderName,
                                                         const std::wstring& url,
                                                         int64_t time) {
  if (!IsMessageId(messageId)) return std::nullopt;
  // The escaped address is for output only; the test for a link below looks at the raw one.
  const std::wstring name = EscapeName(senderName), address = EscapeHtml(url);
  // Only addresses a browser tab may open become links; any other shows as text.
  const std::wstring text = IsWebAddress(url)
                                ? LangFormat(L"IDS_CF_PUSHURL", name, address, address)
                                : LangFormat(L"IDS_CF_PUSHURL_TEXT", name, address);
  return L"<div id='" + messageId +
         L"' class='box_container'><div class='notification box'><div class='pushurlcontents'>" +
         FormatTimeStamp(time) + text + L"</div></div></div>";
}

std::optional<std::wstring> ChatMessageView::PushCodeHtml(const std::wstring& messageId,
                                                          int language,
                                                          const std::wstring& senderName,
                                                          int64_t time) {
  // The range test also ensures that CodeLanguageTextId returns a real id below. The entry's code
  // element is left empty, since this method is not given the code.
  if (language < 1 || language > 16 || !IsMessageId(messageId)) return std::nullopt;
  return L"<div id='" + messageId +
         L"' class='box_container'><div class='pushcodecontainer'><div class='notification "
         L"box'><div class='pushcodeheader'>" +
         FormatTimeStamp(time) +
         LangFormat(L"IDS_CF_PUSHCODE", EscapeName(senderName),
                    LangString(CodeLanguageTextId(language))) +
         L"</div><div class='pushcodecontents'><pre class='brush:" +
         GetCodeLanguageName(language) + L"'></pre></div></div></div></div>";
}

// Takes finished HTML and puts it in as it stands, so callers escape names and texts first, as the
// three methods below do. The stamp is the current time.
std::wstring ChatMessageView::InfoHtml(const std::wstring& html) {
  return L"<div class='notification box'><div class='infocontents'>" + FormatTimeStamp(0) + html +
         L"</div></div>";
}

// The same rule as for InfoHtml: the caller escapes. ChatInputFrame::OnGo does so with the address
// it refuses.
std::wstring ChatMessageView::WarningHtml(const std::wstring& html) {
  return L"<div class='warning box'><div class='warningcontents'>" + FormatTimeStamp(0) + html +
         L"</div></div>";
}

std::wstring ChatMessageView::SystemMessageHtml(const std::wstring& text) {
  return InfoHtml(L"<b>" + LangString(L"IDS_CF_SYSTEMMESSAGE") + L"</b> " + EscapeHtml(text));
}

std::wstring ChatMessageView::PartHtml(const std::wstring& name) {
  return InfoHtml(LangFormat(L"IDS_CF_PART", EscapeName(name)));
}

std::wstring ChatMessageView::JoinHtml(const std::wstring& name) {
  return InfoHtml(LangFormat(L"IDS_CF_JOIN", EscapeName(name)));
}

// Only state 1 shows the name. A state outside 1 to 3 has no notice, and the caller gets nullopt.
std::optional<std::wstring> ChatMessageView::FarolyNoticeHtml(int state, const std::wstring& name) {
  std::wstring text;
  switch (state) {
    case 1: text = LangFormat(L"IDS_CF_FY_STARTUP", EscapeName(name)); break;
    case 2: text = LangString(L"IDS_CF_FY_DISPATCHED"); break;
    case 3: text = LangString(L"IDS_CF_FY_LAUNCHED"); break;
    default: return std::nullopt;
  }
  return L"<div class='notification box'><div class='farolycontents'>" + FormatTimeStamp(0) +
         text + L"</div></div>";
}

std::optional<std::wstring> ChatMessageView::GlimraNoticeHtml(int state, const std::wstring& name,
                                                              const std::wstring& data) {
  // Escaped once for all states; state 1 uses the data twice, state 3 not at all.
  const std::wstring n = EscapeName(name), d = EscapeHtml(data);
  std::wstring text;
  switch (state) {
    case 1: text = LangFormat(L"IDS_CF_GM_STARTUP", n, d, d); break;
    case 2: text = LangFormat(L"IDS_CF_GM_CONNECT", n, d); break;
    case 3: text = LangFormat(L"IDS_CF_GM_SHUTDOWN", n); break;
    default: return std::nullopt;
  }
  return L"<div class='notification box'><div class='glimracontents'>" + FormatTimeStamp(0) +
         text + L"</div></div>";
}

// Drops control characters and those that Windows forbids in file names: "a/b:c" with 5, 3, 2024
// becomes "abc-5-3-2024.html". Day and month are not padded with zeros.
std::wstring ChatMessageView::DefaultSaveName(const std::wstring& stem, int day, int month,
                                              int year) {
  std::wstring clean;
  for (wchar_t c : stem) {
    if (c < 0x20 || c == 0x7F || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring::npos)
      continue;
    clean += c;
  }
  std::wstring name = FormatString(L"%s-%d-%d-%d.html", clean, day, month, year);
  if (name.size() > 260) {
    // Shorten the stem, never the date and the extension.
    const std::wstring tail = name.substr(clean.size());
    // For that date the tail has 14 characters, so 246 of the stem remain and the name has exactly
    // 260. The minimum keeps the unsigned subtraction from wrapping.
    name = clean.substr(0, 260 - std::min<size_t>(tail.size(), 260)) + tail;
  }
  return name;
}

// Style sheets and body go in unescaped, the sheets in the given order, so that later rules win
// over earlier ones of equal weight. The text names UTF-8 as its character set and has to be
// written in it.
std::wstring ChatMessageView::DocumentHtml(bool withStyles,
                                           const std::vector<std::wstring>& styleSheets,
                                           const std::wstring& bodyHtml) {
  // The character set first: browsers look for it only near the start of a file.
  std::wstring html = L"<HTML>\n<HEAD>\n<meta charset=\"utf-8\">\n";
  if (withStyles) {
    html += L"<STYLE TYPE='text/css'>\n";
    for (const std::wstring& css : styleSheets) html += css + L"\n";
    html += L"</STYLE>\n";
  }
  html += L"</HEAD><BODY>" + bodyHtml + L"</BODY></HTML>";
  return html;
}

}  // namespace QN
