/*
 * Turns vCard text into card records, and card records into phone contacts. ReadContacts loads the
 * file and gives its text to ParseCards, which joins folded lines, splits each into name,
 * parameters and value, and fills the card open between BEGIN and END. The listener gets the raw
 * records; cleaning the numbers, mapping the types and deriving the id wait until ContactFromItem.
 * Values are split while still escaped and decoded last, so an escaped semicolon never separates
 * two parts. No state is kept between calls.
 */
#include "console/voip/OutlookContacts.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/core/Crypto.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"

namespace OutlookContacts {

namespace {

// Changes a text byte by byte; the step through unsigned char is needed because toupper is
// undefined for the negative values that UTF-8 bytes can have as plain char.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// The file's logical lines: folded lines joined (a line break followed by a blank or a tab
// continues the line), each with the number of the physical line it starts on.
std::vector<std::pair<std::string, int>> UnfoldedLines(std::string_view text) {
  std::vector<std::pair<std::string, int>> lines;
  int number = 0;
  size_t pos = 0;
  // A byte order mark left in place would become part of the first line's name, and the first
  // BEGIN would not be recognised.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number;
    // Only the first blank or tab is dropped: "FN:An" followed by " na" gives "FN:Anna". A
    // continuation with no line before it stays a line of its own.
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty())
      lines.back().first.append(line.substr(1));
    else
      lines.emplace_back(std::string(line), number);
    pos = end + 1;
  }
  return lines;
}

// A text value's escapes decoded: "\n" and "\N" a line break, "\," "\;" "\\" the character.
std::string Unescape(std::string_view value) {
  std::string text;
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end of the value has nothing to escape and is kept as it is.
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      text += (next == 'n' || next == 'N') ? '\n' : next;
    } else {
      text += value[i];
    }
  }
  return text;
}

// A structured value's parts, split at the semicolons that are not escaped (parts still
// escaped).
std::vector<std::string_view> SplitParts(std::string_view value) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\') {
      // Steps over the escaped character, so "a\;b;c" gives the two parts "a\;b" and "c".
      ++i;
    } else if (value[i] == ';') {
      parts.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last part is added even when empty, so the result has at least one part and callers may
  // take front() without a check.
  parts.push_back(value.substr(start));
  return parts;
}

std::wstring Wide(std::string_view utf8) { return Platform::Utf8ToWide(utf8); }

struct ContentLine {
  std::string name;                  // upper case, without its group
  std::vector<std::string> params;   // "NAME=value" or bare values, as written
  std::string value;
};

// Splits "group.NAME;param=value;...:value"; nothing for a line without a colon.
std::optional<ContentLine> ParseLine(std::string_view line) {
  ContentLine parsed;
  size_t i = 0;
  while (i < line.size() && line[i] != ';' && line[i] != ':') ++i;
  if (i == line.size()) return std::nullopt;
  std::string_view name = line.substr(0, i);
  // A group prefix is cut off here: "item1.TEL" becomes "TEL".
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  parsed.name = Upper(name);
  // Each pass takes one parameter and stops on the next ";" or ":", so the loop ends with i on the
  // colon before the value.
  while (line[i] == ';') {
    const size_t start = ++i;
    bool quoted = false;
    // Inside quotes ";" and ":" belong to the parameter. A quote that is never closed runs to the
    // end of the line, which is then rejected.
    while (i < line.size() && (quoted || (line[i] != ';' && line[i] != ':'))) {
      if (line[i] == '"') quoted = !quoted;
      ++i;
    }
    if (i == line.size()) return std::nullopt;
    parsed.params.emplace_back(line.substr(start, i - start));
  }
  parsed.value = std::string(line.substr(i + 1));
  return parsed;
}

// The TEL types of a line's parameters: TYPE values (comma lists, quoted or not) and bare
// parameters of older writers, in upper case; "PREF" for a PREF parameter.
std::vector<std::wstring> TelTypes(const std::vector<std::string>& params) {
  std::vector<std::wstring> types;
  for (const std::string& param : params) {
    const size_t equals = param.find('=');
    if (equals == std::string::npos) {
      types.push_back(Wide(Upper(param)));
      continue;
    }
    const std::string key = Upper(param.substr(0, equals));
    if (key == "PREF") {
      types.push_back(L"PREF");
      continue;
    }
    if (key != "TYPE") continue;
    std::string list = param.substr(equals + 1);
    list.erase(std::remove(list.begin(), list.end(), '"'), list.end());
    size_t start = 0;
    // The bound includes the size so that the last entry is handled like the others; empty entries
    // are skipped. "work,,voice" gives WORK and VOICE.
    while (start <= list.size()) {
      size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      if (comma > start) types.push_back(Wide(Upper(list.substr(start, comma - start))));
      start = comma + 1;
    }
  }
  return types;
}

std::wstring ReadableName(std::string_view value) {
  // Family; Given; Additional; Prefixes; Suffixes, read as "Prefixes Given Additional Family
  // Suffixes".
  const std::vector<std::string_view> parts = SplitParts(value);
  std::string name;
  // The numbers are positions in the value: "Smith;Anna;Maria;Dr." has no fifth part and reads
  // "Dr. Anna Maria Smith".
  for (size_t index : {3, 1, 2, 0, 4}) {
    if (index >= parts.size()) continue;
    std::string part = Unescape(parts[index]);
    // Commas separate several names within one part; escaped ones are already decoded here and
    // become blanks too.
    std::replace(part.begin(), part.end(), ',', ' ');
    if (part.empty()) continue;
    if (!name.empty()) name += ' ';
    name += part;
  }
  return Wide(name);
}

}  // namespace

