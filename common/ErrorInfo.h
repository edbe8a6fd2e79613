// The outcome of a web request as the rest of the console sees it: a code and its text.
#pragma once

#include <cstdint>
#include <string>

namespace Telvar {

struct ErrorInfo {
  int32_t code = 0;
  std::wstring text;

  void Clear() {
    code = 0;
    text.clear();
  }
  bool operator==(const ErrorInfo&) const = default;
};

}  // namespace Telvar
