// The one XML class of both programs: the document is kept as one UTF-8 text with an index of
// element positions (in bytes) beside it. Reading navigates three positions (parent, current,
// child) over the index and converts only what is read; changes edit the text in place and
// shift the index, so no re-parse is needed. A wide text that holds values UTF-8 cannot encode
// (lone surrogates, values beyond U+10FFFF) keeps them in longer byte forms of the same kind,
// so every wide text reads back exactly as it was given.
//
// The parser is lenient: it never stops at a markup error, records the first one as an English
// result text and marks the document as not well-formed; what was indexed stays readable.
// Offsets in result texts and the text limit count wide characters.
//
// One thread at a time per document, reads included: the const readers keep a cache of the
// last element's attributes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One entry of the element index.
// Offsets and lengths count bytes of the document's text.
struct XmlElementSlot {
  int32_t start = 0;   // offset of the "<" of the start tag
  int32_t length = 0;  // to just past the end tag (or the start tag alone)
  uint32_t startTagLength = 0;
  uint32_t endTagLength = 0;
  uint32_t flags = 0;  // bits 0-15 level, plus the kXmlSlot* flags
  int32_t parent = 0;
  int32_t firstChild = 0;
  int32_t nextSibling = 0;
  int32_t previousSibling = 0;  // a first child holds the LAST child here

  uint32_t StartTagLength() const { return startTagLength; }
  uint32_t EndTagLength() const { return endTagLength; }
  void SetTagLengths(uint32_t startTag, uint32_t endTag) {
    startTagLength = startTag;
    endTagLength = endTag;
  }
};

inline constexpr uint32_t kXmlSlotLevelMask = 0xFFFF;
inline constexpr uint32_t kXmlSlotFirstChild = 0x80000;
inline constexpr uint32_t kXmlSlotNotEnded = 0x100000;
inline constexpr uint32_t kXmlSlotContentError = 0x200000;
inline constexpr uint32_t kXmlSlotNotWellFormed = 0x800000;

// Longest tags accepted, in wide characters.
inline constexpr uint32_t kXmlMaxStartTagLength = 0x3FFFFF;
inline constexpr uint32_t kXmlMaxEndTagLength = 0x3FF;

// Flags of the adding and writing operations and of the escaping.
inline constexpr unsigned kXmlCData = 0x1;           // value written as a CDATA section
inline constexpr unsigned kXmlNoLineBreaks = 0x2;    // no CR LF added
inline constexpr unsigned kXmlSpaceBeforeSlash = 0x4;  // "<name />" instead of "<name/>"
inline constexpr unsigned kXmlKeepReferences = 0x8;  // entity references in the value stay
inline constexpr unsigned kXmlNoEndTag = 0x10;       // "<name>" alone (only without value)
inline constexpr unsigned kXmlEscapeQuotes = 0x100;  // escape ' and " too
inline constexpr unsigned kXmlAsChild = 0x4000;      // add as a child of the current element

// An element or attribute name written into the program, in the document's byte form (UTF-8),
// with what name matching needs to know of it worked out when the program is built.
class XmlName {
 public:
  template <size_t N>
  consteval XmlName(const char (&name)[N])  // implicit: names are written as literals
      : bytes_(name, N - 1), plain_(IsPlain(bytes_)), head_(Head(bytes_)) {}
  std::string_view Bytes() const { return bytes_; }
  // Without the characters that end or qualify a name: such a name matches exactly the names
  // with the same bytes.
  bool Plain() const { return plain_; }
  // The first eight bytes (fewer for a shorter name), the first in the lowest bits.
  uint64_t Head() const { return head_; }

 private:
  static consteval uint64_t Head(std::string_view name) {
    uint64_t head = 0;
    for (size_t i = 0; i < name.size() && i < 8; ++i)
      head |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    return head;
  }
  static consteval bool IsPlain(std::string_view name) {
    for (const char c : name) {
      switch (c) {
        case ' ': case '\t': case '\n': case '\r': case '<': case '>': case '=': case '\\':
        case '/': case '?': case '!': case '\0': case '[': case ']':
          return false;
        default:
          break;
      }
    }
    return !name.empty();
  }
  std::string_view bytes_;
  bool plain_;
  uint64_t head_;
};

