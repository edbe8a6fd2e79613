#include "shared/XmlDocument.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/core/Files.h"
#include "platform/core/Format.h"
#include "platform/core/Numbers.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/MarkupEscape.h"
#include "shared/XmlEntities.h"

namespace {

constexpr int kStartTag = 1;
constexpr int kEndTag = 0;
constexpr int kText = 2;
constexpr int kWhitespace = 4;
constexpr int kCData = 8;
constexpr int kProcessingInstruction = 16;
constexpr int kComment = 32;
constexpr int kDeclaration = 64;
constexpr int kBadNode = -1;
constexpr int kEndOfText = -2;

constexpr int64_t kPageSlots = 65536;
constexpr size_t kOpenNameBuckets = 4096;

// The document's text is read byte by byte as unsigned values: every byte of a multi-byte
// sequence is 0x80 or above, so no rule on ASCII characters ever cuts a character apart.
using Byte = unsigned char;

inline Byte ByteAt(std::string_view text, size_t i) { return static_cast<Byte>(text[i]); }

constexpr bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first of [from, end) that is `a` or `b`, or `end`. Eight bytes a step where the machine
// reads words low byte first.
// Kept in the loops that call them: most runs they search are a few words long.
[[gnu::always_inline]] inline size_t FindEither(const Byte* t, size_t from, size_t end, Byte a,
                                               Byte b) {
  size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    const uint64_t wordA = kOnes * a;
    const uint64_t wordB = kOnes * b;
    // A byte of x is zero where the lowest marked byte is; bytes above it may be marked too.
    const auto zeroBytes = [](uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    for (; i + 8 <= end; i += 8) {
      uint64_t word;
      std::memcpy(&word, t + i, 8);
      if (const uint64_t hit = zeroBytes(word ^ wordA) | zeroBytes(word ^ wordB))
        return i + static_cast<size_t>(std::countr_zero(hit) >> 3);
    }
  }
  while (i < end && t[i] != a && t[i] != b) ++i;
  return i;
}

inline bool IsNameStart(char32_t c) {
  return (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 'a';
}

// Characters that end a tag name for name matching.
constexpr bool EndsTagName(char32_t c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '<': case '>': case '=': case '\\':
    case '/': case '?': case '!': case 0:
      return true;
    default:
      return false;
  }
}

// Every byte that ends or qualifies a name, ends a word of a tag or may begin a value lies
// below this one.
constexpr Byte kFirstPlainByte = 0x5E;

// The first of [from, end) below kFirstPlainByte, or `end`: eight bytes a step where the machine
// reads words low byte first.
[[gnu::always_inline]] inline size_t SkipPlainBytes(const Byte* t, size_t from, size_t end) {
  size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    for (; i + 8 <= end; i += 8) {
      uint64_t word;
      std::memcpy(&word, t + i, 8);
      // The lowest marked byte is the first below the limit (bytes above it may be marked too).
      if (const uint64_t low = (word - kOnes * kFirstPlainByte) & ~word & (kOnes * 0x80))
        return i + static_cast<size_t>(std::countr_zero(low) >> 3);
    }
  }
  while (i < end && t[i] >= kFirstPlainByte) ++i;
  return i;
}

// Byte classes of the scanner and of name matching.
constexpr uint8_t kEndsName = 1;      // ends a tag name for name matching
constexpr uint8_t kEndsNameBase = 2;  // ends the part of a name any matching name shares
constexpr uint8_t kEndsScannedName = 4;  // ends a tag's name for the scanner
constexpr uint8_t kBracket = 8;
constexpr uint8_t kEndsWord = 16;  // ends a word of a start tag (see IndexAttributes)
constexpr auto kNameBytes = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    uint8_t bits = 0;
    if (EndsTagName(static_cast<char32_t>(c))) bits |= kEndsName;
    if (c == '[' || c == ']' || c == ' ' || c == '=' || c == '/') bits |= kEndsNameBase;
    if (c == 0 || IsSpace(static_cast<char32_t>(c)) || c == '/' || c == '>')
      bits |= kEndsScannedName;
    if (c == '[' || c == ']') bits |= kBracket;
    if (c == '=' || IsSpace(static_cast<char32_t>(c)) || c == '>' || c == '/' || c == '?')
      bits |= kEndsWord;
    table[static_cast<size_t>(c)] = bits;
  }
  return table;
}();

// What stops the reading of a start tag's attributes: a value may begin, the tag may end, or
// something the short road leaves to the long one.
constexpr auto kTagStops = [] {
  std::array<bool, 256> table{};
  for (const char c : {'\0', '=', '>', '"', '\''}) table[static_cast<Byte>(c)] = true;  // all plain
  return table;
}();

static_assert([] {
  for (int c = kFirstPlainByte; c < 256; ++c)
    if (kNameBytes[static_cast<size_t>(c)] || kTagStops[static_cast<size_t>(c)]) return false;
  return true;
}());

inline bool EndsTagNameByte(Byte c) { return kNameBytes[c] & kEndsName; }

// The bucket of a name's base (see NameBaseBucket), eight bytes a step.
size_t BaseBucket(const char* p, size_t n) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  uint64_t h = n * kMultiplier;
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * kMultiplier;
    h ^= h >> 29;
  }
  uint64_t word = 0;
  for (size_t k = 0; k < n; ++k) word |= uint64_t{static_cast<Byte>(p[k])} << (8 * k);
  h = (h ^ word) * kMultiplier;
  return static_cast<size_t>(h ^ (h >> 32)) & (kOpenNameBuckets - 1);
}

// The bucket of the part of a name that any matching name shares: up to the first bracket
// (and, for a requested name, the first space, "=" or "/").
size_t NameBaseBucket(std::string_view name) {
  size_t n = 0;
  while (n < name.size() && !(kNameBytes[static_cast<Byte>(name[n])] & kEndsNameBase)) ++n;
  return BaseBucket(name.data(), n);
}

bool IsValidElementName(std::wstring_view name) {
  if (name.empty() || !IsNameStart(name[0])) return false;
  for (wchar_t c : name) {
    if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == '"' || c == '\'' || c == '/' ||
        c == '=')
      return false;
  }
  return true;
}

bool IsValidAttributeName(std::wstring_view name) {
  if (name.empty()) return false;
  for (wchar_t c : name) {
    if (c <= 0x20 || c == '<' || c == '>' || c == '&' || c == '"' || c == '\'' || c == '/' ||
        c == '=' || c == '?')
      return false;
  }
  return true;
}

bool IsValidCodePoint(int64_t value) {
  return value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

uint32_t LevelOf(const XmlElementSlot& slot) { return slot.flags & kXmlSlotLevelMask; }

// ---------------------------------------------------------------------------------------------
// The text's byte form: UTF-8 for Unicode scalar values; lone surrogates take the three-byte
// form and values up to 0x1FFFFF the four-byte form of the same pattern; any other 32-bit value
// is 0xFC and six continuation bytes. Only this file writes and reads the longer forms.

constexpr size_t kMaxTextBytes = 0x7FFFFFFF;  // offsets in the index are 32-bit

inline bool IsContinuation(Byte b) { return (b & 0xC0) == 0x80; }

size_t InternalLength(uint32_t v) {
  return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4 : 7;
}

char* WriteInternal(char* o, uint32_t v) {
  if (v < 0x80) {
    *o++ = static_cast<char>(v);
  } else if (v < 0x800) {
    *o++ = static_cast<char>(0xC0 | (v >> 6));
    *o++ = static_cast<char>(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    *o++ = static_cast<char>(0xE0 | (v >> 12));
    *o++ = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (v & 0x3F));
  } else if (v < 0x200000) {
    *o++ = static_cast<char>(0xF0 | (v >> 18));
    *o++ = static_cast<char>(0x80 | ((v >> 12) & 0x3F));
    *o++ = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (v & 0x3F));
  } else {
    *o++ = static_cast<char>(0xFC);
    for (int shift = 30; shift >= 0; shift -= 6)
      *o++ = static_cast<char>(0x80 | ((v >> shift) & 0x3F));
  }
  return o;
}

void AppendInternal(std::string& out, std::wstring_view wide) {
  // Written as ASCII until the first other character, then the rest sized exactly.
  const size_t first = out.size();
  out.resize(first + wide.size());
  char* o = out.data() + first;
  size_t i = 0;
  for (; i < wide.size(); ++i) {
    const auto v = static_cast<uint32_t>(wide[i]);
    if (v >= 0x80) break;
    o[i] = static_cast<char>(v);
  }
  if (i == wide.size()) return;
  size_t rest = 0;
  for (size_t k = i; k < wide.size(); ++k) rest += InternalLength(static_cast<uint32_t>(wide[k]));
  out.resize(first + i + rest);
  o = out.data() + first + i;
  for (; i < wide.size(); ++i) o = WriteInternal(o, static_cast<uint32_t>(wide[i]));
}

std::string ToInternal(std::wstring_view wide) {
  std::string out;
  AppendInternal(out, wide);
  return out;
}

// Wide characters in a part of the text (every character has exactly one non-continuation
// byte).
size_t CountChars(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += !IsContinuation(static_cast<Byte>(c));
  return n;
}

// Appends a part of the text as wide characters.
void AppendWide(std::wstring& out, std::string_view text) {
  const size_t first = out.size();
  out.resize(first + text.size());  // never more characters than bytes
  wchar_t* o = out.data() + first;
  const auto* b = reinterpret_cast<const Byte*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    // Runs of ASCII eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, b + i, 8);
      if (word & 0x8080808080808080ull) break;
      for (int k = 0; k < 8; ++k) o[k] = static_cast<wchar_t>(b[i + k]);
      o += 8;
      i += 8;
    }
    if (i >= n) break;
    const Byte lead = b[i];
    if (lead < 0x80) {
      *o++ = static_cast<wchar_t>(lead);
      ++i;
      continue;
    }
    // Stray continuation bytes and cut sequences are never produced; they read as U+FFFD.
    if (lead < 0xC0) {
      *o++ = static_cast<wchar_t>(0xFFFD);
      ++i;
      continue;
    }
    size_t more;
    uint32_t v;
    if (lead < 0xE0) { more = 1; v = lead & 0x1F; }
    else if (lead < 0xF0) { more = 2; v = lead & 0x0F; }
    else if (lead < 0xF8) { more = 3; v = lead & 0x07; }
    else { more = 6; v = 0; }
    if (i + more >= n) {
      *o++ = static_cast<wchar_t>(0xFFFD);
      break;
    }
    for (size_t k = 1; k <= more; ++k) v = (v << 6) | (b[i + k] & 0x3F);
    *o++ = static_cast<wchar_t>(v);
    i += more + 1;
  }
  out.resize(static_cast<size_t>(o - out.data()));
}

