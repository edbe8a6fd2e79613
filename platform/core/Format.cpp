/*
 * Expands printf-style formats from an array of typed arguments instead of C varargs, for wide and
 * narrow text alike. One template walks the format, copies plain characters, parses each
 * conversion into a Spec and takes arguments in order. Numbers go through snprintf with a rebuilt
 * specification, while text, characters and pointers are padded here. A conversion whose argument
 * is missing or of the wrong kind is copied as written, so the argument array is not read past its
 * end.
 */
#include "platform/core/Format.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

#include "platform/core/Text.h"

namespace Platform {

// The stored kind decides which member is read, whatever the conversion letter: a double 3.9 given
// to %d prints 3.
int64_t FormatArg::AsSigned() const {
  switch (kind_) {
    case Kind::Signed: return signed_;
    case Kind::Double: return static_cast<int64_t>(double_);
    default: return static_cast<int64_t>(unsigned_);
  }
}

uint64_t FormatArg::AsUnsigned() const {
  switch (kind_) {
    case Kind::Signed: return static_cast<uint64_t>(signed_);
    // Goes through int64_t because casting a negative double such as -1.0 straight to an unsigned
    // type is undefined; this way it wraps to all one bits.
    case Kind::Double: return static_cast<uint64_t>(static_cast<int64_t>(double_));
    default: return unsigned_;
  }
}

double FormatArg::AsDouble() const {
  switch (kind_) {
    case Kind::Signed: return static_cast<double>(signed_);
    case Kind::Double: return double_;
    default: return static_cast<double>(unsigned_);
  }
}

namespace {

// Numbers are always formatted with "." as the decimal point, whatever locale the UI set.
class CLocaleScope {
 public:
  CLocaleScope() {
    // Made once and kept for the process. uselocale affects only the calling thread and returns
    // the locale that the destructor puts back.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    previous_ = cLocale ? uselocale(cLocale) : nullptr;
  }
  ~CLocaleScope() {
    if (previous_) uselocale(previous_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};

enum class Size { Default, Char, Short, Long, LongLong, Ptr };

struct Spec {
  std::string flags;
  // For width and precision, -1 means not given; a precision of 0 is a real value, as in %.0f.
  int width = -1;
  int precision = -1;
  Size size = Size::Default;
  bool wideSized = false;    // 'l' or 'w' before s/c
  bool narrowSized = false;  // 'h' before s/c
  char conv = 0;
};

// Converts the format's own characters to wide and back, so one engine serves both widths.
template <typename Char>
struct Chars;
template <>
struct Chars<wchar_t> {
  static std::wstring FromWide(std::wstring_view w) { return std::wstring(w); }
  static std::wstring FromNarrow(std::string_view n) { return Utf8ToWide(n); }
  // Widens byte by byte, which is right only for ASCII, such as the digits and signs made here.
  static std::wstring FromAscii(const std::string& s) { return std::wstring(s.begin(), s.end()); }
};
template <>
struct Chars<char> {
  static std::string FromWide(std::wstring_view w) { return WideToUtf8(w); }
  static std::string FromNarrow(std::string_view n) { return std::string(n); }
  static std::string FromAscii(const std::string& s) { return s; }
};

// The width counts units of the output type, so a two-byte UTF-8 character fills two places in
// narrow output. A longer body is not cut.
template <typename Char>
void Pad(std::basic_string<Char>& out, const std::basic_string<Char>& body, const Spec& spec) {
  const bool left = spec.flags.find('-') != std::string::npos;
  size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
  size_t fill = width > body.size() ? width - body.size() : 0;
  if (!left) out.append(fill, Char(' '));
  out += body;
  if (left) out.append(fill, Char(' '));
}

// Flag -, width 8, precision 3, modifier ll and letter d give %-8.3lld. The size letters of the
// original format, such as I64, do not reach snprintf.
std::string NumberSpec(const Spec& spec, const char* lengthModifier, char conv) {
  std::string f = "%" + spec.flags;
  if (spec.width >= 0) f += std::to_string(spec.width);
  if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
  f += lengthModifier;
  f += conv;
  return f;
}

std::string FormatInteger(const Spec& spec, const FormatArg& arg) {
  const bool isSigned = spec.conv == 'd' || spec.conv == 'i';
  char buffer[512];
  if (isSigned) {
    int64_t v = arg.AsSigned();
    // Narrowing comes first, so 65535 with %hd prints -1. Long is 32 bits here like the default,
    // even where the platform's own long has 64, so 4294967295 with %ld prints -1 as well.
    switch (spec.size) {
      case Size::Char: v = static_cast<int8_t>(v); break;
      case Size::Short: v = static_cast<int16_t>(v); break;
      case Size::Default:
      case Size::Long: v = static_cast<int32_t>(v); break;
      default: break;
    }
    std::snprintf(buffer, sizeof buffer, NumberSpec(spec, "ll", 'd').c_str(),
                  static_cast<long long>(v));
  } else {
    uint64_t v = arg.AsUnsigned();
    // A signed -1 arrives as 64 one bits and is cut to size: %hhx prints ff, %u prints 4294967295.
    switch (spec.size) {
      case Size::Char: v = static_cast<uint8_t>(v); break;
      case Size::Short: v = static_cast<uint16_t>(v); break;
      case Size::Default:
      case Size::Long: v = static_cast<uint32_t>(v); break;
      default: break;
    }
    std::snprintf(buffer, sizeof buffer, NumberSpec(spec, "ll", spec.conv).c_str(),
                  static_cast<unsigned long long>(v));
  }
  return buffer;
}

std::string FormatFloat(const Spec& spec, const FormatArg& arg) {
  char buffer[512];
  int n = std::snprintf(buffer, sizeof buffer, NumberSpec(spec, "", spec.conv).c_str(),
                        arg.AsDouble());
  // snprintf returns the length it needed, so the second call can be given exactly that plus the
  // closing zero. For example, 1.5 with %.600f needs 602 characters.
  if (n >= static_cast<int>(sizeof buffer)) {  // huge values with %f
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), NumberSpec(spec, "", spec.conv).c_str(),
                  arg.AsDouble());
    big.resize(static_cast<size_t>(n));
    return big;
  }
  return buffer;
}

// Parses one conversion after '%'; returns false when it is not a complete conversion.
template <typename Char>
bool ParseSpec(std::basic_string_view<Char> f, size_t& i, Spec& spec,
               std::span<const FormatArg> args, size_t& next, bool& argsOk) {
  // Reading past the end yields 0, which none of the tests below accept, so a format that is cut
  // short falls through to the final check.
  auto at = [&](size_t k) -> Char { return k < f.size() ? f[k] : Char(0); };
  auto readNumber = [&]() {
    int v = 0;
    while (at(i) >= Char('0') && at(i) <= Char('9')) {
      // The cap prevents overflow while the remaining digits are still skipped: 1234567 gives
      // 123456.
      if (v < 100000) v = v * 10 + static_cast<int>(at(i) - Char('0'));
      ++i;
    }
    return v;
  };
  // A star takes its number from the list ahead of the value to print. If that is missing or is
  // text, nothing is used up, and parsing goes on only to find where the conversion ends.
  auto starArg = [&]() -> int {
    if (next >= args.size() || !args[next].IsNumber()) {
      argsOk = false;
      return -1;
    }
    auto v = static_cast<int32_t>(args[next++].AsSigned());
    return v > 100000 ? 100000 : v;
  };
  // A leading 0 counts as a flag, so %08d gives flag 0 and width 8.
  while (at(i) == Char('-') || at(i) == Char('+') || at(i) == Char(' ') || at(i) == Char('#') ||
         at(i) == Char('0')) {
    char c = static_cast<char>(at(i++));
    if (spec.flags.find(c) == std::string::npos) spec.flags += c;
  }
  if (at(i) == Char('*')) {
    ++i;
    spec.width = starArg();
    // argsOk tells a real negative argument from the -1 that reports a missing one; -5 becomes
    // flag - and width 5.
    if (spec.width < 0 && argsOk) {  // a negative width means left-justified
      spec.flags += '-';
      spec.width = -spec.width;
    }
  } else if (at(i) >= Char('1') && at(i) <= Char('9')) {
    spec.width = readNumber();
  }
  if (at(i) == Char('.')) {
    ++i;
    if (at(i) == Char('*')) {
      ++i;
      // A negative value stays below 0 and so counts as no precision.
      spec.precision = starArg();
    } else {
      spec.precision = readNumber();
    }
  }
  for (;;) {
    Char c = at(i);
    if (c == Char('h')) {
      ++i;
      if (at(i) == Char('h')) { ++i; spec.size = Size::Char; }
      else spec.size = Size::Short;
      spec.narrowSized = true;
    } else if (c == Char('l')) {
      ++i;
      if (at(i) == Char('l')) { ++i; spec.size = Size::LongLong; }
      else { spec.size = Size::Long; spec.wideSized = true; }
    } else if (c == Char('w')) {
      ++i;
      spec.wideSized = true;
    } else if (c == Char('L') || c == Char('j') || c == Char('z') || c == Char('t')) {
      ++i;
      spec.size = Size::LongLong;
    } else if (c == Char('I')) {
      ++i;
      if (at(i) == Char('6') && at(i + 1) == Char('4')) { i += 2; spec.size = Size::LongLong; }
      else if (at(i) == Char('3') && at(i + 1) == Char('2')) { i += 2; spec.size = Size::Long; }
      else spec.size = Size::Ptr;
    } else {
      break;
    }
  }
  Char conv = at(i);
  // Checked before the narrowing to char, which could turn a wide character into some valid
  // letter.
  if (conv == Char(0) || static_cast<uint32_t>(conv) > 127) return false;
  spec.conv = static_cast<char>(conv);
  ++i;
  return true;
}

template <typename Char>
std::basic_string<Char> FormatImpl(std::basic_string_view<Char> f,
                                   std::span<const FormatArg> args) {
  constexpr bool kWideFormat = std::is_same_v<Char, wchar_t>;
  using C = Chars<Char>;
  std::basic_string<Char> out;
  out.reserve(f.size() + 16);
  size_t next = 0;
  CLocaleScope cLocale;
  for (size_t i = 0; i < f.size();) {
    if (f[i] != Char('%')) {
      out += f[i++];
      continue;
    }
    const size_t start = i++;
    if (i < f.size() && f[i] == Char('%')) {
      out += Char('%');
      ++i;
      continue;
    }
    Spec spec;
    bool argsOk = true;
    const auto literal = [&]() { out.append(f.substr(start, i - start)); };
    if (!ParseSpec<Char>(f, i, spec, args, next, argsOk)) {
      // Nothing after an incomplete conversion is interpreted, so 100% at the end of a format
      // comes out unchanged.
      out.append(f.substr(start));
      break;
    }
    if (!argsOk) {
      literal();
      continue;
    }
    const FormatArg* arg = next < args.size() ? &args[next] : nullptr;
    switch (spec.conv) {
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        // A text argument is still used up, so the conversions after it keep their own arguments.
        // The other cases below follow the same rule.
        if (!arg || !arg->IsNumber()) { literal(); if (arg) ++next; break; }
        ++next;
        out += C::FromAscii(FormatInteger(spec, *arg));
        break;
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        if (!arg || !arg->IsNumber()) { literal(); if (arg) ++next; break; }
        ++next;
        out += C::FromAscii(FormatFloat(spec, *arg));
        break;
      case 'p':
        if (!arg || !arg->IsNumber()) { literal(); if (arg) ++next; break; }
        ++next;
        {
          char buffer[32];
          // Fixed at 16 upper-case digits without a prefix: 255 gives 00000000000000FF. Only the
          // width and the - flag of the specification apply, through Pad.
          std::snprintf(buffer, sizeof buffer, "%016llX",
                        static_cast<unsigned long long>(arg->AsUnsigned()));
          Pad(out, C::FromAscii(buffer), spec);
        }
        break;
      case 'c': case 'C':
        if (!arg || !arg->IsNumber()) { literal(); if (arg) ++next; break; }
        ++next;
        {
          // Without a modifier, c means the format's own width and C the other one: %C is narrow
          // in a wide format and wide in a narrow one. An h overrides this, even if l or w is also
          // present.
          const bool narrowChar = spec.narrowSized ||
              (!spec.wideSized && ((spec.conv == 'C') == kWideFormat));
          auto code = arg->AsUnsigned();
          std::wstring one(1, static_cast<wchar_t>(narrowChar ? AnsiToWide(std::string(
                                  1, static_cast<char>(code & 0xFF)))[0]
                                                              : static_cast<wchar_t>(code)));
          Pad(out, C::FromWide(one), spec);
        }
        break;
      case 's': case 'S': {
        if (!arg || arg->IsNumber()) { literal(); if (arg) ++next; break; }
        ++next;
        // The argument's own kind decides how it is read, not s against S or a modifier, so wide
        // text given to a narrow format is converted.
        std::basic_string<Char> text;
        if (arg->IsNullText()) {
          text = C::FromAscii("(null)");
        } else if (arg->kind() == FormatArg::Kind::Wide) {
          text = C::FromWide(arg->wide());
        } else {
          text = C::FromNarrow(arg->narrow());
        }
        if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision)) {
          // Precision counts units after conversion, and text[cut] is the first one dropped. With
          // precision 2, one ASCII letter followed by a three-byte character is cut back to the
          // letter alone.
          size_t cut = static_cast<size_t>(spec.precision);
          if constexpr (!kWideFormat) {  // never leave half a UTF-8 sequence
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
          }
          text.resize(cut);
        }
        Pad(out, text, spec);
        break;
      }
      default:  // %n and unknown conversions are copied as written
        // The value argument is not used up here, so the next conversion still gets it.
        literal();
        break;
    }
  }
  return out;
}

}  // namespace

std::wstring FormatWideArgs(std::wstring_view format, std::span<const FormatArg> args) {
  return FormatImpl<wchar_t>(format, args);
}

std::string FormatNarrowArgs(std::string_view format, std::span<const FormatArg> args) {
  return FormatImpl<char>(format, args);
}

}  // namespace Platform
