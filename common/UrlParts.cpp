/*
 * Cuts a URL at its separators into scheme, user information, host, port, path and query, and
 * joins those parts again. Parse first fixes where the authority ends, then splits user
 * information, host and port inside it, and last takes path and query from what follows. Parts are
 * stored as written, without percent-decoding or case changes. One template serves narrow and wide
 * text.
 */
#include "common/UrlParts.h"

namespace {

template <typename Char>
constexpr Char Ch(char c) {
  return static_cast<Char>(c);
}

// The port as atoi reads it (blanks, a sign, digits up to the first other character), but
// limited to 0..65535: anything else yields 0.
template <typename Char>
int32_t ReadPort(std::basic_string_view<Char> text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == Ch<Char>(' ') || (text[i] >= Ch<Char>('\t') &&
                                                          text[i] <= Ch<Char>('\r'))))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == Ch<Char>('+') || text[i] == Ch<Char>('-')))
    negative = text[i++] == Ch<Char>('-');
  int64_t value = 0;
  for (; i < text.size() && text[i] >= Ch<Char>('0') && text[i] <= Ch<Char>('9'); ++i) {
    value = value * 10 + (text[i] - Ch<Char>('0'));
    // Stopping here also keeps the number from overflowing on long digit strings. "8080x" gives
    // 8080, while "70000" gives 0.
    if (value > 65535) return 0;
  }
  return negative && value != 0 ? 0 : static_cast<int32_t>(value);
}

template <typename Char>
std::basic_string<Char> Widen(const char* text) {
  std::basic_string<Char> out;
  for (; *text; ++text) out.push_back(Ch<Char>(*text));
  return out;
}

}  // namespace

template <typename Char>
void BasicUrlParts<Char>::Clear() {
  scheme_.clear();
  user_.clear();
  password_.clear();
  host_.clear();
  port_ = -1;
  path_.clear();
  query_.clear();
}

template <typename Char>
void BasicUrlParts<Char>::Parse(View url) {
  // Clearing first means a reused object keeps nothing of its earlier URL, even when the new text
  // has no "://".
  Clear();
  const String separator = Widen<Char>("://");
  const size_t s = url.find(separator);
  if (s == View::npos) return;
  scheme_ = String(url.substr(0, s));

  // The authority ends at the first "/", "?" or "#"; user information is looked for only
  // inside it, so an "@" in the path or query cannot move the host.
  const size_t start = s + 3;
  const String enders = Widen<Char>("/?#");
  size_t end = url.find_first_of(enders, start);
  if (end == View::npos) end = url.size();
  View authority = url.substr(start, end - start);

  // The last "@" ends the user information, while the first colon inside it ends the user:
  // "u:a:b@c@h" gives user "u", password "a:b@c" and host "h".
  const size_t at = authority.rfind(Ch<Char>('@'));
  if (at != View::npos) {
    View info = authority.substr(0, at);
    const size_t colon = info.find(Ch<Char>(':'));
    user_ = String(info.substr(0, colon));
    if (colon != View::npos) password_ = String(info.substr(colon + 1));
    authority = authority.substr(at + 1);
  }

  View hostPort = authority;
  size_t portColon = View::npos;
  // Colons inside the brackets belong to the address. For "[::1]:80" the host ends at index 5,
  // where the port's colon stands. Without a closing bracket all the rest is host.
  if (!hostPort.empty() && hostPort.front() == Ch<Char>('[')) {
    const size_t close = hostPort.find(Ch<Char>(']'));
    const size_t hostEnd = close == View::npos ? hostPort.size() : close + 1;
    host_ = String(hostPort.substr(0, hostEnd));
    if (hostEnd < hostPort.size() && hostPort[hostEnd] == Ch<Char>(':')) portColon = hostEnd;
  } else {
    portColon = hostPort.find(Ch<Char>(':'));
    host_ = String(hostPort.substr(0, portColon));
  }
  // A colon with nothing behind it ("host:") gives port 0, not -1.
  if (portColon != View::npos) port_ = ReadPort<Char>(hostPort.substr(portColon + 1));

  if (end >= url.size()) return;
  View rest = url.substr(end);
  // The slash is dropped because ToString puts it back. A "#" part is not split off and stays in
  // the path or the query.
  if (rest.front() == Ch<Char>('/')) rest.remove_prefix(1);
  const size_t q = rest.find(Ch<Char>('?'));
  path_ = String(rest.substr(0, q));
  if (q != View::npos) query_ = String(rest.substr(q + 1));
}

template <typename Char>
typename BasicUrlParts<Char>::String BasicUrlParts<Char>::ToString() const {
  String out = scheme_ + Widen<Char>("://");
  if (!user_.empty()) {
    out += user_;
    if (!password_.empty()) out += Ch<Char>(':') + password_;
    out += Ch<Char>('@');
  }
  out += host_;
  if (port_ != -1) out += Ch<Char>(':') + Widen<Char>(std::to_string(port_).c_str());
  // A query is kept even when the path is empty ("host/?query").
  if (!path_.empty() || !query_.empty()) out += Ch<Char>('/') + path_;
  if (!query_.empty()) out += Ch<Char>('?') + query_;
  return out;
}

// The member definitions are in this source file and the header declares these instances extern,
// so another character type needs its own line here and there.
template class BasicUrlParts<wchar_t>;
template class BasicUrlParts<char>;