std::wstring ToWide(std::string_view text) {
  std::wstring out;
  AppendWide(out, text);
  return out;
}

// True when `bytes` are UTF-8 that Platform::Utf8ToWide reads without a replacement (shortest
// forms of scalar values only); `chars` is then the number of characters.
bool IsStrictUtf8(std::string_view bytes, size_t& chars) {
  const auto* b = reinterpret_cast<const Byte*>(bytes.data());
  const size_t n = bytes.size();
  size_t count = 0;
  for (size_t i = 0; i < n;) {
    // ASCII runs 32 bytes a step, then 8.
    if (i + 32 <= n) {
      uint64_t words[4];
      std::memcpy(words, b + i, 32);
      if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) == 0) {
        i += 32;
        count += 32;
        continue;
      }
    }
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, b + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        count += 8;
        continue;
      }
    }
    const Byte lead = b[i];
    ++count;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t more;
    uint32_t v, min;
    if ((lead & 0xE0) == 0xC0) { more = 1; v = lead & 0x1F; min = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { more = 2; v = lead & 0x0F; min = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { more = 3; v = lead & 0x07; min = 0x10000; }
    else return false;
    if (i + more >= n) return false;
    for (size_t k = 1; k <= more; ++k) {
      if (!IsContinuation(b[i + k])) return false;
      v = (v << 6) | (b[i + k] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    i += more + 1;
  }
  chars = count;
  return true;
}

// A wide name in the text's form, on the stack when short.
class NarrowName {
 public:
  explicit NarrowName(std::wstring_view wide) {
    bool ascii = wide.size() <= sizeof small_;
    for (size_t i = 0; ascii && i < wide.size(); ++i) {
      const auto c = static_cast<uint32_t>(wide[i]);
      if (c >= 0x80) {
        ascii = false;
        break;
      }
      small_[i] = static_cast<char>(c);
      if (EndsTagName(c) || c == '[' || c == ']') plain_ = false;
    }
    if (ascii) {
      view_ = std::string_view(small_, wide.size());
      return;
    }
    big_ = ToInternal(wide);
    view_ = big_;
    plain_ = std::none_of(big_.begin(), big_.end(), [](char c) {
      return EndsTagName(static_cast<Byte>(c)) || c == '[' || c == ']';
    });
  }
  NarrowName(const NarrowName&) = delete;
  NarrowName& operator=(const NarrowName&) = delete;
  std::string_view View() const { return view_; }
  // Without the characters that end or qualify a name: such a name matches exactly the names
  // with the same bytes.
  bool Plain() const { return plain_; }

 private:
  char small_[64];
  std::string big_;
  std::string_view view_;
  bool plain_ = true;
};

// Eight bytes of the text as one word, the first in the lowest bits.
inline uint64_t LowBytesFirst(const char* p) {
  uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, p, 8);
  } else {
    for (int i = 0; i < 8; ++i) word |= uint64_t{static_cast<Byte>(p[i])} << (8 * i);
  }
  return word;
}

// Short names compared without a call.
inline bool SameBytes(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Whether the name's bytes stand at `p` (which holds at least as many); `roomy`: eight bytes can
// be read from `p`.
inline bool IsName(const char* p, const XmlName& name, bool roomy) {
  const std::string_view bytes = name.Bytes();
  const size_t n = bytes.size();
  if (!roomy) return SameBytes(p, bytes.data(), n);
  const uint64_t mask = n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
  if ((LowBytesFirst(p) & mask) != name.Head()) return false;
  return n <= 8 || SameBytes(p + 8, bytes.data() + 8, n - 8);
}

void AppendDecodedText(std::string_view text, std::wstring& out);

uint32_t ClampLevel(uint64_t level) {
  return static_cast<uint32_t>(std::min<uint64_t>(level, kXmlSlotLevelMask));
}

}  // namespace

struct XmlDocument::NodeInfo {
  int kind = 0;
  size_t start = 0;
  size_t length = 0;  // from the start to just past the last character
  bool emptyElement = false;
  size_t nameStart = 0;
  size_t nameLength = 0;
  // Of a start tag the short road read: the name as name matching reads it and the length of
  // its base (see NameBaseBucket); otherwise kUnknownLength.
  static constexpr size_t kUnknownLength = ~size_t{0};
  size_t tagNameLength = kUnknownLength;
  size_t baseLength = kUnknownLength;
  // The error, formatted only when it becomes the result: "<format>" with the what and the
  // character offset of `errorAt`.
  const wchar_t* errorFormat = nullptr;
  const wchar_t* errorWhat = nullptr;
  size_t errorAt = 0;
  void SetError(const wchar_t* format, const wchar_t* what, size_t at) {
    errorFormat = format;
    errorWhat = what;
    errorAt = at;
  }
};

struct XmlDocument::OpenElement {
  int32_t slot;
  std::string_view name;     // as the scanner read it (for messages)
  std::string_view tagName;  // as name matching reads it
  size_t bucket;
};

XmlDocument::XmlDocument() { ParseDocument(); }
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

XmlDocument::XmlDocument(const XmlDocument& other) { *this = other; }

XmlDocument& XmlDocument::operator=(const XmlDocument& other) {
  if (this == &other) return *this;
  text_ = other.text_;
  chars_ = other.chars_;
  wide_.clear();
  wideValid_ = false;
  result_ = other.result_;
  parent_ = other.parent_;
  current_ = other.current_;
  child_ = other.child_;
  nextFree_ = other.nextFree_;
  capacity_ = other.capacity_;
  limit_ = other.limit_;
  attributes_.Clear();
  pageSizes_ = other.pageSizes_;
  pages_.clear();
  for (size_t p = 0; p < other.pages_.size(); ++p) {
    pages_.push_back(std::make_unique<XmlElementSlot[]>(pageSizes_[p]));
    std::copy_n(other.pages_[p].get(), pageSizes_[p], pages_[p].get());
  }
  return *this;
}

void XmlDocument::SetTextLimit(size_t limit) { limit_ = std::min(limit, kDefaultTextLimit); }

bool XmlDocument::SetDocument(const wchar_t* text) {
  return SetDocument(std::wstring_view(text ? text : L""));
}

bool XmlDocument::SetDocument(std::wstring_view text) {
  if (text.size() > limit_) return RefuseText(text.size());
  return TakeText(ToInternal(text), text.size());
}

// Wide texts are converted, so neither form is copied or kept.
bool XmlDocument::SetDocument(const std::wstring& text) {
  return SetDocument(std::wstring_view(text));
}

bool XmlDocument::SetDocument(std::wstring&& text) {
  // The given text is released before the parse.
  std::wstring given = std::move(text);
  if (given.size() > limit_) return RefuseText(given.size());
  std::string internal = ToInternal(given);
  const size_t chars = given.size();
  given = std::wstring();
  return TakeText(std::move(internal), chars);
}

bool XmlDocument::SetUtf8Document(std::string text) {
  size_t chars = 0;
  if (IsStrictUtf8(text, chars)) {
    if (chars > limit_) return RefuseText(chars);
    return TakeText(std::move(text), chars);
  }
  // Rare: the replacements of malformed sequences are written out once.
  const std::wstring wide = Platform::Utf8ToWide(text);
  text = std::string();
  return SetDocument(std::wstring_view(wide));
}

bool XmlDocument::TakeText(std::string text, size_t chars) {
  if (text.size() > kMaxTextBytes) return RefuseText(chars);
  text_ = std::move(text);
  chars_ = chars;
  TextChanged();
  result_.clear();
  return ParseDocument();
}

void XmlDocument::TextChanged() {
  wideValid_ = false;
  if (wide_.capacity() > 0) std::wstring().swap(wide_);
}

const std::wstring& XmlDocument::GetDocument() const {
  if (!wideValid_) {
    wide_ = ToWide(text_);
    wideValid_ = true;
  }
  return wide_;
}

size_t XmlDocument::CharOffset(size_t byteOffset) const {
  return CountChars(std::string_view(text_).substr(0, byteOffset));
}

std::wstring XmlDocument::NodeError(const NodeInfo& node) const {
  if (!node.errorFormat) return {};
  const auto at = static_cast<int32_t>(CharOffset(node.errorAt));
  if (node.errorWhat) return Platform::FormatWide(node.errorFormat, node.errorWhat, at);
  return Platform::FormatWide(node.errorFormat, at);
}

bool XmlDocument::RefuseText(uint64_t size) {
  text_.clear();
  chars_ = 0;
  TextChanged();
  result_.clear();
  ParseDocument();
  result_ = Platform::FormatWide(L"Document of %I64u characters is longer than %I64u", size,
                                 uint64_t{limit_});
  return false;
}

std::wstring XmlDocument::TakeDocument() {
  std::wstring text = wideValid_ ? std::move(wide_) : ToWide(text_);
  TakeUtf8Document();
  return text;
}

std::string XmlDocument::TakeUtf8Document() {
  std::string text = std::move(text_);
  text_.clear();
  chars_ = 0;
  TextChanged();
  std::wstring result = std::move(result_);
  ParseDocument();
  result_ = std::move(result);
  return text;
}

bool XmlDocument::CheckWellFormed() const {
  if (nextFree_ < 1 || capacity_ < 1) return false;
  const XmlElementSlot& root = Slot(0);
  if (root.flags & kXmlSlotNotWellFormed) return false;
  if (root.firstChild == 0) return false;
  return Slot(root.firstChild).nextSibling == 0;
}

// ---------------------------------------------------------------------------------------------
// Index storage

void XmlDocument::GrowElementIndex(int64_t wanted) {
  if (wanted == 0) wanted = nextFree_ + nextFree_ / 2;
  wanted = std::max<int64_t>(wanted, int64_t{nextFree_} + 1);
  if (wanted <= capacity_) return;
  // At most one new page per call.
  const int64_t pageLimit = (static_cast<int64_t>(pages_.size()) + 1) * kPageSlots;
  wanted = std::min(wanted, pageLimit);
  const size_t lastPage = static_cast<size_t>((wanted - 1) / kPageSlots);
  auto resizePage = [this](size_t page, uint32_t size) {
    if (page == pages_.size()) {
      pages_.push_back(std::make_unique<XmlElementSlot[]>(size));
      pageSizes_.push_back(size);
      return;
    }
    if (pageSizes_[page] >= size) return;
    auto bigger = std::make_unique<XmlElementSlot[]>(size);
    std::copy_n(pages_[page].get(), pageSizes_[page], bigger.get());
    pages_[page] = std::move(bigger);
    pageSizes_[page] = size;
  };
  for (size_t page = 0; page < lastPage; ++page) resizePage(page, kPageSlots);
  resizePage(lastPage, static_cast<uint32_t>(wanted - static_cast<int64_t>(lastPage) * kPageSlots));
  capacity_ = wanted;
}

