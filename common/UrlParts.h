// Splits an absolute URL into its parts and builds it again; a plain scan that never fails,
// it only leaves parts empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

template <typename Char>
class BasicUrlParts {
 public:
  using String = std::basic_string<Char>;
  using View = std::basic_string_view<Char>;

  BasicUrlParts() = default;
  explicit BasicUrlParts(View url) { Parse(url); }

  void Parse(View url);
  String ToString() const;

  String GetScheme() const { return scheme_; }
  String GetUser() const { return user_; }
  String GetPassword() const { return password_; }
  // An IPv6 literal keeps its brackets ("[::1]").
  String GetHost() const { return host_; }
  // -1 when the URL names none; 0 when the port text is no number from 0 to 65535, which
  // makes the rebuilt URL fail cleanly instead of quietly reaching the default port.
  int32_t GetPort() const { return port_; }
  String GetPath() const { return path_; }
  String GetQuery() const { return query_; }
  // The path without its leading "/"; the other parts stay.
  void SetPath(View path) { path_ = String(path); }

 private:
  void Clear();

  String scheme_, user_, password_, host_;
  int32_t port_ = -1;
  String path_, query_;
};

using UrlParts = BasicUrlParts<wchar_t>;
using UrlPartsA = BasicUrlParts<char>;

extern template class BasicUrlParts<wchar_t>;
extern template class BasicUrlParts<char>;
