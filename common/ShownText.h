// Texts from outside (a visitor's name, a page title, a subject) made fit for one label, caption,
// cell or tooltip: a name of a megabyte would cost the text layout seconds at every paint and
// show nothing more than its first words. The record keeps the whole text; only what reaches a
// widget is bounded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// At most this many characters of an outside text reach a one-line label.
inline constexpr size_t kShownTextLimit = 256;

// `text` with line breaks, tabs and other control characters as spaces, cut to `limit`
// characters with "…" as the last when longer. Work is bounded by `limit`, not by the text.
std::wstring ShownText(std::wstring_view text, size_t limit = kShownTextLimit);

// `text` cut to `limit` characters with "…" as the last when longer, line breaks kept: for
// places that show a text as it was written (a transcript), bounded all the same.
std::wstring BoundedText(std::wstring_view text, size_t limit = kShownTextLimit);

// True when ShownText would give `text` back as it is (no cut, nothing to flatten): a caller
// that keeps its shown texts can then skip making a copy.
bool IsShownText(std::wstring_view text, size_t limit = kShownTextLimit);