int32_t XmlDocument::NewElementSlot() {
  if (nextFree_ >= capacity_) GrowElementIndex(0);
  const int32_t slot = nextFree_++;
  Slot(slot) = XmlElementSlot{};
  return slot;
}

void XmlDocument::LinkChild(int32_t parent, int32_t child) {
  XmlElementSlot& p = Slot(parent);
  XmlElementSlot& c = Slot(child);
  c.parent = parent;
  c.nextSibling = 0;
  if (p.firstChild == 0) {
    p.firstChild = child;
    c.flags |= kXmlSlotFirstChild;
    c.previousSibling = child;
    return;
  }
  const int32_t last = Slot(p.firstChild).previousSibling;
  Slot(last).nextSibling = child;
  c.previousSibling = last;
  Slot(p.firstChild).previousSibling = child;
}

// ---------------------------------------------------------------------------------------------
// Scanner

int XmlDocument::ScanToken(size_t from, size_t end, NodeInfo& node) const {
  const auto* t = reinterpret_cast<const Byte*>(text_.data());
  auto at = [t, end](size_t i) -> Byte { return i < end ? t[i] : 0; };
  node.start = from;
  node.emptyElement = false;
  node.nameStart = node.nameLength = 0;
  node.tagNameLength = node.baseLength = NodeInfo::kUnknownLength;
  node.errorFormat = nullptr;

  const Byte first = at(from);
  if (first == 0) {
    node.kind = kEndOfText;
    node.length = 0;
    return kEndOfText;
  }
  if (first != '<') {
    // Text runs to the next "<" or NUL.
    const size_t i = FindEither(t, from + 1, end, '<', 0);
    bool blank = true;
    for (size_t k = from; blank && k < i; ++k) blank = IsSpace(t[k]);
    const int kind = blank ? kWhitespace : kText;
    node.kind = kind;
    node.length = i - from;
    return kind;
  }

  // The usual start and end tags take a shorter road; anything it does not know (a NUL, the
  // end of the text, a quote where no value begins) goes the long way from the start.
  // (A tag no longer than an end tag may be is never too long.)
  if (ScanPlainTag(from, end, node))
    return node.length > kXmlMaxEndTagLength ? FinishTag(node) : node.kind;

  // Markup: decide the node kind from the characters after "<".
  int kind = kBadNode;
  const char* marker = ">";
  size_t markerLength = 1;
  bool doctype = false;
  bool readingName = false;
  const wchar_t* badWhat = nullptr;
  size_t i = from + 1;
  const Byte c1 = at(i);
  if (c1 == 0) {
    // "<" at the very end: falls through to the unterminated case below.
  } else if (IsNameStart(c1)) {
    kind = kStartTag;
    readingName = true;
    node.nameStart = i;
  } else if (c1 == '/') {
    kind = kEndTag;
    readingName = true;
    node.nameStart = ++i;
  } else if (c1 == '?') {
    kind = kProcessingInstruction;
    marker = "?>";
    markerLength = 2;
    readingName = true;
    node.nameStart = ++i;
  } else if (c1 == '!') {
    const Byte c2 = at(i + 1);
    if (c2 == '-') {
      if (at(i + 2) == '-') {
        kind = kComment;
        marker = "-->";
        markerLength = 3;
        i += 3;
      } else if (at(i + 2) != 0) {
        badWhat = L"comment tag";
      }
    } else if (c2 == '[') {
      if (at(i + 2) == 'C') {
        kind = kCData;
        marker = "]]>";
        markerLength = 3;
        i += 3;
      } else if (at(i + 2) != 0) {
        badWhat = L"tag";
      }
    } else if (c2 == 'D') {
      kind = kDeclaration;
      doctype = true;
      marker = nullptr;
      i += 2;
    } else if (c2 == 'E' || c2 == 'A' || c2 == 'N') {
      kind = kDeclaration;
      i += 2;
    } else if (c2 != 0) {
      badWhat = L"! tag";
    }
  } else {
    badWhat = L"tag name character";
  }
  if (badWhat) node.SetError(L"Incorrect %s at offset %d", badWhat, from);

  // Quotes are tracked in start tags and bad nodes (values only after "=") and in
  // declarations (any quote).
  const bool valueQuotes = kind == kStartTag || kind == kBadNode;
  bool declarationQuotes = kind == kDeclaration;
  Byte quote = 0;
  bool afterEquals = false;
  Byte prev1 = 0, prev2 = 0;
  bool badInDoctype = false;
  // A name's characters need nothing but the look for its end, which the loop below makes.
  if (readingName) {
    while (i < end) {
      const Byte c = t[i];
      if (c == 0 || IsSpace(c) || c == '/' || c == '>') break;
      ++i;
    }
  }
  for (;; ++i) {
    const Byte c = at(i);
    if (c == 0) {
      const wchar_t* what = L"tag";
      if (doctype || kind == kDeclaration) what = L"Doctype";
      else if (kind == kStartTag) what = L"Element tag";
      else if (kind == kEndTag) what = L"Element end tag";
      else if (kind == kCData) what = L"CDATA Section";
      else if (kind == kProcessingInstruction) what = L"Processing instruction";
      else if (kind == kComment) what = L"Comment";
      if (readingName) node.nameLength = i - node.nameStart;
      node.kind = kBadNode;
      node.SetError(L"%s at offset %d unterminated", what, from);
      node.length = i - from;
      return kBadNode;
    }
    if (readingName) {
      if (!(IsSpace(c) || c == '/' || c == '>')) continue;
      readingName = false;
      node.nameLength = i - node.nameStart;
      prev1 = prev2 = 0;
    }
    if (doctype && marker == nullptr) {
      // Between the declarations of a DOCTYPE.
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        node.kind = badInDoctype ? kBadNode : kDeclaration;
        node.length = i + 1 - from;
        return node.kind;
      } else if (c == '<') {
        const Byte n1 = at(i + 1), n2 = at(i + 2);
        declarationQuotes = false;
        if (n1 == '!' && n2 == '-' && at(i + 3) == '-') {
          marker = "-->";
          markerLength = 3;
          i += 3;
        } else if (n1 == '!' && (n2 == 'E' || n2 == 'A' || n2 == 'N')) {
          marker = ">";
          markerLength = 1;
          declarationQuotes = true;
        } else if (n1 == '?') {
          marker = "?>";
          markerLength = 2;
          i += 1;
        } else if (n1 != 0 && n2 != 0) {
          if (!badInDoctype) {
            badInDoctype = true;
            node.SetError(L"Incorrect %s at offset %d", L"! tag", from);
          }
          marker = ">";
          markerLength = 1;
        }
      }
      continue;
    }
    if (quote) {
      if (c != quote) {
        // Straight to the closing quote (or a NUL, or the end), with the two characters before
        // it as the last ones seen.
        // Short values byte by byte, longer ones with memchr.
        size_t stop = i;
        const size_t near = std::min(end, i + 64);
        while (stop < near && t[stop] != quote && t[stop] != 0) ++stop;
        if (stop == near && stop < end) {
          const void* closing = std::memchr(t + stop, quote, end - stop);
          const size_t stretch = stop;
          stop = closing ? static_cast<size_t>(static_cast<const Byte*>(closing) - t) : end;
          if (const void* nul = std::memchr(t + stretch, 0, stop - stretch))
            stop = static_cast<size_t>(static_cast<const Byte*>(nul) - t);
        }
        if (stop > i + 1) {
          prev2 = t[stop - 2];
          prev1 = t[stop - 1];
          i = stop - 1;
          continue;
        }
      }
      if (c == quote) quote = 0;
      prev2 = prev1;
      prev1 = c;
      continue;
    }
    if (valueQuotes) {
      if (afterEquals) {
        if (c == '"' || c == '\'') {
          quote = c;
          afterEquals = false;
        } else if (!IsSpace(c)) {
          afterEquals = false;
        }
      } else if (c == '=' && prev1 != '=') {
        afterEquals = true;
      }
    } else if (declarationQuotes && (c == '"' || c == '\'')) {
      quote = c;
    }
    if (c == '>' && !quote) {
      bool ends = markerLength == 1;
      if (!ends && i + 1 >= from + markerLength) {
        ends = std::memcmp(t + i + 1 - markerLength, marker, markerLength) == 0;
      }
      if (ends) {
        if (doctype) {
          marker = nullptr;
          declarationQuotes = false;
          continue;
        }
        if (kind == kStartTag && prev1 == '/' &&
            (prev2 == 0 || IsSpace(prev2) || prev2 == '\'' || prev2 == '"'))
          node.emptyElement = true;
        node.kind = kind;
        node.length = i + 1 - from;
        break;
      }
    } else if (c == '<' && kind == kBadNode && !doctype) {
      node.kind = kind;
      node.length = i - from;
      return kind;
    }
    prev2 = prev1;
    prev1 = c;
  }

  return FinishTag(node);
}

// Tags longer than the index takes are bad nodes.
int XmlDocument::FinishTag(NodeInfo& node) const {
  const size_t from = node.start;
  if (node.kind == kStartTag && TooLong(node, kXmlMaxStartTagLength)) {
    node.kind = kBadNode;
    node.SetError(L"%s at offset %d too long", L"Element tag", from);
  } else if (node.kind == kEndTag && TooLong(node, kXmlMaxEndTagLength)) {
    node.kind = kBadNode;
    node.SetError(L"%s at offset %d too long", L"Element end tag", from);
  }
  return node.kind;
}

