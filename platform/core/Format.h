// printf-style formatting with the Windows wide-printf conventions, checked at run time.
//
// Formats often come from outside (language packs), so a conversion whose argument is missing
// or of the wrong kind is copied into the result as written (e.g. "%s"), never read blindly.
// Wide formats: %s and %ls/%ws take wide text, %S and %hs narrow (UTF-8) text; %c wide char,
// %C narrow char. Narrow formats swap the defaults. Size prefixes h, hh, l (32-bit, as on
// Windows), ll, I64, I32, I, z, j, t are understood; %n is never honoured.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace Platform {

class FormatArg {
 public:
  enum class Kind { Signed, Unsigned, Double, Wide, Narrow, Pointer };

  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  FormatArg(T value) {  // NOLINT(google-explicit-constructor)
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Signed;
      signed_ = value;
    } else {
      kind_ = Kind::Unsigned;
      unsigned_ = value;
    }
  }
  FormatArg(bool value) : kind_(Kind::Signed), signed_(value ? 1 : 0) {}
  FormatArg(double value) : kind_(Kind::Double), double_(value) {}
  FormatArg(const wchar_t* text) : kind_(Kind::Wide), wide_(text ? text : L""), null_(!text) {}
  FormatArg(std::wstring_view text) : kind_(Kind::Wide), wide_(text) {}
  FormatArg(const std::wstring& text) : kind_(Kind::Wide), wide_(text) {}
  FormatArg(const char* text) : kind_(Kind::Narrow), narrow_(text ? text : ""), null_(!text) {}
  FormatArg(std::string_view text) : kind_(Kind::Narrow), narrow_(text) {}
  FormatArg(const std::string& text) : kind_(Kind::Narrow), narrow_(text) {}
  FormatArg(const void* p) : kind_(Kind::Pointer), unsigned_(reinterpret_cast<uintptr_t>(p)) {}

  Kind kind() const { return kind_; }
  bool IsNumber() const { return kind_ != Kind::Wide && kind_ != Kind::Narrow; }
  bool IsNullText() const { return null_; }
  int64_t AsSigned() const;
  uint64_t AsUnsigned() const;
  double AsDouble() const;
  std::wstring_view wide() const { return wide_; }
  std::string_view narrow() const { return narrow_; }

 private:
  Kind kind_;
  int64_t signed_ = 0;
  uint64_t unsigned_ = 0;
  double double_ = 0;
  std::wstring_view wide_;
  std::string_view narrow_;
  bool null_ = false;
};

std::wstring FormatWideArgs(std::wstring_view format, std::span<const FormatArg> args);
std::string FormatNarrowArgs(std::string_view format, std::span<const FormatArg> args);

template <typename... Args>
std::wstring FormatWide(std::wstring_view format, const Args&... args) {
  const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
  return FormatWideArgs(format, list);
}

template <typename... Args>
std::string FormatNarrow(std::string_view format, const Args&... args) {
  const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
  return FormatNarrowArgs(format, list);
}

}  // namespace Platform
