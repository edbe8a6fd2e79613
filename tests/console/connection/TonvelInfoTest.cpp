/*
 * Feeds login answers to TonvelInfo::ReadFromLoginReply and compares its result and the three
 * account fields afterwards. The cases separate two outcomes: a well-formed answer under the
 * expected root gives true even without an account, while another root, broken XML or plain text
 * gives false and changes nothing.
 */
#include "console/connection/TonvelInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TonvelInfo, ReadFromLoginReply) {
  struct Case {
    const char* name;
    std::wstring answer;
    bool result;
    std::wstring accountId, password, extension;
  };
  // Every case starts from a record that already holds "old" values, so a field that the
  // answer does not carry must keep its old value.
  const Case cases[] = {
      {"whole account",
       L"<?xml version=\"1.0\"?><telvar_livechat><status>1</status><sessionid>s</sessionid>"
       L"<tonvel><accountid>acc-77</accountid><password>p&amp;ss&lt;1</password>"
       L"<extension>204</extension></tonvel><canned/></telvar_livechat>",
       true, L"acc-77", L"p&ss<1", L"204"},
      {"no hosted account", L"<telvar_livechat><status>1</status></telvar_livechat>", true,
       L"old-id", L"old-pw", L"old-ext"},
      {"missing and empty children",
       L"<telvar_livechat><tonvel><password></password><extension>9</extension></tonvel>"
       L"</telvar_livechat>",
       true, L"old-id", L"", L"9"},
      {"children out of order",
       L"<telvar_livechat><tonvel><extension>9</extension><accountid>a</accountid>"
       L"<password>p</password></tonvel></telvar_livechat>",
       true, L"a", L"p", L"old-ext"},
      {"tonvel not a child of the root",
       L"<telvar_livechat><x><tonvel><accountid>deep</accountid></tonvel></x></telvar_livechat>",
       true, L"old-id", L"old-pw", L"old-ext"},
      {"other root", L"<other><tonvel><accountid>a</accountid></tonvel></other>", false, L"old-id",
       L"old-pw", L"old-ext"},
      {"root with a longer name", L"<telvar_livechat2><tonvel/></telvar_livechat2>", false,
       L"old-id", L"old-pw", L"old-ext"},
      {"not well-formed",
       L"<telvar_livechat><tonvel><accountid>a</accountid></tonvel>", false, L"old-id", L"old-pw",
       L"old-ext"},
      {"empty answer", L"", false, L"old-id", L"old-pw", L"old-ext"},
      {"error page", L"Internal Server Error", false, L"old-id", L"old-pw", L"old-ext"},
  };
  for (const auto& c : cases) {
    // A fresh record for each case keeps one answer's values from leaking into the next. The
    // children are looked up in the order accountid, password, extension, going forward only: with
    // extension first, the other two are read and "old-ext" stays. A child that is absent does not
    // stop the later ones, while an empty password element does overwrite "old-pw" with an empty
    // text.
    QN::TonvelInfo info{L"old-id", L"old-pw", L"old-ext"};
    EXPECT_EQ(info.ReadFromLoginReply(c.answer), c.result) << c.name;
    EXPECT_EQ(info.accountId, c.accountId) << c.name;
    EXPECT_EQ(info.password, c.password) << c.name;
    EXPECT_EQ(info.extension, c.extension) << c.name;
  }
}

}  // namespace