// ScanToken's reading of a start or end tag at `from`, for tags without NULs or quotes outside
// values, that end before `end`: the same kind, lengths and empty-element mark, in fewer steps.
bool XmlDocument::ScanPlainTag(size_t from, size_t end, NodeInfo& node) const {
  const auto* t = reinterpret_cast<const Byte*>(text_.data());
  if (from + 2 >= end) return false;
  const bool endTag = t[from + 1] == '/';
  if (!endTag && !IsNameStart(t[from + 1])) return false;
  size_t i = from + (endTag ? 2 : 1);
  const size_t nameStart = i;
  // With the name, where name matching ends it and where its base ends.
  size_t matchEnd = NodeInfo::kUnknownLength, baseEnd = NodeInfo::kUnknownLength;
  for (;; ++i) {
    i = SkipPlainBytes(t, i, end);
    if (i >= end) return false;
    const uint8_t bits = kNameBytes[t[i]];
    if (bits == 0) continue;
    if (bits & kEndsScannedName) break;
    if ((bits & kEndsName) && matchEnd > i) matchEnd = i;
    if ((bits & kBracket) && baseEnd > i) baseEnd = i;
  }
  if (t[i] == 0) return false;
  node.nameStart = nameStart;
  node.nameLength = i - nameStart;
  if (endTag) {
    const size_t close = t[i] == '>' ? i : FindEither(t, i, end, '>', 0);
    if (close >= end || t[close] == 0) return false;
    node.kind = kEndTag;
    node.length = close + 1 - from;
    return true;
  }
  matchEnd = std::min(matchEnd, i);
  node.tagNameLength = matchEnd - nameStart;
  node.baseLength = std::min(baseEnd, matchEnd) - nameStart;
  // The long road counts the last two characters before the tag's end from the character
  // that ended the name; they are the two bytes before the ">" from there on.
  const size_t counted = i;
  for (;;) {
    for (i = SkipPlainBytes(t, i, end); i < end && !kTagStops[t[i]];)
      i = SkipPlainBytes(t, i + 1, end);
    if (i >= end) return false;
    Byte c = t[i];
    if (c == '=' && !(i > counted && t[i - 1] == '=')) {
      // A value may follow, after blanks.
      ++i;
      while (i < end && IsSpace(t[i])) ++i;
      if (i >= end) return false;
      c = t[i];
      if (c == '"' || c == '\'') {
        const size_t close = FindEither(t, i + 1, end, c, 0);
        if (close >= end || t[close] == 0) return false;
        i = close + 1;
        continue;
      }
      // Anything else is read on as an unquoted value, "=" included.
      if (c != '>' && c != 0) {
        ++i;
        continue;
      }
    }
    if (c == '=') {  // a second "=" begins no value
      ++i;
      continue;
    }
    if (c != '>') return false;  // a NUL, or a quote where no value begins
    const Byte prev1 = i > counted ? t[i - 1] : 0;
    const Byte prev2 = i > counted + 1 ? t[i - 2] : 0;
    node.emptyElement =
        prev1 == '/' && (prev2 == 0 || IsSpace(prev2) || prev2 == '\'' || prev2 == '"');
    node.kind = kStartTag;
    node.length = i + 1 - from;
    return true;
  }
}

// Limits count characters; a tag needs counting only when it has more bytes than the limit.
bool XmlDocument::TooLong(const NodeInfo& node, uint32_t limit) const {
  return node.length > limit &&
         CountChars(std::string_view(text_).substr(node.start, node.length)) > limit;
}

// ---------------------------------------------------------------------------------------------
// Parse

std::string_view XmlDocument::TagName(int32_t slot) const {
  if (slot <= 0) return {};
  const XmlElementSlot& s = Slot(slot);
  const size_t begin = static_cast<size_t>(s.start) + 1;
  const size_t end = static_cast<size_t>(s.start) + s.StartTagLength();
  const std::string_view text(text_);
  size_t i = begin;
  while (i < end && !EndsTagNameByte(ByteAt(text, i))) ++i;
  return text.substr(begin, i - begin);
}

// Both names in the text's form: a byte prefix that ends where a character of `tagName` ends
// is a prefix in characters too.
bool XmlDocument::NameMatches(std::string_view requested, std::string_view tagName) const {
  const size_t n = tagName.size();
  if (n == 0 || requested.size() < n || requested[0] != tagName[0] ||
      requested.compare(0, n, tagName) != 0)
    return false;
  if (requested.size() == n) return true;
  const char next = requested[n];
  return next == ' ' || next == '=' || next == '/' || next == '[' || next == ']';
}

// NameMatches(requested, TagName(slot)) in one pass over the tag.
bool XmlDocument::TagNameMatches(int32_t slot, std::string_view requested) const {
  const XmlElementSlot& s = Slot(slot);
  const char* name = text_.data() + s.start + 1;
  const size_t room = s.StartTagLength() > 0 ? s.StartTagLength() - 1 : 0;
  size_t n = 0;
  for (; n < room && !EndsTagNameByte(static_cast<Byte>(name[n])); ++n) {
    if (n == requested.size() || requested[n] != name[n]) return false;
  }
  if (n == 0) return false;
  if (requested.size() == n) return true;
  const char next = requested[n];
  return next == ' ' || next == '=' || next == '/' || next == '[' || next == ']';
}

void XmlDocument::CloseOpenElements(std::vector<OpenElement>& open, size_t keep,
                                    int32_t begun, bool atEnd, const NodeInfo* endTag) {
  if (open.size() <= keep) return;
  Slot(begun).flags |= kXmlSlotNotWellFormed;
  if (result_.empty()) {
    const OpenElement& inner = open.back();
    const auto innerStart = static_cast<int32_t>(CharOffset(Slot(inner.slot).start));
    if (atEnd || !endTag) {
      result_ = Platform::FormatWide(L"Element '%.50s' at offset %d not ended",
                                     ToWide(inner.name), innerStart);
    } else {
      const std::string_view endName(text_.data() + endTag->nameStart, endTag->nameLength);
      result_ = Platform::FormatWide(
          L"End tag '%.50s' at offset %d does not match start tag '%.50s' at offset %d",
          ToWide(endName), static_cast<int32_t>(CharOffset(endTag->start) + 1),
          ToWide(inner.name), innerStart);
    }
  }
  // Outermost first: each element's children then move up exactly once, and the result is
  // the same as closing innermost first.
  uint32_t contentError = 0;
  int32_t outerParent = Slot(open[keep].slot).parent;
  for (size_t k = keep; k < open.size(); ++k) {
    const int32_t e = open[k].slot;
    XmlElementSlot& slot = Slot(e);
    contentError |= slot.flags & kXmlSlotContentError;
    slot.flags = (slot.flags & ~kXmlSlotContentError) | kXmlSlotNotEnded;
    slot.SetTagLengths(slot.StartTagLength(), 0);
    slot.length = static_cast<int32_t>(slot.StartTagLength());
    const int32_t firstChild = slot.firstChild;
    if (firstChild == 0) continue;
    const int32_t parent = slot.parent;
    const int32_t lastChild = Slot(firstChild).previousSibling;
    for (int32_t c = firstChild; c; c = Slot(c).nextSibling) Slot(c).parent = parent;
    Slot(firstChild).flags &= ~kXmlSlotFirstChild;
    Slot(firstChild).previousSibling = e;
    const int32_t after = slot.nextSibling;
    Slot(lastChild).nextSibling = after;
    if (after) Slot(after).previousSibling = lastChild;
    else Slot(Slot(parent).firstChild).previousSibling = lastChild;
    slot.nextSibling = firstChild;
    slot.firstChild = 0;
  }
  Slot(outerParent).flags |= contentError;
  open.resize(keep);
}

int32_t XmlDocument::ParseElements(int32_t under) {
  result_.clear();
  const uint32_t baseLevel = LevelOf(Slot(under));
  std::vector<OpenElement> open;
  std::vector<uint32_t> openByBucket(kOpenNameBuckets, 0);
  int32_t current = under;
  int32_t firstFound = 0;
  NodeInfo node;
  const size_t end = text_.size();
  size_t pos = 0;
  const std::string_view text(text_);

  for (;;) {
    const int kind = ScanToken(pos, end, node);
    pos = node.start + node.length;
    if (kind == kStartTag) {
      const int32_t slot = NewElementSlot();
      LinkChild(current, slot);
      XmlElementSlot& s = Slot(slot);
      s.flags |= ClampLevel(uint64_t{baseLevel} + open.size());
      s.start = static_cast<int32_t>(node.start);
      if (!firstFound) firstFound = slot;
      s.SetTagLengths(static_cast<uint32_t>(node.length), 0);
      s.length = static_cast<int32_t>(node.length);  // until its end tag is found
      if (!node.emptyElement) {
        // The tag name as name matching reads it: the scanner's name up to the first character
        // that ends a tag name (the scanner's own ends are such characters).
        size_t length = node.tagNameLength;
        size_t bucket;
        if (length != NodeInfo::kUnknownLength) {
          bucket = BaseBucket(text.data() + node.nameStart, node.baseLength);
        } else {
          length = 0;
          while (length < node.nameLength &&
                 !EndsTagNameByte(ByteAt(text, node.nameStart + length)))
            ++length;
          bucket = NameBaseBucket(text.substr(node.nameStart, length));
        }
        const std::string_view tagName = text.substr(node.nameStart, length);
        ++openByBucket[bucket];
        open.push_back({slot, text.substr(node.nameStart, node.nameLength), tagName, bucket});
        current = slot;
      }
    } else if (kind == kEndTag) {
      const std::string_view name = text.substr(node.nameStart, node.nameLength);
      size_t match = open.size();
      // Mostly the innermost open element, the first the search below would try.
      if (!open.empty() && NameMatches(name, open.back().tagName)) {
        match = open.size() - 1;
      } else if (openByBucket[NameBaseBucket(name)] != 0) {
        for (size_t k = open.size(); k-- > 0;) {
          if (NameMatches(name, open[k].tagName)) {
            match = k;
            break;
          }
        }
      }
      if (match == open.size()) {
        Slot(under).flags |= kXmlSlotNotWellFormed;
        Slot(current).flags |= kXmlSlotContentError;
        if (result_.empty()) {
          result_ = Platform::FormatWide(L"No start tag for end tag '%.50s' at offset %d",
                                         ToWide(name), static_cast<int32_t>(CharOffset(node.start)));
        }
        continue;
      }
      if (match + 1 < open.size()) {
        for (size_t k = match + 1; k < open.size(); ++k) --openByBucket[open[k].bucket];
        CloseOpenElements(open, match + 1, under, false, &node);
      }
      const int32_t matched = open[match].slot;
      XmlElementSlot& s = Slot(matched);
      s.length = static_cast<int32_t>(pos) - s.start;
      s.SetTagLengths(s.StartTagLength(), static_cast<uint32_t>(node.length));
      --openByBucket[open[match].bucket];
      open.pop_back();
      current = s.parent;
    } else if (kind == kBadNode) {
      Slot(under).flags |= kXmlSlotNotWellFormed;
      Slot(current).flags |= kXmlSlotContentError;
      if (result_.empty()) result_ = NodeError(node);
    } else if (kind == kEndOfText) {
      CloseOpenElements(open, 0, under, true, nullptr);
      break;
    }
  }
  return firstFound;
}

