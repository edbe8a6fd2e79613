// The canned-response hotkey store: its records, its file and the accounts it keeps at start-up.
#include "console/chat/CannedHotkeys.h"

#include <gtest/gtest.h>

#include "common/StringUtil.h"
#include "console/connection/AccountStore.h"
#include "console/connection/ConnectionManager.h"
#include "console/shell/QuenloApp.h"
#include "platform/core/Files.h"
#include "tests/support/TestEnv.h"

namespace {

using QN::CannedHotkey;
using QN::CannedHotkeyMap;
using QN::CannedHotkeys;

// Tests a store that keeps, for each account GUID, a map from response ids to hotkeys. The store
// is written as XML with one Base64 item per record, read back from text or from a file, searched
// for a key across accounts, and pruned at start-up against the known accounts. The first four
// tests work on stores of their own; the last goes through the program-wide store that
// GetCannedHotkeys returns and clears it when done. Dump and Map turn whole maps into short
// strings and back into data, so that a check covers every record at once.
constexpr wchar_t kSales[] = L"AAAA0000000000000000000000000001";
constexpr wchar_t kSupport[] = L"BBBB0000000000000000000000000002";
constexpr wchar_t kGone[] = L"CCCC0000000000000000000000000003";

// "id:hotkey," per assignment, the account's map in order.
std::wstring Dump(const CannedHotkeyMap& map) {
  std::wstring out;
  for (const auto& [id, record] : map) {
    // The response id is held twice, as the map's key and inside the record. A mismatch is
    // reported by whichever test dumps the map, and the dump goes on.
    EXPECT_EQ(id, record.responseId);
    out += std::to_wstring(id) + L":" + std::to_wstring(record.hotkey) + L",";
  }
  return out;
}

CannedHotkeyMap Map(std::initializer_list<CannedHotkey> records) {
  CannedHotkeyMap map;
  // Keyed by the record's own id, so a repeated id keeps the last record given.
  for (const CannedHotkey& r : records) map[r.responseId] = r;
  return map;
}

TEST(CannedHotkeys, TheFileHoldsEachRecordAsTwelveCharactersInGuidOrder) {
  CannedHotkeys store;
  // The accounts go in out of order and come out as AAAA, BBBB, aaaa. Within an account the
  // records follow the signed id, so -1 stands before 4999.
  store.SetConnectionHotkeys(kSupport, Map({{4999, 0xC0025}, {-1, 0}}));
  store.SetConnectionHotkeys(L"aaaa-lower", {});  // lower case sorts after upper, ordinally
  store.SetConnectionHotkeys(kSales, Map({{5, 0x20071}}));
  // Each item is twelve characters with one = at the end, the Base64 length of eight bytes. An
  // account without records still gets its element.
  EXPECT_EQ(store.ToXml(),
            L"<root>\r\n"
            L"\t<connection id=\"AAAA0000000000000000000000000001\">\r\n"
            L"\t\t<item>BQAAAHEAAgA=</item>\r\n"
            L"\t</connection>\r\n"
            L"\t<connection id=\"BBBB0000000000000000000000000002\">\r\n"
            L"\t\t<item>/////wAAAAA=</item>\r\n"
            L"\t\t<item>hxMAACUADAA=</item>\r\n"
            L"\t</connection>\r\n"
            L"\t<connection id=\"aaaa-lower\"></connection>\r\n"
            L"</root>\r\n");

  // Through the file: UTF-8 without declaration or byte-order mark, read back whole.
  TestSupport::TempDir dir;
  const std::wstring path = dir.File(CannedHotkeys::kFileName);
  ASSERT_TRUE(store.Save(path));
  std::string bytes;
  ASSERT_TRUE(ReadFileBinary(path, bytes));
  EXPECT_EQ(bytes.rfind("<root>", 0), 0u) << bytes;
  CannedHotkeys read;
  // The empty second argument drops no account: everything saved comes back, the empty aaaa-lower
  // included.
  ASSERT_TRUE(read.Load(path, {}));
  EXPECT_EQ(read.GetAll(), store.GetAll());
}

TEST(CannedHotkeys, LoadingTable) {
  struct Case {
    const char* name;
    std::wstring text;
    bool loaded;
    std::wstring sales;  // Dump of the Sales account's map
    size_t accounts;
  };
  const std::wstring open = L"<root><connection id=\"AAAA0000000000000000000000000001\">";
  const std::wstring close = L"</connection></root>";
  // An item ending in == holds four bytes, enough for the id alone, so its key reads as 0. For the
  // account named twice, close.substr(0, 13) is just the closing connection tag and open.substr(6)
  // leaves out the root tag, which puts both elements under one root. The later one replaces the
  // first whole, so response 7 is gone, not merged. The row that is not well formed has a complete
  // item before its broken end, and still nothing is loaded.
  const Case cases[] = {
      {"two records", open + L"<item>BQAAAHEAAgA=</item><item>AQAAADEAAQA=</item>" + close, true,
       L"1:65585,5:131185,", 1},
      {"a short record is zero-filled", open + L"<item>BwAAAA==</item>" + close, true, L"7:0,", 1},
      {"the later of two records wins",
       open + L"<item>AwAAAFMAAgA=</item><item>AwAAAFQAAgA=</item>" + close, true, L"3:131156,",
       1},
      {"an empty item is response 0 without a key", open + L"<item/>" + close, true, L"0:0,", 1},
      {"an account without records stays", open + close, true, L"", 1},
      {"an account named twice: the later wins",
       open + L"<item>BwAAAA==</item>" + close.substr(0, 13) + open.substr(6) +
           L"<item>AQAAADEAAQA=</item>" + close,
       true, L"1:65585,", 1},
      {"not well formed", open + L"<item>BQAAAHEAAgA=</item>", false, L"", 0},
      {"no root element", L"<other><connection id=\"x\"/></other>", false, L"", 0},
      {"not XML", L"\x01garbage", false, L"", 0},
  };
  for (const Case& c : cases) {
    CannedHotkeys store;
    store.SetConnectionHotkeys(kGone, Map({{1, 1}}));  // anything before is replaced
    // A failed read empties the store as well: kGone's record must not survive in the rows that
    // expect 0 accounts.
    EXPECT_EQ(store.FromXml(c.text, {}), c.loaded) << c.name;
    EXPECT_EQ(store.GetAll().size(), c.accounts) << c.name;
    // An account the store does not have gives an empty map, so the failing rows can be dumped
    // too.
    EXPECT_EQ(Dump(store.GetConnectionHotkeys(kSales)), c.sales) << c.name;
  }
}

TEST(CannedHotkeys, AMissingOrDamagedFileGivesAnEmptyStoreAndTheDamagedOneIsKept) {
  TestSupport::TempDir dir;
  const std::wstring path = dir.File(CannedHotkeys::kFileName);
  CannedHotkeys store;
  store.SetConnectionHotkeys(kSales, Map({{1, 1}}));
  EXPECT_FALSE(store.Load(path, {}));
  EXPECT_TRUE(store.GetAll().empty());

  ASSERT_TRUE(WriteFileText(path, L"<root><connection id=\"x\"><item>"));
  // Filled again, because the first Load emptied the store and the next check for emptiness would
  // otherwise prove nothing.
  store.SetConnectionHotkeys(kSales, Map({{1, 1}}));
  EXPECT_FALSE(store.Load(path, {}));
  EXPECT_TRUE(store.GetAll().empty());
  EXPECT_FALSE(Platform::FileExists(path)) << "the damaged file went aside";
  // A folder that does not exist must come back from Save as false.
  EXPECT_FALSE(store.Save(dir.File(L"no-such-folder/") + CannedHotkeys::kFileName));
}

TEST(CannedHotkeys, KeysAreFoundAndTakenAcrossAccounts) {
  CannedHotkeys store;
  const uint32_t ctrlS = 0x20053, ctrlT = 0x20054;
  store.SetConnectionHotkeys(kSales, Map({{1, ctrlS}, {2, ctrlT}, {3, 0}}));
  store.SetConnectionHotkeys(kSupport, Map({{9, ctrlS}}));
  EXPECT_TRUE(store.IsHotkeyUsed(ctrlS));
  EXPECT_FALSE(store.IsHotkeyUsed(0)) << "0 is no key, even where a record holds it";
  EXPECT_FALSE(store.IsHotkeyUsed(0x20055));
  // Takes the key from both accounts by erasing the records: Sales loses response 1 and Support
  // ends up empty. The record 3:0 stays, as it holds another value.
  store.RemoveHotkey(ctrlS);
  EXPECT_FALSE(store.IsHotkeyUsed(ctrlS));
  EXPECT_EQ(Dump(store.GetConnectionHotkeys(kSales)), L"2:131156,3:0,");
  EXPECT_EQ(Dump(store.GetConnectionHotkeys(kSupport)), L"");
  EXPECT_EQ(Dump(store.GetConnectionHotkeys(L"unknown")), L"");
}

// Start-up drops the hotkeys of accounts that are gone, but only when the account file could
// be read: a damaged account file must not cost every hotkey at the next exit.
TEST(CannedHotkeys, StartUpKeepsUnknownAccountsWhenTheAccountFileFailed) {
  TestSupport::IsolatedUser user;
  ASSERT_TRUE(CreateAppDataFolder(L"Telvar Desktop"));
  const std::wstring accountFile = user.root().File(L"connections.xml");
  QN::AccountMap accounts;
  QN::AccountInfo sales;
  sales.SetName(L"Sales");
  sales.SetUrl(L"https://sales.example/");
  sales.SetUser(L"ann");
  // Sales alone goes into the account file, while the hotkey file below names kGone too; that is
  // the account to be dropped.
  accounts[kSales] = sales;
  CannedHotkeys file;
  file.SetConnectionHotkeys(kSales, Map({{1, 0x20053}}));
  file.SetConnectionHotkeys(kGone, Map({{2, 0x20054}}));
  ASSERT_TRUE(file.Save(CannedHotkeys::DefaultPath()));

  struct Case {
    const char* name;
    bool damageAccounts;
    size_t kept;
  } cases[] = {{"good account file", false, 1}, {"damaged account file", true, 2}};
  // Pruning changes the store in memory and leaves the file alone: the second row could not find
  // two accounts again if the first had saved its result.
  for (const Case& c : cases) {
    if (c.damageAccounts) {
      ASSERT_TRUE(WriteFileText(accountFile, L"<connections><connection"));
    } else {
      ASSERT_TRUE(QN::AccountStore::Write(accountFile, accounts));
    }
    QN::ConnectionManager manager;
    manager.SetAccountFilePath(accountFile);
    const bool loaded = manager.LoadConnections();
    EXPECT_EQ(loaded, !c.damageAccounts) << c.name;
    QN::AppServices services;
    // The result of LoadConnections goes along: with true, accounts unknown to the manager are
    // dropped and 1 is kept; with false both stay.
    services.LoadCannedHotkeys(manager, loaded);
    CannedHotkeys& store = QN::GetCannedHotkeys();
    EXPECT_EQ(store.GetAll().size(), c.kept) << c.name;
    EXPECT_EQ(Dump(store.GetConnectionHotkeys(kSales)), L"1:131155,") << c.name;
    manager.RemoveAllConnections();
  }
  QN::GetCannedHotkeys().Clear();
}

}  // namespace
