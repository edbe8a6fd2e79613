// Typed reading and writing on top of XmlDocument: integers in decimal, flags as "1" and "0",
// binary data as Base64, elements in the document's default layout.
//
// "Child" readers of an element find the named child of the current element (searching from
// its first child); "ChildAttrib" calls work on the element at the child position, "Attrib"
// calls on the current element. An absent element or attribute reads as an empty text, so
// numbers read 0 and flags false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared/XmlDocument.h"

uint32_t XmlGetChildUInt(XmlDocument& xml, std::wstring_view name);
int32_t XmlGetChildInt(XmlDocument& xml, std::wstring_view name);
bool XmlGetChildBool(XmlDocument& xml, std::wstring_view name);

uint32_t XmlGetChildAttribUInt(const XmlDocument& xml, std::wstring_view attribute);
int32_t XmlGetChildAttribInt(const XmlDocument& xml, std::wstring_view attribute);
bool XmlGetChildAttribBool(const XmlDocument& xml, std::wstring_view attribute);

uint32_t XmlGetAttribUInt(const XmlDocument& xml, std::wstring_view attribute);
int32_t XmlGetAttribInt(const XmlDocument& xml, std::wstring_view attribute);
bool XmlGetAttribBool(const XmlDocument& xml, std::wstring_view attribute);

// Decodes the child's Base64 text into `buffer`, at most `size` bytes; the rest of the buffer
// is zeroed, so a short or missing value never leaves old bytes behind. Returns the number of
// bytes decoded into the buffer.
size_t XmlGetChildBinary(XmlDocument& xml, std::wstring_view name, void* buffer, size_t size);

bool XmlAddElemText(XmlDocument& xml, std::wstring_view name, std::wstring_view text);
bool XmlAddChildText(XmlDocument& xml, std::wstring_view name, std::wstring_view text);
bool XmlAddChildInt(XmlDocument& xml, std::wstring_view name, int32_t value);
bool XmlAddChildBool(XmlDocument& xml, std::wstring_view name, bool value);
bool XmlAddChildBinary(XmlDocument& xml, std::wstring_view name, const void* data,
                       size_t length);

bool XmlSetAttrib(XmlDocument& xml, std::wstring_view name, std::wstring_view text);
bool XmlSetChildAttrib(XmlDocument& xml, std::wstring_view name, std::wstring_view text);
bool XmlSetChildAttribText(XmlDocument& xml, std::wstring_view name, std::wstring_view text);
bool XmlSetChildAttribInt(XmlDocument& xml, std::wstring_view name, int32_t value);
bool XmlSetChildAttribBool(XmlDocument& xml, std::wstring_view name, bool value);
