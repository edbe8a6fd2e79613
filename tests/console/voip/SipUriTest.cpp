#include "console/voip/SipUri.h"

#include <gtest/gtest.h>

#include "platform/core/Text.h"

namespace {

TEST(SipUriTest, UserPartOfAddresses) {
  struct Case {
    const wchar_t* text;
    const wchar_t* user;
  };
  const Case cases[] = {
      {L"Bob <sip:+123@pbx>", L"123"},
      {L"sip:123@host", L"123"},
      {L"123@host", L"123"},
      {L"sip:123", L""},
      {L"\"A <b>\" <sip:200@pbx>", L"200"},  // the last ">" closes the address
      {L"sip:user@name@host", L"user@name"},
      {L"", L""},
      {L"<sip:55@h", L"55"},  // no closing ">": the whole text
  };
  for (const auto& c : cases)
    EXPECT_EQ(QN::SipUriUserPart(c.text), c.user) << Platform::WideToUtf8(c.text);
}

TEST(SipUriTest, AddressesForDialledEntries) {
  struct Case {
    const wchar_t* input;
    bool ok;
    const wchar_t* uri;
  };
  const Case cases[] = {
      {L"555", true, L"sip:555@D"},
      {L"<sip:100@x>", true, L"sip:100@x"},
      {L"Desk <sip:101@x> more>", true, L"sip:101@x"},
      {L"sip:102", true, L"sip:102@D"},
      {L"SIP:100", true, L"SIP:100@D"},  // a scheme in capitals is still the scheme
      {L"sips:103@x", true, L"sips:103@x"},
      {L"bob@example", true, L"sip:bob@example"},
      {L"", false, L""},
  };
  for (const auto& c : cases) {
    std::wstring uri;
    EXPECT_EQ(QN::MakeSipUri(c.input, L"D", uri), c.ok) << Platform::WideToUtf8(c.input);
    if (c.ok) {
      EXPECT_EQ(uri, c.uri) << Platform::WideToUtf8(c.input);
    }
  }
}

}  // namespace