class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument& other);
  XmlDocument& operator=(const XmlDocument& other);
  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;

  // Replaces the text (null counts as empty) and parses it; true when well-formed.
  bool SetDocument(const wchar_t* text);
  bool SetDocument(const std::wstring& text);
  bool SetDocument(std::wstring&& text);
  bool SetDocument(std::wstring_view text);
  // The same from UTF-8 bytes, kept as they are (no wide copy is made); malformed sequences
  // read as U+FFFD, as Platform::Utf8ToWide reads them.
  bool SetUtf8Document(std::string text);

  // Files are UTF-8 without byte-order mark unless their declaration names another encoding,
  // then Windows-1252. Saving is atomic; `mode` applies to the new file.
  bool LoadFile(const std::wstring& path);
  bool SaveFile(const std::wstring& path, unsigned mode = 0644);

  bool CheckWellFormed() const;

  // Navigation.
  void ResetPosition();
  void ResetChildPosition();
  bool FindElement(std::wstring_view name = {});
  bool FindChildElement(std::wstring_view name = {});
  bool FindChildElement(const XmlName& name);
  bool EnterElement();
  bool LeaveElement();

  // Reading (unescaped).
  std::wstring GetText() const;
  std::wstring GetChildText() const;
  std::wstring GetAttribute(std::wstring_view name) const;
  std::wstring GetChildAttribute(std::wstring_view name) const;
  // The name of the child found last; empty when there is none.
  std::wstring GetChildTagName() const;
  // The same, appended to `out`, for a reader that gathers many texts in one buffer.
  void AppendChildText(std::wstring& out) const;
  void AppendChildAttribute(std::wstring_view name, std::wstring& out) const;
  // The child's text or one of its attribute values as it stands in the document: still
  // escaped, in the document's byte form, valid until the next change. AppendDecodedSpan turns
  // it into what GetChildText or GetChildAttribute read, so equal spans always read as equal
  // texts. A text that holds markup (a CDATA section, a comment) has no single span: false.
  bool ChildTextSpan(std::string_view& span) const;
  std::string_view ChildAttributeSpan(std::wstring_view name) const;
  std::string_view ChildAttributeSpan(const XmlName& name) const;
  // Several attributes of the child at once, each name asked for once: spans[i] is
  // ChildAttributeSpan(names[i]).
  void ChildAttributeSpans(std::span<const XmlName> names, std::string_view* spans) const;
  static void AppendDecodedSpan(std::string_view span, std::wstring& out);

  // Changes in place.
  bool SetAttribute(std::wstring_view name, std::wstring_view value);
  bool SetChildAttribute(std::wstring_view name, std::wstring_view value, unsigned flags = 0);
  bool AddElement(std::wstring_view name, std::wstring_view value = {}, unsigned flags = 0);
  bool AddChildElement(std::wstring_view name, std::wstring_view value = {},
                       unsigned flags = 0);
  bool WriteData(int32_t position, std::wstring_view value, unsigned flags = 0);

  // The text as wide characters, converted on first use after a change and kept until the next.
  const std::wstring& GetDocument() const;
  // Gives the text away and leaves the document empty, as SetDocument(L"") would; the result
  // text stays. The UTF-8 form is the text itself, without a copy.
  std::wstring TakeDocument();
  std::string TakeUtf8Document();
  const std::wstring& GetResult() const { return result_; }

  int32_t GetParentPosition() const { return parent_; }
  int32_t GetCurrentPosition() const { return current_; }
  int32_t GetChildPosition() const { return child_; }

  // Longest text accepted, in wide characters; longer texts are refused (SetDocument,
  // LoadFile) and changes that would pass it fail.
  static constexpr size_t kDefaultTextLimit = 0x7FFFFFFF;
  void SetTextLimit(size_t limit);
  size_t GetTextLimit() const { return limit_; }

  // Escaping. Flags: kXmlEscapeQuotes, kXmlKeepReferences.
  static std::wstring EncodeEntities(std::wstring_view text, unsigned flags = 0);
  static std::wstring DecodeEntities(std::wstring_view text);
  static void AppendDecoded(std::wstring_view text, std::wstring& out);
  static std::wstring EncodeCData(std::wstring_view text);
  // The encoding named in the text's XML declaration, or empty.
  static std::wstring ReadDeclaredEncoding(std::wstring_view text);
  // The C runtime's message for errno: at most 99 characters, cut at the first line break.
  static std::wstring ErrnoText();

 private:
  struct NodeInfo;
  struct OpenElement;

  XmlElementSlot& Slot(int32_t index) { return pages_[index >> 16][index & 0xFFFF]; }
  const XmlElementSlot& Slot(int32_t index) const { return pages_[index >> 16][index & 0xFFFF]; }

  bool ParseDocument();
  bool RefuseText(uint64_t size);
  bool TakeText(std::string text, size_t chars);
  void TextChanged();
  size_t CharOffset(size_t byteOffset) const;
  std::wstring NodeError(const NodeInfo& node) const;
  int32_t ParseElements(int32_t under);
  int ScanToken(size_t from, size_t end, NodeInfo& node) const;
  bool ScanPlainTag(size_t from, size_t end, NodeInfo& node) const;
  int FinishTag(NodeInfo& node) const;
  bool TooLong(const NodeInfo& node, uint32_t limit) const;
  void CloseOpenElements(std::vector<OpenElement>& open, size_t keep, int32_t begun,
                         bool atEnd, const NodeInfo* endTag);
  void GrowElementIndex(int64_t wanted);
  int32_t NewElementSlot();
  void LinkChild(int32_t parent, int32_t child);

  std::string_view TagName(int32_t slot) const;
  bool NameMatches(std::string_view requested, std::string_view tagName) const;
  bool TagNameMatches(int32_t slot, std::string_view requested) const;
  int32_t FindElementAt(int32_t parent, int32_t after, std::wstring_view name) const;
  int32_t FindElementAt(int32_t parent, int32_t after, std::string_view name, bool plain) const;
  int32_t FindElementAt(int32_t parent, int32_t after, const XmlName& name) const;
  std::wstring ReadData(int32_t slot) const;
  void AppendData(int32_t slot, std::wstring& out) const;
  // The content of an element without child elements; false when it holds other markup.
  bool DataSpan(int32_t slot, std::string_view& span) const;
  std::string_view AttributeSpan(int32_t slot, std::wstring_view name) const;
  std::string_view AttributeSpan(int32_t slot, std::string_view name, bool plain) const;
  void AppendAttribute(int32_t slot, std::wstring_view name, std::wstring& out) const;
  // Where one attribute's name and value lie in the text.
  struct AttributeHit {
    bool hasValue = false;
    size_t nameStart = 0, nameEnd = 0;
    size_t valueStart = 0, valueEnd = 0;            // the characters of the value
    size_t valueOuterStart = 0, valueOuterEnd = 0;  // with its quotes, if any
    size_t insertAt = 0;                            // where a new attribute goes
  };
  // Every attribute of one start tag, from a single pass over it.
  struct AttributeIndex {
    struct Entry {
      AttributeHit hit;
      size_t matchEnd = 0;  // end of the name as name matching reads it
    };
    std::vector<Entry> entries;
    size_t insertAt = 0;
  };
  // The index of the element read last, dropped on every change of the text. Copies and
  // moves start empty (and empty the source).
  struct AttributeCache {
    AttributeCache() = default;
    AttributeCache(const AttributeCache&) {}
    AttributeCache(AttributeCache&& other) noexcept { other.Clear(); }
    AttributeCache& operator=(const AttributeCache&) {
      Clear();
      return *this;
    }
    AttributeCache& operator=(AttributeCache&& other) noexcept {
      Clear();
      other.Clear();
      return *this;
    }
    void Clear() { slot = 0; }
    int32_t slot = 0;  // 0: nothing cached
    int32_t start = 0;
    uint32_t startTagLength = 0;
    AttributeIndex index;
  };

  void IndexAttributes(size_t from, size_t tagEnd, AttributeIndex& index) const;
  const AttributeIndex& AttributesOf(int32_t slot) const;
  // `plain`: the name holds none of the characters that end or qualify a name.
  bool LookUpAttribute(const AttributeIndex& index, std::string_view name,
                       const AttributeIndex::Entry*& found, bool plain = false) const;
  bool FindAttribute(int32_t slot, std::wstring_view name, AttributeHit& hit) const;
  std::wstring ReadAttribute(int32_t slot, std::wstring_view name) const;

  bool IsEmptyElementTag(int32_t slot) const;
  bool EndOfTextTakesMarkup(std::string_view insert, uint32_t startTag) const;
  bool InsertElement(std::wstring_view name, std::wstring_view value, unsigned flags);
  bool WriteAttribute(int32_t slot, std::wstring_view name, std::wstring_view value,
                      unsigned flags);
  void LinkElement(int32_t slot, int32_t parent, int32_t after);
  void ShiftOffsets(int32_t slot, int32_t delta, bool shiftChildren);
  void ShiftSubtree(int32_t root, int32_t delta);
  // The text's length in wide characters once `count` bytes at `offset` are replaced.
  size_t CharsAfterReplace(size_t offset, size_t count, std::string_view replacement) const;
  bool ReplaceText(size_t offset, size_t count, std::string_view replacement);

  static bool ReadFileText(const std::wstring& path, std::wstring& text, std::wstring& result,
                           size_t limit);
  static bool WriteFileText(const std::wstring& path, const std::wstring& text,
                            std::wstring& result, unsigned mode);

  std::string text_;  // UTF-8 (see above)
  size_t chars_ = 0;  // its length in wide characters
  mutable std::wstring wide_;  // GetDocument's copy, while wideValid_
  mutable bool wideValid_ = false;
  std::wstring result_;
  int32_t parent_ = 0;
  int32_t current_ = 0;
  int32_t child_ = 0;
  int32_t nextFree_ = 0;
  std::vector<std::unique_ptr<XmlElementSlot[]>> pages_;
  std::vector<uint32_t> pageSizes_;
  int64_t capacity_ = 0;
  size_t limit_ = kDefaultTextLimit;
  mutable AttributeCache attributes_;
};
