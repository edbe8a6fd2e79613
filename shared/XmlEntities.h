// The named character references XML text may use: those of HTML 4 plus "apos".
#pragma once

#include <cstdint>
#include <string_view>

// The code point of a reference name as written (case-sensitive), or 0 when there is none.
int32_t LookUpNamedReference(std::wstring_view name);
