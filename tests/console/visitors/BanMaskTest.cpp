// The address ranges of the four ban kinds, including addresses no range can be read from.
#include <gtest/gtest.h>

#include "console/visitors/ServerView.h"

namespace {

TEST(BanMask, RangesByKind) {
  struct Case {
    int kind;
    std::wstring address, expected;
  } cases[] = {
      {1, L"192.168.1.20", L"192.168.1.20"},
      {2, L"192.168.1.20", L"192.168.1.*"},
      {3, L"192.168.1.20", L"192.168.*.*"},
      {4, L"192.168.1.20", L"192.*.*.*"},
      {4, L"255.255.255.255", L"255.*.*.*"},
      {2, L"0.0.0.0", L"0.0.0.*"},
      // Not dotted IPv4: shown as it came, never as a made-up range.
      {3, L"2001:db8::1", L"2001:db8::1"},
      {2, L"", L""},
      {4, L"10.1.2", L"10.1.2"},
      {3, L"10.1.2.300", L"10.1.2.300"},
      {1, L"2001:db8::1", L"2001:db8::1"},
      // Kinds outside 1-4 have no range.
      {0, L"192.168.1.20", L""},
      {5, L"192.168.1.20", L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QN::ServerView::FormatBanMask(c.kind, c.address), c.expected)
        << c.kind << " " << std::string(c.address.begin(), c.address.end());
}

}  // namespace