bool XmlDocument::ParseDocument() {
  attributes_.Clear();
  std::wstring kept = std::move(result_);
  result_.clear();
  ResetPosition();
  nextFree_ = 1;
  GrowElementIndex(static_cast<int64_t>(text_.size() / 64) + 8);
  Slot(0) = XmlElementSlot{};
  if (text_.empty()) {
    result_ = L"Empty document";
  } else {
    const int32_t first = ParseElements(0);
    Slot(0).length = static_cast<int32_t>(text_.size());
    if (!first) result_ = L"No root element";
    else if (Slot(first).nextSibling) result_ = L"Root element has sibling";
  }
  ResetPosition();
  if (!kept.empty()) result_ = result_.empty() ? kept : kept + L", " + result_;
  return CheckWellFormed();
}

// ---------------------------------------------------------------------------------------------
// Navigation and reading

void XmlDocument::ResetPosition() { parent_ = current_ = child_ = 0; }
void XmlDocument::ResetChildPosition() { child_ = 0; }

int32_t XmlDocument::FindElementAt(int32_t parent, int32_t after, std::wstring_view name) const {
  int32_t s = after ? Slot(after).nextSibling : Slot(parent).firstChild;
  if (name.empty()) return s;
  const NarrowName requested(name);
  return FindElementAt(parent, after, requested.View(), requested.Plain());
}

int32_t XmlDocument::FindElementAt(int32_t parent, int32_t after, std::string_view wanted,
                                   bool plain) const {
  int32_t s = after ? Slot(after).nextSibling : Slot(parent).firstChild;
  if (wanted.empty()) return s;
  if (!plain) {
    for (; s; s = Slot(s).nextSibling) {
      if (TagNameMatches(s, wanted)) return s;
    }
    return 0;
  }
  for (; s; s = Slot(s).nextSibling) {
    const XmlElementSlot& slot = Slot(s);
    const size_t room = slot.StartTagLength() > 0 ? slot.StartTagLength() - 1 : 0;
    if (room < wanted.size()) continue;
    const char* tagName = text_.data() + slot.start + 1;
    if (SameBytes(tagName, wanted.data(), wanted.size()) &&
        (room == wanted.size() || EndsTagNameByte(static_cast<Byte>(tagName[wanted.size()]))))
      return s;
  }
  return 0;
}

// The same for a name written into the program: a plain name's first eight bytes are compared
// at once where the text holds them.
int32_t XmlDocument::FindElementAt(int32_t parent, int32_t after, const XmlName& name) const {
  const std::string_view wanted = name.Bytes();
  if (!name.Plain()) return FindElementAt(parent, after, wanted, false);
  const size_t size = text_.size();
  for (int32_t s = after ? Slot(after).nextSibling : Slot(parent).firstChild; s;
       s = Slot(s).nextSibling) {
    const XmlElementSlot& slot = Slot(s);
    const size_t room = slot.StartTagLength() > 0 ? slot.StartTagLength() - 1 : 0;
    if (room < wanted.size()) continue;
    const size_t at = static_cast<size_t>(slot.start) + 1;
    const char* tagName = text_.data() + at;
    if (IsName(tagName, name, at + 8 <= size) &&
        (room == wanted.size() || EndsTagNameByte(static_cast<Byte>(tagName[wanted.size()]))))
      return s;
  }
  return 0;
}

bool XmlDocument::FindElement(std::wstring_view name) {
  const int32_t found = FindElementAt(parent_, current_, name);
  if (!found) return false;
  current_ = found;
  child_ = 0;
  return true;
}

bool XmlDocument::FindChildElement(std::wstring_view name) {
  if (!current_ && !FindElement()) return false;
  const int32_t found = FindElementAt(current_, child_, name);
  if (!found) return false;
  child_ = found;
  return true;
}

bool XmlDocument::FindChildElement(const XmlName& name) {
  if (!current_ && !FindElement()) return false;
  const int32_t found = FindElementAt(current_, child_, name);
  if (!found) return false;
  child_ = found;
  return true;
}

bool XmlDocument::EnterElement() {
  if (!current_) return false;
  parent_ = current_;
  current_ = child_;
  child_ = 0;
  return true;
}

bool XmlDocument::LeaveElement() {
  if (!parent_) return false;
  child_ = current_;
  current_ = parent_;
  parent_ = Slot(parent_).parent;
  return true;
}

std::wstring XmlDocument::ReadData(int32_t slot) const {
  std::wstring out;
  AppendData(slot, out);
  return out;
}

bool XmlDocument::DataSpan(int32_t slot, std::string_view& span) const {
  span = {};
  if (slot <= 0 || slot >= nextFree_) return true;
  const XmlElementSlot& s = Slot(slot);
  if (s.firstChild || s.StartTagLength() >= static_cast<uint32_t>(s.length)) return true;
  const size_t contentStart = static_cast<size_t>(s.start) + s.StartTagLength();
  const size_t contentEnd = static_cast<size_t>(s.start) + s.length - s.EndTagLength();
  if (contentEnd <= contentStart) return true;
  const std::string_view content =
      std::string_view(text_).substr(contentStart, contentEnd - contentStart);
  if (content.find('<') != std::string_view::npos) return false;
  span = content;
  return true;
}

void XmlDocument::AppendData(int32_t slot, std::wstring& out) const {
  std::string_view span;
  if (DataSpan(slot, span)) return AppendDecodedText(span, out);
  const XmlElementSlot& s = Slot(slot);
  const size_t contentStart = static_cast<size_t>(s.start) + s.StartTagLength();
  const size_t contentEnd = static_cast<size_t>(s.start) + s.length - s.EndTagLength();
  const std::string_view text(text_);

  NodeInfo node;
  for (size_t pos = contentStart; pos < contentEnd;) {
    const int kind = ScanToken(pos, contentEnd, node);
    if (kind == kEndOfText || node.length == 0) break;
    if (kind == kText) {
      AppendDecodedText(text.substr(node.start, node.length), out);
    } else if (kind == kCData) {
      std::string_view section = text.substr(node.start, node.length);
      const size_t open = section.starts_with("<![CDATA[") ? 9 : 3;
      if (section.size() >= open + 3) AppendWide(out, section.substr(open, section.size() - open - 3));
    }
    pos = node.start + node.length;
  }
}

std::wstring XmlDocument::GetText() const { return ReadData(current_); }
std::wstring XmlDocument::GetChildText() const { return ReadData(child_); }
void XmlDocument::AppendChildText(std::wstring& out) const { AppendData(child_, out); }

// The words of a start tag after its name, read once: each name with the value that follows it
// ("name", "name=value", "name='value'", or a quoted text right after the name). A name not
// followed by a value stands for itself.
void XmlDocument::IndexAttributes(size_t from, size_t tagEnd, AttributeIndex& index) const {
  index.entries.clear();
  const auto* t = reinterpret_cast<const Byte*>(text_.data());
  // Past the tag reads as its ">".
  bool firstWord = true;
  bool afterEquals = false;
  AttributeIndex::Entry* waiting = nullptr;  // the last name, while its value may still come
  size_t i = from;
  for (;;) {
    const size_t spaceStart = i;
    while (i < tagEnd && IsSpace(t[i])) ++i;
    const Byte c = i < tagEnd ? t[i] : '>';
    if (c == '>' || (!afterEquals && (c == '/' || c == '?'))) {
      index.insertAt = spaceStart;
      return;
    }
    if (c == '"' || c == '\'') {
      const size_t j = FindEither(t, i + 1, tagEnd, c, c);
      if (waiting) {
        AttributeHit& hit = waiting->hit;
        hit.hasValue = true;
        hit.valueOuterStart = i;
        hit.valueStart = i + 1;
        hit.valueEnd = j;
        hit.valueOuterEnd = std::min(j + 1, tagEnd);
        waiting = nullptr;
      }
      i = std::min(j + 1, tagEnd);
      afterEquals = false;
      firstWord = false;
      continue;
    }
    if (c == '=') {
      afterEquals = true;
      ++i;
      continue;
    }
    size_t j = i;
    if (afterEquals) {
      while (j < tagEnd && !IsSpace(t[j]) && t[j] != '>') ++j;
      if (waiting) {
        AttributeHit& hit = waiting->hit;
        hit.hasValue = true;
        hit.valueOuterStart = hit.valueStart = i;
        hit.valueOuterEnd = hit.valueEnd = j;
        waiting = nullptr;
      }
      afterEquals = false;
      i = j;
      continue;
    }
    // The word, and within it the end of the name as name matching reads it (every character
    // that ends the word ends that name too).
    size_t k = tagEnd;
    for (;; ++j) {
      j = SkipPlainBytes(t, j, tagEnd);
      if (j >= tagEnd) break;
      const uint8_t bits = kNameBytes[t[j]];
      if (!(bits & (kEndsWord | kEndsName))) continue;
      if (bits & kEndsWord) break;
      if (k == tagEnd) k = j;
    }
    if (k > j) k = j;
    if (firstWord) {
      firstWord = false;
    } else {
      AttributeIndex::Entry& entry = index.entries.emplace_back();
      entry.hit.nameStart = i;
      entry.hit.nameEnd = j;
      entry.matchEnd = k;
      waiting = &entry;
    }
    i = j;
  }
}

// The first attribute whose name matches wins.
bool XmlDocument::LookUpAttribute(const AttributeIndex& index, std::string_view name,
                                  const AttributeIndex::Entry*& found, bool plain) const {
  const char* t = text_.data();
  if (plain && !name.empty()) {
    for (const AttributeIndex::Entry& entry : index.entries) {
      if (entry.matchEnd - entry.hit.nameStart == name.size() &&
          SameBytes(t + entry.hit.nameStart, name.data(), name.size())) {
        found = &entry;
        return true;
      }
    }
    return false;
  }
  for (const AttributeIndex::Entry& entry : index.entries) {
    const std::string_view entryName(t + entry.hit.nameStart,
                                     entry.matchEnd - entry.hit.nameStart);
    if (NameMatches(name, entryName)) {
      found = &entry;
      return true;
    }
  }
  return false;
}

