// The base form of helpdesk addresses and the check of what may be stored as one.
#include <gtest/gtest.h>

#include "console/shell/BaseUrl.h"
#include "platform/core/Text.h"

namespace {

TEST(BaseUrl, NormalizeBaseUrl) {
  const struct {
    const wchar_t* typed;
    const wchar_t* base;
  } cases[] = {
      {L"support.example.com", L"http://support.example.com/"},
      {L"http://support.example.com", L"http://support.example.com/"},
      {L"http://support.example.com/", L"http://support.example.com/"},
      {L"https://example.com/helpdesk", L"https://example.com/helpdesk/"},
      {L"HTTPS://Example.com/Desk/", L"HTTPS://Example.com/Desk/"},
      {L"Http://example.com", L"Http://example.com/"},
      {L"example.com\\desk\\", L"http://example.com/desk/"},
      {L"http:\\\\example.com\\desk", L"http://example.com/desk/"},
      {L"http://example.com/desk/index.php", L"http://example.com/desk/"},
      {L"http://example.com/desk/INDEX.PHP", L"http://example.com/desk/"},
      {L"example.com/Index.Php", L"http://example.com/"},
      {L"ftp://example.com", L"http://ftp://example.com/"},
      {L"", L"http://"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure, since the loop goes on after a mismatch.
    SCOPED_TRACE(Platform::WideToUtf8(c.typed));
    EXPECT_EQ(QN::NormalizeBaseUrl(c.typed), c.base);
  }
}

TEST(BaseUrl, IsValidHttpUrl) {
  const struct {
    const wchar_t* url;
    bool valid;
  } cases[] = {
      {L"http://support.example.com/", true},
      {L"https://example.com:8443/desk/", true},
      {L"HTTPS://Example.com/Desk/", true},
      {L"http://127.0.0.1:8080/", true},
      {L"http://[::1]:8080/", true},
      {L"http://xn--bcher-kva.example/", true},
      {L"http:///", false},
      {L"http://ftp://example.com/", false},
      {L"http://exa mple.com/", false},
      {L"http://example.com/a b/", false},
      {L"http://example.com:99999/", false},
      {L"http://example.com:port/", false},
      {L"http://example.com:/", false},
      {L"http://user@example.com:8080/", true},
      {L"http://exa\tmple.com/", false},
      {L"mailto:someone@example.com", false},
      {L"javascript:alert(1)//", false},
      {L"http:example.com/", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::WideToUtf8(c.url));
    EXPECT_EQ(QN::IsValidHttpUrl(c.url), c.valid);
  }
  // Every base form of a typed address with a host is valid.
  EXPECT_TRUE(QN::IsValidHttpUrl(QN::NormalizeBaseUrl(L"desk.example.com\\index.php")));
}

}  // namespace
