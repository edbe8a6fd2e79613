#include "shared/XmlDocument.h"

#include <algorithm>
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

inline bool IsSpace(wchar_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline bool IsNameStart(wchar_t c) {
  return (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 'a';
}

// Characters that end a tag name for name matching.
inline bool EndsTagName(wchar_t c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '<': case '>': case '=': case '\\':
    case '/': case '?': case '!': case 0:
      return true;
    default:
      return false;
  }
}

// The part of a name that any matching name shares: up to the first bracket (and, for a
// requested name, the first space, "=" or "/").
std::wstring_view NameBase(std::wstring_view name) {
  size_t i = 0;
  while (i < name.size() && name[i] != '[' && name[i] != ']' && name[i] != ' ' &&
         name[i] != '=' && name[i] != '/')
    ++i;
  return name.substr(0, i);
}

size_t NameBucket(std::wstring_view base) {
  uint32_t h = 2166136261u;
  for (wchar_t c : base) h = (h ^ static_cast<uint32_t>(c)) * 16777619u;
  return h & (kOpenNameBuckets - 1);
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
  std::wstring error;
};

struct XmlDocument::OpenElement {
  int32_t slot;
  std::wstring_view name;     // as the scanner read it (for messages)
  std::wstring_view tagName;  // as name matching reads it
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
  return SetDocument(std::wstring(text));
}

bool XmlDocument::RefuseText(uint64_t size) {
  text_.clear();
  result_.clear();
  ParseDocument();
  result_ = Platform::FormatWide(L"Document of %I64u characters is longer than %I64u", size,
                                 uint64_t{limit_});
  return false;
}

bool XmlDocument::SetDocument(std::wstring text) {
  if (text.size() > limit_) return RefuseText(text.size());
  text_ = std::move(text);
  result_.clear();
  return ParseDocument();
}

std::wstring XmlDocument::TakeDocument() {
  std::wstring text = std::move(text_);
  text_.clear();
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
  const wchar_t* t = text_.data();
  auto at = [t, end](size_t i) -> wchar_t { return i < end ? t[i] : 0; };
  node.start = from;
  node.emptyElement = false;
  node.nameStart = node.nameLength = 0;
  node.error.clear();

  const wchar_t first = at(from);
  if (first == 0) {
    node.kind = kEndOfText;
    node.length = 0;
    return kEndOfText;
  }
  if (first != '<') {
    int kind = IsSpace(first) ? kWhitespace : kText;
    size_t i = from + 1;
    for (; i < end; ++i) {
      const wchar_t c = t[i];
      if (c == '<' || c == 0) break;
      if (kind == kWhitespace && !IsSpace(c)) kind = kText;
    }
    node.kind = kind;
    node.length = i - from;
    return kind;
  }

  // Markup: decide the node kind from the characters after "<".
  int kind = kBadNode;
  const wchar_t* marker = L">";
  size_t markerLength = 1;
  bool doctype = false;
  bool readingName = false;
  const wchar_t* badWhat = nullptr;
  size_t i = from + 1;
  const wchar_t c1 = at(i);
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
    marker = L"?>";
    markerLength = 2;
    readingName = true;
    node.nameStart = ++i;
  } else if (c1 == '!') {
    const wchar_t c2 = at(i + 1);
    if (c2 == '-') {
      if (at(i + 2) == '-') {
        kind = kComment;
        marker = L"-->";
        markerLength = 3;
        i += 3;
      } else if (at(i + 2) != 0) {
        badWhat = L"comment tag";
      }
    } else if (c2 == '[') {
      if (at(i + 2) == 'C') {
        kind = kCData;
        marker = L"]]>";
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
  if (badWhat) {
    node.error = Platform::FormatWide(L"Incorrect %s at offset %d", badWhat,
                                      static_cast<int32_t>(from));
  }

  // Quotes are tracked in start tags and bad nodes (values only after "=") and in
  // declarations (any quote).
  const bool valueQuotes = kind == kStartTag || kind == kBadNode;
  bool declarationQuotes = kind == kDeclaration;
  wchar_t quote = 0;
  bool afterEquals = false;
  wchar_t prev1 = 0, prev2 = 0;
  bool badInDoctype = false;
  for (;; ++i) {
    const wchar_t c = at(i);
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
      node.error = Platform::FormatWide(L"%s at offset %d unterminated", what,
                                        static_cast<int32_t>(from));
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
        const wchar_t n1 = at(i + 1), n2 = at(i + 2);
        declarationQuotes = false;
        if (n1 == '!' && n2 == '-' && at(i + 3) == '-') {
          marker = L"-->";
          markerLength = 3;
          i += 3;
        } else if (n1 == '!' && (n2 == 'E' || n2 == 'A' || n2 == 'N')) {
          marker = L">";
          markerLength = 1;
          declarationQuotes = true;
        } else if (n1 == '?') {
          marker = L"?>";
          markerLength = 2;
          i += 1;
        } else if (n1 != 0 && n2 != 0) {
          if (!badInDoctype) {
            badInDoctype = true;
            node.error = Platform::FormatWide(L"Incorrect %s at offset %d", L"! tag",
                                              static_cast<int32_t>(from));
          }
          marker = L">";
          markerLength = 1;
        }
      }
      continue;
    }
    if (quote) {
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
        ends = std::wmemcmp(t + i + 1 - markerLength, marker, markerLength) == 0;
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

  // Lengths the index cannot hold make the tag a bad node.
  if (node.kind == kStartTag && node.length > kXmlMaxStartTagLength) {
    node.kind = kBadNode;
    node.error = Platform::FormatWide(L"Element tag at offset %d too long",
                                      static_cast<int32_t>(from));
  } else if (node.kind == kEndTag && node.length > kXmlMaxEndTagLength) {
    node.kind = kBadNode;
    node.error = Platform::FormatWide(L"Element end tag at offset %d too long",
                                      static_cast<int32_t>(from));
  }
  return node.kind;
}

// ---------------------------------------------------------------------------------------------
// Parse

std::wstring_view XmlDocument::TagName(int32_t slot) const {
  if (slot <= 0) return {};
  const XmlElementSlot& s = Slot(slot);
  const size_t begin = static_cast<size_t>(s.start) + 1;
  const size_t end = static_cast<size_t>(s.start) + s.StartTagLength();
  size_t i = begin;
  while (i < end && !EndsTagName(text_[i])) ++i;
  return std::wstring_view(text_).substr(begin, i - begin);
}

bool XmlDocument::NameMatches(std::wstring_view requested, std::wstring_view tagName) const {
  const size_t n = tagName.size();
  if (n == 0 || requested.size() < n || requested[0] != tagName[0] ||
      requested.compare(0, n, tagName) != 0)
    return false;
  if (requested.size() == n) return true;
  const wchar_t next = requested[n];
  return next == ' ' || next == '=' || next == '/' || next == '[' || next == ']';
}

// NameMatches(requested, TagName(slot)) in one pass over the tag.
bool XmlDocument::TagNameMatches(int32_t slot, std::wstring_view requested) const {
  const XmlElementSlot& s = Slot(slot);
  const wchar_t* name = text_.data() + s.start + 1;
  const size_t room = s.StartTagLength() > 0 ? s.StartTagLength() - 1 : 0;
  size_t n = 0;
  for (; n < room && !EndsTagName(name[n]); ++n) {
    if (n == requested.size() || requested[n] != name[n]) return false;
  }
  if (n == 0) return false;
  if (requested.size() == n) return true;
  const wchar_t next = requested[n];
  return next == ' ' || next == '=' || next == '/' || next == '[' || next == ']';
}

void XmlDocument::CloseOpenElements(std::vector<OpenElement>& open, size_t keep,
                                    int32_t begun, bool atEnd, const NodeInfo* endTag) {
  if (open.size() <= keep) return;
  Slot(begun).flags |= kXmlSlotNotWellFormed;
  if (result_.empty()) {
    const OpenElement& inner = open.back();
    const auto innerStart = Slot(inner.slot).start;
    if (atEnd || !endTag) {
      result_ = Platform::FormatWide(L"Element '%.50s' at offset %d not ended", inner.name,
                                     innerStart);
    } else {
      const std::wstring_view endName(text_.data() + endTag->nameStart, endTag->nameLength);
      result_ = Platform::FormatWide(
          L"End tag '%.50s' at offset %d does not match start tag '%.50s' at offset %d", endName,
          static_cast<int32_t>(endTag->start + 1), inner.name, innerStart);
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
  const std::wstring_view text(text_);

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
        const std::wstring_view tagName = TagName(slot);
        const size_t bucket = NameBucket(NameBase(tagName));
        ++openByBucket[bucket];
        open.push_back({slot, text.substr(node.nameStart, node.nameLength), tagName, bucket});
        current = slot;
      }
    } else if (kind == kEndTag) {
      const std::wstring_view name = text.substr(node.nameStart, node.nameLength);
      size_t match = open.size();
      if (openByBucket[NameBucket(NameBase(name))] != 0) {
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
          result_ = Platform::FormatWide(L"No start tag for end tag '%.50s' at offset %d", name,
                                         static_cast<int32_t>(node.start));
        }
        continue;
      }
      for (size_t k = match + 1; k < open.size(); ++k) --openByBucket[open[k].bucket];
      CloseOpenElements(open, match + 1, under, false, &node);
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
      if (result_.empty()) result_ = node.error;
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
  for (; s; s = Slot(s).nextSibling) {
    if (name.empty() || TagNameMatches(s, name)) return s;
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

void XmlDocument::AppendData(int32_t slot, std::wstring& out) const {
  if (slot <= 0 || slot >= nextFree_) return;
  const XmlElementSlot& s = Slot(slot);
  if (s.firstChild || s.StartTagLength() >= static_cast<uint32_t>(s.length)) return;
  const size_t contentStart = static_cast<size_t>(s.start) + s.StartTagLength();
  const size_t contentEnd = static_cast<size_t>(s.start) + s.length - s.EndTagLength();
  if (contentEnd <= contentStart) return;
  const std::wstring_view text(text_);
  const std::wstring_view content = text.substr(contentStart, contentEnd - contentStart);
  if (content.find(L'<') == std::wstring_view::npos) return AppendDecoded(content, out);

  NodeInfo node;
  for (size_t pos = contentStart; pos < contentEnd;) {
    const int kind = ScanToken(pos, contentEnd, node);
    if (kind == kEndOfText || node.length == 0) break;
    if (kind == kText) {
      AppendDecoded(text.substr(node.start, node.length), out);
    } else if (kind == kCData) {
      std::wstring_view section = text.substr(node.start, node.length);
      const size_t open = section.starts_with(L"<![CDATA[") ? 9 : 3;
      if (section.size() >= open + 3) out += section.substr(open, section.size() - open - 3);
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
  const wchar_t* t = text_.data();
  auto at = [t, tagEnd](size_t i) -> wchar_t { return i < tagEnd ? t[i] : L'>'; };
  bool firstWord = true;
  bool afterEquals = false;
  AttributeIndex::Entry* waiting = nullptr;  // the last name, while its value may still come
  size_t i = from;
  for (;;) {
    const size_t spaceStart = i;
    while (IsSpace(at(i))) ++i;
    const wchar_t c = at(i);
    if (c == '>' || (!afterEquals && (c == '/' || c == '?'))) {
      index.insertAt = spaceStart;
      return;
    }
    if (c == '"' || c == '\'') {
      const wchar_t* quote = std::wmemchr(t + i + 1, c, tagEnd - i - 1);
      const size_t j = quote ? static_cast<size_t>(quote - t) : tagEnd;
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
    while (j < tagEnd && t[j] != '=' && !IsSpace(t[j]) && t[j] != '>' && t[j] != '/' &&
           t[j] != '?')
      ++j;
    if (firstWord) {
      firstWord = false;
    } else {
      size_t k = i;
      while (k < j && !EndsTagName(t[k])) ++k;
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
bool XmlDocument::LookUpAttribute(const AttributeIndex& index, std::wstring_view name,
                                  const AttributeIndex::Entry*& found) const {
  const wchar_t* t = text_.data();
  for (const AttributeIndex::Entry& entry : index.entries) {
    const std::wstring_view entryName(t + entry.hit.nameStart,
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
  if (!LookUpAttribute(index, name, found)) {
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

void XmlDocument::AppendAttribute(int32_t slot, std::wstring_view name, std::wstring& out) const {
  if (slot <= 0 || slot >= nextFree_ || name.empty()) return;
  const AttributeIndex::Entry* found = nullptr;
  if (!LookUpAttribute(AttributesOf(slot), name, found)) return;
  const AttributeHit& hit = found->hit;
  const std::wstring_view text(text_);
  const std::wstring_view value =
      hit.hasValue ? text.substr(hit.valueStart, hit.valueEnd - hit.valueStart)
                   : text.substr(hit.nameStart, hit.nameEnd - hit.nameStart);
  AppendDecoded(value, out);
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
    size_t j = i + 1;
    while (j < text.size() && j - i - 1 < 9 && text[j] != ';' && text[j] <= 127) ++j;
    if (j >= text.size() || text[j] != ';') {
      out += c;
      continue;
    }
    const std::wstring_view name = text.substr(i + 1, j - i - 1);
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
  declaration.text_.assign(text.substr(lt, close + 2 - lt));
  NodeInfo node;
  if (declaration.ScanToken(0, declaration.text_.size(), node) != kProcessingInstruction)
    return {};
  AttributeIndex index;
  declaration.IndexAttributes(2, node.length - 1, index);
  const AttributeIndex::Entry* found = nullptr;
  if (!declaration.LookUpAttribute(index, L"encoding", found) || !found->hit.hasValue) return {};
  return DecodeEntities(std::wstring_view(declaration.text_)
                            .substr(found->hit.valueStart,
                                    found->hit.valueEnd - found->hit.valueStart));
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
  text_ = std::move(text);
  result_ = std::move(message);
  return ParseDocument();
}

bool XmlDocument::SaveFile(const std::wstring& path, unsigned mode) {
  return WriteFileText(path, text_, result_, mode);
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
  const wchar_t before = text_[close - 2];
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
bool XmlDocument::EndOfTextTakesMarkup(std::wstring_view insert, uint32_t startTag) const {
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

bool XmlDocument::ReplaceText(size_t offset, size_t count, std::wstring_view replacement) {
  if (text_.size() - count + replacement.size() > limit_) return false;
  attributes_.Clear();
  text_.replace(offset, count, replacement);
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

  std::wstring markup = L"<";
  markup += name;
  uint32_t startTag = 0, endTag = 0;
  if (value.empty()) {
    // After a name with a space ("Telvar Desktop_Settings") a "/" right before ">" would not
    // close the tag when read again, so such an empty element is written "<name />".
    const bool spaced = (flags & kXmlSpaceBeforeSlash) || name.find(L' ') != name.npos;
    markup += (flags & kXmlNoEndTag) ? L">" : spaced ? L" />" : L"/>";
    startTag = static_cast<uint32_t>(markup.size());
  } else {
    markup += L">";
    startTag = static_cast<uint32_t>(markup.size());
    markup += (flags & kXmlCData)
                  ? EncodeCData(value)
                  : EncodeEntities(value, flags & (kXmlEscapeQuotes | kXmlKeepReferences));
    markup += L"</";
    markup += name;
    markup += L">";
    endTag = static_cast<uint32_t>(name.size() + 3);
  }
  if (startTag > kXmlMaxStartTagLength || endTag > kXmlMaxEndTagLength) return false;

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

  std::wstring insert;
  size_t replaceAt = point, replaceCount = 0, elementOffset = 0;
  uint32_t parentStartTag = p.StartTagLength(), parentEndTag = p.EndTagLength();
  if (parentEmpty) {
    // Open the parent: "<p/>" or a "<p>" without end tag gets content and an end tag whose
    // ">" is the old tag's own.
    const std::wstring_view parentName = TagName(parent);
    if (parentName.size() + 3 > kXmlMaxEndTagLength) return false;
    const size_t tagClose = static_cast<size_t>(p.start) + p.StartTagLength() - 1;
    const bool slashForm = IsEmptyElementTag(parent);
    insert = L">";
    if (lineBreaks) insert += L"\r\n";
    elementOffset = insert.size();
    insert += markup;
    if (lineBreaks) insert += L"\r\n";
    insert += L"</";
    insert += parentName;
    replaceAt = slashForm ? tagClose - 1 : tagClose;
    replaceCount = slashForm ? 1 : 0;
    parentStartTag = static_cast<uint32_t>(replaceAt - p.start + 1);
    parentEndTag = static_cast<uint32_t>(parentName.size() + 3);
  } else {
    const bool bothTagsNoContent =
        parent != 0 && p.EndTagLength() > 0 &&
        p.StartTagLength() + p.EndTagLength() == static_cast<uint32_t>(p.length);
    if (lineBreaks && bothTagsNoContent) insert = L"\r\n";
    elementOffset = insert.size();
    insert += markup;
    if (lineBreaks) insert += L"\r\n";
  }
  if (parent == 0 && !after && !EndOfTextTakesMarkup(insert, startTag)) return false;
  const int64_t delta = static_cast<int64_t>(insert.size()) - static_cast<int64_t>(replaceCount);
  if (text_.size() + delta > limit_) return false;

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
  const std::wstring quoted = L"\"" + EncodeEntities(value, flags | kXmlEscapeQuotes) + L"\"";
  AttributeHit hit;
  std::wstring insert;
  size_t at = 0, count = 0;
  if (FindAttribute(slot, name, hit)) {
    if (hit.hasValue) {
      at = hit.valueOuterStart;
      count = hit.valueOuterEnd - hit.valueOuterStart;
      insert = quoted;
    } else {
      at = hit.nameEnd;
      insert = L"=" + quoted;
    }
  } else {
    at = hit.insertAt;
    insert = L" ";
    insert += name;
    insert += L"=";
    insert += quoted;
  }
  const int64_t delta = static_cast<int64_t>(insert.size()) - static_cast<int64_t>(count);
  const XmlElementSlot s = Slot(slot);
  const int64_t newStartTag = s.StartTagLength() + delta;
  if (newStartTag > kXmlMaxStartTagLength) return false;
  const std::wstring old = text_.substr(at, count);
  if (!ReplaceText(at, count, insert)) return false;
  // Odd markup in the tag (a quote the scanner does not take as one) could make the new text
  // end the tag elsewhere or turn it into an empty tag; such a change is taken back.
  NodeInfo node;
  const bool ended = s.length > static_cast<int32_t>(s.StartTagLength());
  if (ScanToken(static_cast<size_t>(s.start), text_.size(), node) != kStartTag ||
      node.length != static_cast<size_t>(newStartTag) || (ended && node.emptyElement)) {
    attributes_.Clear();
    text_.replace(at, insert.size(), old);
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
  std::wstring insert = (flags & kXmlCData)
                            ? EncodeCData(value)
                            : EncodeEntities(value, flags & (kXmlEscapeQuotes | kXmlKeepReferences));
  size_t at = 0, count = 0;
  uint32_t startTag = s.StartTagLength(), endTag = s.EndTagLength();
  if (s.StartTagLength() >= static_cast<uint32_t>(s.length)) {
    const std::wstring_view name = TagName(position);
    if (name.size() + 3 > kXmlMaxEndTagLength) return false;
    const size_t tagClose = static_cast<size_t>(s.start) + s.StartTagLength() - 1;
    const bool slashForm = IsEmptyElementTag(position);
    insert = L">" + insert + L"</";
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