const XmlDocument::AttributeIndex& XmlDocument::AttributesOf(int32_t slot) const {
  const XmlElementSlot& s = Slot(slot);
  AttributeCache& cache = attributes_;
  if (cache.slot != slot || cache.start != s.start ||
      cache.startTagLength != s.StartTagLength()) {
    cache.Clear();
    // Words end before the tag's own ">", so a new attribute always goes inside the tag.
    const size_t tagClose = static_cast<size_t>(s.start) + s.StartTagLength() - 1;
    IndexAttributes(static_cast<size_t>(s.start) + 1, tagClose, cache.index);
    cache.slot = slot;
    cache.start = s.start;
    cache.startTagLength = s.StartTagLength();
  }
  return cache.index;
}

bool XmlDocument::FindAttribute(int32_t slot, std::wstring_view name, AttributeHit& hit) const {
  const AttributeIndex& index = AttributesOf(slot);
  const AttributeIndex::Entry* found = nullptr;
  const NarrowName requested(name);
  if (!LookUpAttribute(index, requested.View(), found, requested.Plain())) {
    hit = AttributeHit{};
    hit.insertAt = index.insertAt;
    return false;
  }
  hit = found->hit;
  return true;
}

std::wstring XmlDocument::ReadAttribute(int32_t slot, std::wstring_view name) const {
  std::wstring out;
  AppendAttribute(slot, name, out);
  return out;
}

std::string_view XmlDocument::AttributeSpan(int32_t slot, std::wstring_view name) const {
  if (slot <= 0 || slot >= nextFree_ || name.empty()) return {};
  const NarrowName requested(name);
  return AttributeSpan(slot, requested.View(), requested.Plain());
}

std::string_view XmlDocument::AttributeSpan(int32_t slot, std::string_view name,
                                            bool plain) const {
  if (slot <= 0 || slot >= nextFree_ || name.empty()) return {};
  const AttributeIndex::Entry* found = nullptr;
  if (!LookUpAttribute(AttributesOf(slot), name, found, plain)) return {};
  const AttributeHit& hit = found->hit;
  const std::string_view text(text_);
  return hit.hasValue ? text.substr(hit.valueStart, hit.valueEnd - hit.valueStart)
                      : text.substr(hit.nameStart, hit.nameEnd - hit.nameStart);
}

void XmlDocument::AppendAttribute(int32_t slot, std::wstring_view name, std::wstring& out) const {
  AppendDecodedText(AttributeSpan(slot, name), out);
}

bool XmlDocument::ChildTextSpan(std::string_view& span) const { return DataSpan(child_, span); }

std::string_view XmlDocument::ChildAttributeSpan(std::wstring_view name) const {
  return AttributeSpan(child_, name);
}

std::string_view XmlDocument::ChildAttributeSpan(const XmlName& name) const {
  return AttributeSpan(child_, name.Bytes(), name.Plain());
}

void XmlDocument::ChildAttributeSpans(std::span<const XmlName> names,
                                      std::string_view* spans) const {
  for (size_t k = 0; k < names.size(); ++k) spans[k] = {};
  if (child_ <= 0 || child_ >= nextFree_) return;
  const AttributeIndex& index = AttributesOf(child_);
  // Plain names in one pass over the attributes (the first that matches wins), trying the name
  // after the one found last first: attributes mostly stand in the order they are asked for.
  // Other names, and names beyond the first 64, as ChildAttributeSpan finds them.
  const size_t count = std::min<size_t>(names.size(), 64);
  uint64_t open = 0;  // bit k: names[k] is still looked for
  for (size_t k = 0; k < names.size(); ++k) {
    if (k < count && names[k].Plain())
      open |= uint64_t{1} << k;
    else
      spans[k] = AttributeSpan(child_, names[k].Bytes(), names[k].Plain());
  }
  const std::string_view text(text_);
  size_t next = 0;
  for (const AttributeIndex::Entry& entry : index.entries) {
    if (!open) break;
    const size_t length = entry.matchEnd - entry.hit.nameStart;
    const char* name = text_.data() + entry.hit.nameStart;
    const bool roomy = entry.hit.nameStart + 8 <= text.size();
    const auto matches = [&](size_t k) {
      return (open >> k & 1) && names[k].Bytes().size() == length && IsName(name, names[k], roomy);
    };
    const AttributeHit& hit = entry.hit;
    size_t k = next;
    if (k >= count || !matches(k)) {
      for (k = 0; k < count && !matches(k); ++k) {
      }
      if (k == count) continue;
    }
    spans[k] = hit.hasValue ? text.substr(hit.valueStart, hit.valueEnd - hit.valueStart)
                            : text.substr(hit.nameStart, hit.nameEnd - hit.nameStart);
    open &= ~(uint64_t{1} << k);
    next = k + 1;
  }
}

void XmlDocument::AppendDecodedSpan(std::string_view span, std::wstring& out) {
  AppendDecodedText(span, out);
}

void XmlDocument::AppendChildAttribute(std::wstring_view name, std::wstring& out) const {
  AppendAttribute(child_, name, out);
}

std::wstring XmlDocument::GetAttribute(std::wstring_view name) const {
  return ReadAttribute(current_, name);
}

std::wstring XmlDocument::GetChildAttribute(std::wstring_view name) const {
  return ReadAttribute(child_, name);
}

std::wstring XmlDocument::GetChildTagName() const {
  std::wstring name;
  AppendDecodedSpan(TagName(child_), name);
  return name;
}

// ---------------------------------------------------------------------------------------------
// Escaping

namespace {

bool IsAsciiLetter(wchar_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// True when text[amp] is the "&" of a well-formed reference ("&name;" or "&#...;").
bool StartsReference(std::wstring_view text, size_t amp) {
  size_t i = amp + 1;
  if (i >= text.size()) return false;
  const wchar_t first = text[i];
  if (!(IsAsciiLetter(first) || first == '#' || first == '_' || first == ':' || first > 127))
    return false;
  for (++i; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == ';') return true;
    if (!(IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '-' ||
          c == '.' || c > 127))
      return false;
  }
  return false;
}

}  // namespace

std::wstring XmlDocument::EncodeEntities(std::wstring_view text, unsigned flags) {
  const bool quotes = flags & kXmlEscapeQuotes;
  const auto escape = [quotes](std::wstring_view part) {
    return quotes ? EscapeMarkupAttribute(part) : EscapeMarkupText(part);
  };
  if (!(flags & kXmlKeepReferences)) return escape(text);
  // Well-formed references stay as written; the text between them is escaped.
  std::wstring out;
  size_t from = 0;
  for (size_t amp = text.find(L'&'); amp != std::wstring_view::npos;
       amp = text.find(L'&', amp + 1)) {
    if (!StartsReference(text, amp)) continue;
    out += escape(text.substr(from, amp - from));
    out += L'&';
    from = amp + 1;
  }
  out += escape(text.substr(from));
  return out;
}

std::wstring XmlDocument::DecodeEntities(std::wstring_view text) {
  std::wstring out;
  AppendDecoded(text, out);
  return out;
}

namespace {

// The character a reference's name (between "&" and ";") stands for, or 0.
int64_t ReferenceValue(std::wstring_view name) {
  int64_t value = 0;
  if (!name.empty() && name[0] == '#') {
    size_t consumed = 0;
    if (name.size() > 1 && (name[1] == 'x' || name[1] == 'X'))
      value = Platform::WcsToLong32(name.substr(2), 16, &consumed);
    else
      value = Platform::WcsToLong32(name.substr(1), 10, &consumed);
    if (consumed == 0) value = 0;
  } else if (!name.empty()) {
    value = LookUpNamedReference(name);
    if (value == 0) {
      std::wstring folded(name);
      for (wchar_t& ch : folded)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<wchar_t>(ch - 'A' + 'a');
      value = LookUpNamedReference(folded);
    }
  }
  return value;
}

// Where the reference whose "&" is at `amp` ends (its ";"), or npos. Names are at most nine
// characters, none above 127.
size_t ReferenceEnd(std::wstring_view text, size_t amp) {
  size_t j = amp + 1;
  // A wide character compares as a signed value.
  while (j < text.size() && j - amp - 1 < 9 && text[j] != ';' && text[j] <= 127) ++j;
  return j < text.size() && text[j] == ';' ? j : std::wstring_view::npos;
}

// ReferenceEnd over the document's text, with the same characters allowed.
size_t ReferenceEndInText(std::string_view text, size_t amp, wchar_t (&name)[9],
                          size_t& length) {
  const auto* t = reinterpret_cast<const Byte*>(text.data());
  size_t j = amp + 1;
  length = 0;
  while (j < text.size() && length < 9 && t[j] != ';') {
    if (t[j] > 127) break;
    name[length++] = static_cast<wchar_t>(t[j++]);
  }
  return j < text.size() && t[j] == ';' ? j : std::string_view::npos;
}

// AppendDecoded over a part of the document's text, converting it on the way.
void AppendDecodedText(std::string_view text, std::wstring& out) {
  size_t amp = text.find('&');
  if (amp == std::string_view::npos) return AppendWide(out, text);
  size_t from = 0;  // what is not yet appended starts here
  for (; amp != std::string_view::npos; amp = text.find('&', amp + 1)) {
    wchar_t name[9];
    size_t length = 0;
    const size_t end = ReferenceEndInText(text, amp, name, length);
    if (end == std::string_view::npos) continue;
    const int64_t value = ReferenceValue(std::wstring_view(name, length));
    // Only real characters are decoded; anything else stays as written.
    if (!IsValidCodePoint(value)) continue;
    AppendWide(out, text.substr(from, amp - from));
    out += static_cast<wchar_t>(value);
    from = end + 1;
    amp = end;
  }
  AppendWide(out, text.substr(from));
}

}  // namespace

void XmlDocument::AppendDecoded(std::wstring_view text, std::wstring& out) {
  size_t amp = text.find(L'&');
  if (amp == std::wstring_view::npos) {
    out.append(text);
    return;
  }
  out.reserve(out.size() + text.size());
  out.append(text.substr(0, amp));
  for (size_t i = amp; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c != '&') {
      out += c;
      continue;
    }
    const size_t j = ReferenceEnd(text, i);
    if (j == std::wstring_view::npos) {
      out += c;
      continue;
    }
    const int64_t value = ReferenceValue(text.substr(i + 1, j - i - 1));
    // Only real characters are decoded; anything else stays as written.
    if (!IsValidCodePoint(value)) {
      out += c;
      continue;
    }
    out += static_cast<wchar_t>(value);
    i = j;
  }
}