std::vector<ContactItem> ParseCards(std::string_view text) {
  std::vector<ContactItem> cards;
  std::optional<ContactItem> card;
  for (const auto& [line, number] : UnfoldedLines(text)) {
    // A blank line has no colon and would otherwise mark the open card as malformed.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const std::optional<ContentLine> parsed = ParseLine(line);
    const bool begin = parsed && parsed->name == "BEGIN" && Upper(parsed->value) == "VCARD";
    const bool end = parsed && parsed->name == "END" && Upper(parsed->value) == "VCARD";
    if (begin) {
      // A card that never ended cannot be trusted.
      if (card) {
        card->error = kErrorMalformedCard;
        cards.push_back(std::move(*card));
      }
      card.emplace();
      card->line = number;
      continue;
    }
    if (!card) continue;  // text between cards
    if (end) {
      cards.push_back(std::move(*card));
      card.reset();
      continue;
    }
    if (!parsed) {
      // Reading goes on after a bad line: the later fields are still filled in, and the card is
      // handed over at its END with the error set.
      card->error = kErrorMalformedCard;
      continue;
    }
    if (parsed->name == "FN") {
      card->fullName = Wide(Unescape(parsed->value));
    } else if (parsed->name == "N") {
      card->structuredName = ReadableName(parsed->value);
    } else if (parsed->name == "ORG") {
      // Only the first part is kept: "Works;Sales" gives "Works".
      card->organization = Wide(Unescape(SplitParts(parsed->value).front()));
    } else if (parsed->name == "UID") {
      card->uid = Wide(Unescape(parsed->value));
    } else if (parsed->name == "TEL") {
      card->telephones.push_back({Wide(Unescape(parsed->value)), TelTypes(parsed->params)});
    }
  }
  // The text ended inside a card, so what was read of it is handed over as malformed.
  if (card) {
    card->error = kErrorMalformedCard;
    cards.push_back(std::move(*card));
  }
  return cards;
}

int ReadContacts(IEventListener* listener, const std::wstring& path) {
  if (!listener) return 0;
  const std::optional<std::string> text = Platform::ReadWholeFile(path);
  if (!text) {
    listener->OnError({kErrorFileUnreadable, path});
    return 0;
  }
  int count = 0;
  int lastError = 0;
  for (const ContactItem& item : ParseCards(*text)) {
    ++count;
    // Whether a card failed is decided by the listener's answer, not by item.error; a later
    // failure replaces an earlier one.
    if (int error = listener->OnContact(item)) lastError = error;
  }
  if (lastError != 0) listener->OnError({lastError, path});
  return count;
}

// The order of the tests decides between several types: WORK with FAX gives other, WORK with CELL
// gives work. The comparison is exact, so the types must be in upper case, as TelTypes delivers
// them.
int AddressTypeOf(const std::vector<std::wstring>& types) {
  auto has = [&types](const wchar_t* type) {
    return std::find(types.begin(), types.end(), type) != types.end();
  };
  for (const wchar_t* other : {L"FAX", L"PAGER", L"TEXTPHONE", L"ISDN"})
    if (has(other)) return QN::kVoIPAddressOther;
  if (has(L"WORK")) return QN::kVoIPAddressWork;
  if (has(L"CELL")) return QN::kVoIPAddressMobile;
  if (has(L"HOME")) return QN::kVoIPAddressHome;
  if (has(L"CAR")) return QN::kVoIPAddressCar;
  return QN::kVoIPAddressOther;
}

// "tel:+49-30-123;ext=5" gives "+4930123". Without the "tel:" prefix a semicolon and what follows
// it stay in the number.
std::wstring CleanNumber(std::wstring_view value) {
  if (value.size() >= 4 && Platform::ToLower(value.substr(0, 4)) == L"tel:") {
    value.remove_prefix(4);
    // URI parameters (";ext=", ";phone-context=") are not part of the number to dial.
    if (size_t semicolon = value.find(L';'); semicolon != std::wstring_view::npos)
      value = value.substr(0, semicolon);
  }
  std::wstring number;
  for (wchar_t c : value)
    if (c != L'(' && c != L')' && c != L'-' && c != L' ' && c != L'\t') number += c;
  return number;
}

// Stored contacts are found again by this text, so the newline, the UTF-8 form and the upper case
// must stay the same. Without a UID, a changed name or company gives another id.
std::wstring ContactId(const ContactItem& item) {
  const std::wstring source = !item.uid.empty()
                                  ? item.uid
                                  : (item.fullName.empty() ? item.structuredName : item.fullName) +
                                        L"\n" + item.organization;
  return Platform::Utf8ToWide(Upper(Platform::Md5Hex(Platform::WideToUtf8(source))));
}

// The contact is reset first, so nothing of its earlier content survives. A false answer still
// leaves the id, name and company filled in.
bool ContactFromItem(const ContactItem& item, QN::VoIPContact& contact) {
  contact = QN::VoIPContact();
  contact.id = ContactId(item);
  contact.name = item.fullName.empty() ? item.structuredName : item.fullName;
  contact.company = item.organization;
  for (const Telephone& telephone : item.telephones) {
    std::wstring number = CleanNumber(telephone.value);
    if (!number.empty()) contact.numbers.push_back({AddressTypeOf(telephone.types), number});
  }
  return !contact.numbers.empty();
}

}  // namespace OutlookContacts
