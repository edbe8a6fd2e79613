/*
 * Splits addresses into scheme, user, password, host, port, path and query, and puts them together
 * again. One table drives the wide form through parsing, the getters and the rebuilt text; shorter
 * tests repeat the rules for the narrow form and for an object that is parsed twice. The rebuilt
 * text is a normal form, so it may differ from the input.
 */
#include "common/UrlParts.h"

#include <gtest/gtest.h>

namespace {

// One address with the parts expected from it. The path is held without its leading slash and the
// query without its question mark; `why` names the rule the row protects.
struct UrlCase {
  const wchar_t* url;
  const wchar_t* scheme;
  const wchar_t* user;
  const wchar_t* password;
  const wchar_t* host;
  // -1 means that the address names no port. 0 means that a colon was there but no usable number
  // from 0 to 65535 followed it.
  int port;
  const wchar_t* path;
  const wchar_t* query;
  const wchar_t* rebuilt;
  const char* why;
};

// The rows together fix the order of the splitting. The part with user and host ends at the first
// "/" or "?", and only within it does an "@" mark the end of the user information. The first colon
// then separates the user from the password, so "joe:se:cret" gives "se:cret". Colons inside the
// brackets of an IPv6 literal belong to the host, and only one after the closing bracket starts a
// port.
const UrlCase kCases[] = {
    {L"https://help.example.com/winapp/index.php?/LiveChat/Events", L"https", L"", L"",
     L"help.example.com", -1, L"winapp/index.php", L"/LiveChat/Events",
     L"https://help.example.com/winapp/index.php?/LiveChat/Events",
     "a protocol URL must come back unchanged"},
    {L"help.example.com/x", L"", L"", L"", L"", -1, L"", L"", L"://",
     "without :// nothing is taken"},
    {L"http://host/", L"http", L"", L"", L"host", -1, L"", L"", L"http://host",
     "a lone trailing slash is dropped"},
    {L"http://host/?q=1", L"http", L"", L"", L"host", -1, L"", L"q=1", L"http://host/?q=1",
     "a query after a bare slash must survive the rebuild"},
    {L"http://host?q=1", L"http", L"", L"", L"host", -1, L"", L"q=1", L"http://host/?q=1",
     "a query straight after the host is a query, not part of the host"},
    {L"http://a/x?m=b@c", L"http", L"", L"", L"a", -1, L"x", L"m=b@c", L"http://a/x?m=b@c",
     "an @ in the query must not become the end of user information"},
    {L"http://a/p@q/r", L"http", L"", L"", L"a", -1, L"p@q/r", L"", L"http://a/p@q/r",
     "an @ in the path must not become the end of user information"},
    {L"http://joe:se:cret@h:81/p", L"http", L"joe", L"se:cret", L"h", 81, L"p", L"",
     L"http://joe:se:cret@h:81/p", "user, password with a colon, host and port"},
    {L"ftp://joe@h", L"ftp", L"joe", L"", L"h", -1, L"", L"", L"ftp://joe@h",
     "a user without a password"},
    {L"http://host:8080", L"http", L"", L"", L"host", 8080, L"", L"", L"http://host:8080",
     "a port at the end"},
    {L"http://host:/p", L"http", L"", L"", L"host", 0, L"p", L"", L"http://host:0/p",
     "a colon without digits reads as 0"},
    {L"http://host:65535/", L"http", L"", L"", L"host", 65535, L"", L"", L"http://host:65535",
     "the highest port"},
    {L"http://host:65536/p", L"http", L"", L"", L"host", 0, L"p", L"", L"http://host:0/p",
     "a port beyond 65535 must not wrap to a valid one"},
    {L"http://host:99999999999/p", L"http", L"", L"", L"host", 0, L"p", L"", L"http://host:0/p",
     "a port beyond 32 bits must not wrap"},
    {L"http://host:-80/p", L"http", L"", L"", L"host", 0, L"p", L"", L"http://host:0/p",
     "a negative port is refused"},
    {L"http://host:80abc/p", L"http", L"", L"", L"host", 80, L"p", L"", L"http://host:80/p",
     "digits are read up to the first other character"},
    {L"http://[::1]:8080/x", L"http", L"", L"", L"[::1]", 8080, L"x", L"",
     L"http://[::1]:8080/x", "an IPv6 literal with a port"},
    {L"https://u:p@[2001:db8::7]/x?y", L"https", L"u", L"p", L"[2001:db8::7]", -1, L"x", L"y",
     L"https://u:p@[2001:db8::7]/x?y", "an IPv6 literal with user information"},
    {L"HTTPS://h/", L"HTTPS", L"", L"", L"h", -1, L"", L"", L"HTTPS://h",
     "the scheme is kept as written"},
};

TEST(UrlParts, SplitsAndRebuilds) {
  for (const UrlCase& c : kCases) {
    // Adds the row's reason to a failure message, which would otherwise not tell which address was
    // being checked.
    SCOPED_TRACE(c.why);
    UrlParts parts(c.url);
    EXPECT_EQ(parts.GetScheme(), c.scheme);
    EXPECT_EQ(parts.GetUser(), c.user);
    EXPECT_EQ(parts.GetPassword(), c.password);
    EXPECT_EQ(parts.GetHost(), c.host);
    EXPECT_EQ(parts.GetPort(), c.port);
    EXPECT_EQ(parts.GetPath(), c.path);
    EXPECT_EQ(parts.GetQuery(), c.query);
    EXPECT_EQ(parts.ToString(), c.rebuilt);
  }
}

TEST(UrlParts, NarrowFormFollowsTheSameRules) {
  // Combines user information, a port and an "@" in the query, so one address covers the rules
  // most easily confused.
  UrlPartsA parts("http://a:b@h:81/x?m=b@c");
  EXPECT_EQ(parts.GetUser(), "a");
  EXPECT_EQ(parts.GetPassword(), "b");
  EXPECT_EQ(parts.GetHost(), "h");
  EXPECT_EQ(parts.GetPort(), 81);
  EXPECT_EQ(parts.GetQuery(), "m=b@c");
  EXPECT_EQ(parts.ToString(), "http://a:b@h:81/x?m=b@c");
}

TEST(UrlParts, ParseClearsWhatCameBefore) {
  UrlParts parts(L"http://u:p@h:81/x?y");
  // Without "://" nothing is taken from the text, so any part still present would come from the
  // first address. The port must return to -1 and not stay 81, and the rebuilt text is only the
  // bare separator.
  parts.Parse(L"no scheme here");
  EXPECT_EQ(parts.GetHost(), L"");
  EXPECT_EQ(parts.GetUser(), L"");
  EXPECT_EQ(parts.GetPort(), -1);
  EXPECT_EQ(parts.ToString(), L"://");
}

}  // namespace