std::wstring XmlDocument::EncodeCData(std::wstring_view text) {
  std::wstring out = L"<![CDATA[";
  out.reserve(text.size() + 12);
  for (size_t pos = 0;;) {
    const size_t found = text.find(L"]]>", pos);
    if (found == std::wstring_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, found - pos));
    out += L"]]]]><![CDATA[>";
    pos = found + 3;
  }
  out += L"]]>";
  return out;
}

std::wstring XmlDocument::ReadDeclaredEncoding(std::wstring_view text) {
  const size_t lt = text.find(L'<');
  if (lt == std::wstring_view::npos || lt + 1 >= text.size() || text[lt + 1] != '?') return {};
  const size_t close = text.find(L"?>");
  if (close == std::wstring_view::npos || close < lt + 1) return {};
  XmlDocument declaration;
  declaration.text_ = ToInternal(text.substr(lt, close + 2 - lt));
  NodeInfo node;
  if (declaration.ScanToken(0, declaration.text_.size(), node) != kProcessingInstruction)
    return {};
  AttributeIndex index;
  declaration.IndexAttributes(2, node.length - 1, index);
  const AttributeIndex::Entry* found = nullptr;
  if (!declaration.LookUpAttribute(index, "encoding", found) || !found->hit.hasValue) return {};
  std::wstring encoding;
  AppendDecodedText(std::string_view(declaration.text_)
                        .substr(found->hit.valueStart, found->hit.valueEnd - found->hit.valueStart),
                    encoding);
  return encoding;
}

std::wstring XmlDocument::ErrnoText() {
  char buffer[256];
  const int error = errno;
  const char* message = strerror_r(error, buffer, sizeof buffer);
  std::wstring text = Platform::Utf8ToWide(message ? message : "");
  const size_t lineBreak = text.find_first_of(L"\r\n");
  if (lineBreak != std::wstring::npos) text.resize(lineBreak);
  if (text.size() > 99) text.resize(99);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Files

namespace {

// The first bytes of a file as text, only to find its declared encoding: malformed sequences
// become "?", a sequence cut at the end is dropped, a NUL ends the text.
std::wstring SniffText(std::string_view bytes) {
  bytes = bytes.substr(0, std::min<size_t>(bytes.size(), 100));
  const size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  // Drop a sequence that the limit cut.
  for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto lead = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((lead & 0xC0) == 0x80) continue;
    const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (need > back) bytes = bytes.substr(0, bytes.size() - back);
    break;
  }
  std::wstring text = Platform::Utf8ToWide(bytes);
  std::replace(text.begin(), text.end(), L'\uFFFD', L'?');
  return text;
}

bool DeclaresAnsi(std::wstring_view declaredEncoding) {
  if (declaredEncoding.empty()) return false;
  return !Platform::EqualsNoCase(declaredEncoding.substr(0, 5), L"UTF-8");
}

}  // namespace

bool XmlDocument::ReadFileText(const std::wstring& path, std::wstring& text,
                               std::wstring& result, size_t limit) {
  FILE* file = std::fopen(Platform::NativePath(path).c_str(), "rb");
  if (!file) {
    result = ErrnoText();
    return false;
  }
  std::string bytes;
  char chunk[65536];
  bool readError = false;
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, file);
    bytes.append(chunk, n);
    if (n < sizeof chunk) {
      readError = std::ferror(file) != 0;
      break;
    }
    if (bytes.size() > limit * 4 + 4) break;  // no text within the limit is this long
  }
  const int savedErrno = errno;
  std::fclose(file);
  if (readError) {
    errno = savedErrno;
    result = ErrnoText();
    return false;
  }
  const bool ansi = DeclaresAnsi(ReadDeclaredEncoding(SniffText(bytes)));
  std::wstring converted = ansi ? Platform::AnsiToWide(bytes) : Platform::Utf8ToWide(bytes);
  if (converted.size() > limit || bytes.size() > limit * 4 + 4) {
    result = Platform::FormatWide(L"File of %I64u bytes is longer than %I64u characters",
                                  uint64_t{bytes.size()}, uint64_t{limit});
    return false;
  }
  result = Platform::FormatWide(L"%s%d bytes to %d wide chars", L"",
                                static_cast<int32_t>(bytes.size()),
                                static_cast<int32_t>(converted.size()));
  text = std::move(converted);
  return true;
}

bool XmlDocument::WriteFileText(const std::wstring& path, const std::wstring& text,
                                std::wstring& result, unsigned mode) {
  std::string bytes;
  bool lost = false;
  if (!text.empty()) {
    if (DeclaresAnsi(ReadDeclaredEncoding(text))) {
      lost = !Platform::CanEncodeAnsi(text);
      bytes = Platform::WideToAnsi(text);
    } else {
      bytes = Platform::WideToUtf8(text);
    }
  }
  errno = 0;
  if (!Platform::WriteFileAtomically(path, bytes, mode)) {
    if (errno == 0) errno = EIO;
    result = ErrnoText();
    return false;
  }
  result = Platform::FormatWide(L"%d wide chars to %s%d bytes%s",
                                static_cast<int32_t>(text.size()), L"",
                                static_cast<int32_t>(bytes.size()),
                                lost ? L" (chars lost in conversion!)" : L"");
  return true;
}

bool XmlDocument::LoadFile(const std::wstring& path) {
  std::wstring text, message;
  if (!ReadFileText(path, text, message, limit_)) {
    result_ = message;
    return false;
  }
  std::string internal = ToInternal(text);
  if (internal.size() > kMaxTextBytes) return RefuseText(text.size());
  chars_ = text.size();
  text_ = std::move(internal);
  TextChanged();
  result_ = std::move(message);
  return ParseDocument();
}

bool XmlDocument::SaveFile(const std::wstring& path, unsigned mode) {
  return WriteFileText(path, GetDocument(), result_, mode);
}

// ---------------------------------------------------------------------------------------------
// Changes in place

// "<a/>", "<a />", "<a x='1'/>": the rule the scanner applies to the "/" before ">" ("<a y=3/>"
// is not empty: its "/" belongs to the value).
bool XmlDocument::IsEmptyElementTag(int32_t slot) const {
  const XmlElementSlot& s = Slot(slot);
  const uint32_t startTag = s.StartTagLength();
  if (startTag < 3) return false;
  const size_t close = static_cast<size_t>(s.start) + startTag - 1;
  if (text_[close] != '>' || text_[close - 1] != '/') return false;
  const auto before = static_cast<Byte>(text_[close - 2]);
  if (IsSpace(before) || before == '\'' || before == '"') return true;
  size_t nameEnd = static_cast<size_t>(s.start) + 1;
  while (nameEnd < close && !IsSpace(text_[nameEnd]) && text_[nameEnd] != '/' &&
         text_[nameEnd] != '>')
    ++nameEnd;
  return nameEnd == close - 1;
}

// True when `insert`, added at the end of the text, would be read as an element whose start
// tag is `startTag` characters long, with everything before it read as it is now. What follows
// the last element at the document level is scanned again with the insert behind it: an
// unterminated comment or a NUL would swallow the markup, and a declaration's scan looks ahead
// ("<!DOCTYPE a [<>" ends at its last ">" only while nothing follows it).
bool XmlDocument::EndOfTextTakesMarkup(std::string_view insert, uint32_t startTag) const {
  size_t tailStart = 0;
  if (const int32_t first = Slot(0).firstChild) {
    const XmlElementSlot& last = Slot(Slot(first).previousSibling);
    tailStart = static_cast<size_t>(last.start) + last.length;
  }
  XmlDocument probe;
  probe.text_.reserve(text_.size() - tailStart + insert.size());
  probe.text_.assign(text_, tailStart);
  probe.text_ += insert;
  const size_t boundary = text_.size() - tailStart;
  NodeInfo node;
  for (size_t pos = 0;;) {
    const int kind = probe.ScanToken(pos, probe.text_.size(), node);
    if (pos == boundary) return kind == kStartTag && node.length == startTag;
    if (kind == kBadNode || kind == kEndOfText) return false;
    pos = node.start + node.length;
    if (pos > boundary) return false;
  }
}

size_t XmlDocument::CharsAfterReplace(size_t offset, size_t count,
                                      std::string_view replacement) const {
  return chars_ - CountChars(std::string_view(text_).substr(offset, count)) +
         CountChars(replacement);
}

bool XmlDocument::ReplaceText(size_t offset, size_t count, std::string_view replacement) {
  const size_t chars = CharsAfterReplace(offset, count, replacement);
  if (chars > limit_ || text_.size() - count + replacement.size() > kMaxTextBytes) return false;
  attributes_.Clear();
  text_.replace(offset, count, replacement);
  chars_ = chars;
  TextChanged();
  return true;
}

void XmlDocument::ShiftSubtree(int32_t root, int32_t delta) {
  int32_t s = Slot(root).firstChild;
  while (s) {
    Slot(s).start += delta;
    if (Slot(s).firstChild) {
      s = Slot(s).firstChild;
      continue;
    }
    while (s != root && Slot(s).nextSibling == 0) s = Slot(s).parent;
    if (s == root) break;
    s = Slot(s).nextSibling;
  }
}

void XmlDocument::ShiftOffsets(int32_t slot, int32_t delta, bool shiftChildren) {
  if (shiftChildren) ShiftSubtree(slot, delta);
  for (int32_t s = slot;;) {
    for (int32_t sibling = Slot(s).nextSibling; sibling; sibling = Slot(sibling).nextSibling) {
      Slot(sibling).start += delta;
      ShiftSubtree(sibling, delta);
    }
    if (s == 0) break;
    s = Slot(s).parent;
    Slot(s).length += delta;
  }
}

