// Escaping of outside text for XML and HTML: the one pair every writer of markup uses.
#pragma once

#include <string>
#include <string_view>

// Text between tags: "&", "<" and ">" become "&amp;", "&lt;" and "&gt;"; nothing else changes.
std::wstring EscapeMarkupText(std::wstring_view text);

// How an attribute value writes an apostrophe: "&apos;" (XML), "&#39;" (HTML, which older
// readers know without the XML name), or as it is, for values only ever put between double quotes
// whose readers compare the bytes.
enum class Apostrophe { kNamed, kNumeric, kKept };

// An attribute value: the text escapes plus "&quot;" and the apostrophe in the form asked for, so
// the value is safe between either kind of quote (between double quotes only with kKept).
std::wstring EscapeMarkupAttribute(std::wstring_view text, Apostrophe form = Apostrophe::kNamed);
