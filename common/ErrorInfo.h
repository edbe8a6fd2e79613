// The outcome of a request: an error code and its message text.
#pragma once

#include <cstdint>
#include <string>

namespace Telvar {

struct ErrorInfo {
  int32_t code = 0;  // 0 = success
  std::wstring text;
};

}  // namespace Telvar
