/*
 * Converts between typed values and the texts of an XmlDocument. Each reader fetches a text and
 * hands it to one of the small parsers at the top; each writer formats its value and passes on the
 * document's own answer. The document carries the state between calls: reading a child by name
 * moves the child position, and the child attribute calls then work on whatever element is there,
 * so find or add the child first.
 */
#include "common/XmlHelpers.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/TextForms.h"
#include "platform/core/Numbers.h"
#include "platform/core/Text.h"

namespace {

// Starting again from the first child makes the result independent of earlier searches, so
// children can be read in any order. The position stays on the found child, ready for its
// attributes to be read.
std::wstring ChildText(XmlDocument& xml, std::wstring_view name) {
  xml.ResetChildPosition();
  if (!xml.FindChildElement(name)) return {};
  return xml.GetChildText();
}

uint32_t ToUInt(const std::wstring& text) { return Platform::WcsToULong32(text, 10); }
int32_t ToInt(const std::wstring& text) { return Platform::WcsToLong32(text, 10); }
// Only the exact text "1" is true; "true" or "01" reads as false.
bool ToBool(const std::wstring& text) { return text == L"1"; }
const wchar_t* FlagText(bool value) { return value ? L"1" : L"0"; }

}  // namespace

uint32_t XmlGetChildUInt(XmlDocument& xml, std::wstring_view name) {
  return ToUInt(ChildText(xml, name));
}
int32_t XmlGetChildInt(XmlDocument& xml, std::wstring_view name) {
  return ToInt(ChildText(xml, name));
}
bool XmlGetChildBool(XmlDocument& xml, std::wstring_view name) {
  return ToBool(ChildText(xml, name));
}

uint32_t XmlGetChildAttribUInt(const XmlDocument& xml, std::wstring_view attribute) {
  return ToUInt(xml.GetChildAttribute(attribute));
}
int32_t XmlGetChildAttribInt(const XmlDocument& xml, std::wstring_view attribute) {
  return ToInt(xml.GetChildAttribute(attribute));
}
bool XmlGetChildAttribBool(const XmlDocument& xml, std::wstring_view attribute) {
  return ToBool(xml.GetChildAttribute(attribute));
}

uint32_t XmlGetAttribUInt(const XmlDocument& xml, std::wstring_view attribute) {
  return ToUInt(xml.GetAttribute(attribute));
}
int32_t XmlGetAttribInt(const XmlDocument& xml, std::wstring_view attribute) {
  return ToInt(xml.GetAttribute(attribute));
}
bool XmlGetAttribBool(const XmlDocument& xml, std::wstring_view attribute) {
  return ToBool(xml.GetAttribute(attribute));
}

size_t XmlGetChildBinary(XmlDocument& xml, std::wstring_view name, void* buffer, size_t size) {
  // Returns before the document is touched, so the child position does not move in this case.
  if (!buffer || size == 0) return 0;
  const std::string ansi = Platform::WideToAnsi(ChildText(xml, name));
  const std::string bytes = Base64Decode(ansi.data(), ansi.size());
  // For a 16-byte buffer, 5 decoded bytes are copied and 11 zeroed; of 20 decoded bytes the first
  // 16 are kept and 16 is returned, so a full count can also mean a longer value was cut.
  const size_t copied = std::min(bytes.size(), size);
  std::memcpy(buffer, bytes.data(), copied);
  std::memset(static_cast<char*>(buffer) + copied, 0, size - copied);
  return copied;
}

bool XmlAddElemText(XmlDocument& xml, std::wstring_view name, std::wstring_view text) {
  return xml.AddElement(name, text, 0);
}
bool XmlAddChildText(XmlDocument& xml, std::wstring_view name, std::wstring_view text) {
  return xml.AddChildElement(name, text, 0);
}
bool XmlAddChildInt(XmlDocument& xml, std::wstring_view name, int32_t value) {
  // The value is widened to 64 bits with its sign, so negative numbers keep their minus.
  return xml.AddChildElement(name, Int64ToString(value), 0);
}
bool XmlAddChildBool(XmlDocument& xml, std::wstring_view name, bool value) {
  return xml.AddChildElement(name, FlagText(value), 0);
}
bool XmlAddChildBinary(XmlDocument& xml, std::wstring_view name, const void* data,
                       size_t length) {
  return xml.AddChildElement(name, Base64Encode(data, length), 0);
}

bool XmlSetAttrib(XmlDocument& xml, std::wstring_view name, std::wstring_view text) {
  return xml.SetAttribute(name, text);
}
bool XmlSetChildAttrib(XmlDocument& xml, std::wstring_view name, std::wstring_view text) {
  return xml.SetChildAttribute(name, text, 0);
}
bool XmlSetChildAttribText(XmlDocument& xml, std::wstring_view name, std::wstring_view text) {
  return xml.SetChildAttribute(name, text, 0);
}
bool XmlSetChildAttribInt(XmlDocument& xml, std::wstring_view name, int32_t value) {
  return xml.SetChildAttribute(name, Int64ToString(value), 0);
}
bool XmlSetChildAttribBool(XmlDocument& xml, std::wstring_view name, bool value) {
  return xml.SetChildAttribute(name, FlagText(value), 0);
}
