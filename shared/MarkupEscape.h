// Escaping of outside text for XML and HTML: the one pair every writer of markup uses.
#pragma once

#include <string>
#include <string_view>

// Text between tags: "&", "<" and ">" become "&amp;", "&lt;" and "&gt;"; nothing else changes.
std::wstring EscapeMarkupText(std::wstring_view text);

// An attribute value: the text escapes plus "&quot;" and "&apos;", so the value is safe between
// either kind of quote.
std::wstring EscapeMarkupAttribute(std::wstring_view text);