bool XmlDocument::InsertElement(std::wstring_view name, std::wstring_view value,
                                unsigned flags) {
  if (!IsValidElementName(name) || value.find(L'\0') != std::wstring_view::npos) return false;
  if ((flags & kXmlNoEndTag) && !value.empty()) return false;
  const bool asChild = flags & kXmlAsChild;
  if (asChild && !current_) return false;
  const int32_t parent = asChild ? current_ : parent_;
  const int32_t after = asChild ? child_ : current_;
  const bool lineBreaks = !(flags & kXmlNoLineBreaks);

  const std::string name8 = ToInternal(name);
  std::string markup = "<";
  markup += name8;
  uint32_t startTag = 0, endTag = 0;
  if (value.empty()) {
    // After a name with a space ("Telvar Desktop_Settings") a "/" right before ">" would not
    // close the tag when read again, so such an empty element is written "<name />".
    const bool spaced = (flags & kXmlSpaceBeforeSlash) || name.find(L' ') != name.npos;
    markup += (flags & kXmlNoEndTag) ? ">" : spaced ? " />" : "/>";
    startTag = static_cast<uint32_t>(markup.size());
  } else {
    markup += ">";
    startTag = static_cast<uint32_t>(markup.size());
    AppendInternal(markup, (flags & kXmlCData) ? EncodeCData(value)
                                               : EncodeEntities(value, flags & (kXmlEscapeQuotes |
                                                                                kXmlKeepReferences)));
    markup += "</";
    markup += name8;
    markup += ">";
    endTag = static_cast<uint32_t>(name8.size() + 3);
  }
  // The limits count characters; only the name can take more than one byte each.
  const size_t nameExtra = name8.size() - name.size();
  if (startTag - nameExtra > kXmlMaxStartTagLength ||
      (endTag && endTag - nameExtra > kXmlMaxEndTagLength))
    return false;

  const XmlElementSlot p = Slot(parent);
  const bool parentEmpty = parent != 0 && p.StartTagLength() >= static_cast<uint32_t>(p.length);
  size_t point;
  if (after) point = static_cast<size_t>(Slot(after).start) + Slot(after).length;
  else if (parent == 0) point = text_.size();
  else point = static_cast<size_t>(p.start) + p.length - p.EndTagLength();
  if (lineBreaks && !parentEmpty) {
    size_t j = point;
    while (j < text_.size() && IsSpace(text_[j])) ++j;
    if (j == text_.size() || text_[j] == '<') point = j;
  }

  std::string insert;
  size_t replaceAt = point, replaceCount = 0, elementOffset = 0;
  uint32_t parentStartTag = p.StartTagLength(), parentEndTag = p.EndTagLength();
  if (parentEmpty) {
    // Open the parent: "<p/>" or a "<p>" without end tag gets content and an end tag whose
    // ">" is the old tag's own.
    const std::string_view parentName = TagName(parent);
    if (CountChars(parentName) + 3 > kXmlMaxEndTagLength) return false;
    const size_t tagClose = static_cast<size_t>(p.start) + p.StartTagLength() - 1;
    const bool slashForm = IsEmptyElementTag(parent);
    insert = ">";
    if (lineBreaks) insert += "\r\n";
    elementOffset = insert.size();
    insert += markup;
    if (lineBreaks) insert += "\r\n";
    insert += "</";
    insert += parentName;
    replaceAt = slashForm ? tagClose - 1 : tagClose;
    replaceCount = slashForm ? 1 : 0;
    parentStartTag = static_cast<uint32_t>(replaceAt - p.start + 1);
    parentEndTag = static_cast<uint32_t>(parentName.size() + 3);
  } else {
    const bool bothTagsNoContent =
        parent != 0 && p.EndTagLength() > 0 &&
        p.StartTagLength() + p.EndTagLength() == static_cast<uint32_t>(p.length);
    if (lineBreaks && bothTagsNoContent) insert = "\r\n";
    elementOffset = insert.size();
    insert += markup;
    if (lineBreaks) insert += "\r\n";
  }
  if (parent == 0 && !after && !EndOfTextTakesMarkup(insert, startTag)) return false;
  const int64_t delta = static_cast<int64_t>(insert.size()) - static_cast<int64_t>(replaceCount);
  if (CharsAfterReplace(replaceAt, replaceCount, insert) > limit_ ||
      text_.size() + delta > kMaxTextBytes)
    return false;

  const int32_t slot = NewElementSlot();
  ReplaceText(replaceAt, replaceCount, insert);
  {
    XmlElementSlot& s = Slot(slot);
    s.start = static_cast<int32_t>(replaceAt + elementOffset);
    s.length = static_cast<int32_t>(markup.size());
    s.SetTagLengths(startTag, endTag);
    s.flags = (flags & kXmlNoEndTag) ? kXmlSlotNotEnded : 0;
  }
  if (parentEmpty) {
    XmlElementSlot& ps = Slot(parent);
    ps.SetTagLengths(parentStartTag, parentEndTag);
    ps.flags &= ~kXmlSlotNotEnded;
  }
  LinkElement(slot, parent, after);
  ShiftOffsets(slot, static_cast<int32_t>(delta), false);
  if (asChild) {
    child_ = slot;
  } else {
    current_ = slot;
    child_ = 0;
  }
  return true;
}

void XmlDocument::LinkElement(int32_t slot, int32_t parent, int32_t after) {
  Slot(slot).flags |= ClampLevel(uint64_t{LevelOf(Slot(parent))} + (parent ? 1 : 0));
  if (!after) {
    LinkChild(parent, slot);
    return;
  }
  XmlElementSlot& s = Slot(slot);
  s.parent = parent;
  s.previousSibling = after;
  s.nextSibling = Slot(after).nextSibling;
  if (s.nextSibling) Slot(s.nextSibling).previousSibling = slot;
  else Slot(Slot(parent).firstChild).previousSibling = slot;
  Slot(after).nextSibling = slot;
}

bool XmlDocument::AddElement(std::wstring_view name, std::wstring_view value, unsigned flags) {
  return InsertElement(name, value, flags & ~kXmlAsChild);
}

bool XmlDocument::AddChildElement(std::wstring_view name, std::wstring_view value,
                                  unsigned flags) {
  return InsertElement(name, value, flags | kXmlAsChild);
}

bool XmlDocument::WriteAttribute(int32_t slot, std::wstring_view name, std::wstring_view value,
                                 unsigned flags) {
  if (slot <= 0 || slot >= nextFree_) return false;
  if (!IsValidAttributeName(name) || value.find(L'\0') != std::wstring_view::npos) return false;
  std::string quoted = "\"";
  AppendInternal(quoted, EncodeEntities(value, flags | kXmlEscapeQuotes));
  quoted += "\"";
  AttributeHit hit;
  std::string insert;
  size_t at = 0, count = 0;
  if (FindAttribute(slot, name, hit)) {
    if (hit.hasValue) {
      at = hit.valueOuterStart;
      count = hit.valueOuterEnd - hit.valueOuterStart;
      insert = quoted;
    } else {
      at = hit.nameEnd;
      insert = "=" + quoted;
    }
  } else {
    at = hit.insertAt;
    insert = " ";
    AppendInternal(insert, name);
    insert += "=";
    insert += quoted;
  }
  const int64_t delta = static_cast<int64_t>(insert.size()) - static_cast<int64_t>(count);
  const XmlElementSlot s = Slot(slot);
  const int64_t newStartTag = s.StartTagLength() + delta;
  if (newStartTag > kXmlMaxStartTagLength) {
    // The limit counts characters.
    const std::string_view tag = std::string_view(text_).substr(s.start, s.StartTagLength());
    if (CountChars(tag) - CountChars(std::string_view(text_).substr(at, count)) +
            CountChars(insert) > kXmlMaxStartTagLength)
      return false;
  }
  const std::string old = text_.substr(at, count);
  const size_t oldChars = chars_;
  if (!ReplaceText(at, count, insert)) return false;
  // Odd markup in the tag (a quote the scanner does not take as one) could make the new text
  // end the tag elsewhere or turn it into an empty tag; such a change is taken back.
  NodeInfo node;
  const bool ended = s.length > static_cast<int32_t>(s.StartTagLength());
  if (ScanToken(static_cast<size_t>(s.start), text_.size(), node) != kStartTag ||
      node.length != static_cast<size_t>(newStartTag) || (ended && node.emptyElement)) {
    attributes_.Clear();
    text_.replace(at, insert.size(), old);
    chars_ = oldChars;
    TextChanged();
    return false;
  }
  XmlElementSlot& changed = Slot(slot);
  changed.SetTagLengths(static_cast<uint32_t>(newStartTag), changed.EndTagLength());
  changed.length += static_cast<int32_t>(delta);
  if (!ended) {
    changed.flags = node.emptyElement ? (changed.flags & ~kXmlSlotNotEnded)
                                      : (changed.flags | kXmlSlotNotEnded);
  }
  ShiftOffsets(slot, static_cast<int32_t>(delta), true);
  return true;
}

bool XmlDocument::SetAttribute(std::wstring_view name, std::wstring_view value) {
  return WriteAttribute(current_, name, value, 0);
}

bool XmlDocument::SetChildAttribute(std::wstring_view name, std::wstring_view value,
                                    unsigned flags) {
  return WriteAttribute(child_, name, value, flags);
}

bool XmlDocument::WriteData(int32_t position, std::wstring_view value, unsigned flags) {
  if (position <= 0 || position >= nextFree_) return false;
  if (value.find(L'\0') != std::wstring_view::npos) return false;
  const XmlElementSlot s = Slot(position);
  if (s.firstChild) return false;
  std::string insert = ToInternal(
      (flags & kXmlCData) ? EncodeCData(value)
                          : EncodeEntities(value, flags & (kXmlEscapeQuotes | kXmlKeepReferences)));
  size_t at = 0, count = 0;
  uint32_t startTag = s.StartTagLength(), endTag = s.EndTagLength();
  if (s.StartTagLength() >= static_cast<uint32_t>(s.length)) {
    const std::string_view name = TagName(position);
    if (CountChars(name) + 3 > kXmlMaxEndTagLength) return false;
    const size_t tagClose = static_cast<size_t>(s.start) + s.StartTagLength() - 1;
    const bool slashForm = IsEmptyElementTag(position);
    insert = ">" + insert + "</";
    insert += name;
    at = slashForm ? tagClose - 1 : tagClose;
    count = slashForm ? 1 : 0;
    startTag = static_cast<uint32_t>(at - s.start + 1);
    endTag = static_cast<uint32_t>(name.size() + 3);
  } else {
    at = static_cast<size_t>(s.start) + s.StartTagLength();
    count = static_cast<size_t>(s.length) - s.StartTagLength() - s.EndTagLength();
  }
  const int64_t delta = static_cast<int64_t>(insert.size()) - static_cast<int64_t>(count);
  if (!ReplaceText(at, count, insert)) return false;
  XmlElementSlot& changed = Slot(position);
  changed.SetTagLengths(startTag, endTag);
  changed.length += static_cast<int32_t>(delta);
  changed.flags &= ~(kXmlSlotContentError | kXmlSlotNotEnded);
  ShiftOffsets(position, static_cast<int32_t>(delta), false);
  return true;
}
