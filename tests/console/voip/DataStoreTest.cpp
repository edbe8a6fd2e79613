/*
 * Runs the console's call history and phone book against a real SQLite file. The fixture gives
 * each of its tests an isolated user, an open store and a clock that the test can set. Tests write
 * and read through the store, and use Peek, a second connection to the same file, to count rows or
 * plant triggers that make a statement fail half-way. A store must be open before use; one that
 * failed to open or was closed has to refuse its operations. Labels such as "Work" come from the
 * default language pack, loaded beforehand.
 */
#include "console/voip/DataStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/SQLiteDB.h"
#include "platform/core/Diagnostics.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/support/TestEnv.h"

namespace QN {

// GoogleTest finds PrintTo by the namespace of its argument, so these printers have to stand in
// QN. Without them a failed comparison would show raw bytes instead of names and numbers.
void PrintTo(const VoIPAutoCompleteItem& item, std::ostream* out) {
  *out << Platform::WideToUtf8(item.name + L" / " + item.number + L" / " + item.typeText);
}
void PrintTo(const VoIPContactNumber& number, std::ostream* out) {
  *out << number.type << " " << Platform::WideToUtf8(number.number);
}

}  // namespace QN

namespace {

using QN::DataStore;
using QN::VoIPAutoCompleteItem;
using QN::VoIPCallRecord;
using QN::VoIPContact;
using QN::VoIPContactGroup;
using QN::VoIPContactNumber;
using Rows = std::vector<std::vector<std::wstring>>;

// These values are part of the file format, as the type column stores them: a row written with
// type '1' has to read back as kMobile.
constexpr int kWork = QN::kVoIPAddressWork;
constexpr int kMobile = QN::kVoIPAddressMobile;
constexpr int kHome = QN::kVoIPAddressHome;
constexpr int kCar = QN::kVoIPAddressCar;
constexpr int kVoIP = QN::kVoIPAddressVoIP;
constexpr int kOther = QN::kVoIPAddressOther;

// A failed ASSERT leaves just this helper, not its caller; the test is then marked as failed but
// runs on.
void LoadDefaultPack() {
  ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
}

// Every row as the texts of its first `columns` columns.
class TextRows : public Telvar::SQLiteCallback {
 public:
  // With 0 columns no text is read. That suits statements without results, where the object is
  // needed merely to receive errorText.
  explicit TextRows(int columns) : columns_(columns) {}
  bool OnRow(const Telvar::SQLiteStatement& statement) override {
    std::vector<std::wstring> row;
    for (int i = 0; i < columns_; ++i) row.push_back(statement.GetText(i));
    rows.push_back(row);
    // True asks for the next row, so a query is read to its end.
    return true;
  }
  Rows rows;

 private:
  int columns_;
};

// A connection of the test's own to the store's file, to look behind the store and to set
// traps in it.
class Peek {
 public:
  // The path depends on the current user, so a Peek belongs inside the life of an IsolatedUser.
  // SQLite creates the file when it is missing, which lets one test build a whole database by hand
  // before the store opens it.
  Peek() {
    EXPECT_TRUE(db_.Open(DataStore::FilePath())) << Platform::WideToUtf8(db_.GetErrorMessage());
  }
  // For statements whose rows don't matter. A failure is reported together with the SQL text but
  // doesn't stop the test.
  void Run(const std::wstring& sql) {
    TextRows ignored(0);
    EXPECT_TRUE(db_.Execute(sql, &ignored))
        << Platform::WideToUtf8(ignored.errorText + L" in " + sql);
  }
  Rows Select(const std::wstring& sql, int columns = 1) {
    TextRows rows(columns);
    EXPECT_TRUE(db_.Execute(sql, &rows)) << Platform::WideToUtf8(rows.errorText);
    return rows.rows;
  }
  // The count comes back as text, because TextRows reads each column as text; compare it with
  // L"1", not with 1. The table name is pasted into the SQL, so pass fixed names. If the query
  // fails, at(0) throws on the empty list.
  std::wstring Count(const std::wstring& table) {
    return Select(L"SELECT COUNT(*) FROM " + table + L";").at(0).at(0);
  }
  // Numbers whose contact is gone.
  std::wstring Orphans() {
    return Select(
               L"SELECT COUNT(*) FROM voip_contacts_addrs WHERE belongs_to NOT IN "
               L"(SELECT id FROM voip_contacts);")
        .at(0)
        .at(0);
  }

 private:
  Telvar::SQLiteDB db_;
};

// A new id is 32 hexadecimal digits in upper case, without hyphens or braces:
// "0A1B2C3D4E5F60718293A4B5C6D7E8F9" passes, the same text in lower case doesn't.
bool IsNewId(const std::wstring& id) {
  return id.size() == 32 && id.find_first_not_of(L"0123456789ABCDEF") == std::wstring::npos;
}

// Reduces a history to its callers in the order read, so that one comparison checks both which
// calls are there and how they are sorted.
std::vector<std::wstring> CallerIds(const std::vector<VoIPCallRecord>& calls) {
  std::vector<std::wstring> ids;
  for (const auto& call : calls) ids.push_back(call.callerId);
  return ids;
}

class DataStoreTest : public ::testing::Test {
 protected:
  // Labels are looked up in the pack while the tests run, so it is loaded once before the first
  // test of the suite.
  static void SetUpTestSuite() { LoadDefaultPack(); }
  void SetUp() override {
    ASSERT_TRUE(store.Open());
    // The store reads the clock through this object, so a test moves time simply by assigning to
    // now; nothing has to be set again.
    store.SetTimeSource([this] { return now; });
  }

  // The group goes in with an empty id and the store fills in a new one, which the returned copy
  // carries. EXPECT is used because ASSERT can't stand in a function that returns a value.
  VoIPContactGroup AddGroup(const std::wstring& name) {
    VoIPContactGroup group{L"", name};
    EXPECT_TRUE(store.AddContactGroup(group));
    return group;
  }
  // The returned contact has its new id but keeps the numbers as typed, while the store holds
  // cleaned ones; use Numbers to see what was stored.
  VoIPContact AddContact(const std::wstring& groupId, const std::wstring& name,
                         std::vector<VoIPContactNumber> numbers) {
    VoIPContact contact{L"", groupId, name, L"", std::move(numbers)};
    EXPECT_TRUE(store.AddContact(contact)) << "adding " << Platform::WideToUtf8(name);
    return contact;
  }
  // Tests that leave the time out get calls with equal times, whose order then depends on the
  // order in which they were added.
  void AddCall(const std::wstring& callerId, const std::wstring& uri, int64_t time = 0) {
    VoIPCallRecord record;
    record.callerId = callerId;
    record.uri = uri;
    record.time = time;
    ASSERT_TRUE(store.AddCallHistory(record));
  }
  // A limit of 0 reads the whole history.
  std::vector<VoIPCallRecord> History(int limit = 0) {
    std::vector<VoIPCallRecord> calls;
    EXPECT_TRUE(store.GetCallHistory(&calls, limit));
    return calls;
  }
  std::vector<VoIPContactNumber> Numbers(const VoIPContact& contact) {
    std::vector<VoIPContactNumber> numbers;
    EXPECT_TRUE(store.GetContactNumbers(contact, &numbers));
    return numbers;
  }

  // Declared before the store, so it is set up first and still exists when the store is destroyed.
  TestSupport::IsolatedUser user;
  DataStore store;
  // A fixed start value makes the cut-off times the same in every run.
  int64_t now = 1'700'000'000;
};

TEST_F(DataStoreTest, TextsTravelUnchangedAndTheSchemaStaysIntact) {
  // Quotes, wildcards, a backslash, line ends, SQL fragments and a character outside the 16-bit
  // range: each must be stored as plain data and come back unchanged. The schema comparison at the
  // end shows that none of them ran as SQL.
  const std::wstring texts[] = {
      L"O'Brien",
      L"100% sure",
      L"a_b",
      L"back\\slash",
      L"line\nbreak\r\n",
      L"separator\u2028here",
      L"x'); DROP TABLE voip_history;--",
      L"\" OR 1=1 --",
      L"J\u00fcrgen \u20ac \U0001F600",
  };
  int round = 0;
  for (const std::wstring& text : texts) {
    SCOPED_TRACE(::testing::Message() << "text " << round++);
    VoIPContactGroup group = AddGroup(text);
    EXPECT_TRUE(IsNewId(group.id));
    // The VoIP type is chosen because its numbers are kept as typed; another type would lose
    // spaces, hyphens and parentheses, and the comparison below would fail.
    VoIPContact contact{L"", group.id, text, text, {{kVoIP, text}}};
    ASSERT_TRUE(store.AddContact(contact));
    EXPECT_TRUE(IsNewId(contact.id));

    VoIPContact read;
    ASSERT_TRUE(store.GetContact(contact.id, read));
    EXPECT_EQ(read.id, contact.id);
    EXPECT_EQ(read.groupId, group.id);
    EXPECT_EQ(read.name, text);
    EXPECT_EQ(read.company, text);
    EXPECT_EQ(Numbers(contact), (std::vector<VoIPContactNumber>{{kVoIP, text}}));
    std::vector<VoIPContact> members;
    ASSERT_TRUE(store.GetContactsOfGroup(group.id, &members));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].name, text);

    // All rounds use the same time, so History(1) has to return the call added last, not just some
    // call with the highest time.
    AddCall(text, text, now);
    std::vector<VoIPCallRecord> latest = History(1);
    ASSERT_EQ(latest.size(), 1u);
    EXPECT_EQ(latest[0].callerId, text);
    EXPECT_EQ(latest[0].uri, text);

    // The start value differs from all the texts, so the name can match only if the lookup really
    // wrote it.
    std::wstring name = L"before";
    EXPECT_TRUE(store.LookupNumberName(text, name));
    EXPECT_EQ(name, text);

    std::vector<VoIPAutoCompleteItem> items;
    ASSERT_TRUE(store.GetAutoCompleteData(text, &items));
    // The expected item is searched for instead of comparing whole lists: the contact matches by
    // name and by number and so comes twice, and typed wildcards may match rows of other rounds.
    EXPECT_NE(std::find(items.begin(), items.end(), VoIPAutoCompleteItem{text, text, L"VoIP"}),
              items.end());
    EXPECT_NE(
        std::find(items.begin(), items.end(), VoIPAutoCompleteItem{text, text, L"Recent call"}),
        items.end());
  }
  std::vector<VoIPContactGroup> groups;
  ASSERT_TRUE(store.GetContactGroups(&groups));
  EXPECT_EQ(groups.size(), std::size(texts));

  Peek peek;
  // SQLite keeps the text of each CREATE statement, without IF NOT EXISTS, and it is compared
  // literally. A changed column, type or even space in the store's statements fails here, a
  // reminder that files already on users' disks keep the old form.
  EXPECT_EQ(peek.Select(L"SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name "
                        L"LIKE 'voip%' ORDER BY name;",
                        2),
            (Rows{
                {L"voip_contact_groups",
                 L"CREATE TABLE voip_contact_groups (id TEXT PRIMARY KEY, name TEXT)"},
                {L"voip_contacts",
                 L"CREATE TABLE voip_contacts (id TEXT PRIMARY KEY, group_id "
                 L"TEXT, name TEXT, company TEXT)"},
                {L"voip_contacts_addrs",
                 L"CREATE TABLE voip_contacts_addrs (belongs_to TEXT, "
                 L"type INTEGER KEY, number TEXT)"},
                {L"voip_history",
                 L"CREATE TABLE voip_history (id INTEGER PRIMARY KEY AUTOINCREMENT, type INTEGER, "
                 L"caller_id TEXT, uri TEXT, time INTEGER, duration INTEGER, xconnect_code "
                 L"INTEGER, found_contact INTEGER)"},
            }));
  // One row for each text in each table: nothing was dropped, and nothing was inserted twice.
  const std::wstring count = std::to_wstring(std::size(texts));
  EXPECT_EQ(peek.Count(L"voip_history"), count);
  EXPECT_EQ(peek.Count(L"voip_contacts"), count);
  EXPECT_EQ(peek.Count(L"voip_contacts_addrs"), count);
}

// A file as the console has always written it: every value formatted into the SQL text, numbers
// between quotes.
TEST_F(DataStoreTest, AFileWrittenWithQuotedValuesReadsBack) {
  // The fixture has already opened a store and created its file. It is closed before the file is
  // removed, so that the reopened store sees the handwritten file and not the deleted one.
  ASSERT_TRUE(store.Close());
  ASSERT_TRUE(Platform::RemoveFile(DataStore::FilePath()));
  {
    // The inner block ends this connection before the store opens the file. Values for INTEGER
    // columns are quoted on purpose: SQLite converts such texts to numbers when it stores them.
    Peek writer;
    for (const wchar_t* sql : {
             L"CREATE TABLE IF NOT EXISTS voip_history (id INTEGER PRIMARY KEY AUTOINCREMENT, "
             L"type INTEGER, caller_id TEXT, uri TEXT, time INTEGER, duration INTEGER, "
             L"xconnect_code INTEGER, found_contact INTEGER);",
             L"CREATE TABLE IF NOT EXISTS voip_contact_groups (id TEXT PRIMARY KEY, name TEXT);",
             L"CREATE TABLE IF NOT EXISTS voip_contacts (id TEXT PRIMARY KEY, group_id TEXT, "
             L"name TEXT, company TEXT);",
             L"CREATE TABLE IF NOT EXISTS voip_contacts_addrs (belongs_to TEXT, type INTEGER "
             L"KEY, number TEXT);",
             L"INSERT INTO voip_history (type, caller_id, uri, time, duration, xconnect_code, "
             L"found_contact) VALUES ('1', 'O''Brien', '5512', '1699395200', '65', '200', '1');",
             L"INSERT INTO voip_history (type, caller_id, uri, time, duration, xconnect_code, "
             L"found_contact) VALUES ('2', '777', '777', '1699395201', '0', '487', '0');",
             L"INSERT INTO voip_contact_groups VALUES ('6F9619FF8B86D011B42D00C04FC964FF', "
             L"'Friends');",
             L"INSERT INTO voip_contacts VALUES ('0A1B2C3D4E5F60718293A4B5C6D7E8F9', "
             L"'6F9619FF8B86D011B42D00C04FC964FF', 'O''Brien', 'ACME');",
             L"INSERT INTO voip_contacts_addrs VALUES ('0A1B2C3D4E5F60718293A4B5C6D7E8F9', "
             L"'1', '5512');",
         })
      writer.Run(sql);
  }
  ASSERT_TRUE(store.Open());

  std::vector<VoIPCallRecord> calls = History();
  ASSERT_EQ(calls.size(), 2u);
  // 777 comes first because its call is one second newer, although both rows were written in one
  // go.
  EXPECT_EQ(calls[0].uri, L"777");
  EXPECT_EQ(calls[0].type, 2);
  EXPECT_EQ(calls[0].xconnectCode, 487);
  EXPECT_FALSE(calls[0].foundContact);
  EXPECT_EQ(calls[1].callerId, L"O'Brien");
  EXPECT_EQ(calls[1].time, 1699395200);
  EXPECT_EQ(calls[1].duration, 65);
  EXPECT_EQ(calls[1].xconnectCode, 200);
  EXPECT_TRUE(calls[1].foundContact);

  std::vector<VoIPContactGroup> groups;
  ASSERT_TRUE(store.GetContactGroups(&groups));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].name, L"Friends");
  std::vector<VoIPContact> contacts;
  ASSERT_TRUE(store.GetContactsOfGroup(groups[0].id, &contacts));
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts[0].company, L"ACME");
  EXPECT_EQ(Numbers(contacts[0]), (std::vector<VoIPContactNumber>{{kMobile, L"5512"}}));
  std::wstring name;
  // The punctuation is removed before the comparison, so "+55-12" becomes 5512 and finds the
  // stored number.
  EXPECT_TRUE(store.LookupNumberName(L"+55-12", name));
  EXPECT_EQ(name, L"O'Brien");
  std::vector<VoIPAutoCompleteItem> items;
  ASSERT_TRUE(store.GetAutoCompleteData(L"55", &items));
  // Typing 55 finds the number twice, in the phone book and in the history. Both items have the
  // same name, so the sort leaves the contact's item in front of the call's. The call from 777
  // doesn't match.
  EXPECT_EQ(items, (std::vector<VoIPAutoCompleteItem>{{L"O'Brien", L"5512", L"Mobile"},
                                                      {L"O'Brien", L"5512", L"Recent call"}}));

  // Times stored as quoted text compare as numbers with the bound cut-off.
  now = 1699395200 + DataStore::KeepPeriod(0);
  ASSERT_TRUE(store.PruneCallHistory(0));
  EXPECT_EQ(CallerIds(History()), std::vector<std::wstring>{L"777"});
}

TEST_F(DataStoreTest, NumbersAreStoredCleanedUpByTheirType) {
  struct Case {
    int type;
    const wchar_t* typed;
    const wchar_t* stored;
  };
  // Spaces, hyphens and parentheses are removed, while "+", dots, "*" and "#" stay. VoIP addresses
  // are left alone, since those characters may belong to a user name. A type without a constant,
  // such as 9, is cleaned like a telephone number, and a number of mere spaces is stored as an
  // empty text instead of being skipped.
  const Case cases[] = {
      {kMobile, L"(55) 1-2", L"5512"}, {kWork, L"+49 (30) 123-45", L"+493012345"},
      {kHome, L"1.2 3", L"1.23"},      {kCar, L"  ", L""},
      {kVoIP, L"1-2", L"1-2"},         {kVoIP, L"sip:a (b)@pbx", L"sip:a (b)@pbx"},
      {kOther, L"*21#", L"*21#"},      {9, L"(0) 1", L"01"},
  };
  // An empty group id is accepted: the store adds the contact without asking for an existing
  // group.
  VoIPContact contact{L"", L"", L"Numbers", L"", {}};
  std::vector<VoIPContactNumber> expected;
  for (const Case& c : cases) {
    contact.numbers.push_back({c.type, c.typed});
    expected.push_back({c.type, c.stored});
  }
  ASSERT_TRUE(store.AddContact(contact));
  EXPECT_EQ(Numbers(contact), expected) << "stored in list order, cleaned by type";
  // Cleaning works on a copy; a form that shows this record keeps what the user typed.
  EXPECT_EQ(contact.numbers[0].number, L"(55) 1-2") << "the caller's record stays as typed";
}

TEST_F(DataStoreTest, AddingAContactMarksTheCallsOfItsNumbers) {
  struct Case {
    const wchar_t* uri;
    bool marked;
  };
  // Both sides are compared in the form without "+", spaces, dots, hyphens and parentheses. A text
  // with letters keeps its form and has to match exactly, including letter case. Part of a number
  // isn't enough: 551 doesn't match 5512.
  const Case cases[] = {
      {L"4930123", true},       // the caller's user part, "+" removed
      {L"+4930123", true},      //
      {L"49 30-123", true},     //
      {L"user4930123", false},  // a SIP user name is not a number
      {L"alice", true},         // the contact's VoIP user name, exactly
      {L"Alice", false},        //
      {L"5512", true},          // stored from "(55) 1-2"
      {L"55-12", true},         //
      {L"551", false},          //
      {L"", false},             //
      {L"+", false},            // no digits: matches nothing
  };
  // The calls have to be there before the contact, since it is adding the contact that goes back
  // over the history and changes their rows.
  for (const Case& c : cases) AddCall(L"caller", c.uri);
  AddContact(L"", L"Dana", {{kWork, L"+49 30 123"}, {kVoIP, L"alice"}, {kMobile, L"(55) 1-2"}});

  std::vector<VoIPCallRecord> calls = History();  // same time: newest first
  ASSERT_EQ(calls.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The history comes back in reverse order of adding, so the cases are walked from the end:
    // calls[0] belongs to the last of the 11 cases, index 10, and calls[10] to index 0.
    const Case& c = cases[std::size(cases) - 1 - i];
    SCOPED_TRACE(Platform::WideToUtf8(c.uri));
    EXPECT_EQ(calls[i].uri, c.uri);
    EXPECT_EQ(calls[i].foundContact, c.marked);
    // Marking also replaces the stored caller with the contact's name; an unmatched call keeps the
    // caller it came with.
    EXPECT_EQ(calls[i].callerId, c.marked ? L"Dana" : L"caller");
  }
}

TEST_F(DataStoreTest, AddingANumberMarksTheHistoryOnlyWhenAsked) {
  VoIPContact eve = AddContact(L"", L"Eve", {});
  AddCall(L"999", L"999");
  // The number does match the call, since 9-9-9 is stored as 999. The flag alone decides that the
  // history stays as it is.
  ASSERT_TRUE(store.AddContactNumber(eve, {kHome, L"9-9-9"}, false));
  EXPECT_FALSE(History()[0].foundContact);
  ASSERT_TRUE(store.AddContactNumber(eve, {kCar, L"(999)"}, true));
  EXPECT_TRUE(History()[0].foundContact);
  EXPECT_EQ(History()[0].callerId, L"Eve");
  // The same digits under two types are two numbers; the store doesn't merge them.
  EXPECT_EQ(Numbers(eve), (std::vector<VoIPContactNumber>{{kHome, L"999"}, {kCar, L"999"}}));
}

TEST_F(DataStoreTest, LookupComparesTelephoneNumbersByTheirDigits) {
  AddContact(L"", L"Dana", {{kWork, L"+49 30 123"}, {kVoIP, L"alice"}});
  AddContact(L"", L"Service", {{kOther, L"*21#"}});
  AddContact(L"", L"Sipper", {{kVoIP, L"sip:100@pbx.example"}});
  struct Case {
    const wchar_t* number;
    const wchar_t* name;  // "kept": no match
  };
  // "*" and "#" count in the comparison, so 21 doesn't find *21#. A SIP address is compared as a
  // whole, so 100 alone doesn't find it. "()" is empty once cleaned and matches nothing, like an
  // empty number.
  const Case cases[] = {
      {L"4930123", L"Dana"},     {L"+49-30-123", L"Dana"},
      {L"(49) 30.123", L"Dana"}, {L"493012", L"kept"},
      {L"user4930123", L"kept"}, {L"alice", L"Dana"},
      {L"ALICE", L"kept"},       {L"*21#", L"Service"},
      {L"21", L"kept"},          {L"sip:100@pbx.example", L"Sipper"},
      {L"100", L"kept"},         {L"", L"kept"},
      {L"()", L"kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Platform::WideToUtf8(c.number));
    std::wstring name = L"kept";
    // True says that the query worked, not that a name was found. Callers have to look at the
    // name, which stays untouched when nothing matches.
    EXPECT_TRUE(store.LookupNumberName(c.number, name));
    EXPECT_EQ(name, c.name);
  }
}

TEST_F(DataStoreTest, PruningDeletesCallsAtOrBeforeTheCutOff) {
  // Indexes 0 to 5 each stand for a period. Calls one second before, exactly at and one second
  // after the cut-off pin down the comparison: the boundary itself is deleted.
  for (int keep = 0; keep <= 5; ++keep) {
    SCOPED_TRACE(keep);
    const int64_t period = DataStore::KeepPeriod(keep);
    // The newer call of the round before may survive a longer period, so each round starts with an
    // empty history.
    ASSERT_TRUE(store.ClearCallHistory());
    AddCall(L"older", L"1", now - period - 1);
    AddCall(L"boundary", L"2", now - period);
    AddCall(L"newer", L"3", now - period + 1);
    ASSERT_TRUE(store.PruneCallHistory(keep));
    EXPECT_EQ(CallerIds(History()), std::vector<std::wstring>{L"newer"});
  }
  // 604800 s are 7 days of 86400 s; 31556926 s are about 365.24 days, so the longest period is a
  // year with its fraction of a day and not a plain 365 days.
  EXPECT_EQ(DataStore::KeepPeriod(0), 604800);
  EXPECT_EQ(DataStore::KeepPeriod(5), 31556926);

  // An index outside 0 to 5 has no period. Pruning then succeeds without deleting even a call with
  // time 0, so an unexpected setting costs no data.
  for (int keep : {6, 7, -1}) {
    SCOPED_TRACE(keep);
    ASSERT_TRUE(store.ClearCallHistory());
    AddCall(L"ancient", L"1", 0);
    AddCall(L"today", L"2", now);
    EXPECT_TRUE(store.PruneCallHistory(keep));
    EXPECT_EQ(History().size(), 2u) << "this index keeps everything";
  }
}

TEST_F(DataStoreTest, HistoryIsReadNewestFirst) {
  // The record with all fields set is added first but has the lowest time, so it must come last.
  // That shows that the time decides and not the order of adding.
  VoIPCallRecord record;
  record.time = 5;
  record.callerId = L"full";
  record.uri = L"sip:1@x";
  record.duration = 61;
  record.xconnectCode = 486;
  record.type = 2;
  record.foundContact = true;
  ASSERT_TRUE(store.AddCallHistory(record));
  // The two calls at 300 were added with another between them; among equal times, the one added
  // later comes first.
  AddCall(L"t300a", L"", 300);
  AddCall(L"t200", L"", 200);
  AddCall(L"t300b", L"", 300);

  struct Case {
    int limit;
    std::vector<std::wstring> callers;
  };
  // 0 and negative limits mean no limit, and a limit above the 4 stored calls simply returns them
  // all.
  const Case cases[] = {
      {0, {L"t300b", L"t300a", L"t200", L"full"}},
      {-1, {L"t300b", L"t300a", L"t200", L"full"}},
      {2, {L"t300b", L"t300a"}},
      {5, {L"t300b", L"t300a", L"t200", L"full"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(CallerIds(History(c.limit)), c.callers);
  }
  const VoIPCallRecord read = History().back();
  EXPECT_EQ(read.time, 5);
  EXPECT_EQ(read.uri, L"sip:1@x");
  EXPECT_EQ(read.duration, 61);
  EXPECT_EQ(read.xconnectCode, 486);
  EXPECT_EQ(read.type, 2);
  EXPECT_TRUE(read.foundContact);
  EXPECT_FALSE(store.GetCallHistory(nullptr, 0));

  ASSERT_TRUE(store.ClearCallHistory());
  EXPECT_TRUE(History().empty());
}

TEST_F(DataStoreTest, SuggestionsComeFromNamesNumbersAndCalls) {
  // "anna" and "Anna" are separate contacts whose names differ only in case, to test the match and
  // the sort at once. 123 45 is stored, and so suggested, as 12345.
  AddContact(L"", L"anna", {{kWork, L"123 45"}, {kMobile, L"12399"}});
  AddContact(L"", L"Anna", {{kHome, L"700"}});
  AddContact(L"", L"Bob", {{kWork, L"555"}});
  AddCall(L"carl", L"12377");
  // The same caller and number again, to be merged into one item. The next call has the same
  // number but another caller, so it stays separate.
  AddCall(L"carl", L"12377");
  AddCall(L"Unknown", L"12377");

  const VoIPAutoCompleteItem anna1{L"anna", L"12345", L"Work"};
  const VoIPAutoCompleteItem anna2{L"anna", L"12399", L"Mobile"};
  const VoIPAutoCompleteItem anna3{L"Anna", L"700", L"Home"};
  const VoIPAutoCompleteItem bob{L"Bob", L"555", L"Work"};
  const VoIPAutoCompleteItem carl{L"carl", L"12377", L"Recent call"};
  const VoIPAutoCompleteItem unknown{L"Unknown", L"12377", L"Recent call"};
  struct Case {
    const wchar_t* typed;
    std::vector<VoIPAutoCompleteItem> items;
  };
  // The typed text goes into a LIKE pattern without escaping: "_" stands for one character and "%"
  // for any number of them. So "1_3" finds 12345, 12399 and 12377, and "5%5" finds 555. For "%", 4
  // rows by name, 4 by number and 2 different calls make 10 items.
  const Case cases[] = {
      // Two numbers of one contact give two items; a call stored twice gives one.
      {L"123", {anna1, anna2, carl, unknown}},
      // Letter case is ignored in the match and in the sort; equal names keep their order.
      {L"ANN", {anna1, anna2, anna3}},
      {L"zzz", {}},
      {L"1_3", {anna1, anna2, carl, unknown}},
      {L"5%5", {bob}},
      // A contact that matches by name and by number comes twice.
      {L"%", {anna1, anna2, anna3, anna1, anna2, anna3, bob, bob, carl, unknown}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Platform::WideToUtf8(c.typed));
    std::vector<VoIPAutoCompleteItem> items;
    // Finding nothing is still a success: "zzz" gives true and an empty list.
    EXPECT_TRUE(store.GetAutoCompleteData(c.typed, &items));
    EXPECT_EQ(items, c.items);
  }
  EXPECT_FALSE(store.GetAutoCompleteData(L"1", nullptr));
}

TEST_F(DataStoreTest, EachSuggestionQueryGivesAtMostTenRows) {
  std::vector<VoIPContactNumber> numbers;
  // 12 numbers, 8810 to 8821, and as many calls: two more than a query may return, so a missing
  // limit would show in the counts.
  for (int i = 10; i < 22; ++i) numbers.push_back({kWork, L"88" + std::to_wstring(i)});
  AddContact(L"", L"Zed", numbers);
  for (int i = 10; i < 22; ++i) AddCall(L"Zed", L"88" + std::to_wstring(i));
  std::vector<VoIPAutoCompleteItem> items;
  ASSERT_TRUE(store.GetAutoCompleteData(L"Zed", &items));
  // The calls carry the name Zed too but add nothing: the history is searched by number and not by
  // caller. Just the query for contact names answers, with 10 of its 12 rows.
  EXPECT_EQ(items.size(), 10u);
  items.clear();
  ASSERT_TRUE(store.GetAutoCompleteData(L"88", &items));
  // Here the query for contact numbers and the one for calls each give 10 of 12. The limit holds
  // for each query and not for the list as a whole.
  EXPECT_EQ(items.size(), 20u);
}

TEST_F(DataStoreTest, GroupsAndContactsAreListedByName) {
  VoIPContactGroup beta = AddGroup(L"beta");
  AddGroup(L"Alpha");
  AddGroup(L"gamma");
  AddContact(beta.id, L"zoe", {{kWork, L"1"}});
  AddContact(beta.id, L"Adam", {{kWork, L"2"}});
  // This group id belongs to no group; the contact is accepted all the same and must not turn up
  // among the members of beta.
  AddContact(L"elsewhere", L"Carl", {});

  std::vector<VoIPContactGroup> groups;
  ASSERT_TRUE(store.GetContactGroups(&groups));
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].name, L"Alpha");
  EXPECT_EQ(groups[1].name, L"beta");
  EXPECT_EQ(groups[2].name, L"gamma");

  std::vector<VoIPContact> contacts;
  ASSERT_TRUE(store.GetContactsOfGroup(beta.id, &contacts));
  ASSERT_EQ(contacts.size(), 2u);
  EXPECT_EQ(contacts[0].name, L"Adam");
  EXPECT_EQ(contacts[1].name, L"zoe");
  EXPECT_TRUE(contacts[0].numbers.empty()) << "contacts are listed without their numbers";

  // The new name tests two things: the group keeps its id, and the order ignores letter case. By
  // character code, "Zeta" would come before "gamma"; here it has to move to the end.
  beta.name = L"Zeta";
  ASSERT_TRUE(store.ReplaceContactGroup(beta));
  groups.clear();
  ASSERT_TRUE(store.GetContactGroups(&groups));
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[2].name, L"Zeta");
  EXPECT_EQ(groups[2].id, beta.id);

  // The fields are filled in beforehand to show that a failed read leaves the caller's record as
  // it was. A null list is refused with false and not dereferenced.
  VoIPContact untouched{L"x", L"g", L"n", L"c", {}};
  EXPECT_FALSE(store.GetContact(L"NO SUCH ID", untouched));
  EXPECT_EQ(untouched.name, L"n");
  EXPECT_FALSE(store.GetContactGroups(nullptr));
  EXPECT_FALSE(store.GetContactsOfGroup(beta.id, nullptr));
  EXPECT_FALSE(store.GetContactNumbers(untouched, nullptr));
}

TEST_F(DataStoreTest, DeletingAGroupTakesItsContactsAndNumbersAllOrNothing) {
  VoIPContactGroup a = AddGroup(L"A");
  VoIPContactGroup b = AddGroup(L"B");
  // One contact with two numbers and one with a single number: the delete has to reach numbers
  // through their contacts, since a number row knows its contact but not its group.
  AddContact(a.id, L"a1", {{kWork, L"11"}, {kMobile, L"12"}});
  AddContact(a.id, L"a2", {{kWork, L"21"}});
  VoIPContact b1 = AddContact(b.id, L"b1", {{kWork, L"31"}});

  ASSERT_TRUE(store.DeleteContactGroup(a.id));
  Peek peek;
  EXPECT_EQ(peek.Count(L"voip_contact_groups"), L"1");
  EXPECT_EQ(peek.Count(L"voip_contacts"), L"1");
  EXPECT_EQ(peek.Count(L"voip_contacts_addrs"), L"1");
  EXPECT_EQ(peek.Orphans(), L"0");
  std::wstring name = L"kept";
  // No row of the deleted contacts may answer a lookup any more.
  EXPECT_TRUE(store.LookupNumberName(L"11", name));
  EXPECT_EQ(name, L"kept");

  // The contacts' delete fails after their numbers were deleted: nothing may be lost.
  peek.Run(
      L"CREATE TRIGGER fail_contacts BEFORE DELETE ON voip_contacts "
      L"BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  // The trigger is stored in the file, so it also stops the delete that the store runs on its own
  // connection. The group, its contact and the number must all still be there, which takes a
  // rollback of the numbers already deleted.
  EXPECT_FALSE(store.DeleteContactGroup(b.id));
  EXPECT_EQ(peek.Count(L"voip_contact_groups"), L"1");
  EXPECT_EQ(Numbers(b1), (std::vector<VoIPContactNumber>{{kWork, L"31"}}));
  VoIPContact read;
  EXPECT_TRUE(store.GetContact(b1.id, read));
  // This needs the write lock as well, so it would fail if the store still held an unfinished
  // transaction.
  peek.Run(L"DROP TRIGGER fail_contacts;");
  EXPECT_TRUE(store.AddCallHistory({})) << "no transaction left open";
}

TEST_F(DataStoreTest, ContactChangesSucceedWholeOrChangeNothing) {
  VoIPContact contact = AddContact(L"g", L"Old", {{kWork, L"1"}, {kMobile, L"2"}});
  contact.name = L"New";
  // The new list replaces the old one; numbers 1 and 2 must be gone and not joined by 3 and 4.
  contact.numbers = {{kHome, L"3"}, {kCar, L"4"}};
  ASSERT_TRUE(store.ReplaceContact(contact));
  VoIPContact read;
  ASSERT_TRUE(store.GetContact(contact.id, read));
  EXPECT_EQ(read.name, L"New");
  EXPECT_EQ(Numbers(contact), (std::vector<VoIPContactNumber>{{kHome, L"3"}, {kCar, L"4"}}));

  Peek peek;
  // The failure depends on the number, so an earlier number of the same contact is inserted first
  // and the change breaks in the middle, not at its start.
  peek.Run(
      L"CREATE TRIGGER fail_number BEFORE INSERT ON voip_contacts_addrs "
      L"WHEN NEW.number = '666' BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  struct Case {
    const char* what;
    std::function<bool()> change;
  };
  const Case cases[] = {
      {"replace failing on its second number",
       [&] {
         // Works on a copy with the same id, so that contact still describes what has to be in the
         // store afterwards.
         VoIPContact broken = contact;
         broken.name = L"Broken";
         broken.numbers = {{kWork, L"5"}, {kWork, L"666"}};
         return store.ReplaceContact(broken);
       }},
      {"add failing on a number",
       [&] {
         VoIPContact added{L"", L"g", L"Added", L"", {{kWork, L"7"}, {kWork, L"666"}}};
         return store.AddContact(added);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.change()) << "a failure half-way is reported";
    // A failed add must not leave a contact without its numbers. The failed replace must bring
    // back the old name and numbers, and the inserted 5 or 7 must not stay behind as a stray row.
    EXPECT_EQ(peek.Count(L"voip_contacts"), L"1");
    ASSERT_TRUE(store.GetContact(contact.id, read));
    EXPECT_EQ(read.name, L"New");
    EXPECT_EQ(Numbers(contact), (std::vector<VoIPContactNumber>{{kHome, L"3"}, {kCar, L"4"}}));
    EXPECT_EQ(peek.Orphans(), L"0");
  }

  // This trigger fires once for each number row, so it needs a contact that has numbers. If the
  // contact went although its numbers couldn't be deleted, they would be orphans.
  peek.Run(
      L"CREATE TRIGGER fail_delete BEFORE DELETE ON voip_contacts_addrs "
      L"BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  EXPECT_FALSE(store.DeleteContact(contact.id));
  EXPECT_TRUE(store.GetContact(contact.id, read)) << "the contact stays with its numbers";
  peek.Run(L"DROP TRIGGER fail_delete;");
  ASSERT_TRUE(store.DeleteContact(contact.id));
  EXPECT_FALSE(store.GetContact(contact.id, read));
  EXPECT_EQ(peek.Count(L"voip_contacts_addrs"), L"0");
}

TEST_F(DataStoreTest, TheDefaultGroupIsCreatedOnce) {
  ASSERT_TRUE(store.CreateDefaultGroup());
  // The second call succeeds without adding anything, so it can be made at each start.
  ASSERT_TRUE(store.CreateDefaultGroup());
  std::vector<VoIPContactGroup> groups;
  ASSERT_TRUE(store.GetContactGroups(&groups));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].name, L"General");
  EXPECT_TRUE(IsNewId(groups[0].id));

  // A renamed default group is still the user's group: none is added beside it.
  groups[0].name = L"Customers";
  ASSERT_TRUE(store.ReplaceContactGroup(groups[0]));
  // The test for an existing group can't go by the name "General", or the renamed group would get
  // an unwanted neighbour.
  ASSERT_TRUE(store.CreateDefaultGroup());
  groups.clear();
  ASSERT_TRUE(store.GetContactGroups(&groups));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].name, L"Customers");
}

TEST(DataStoreTexts, AddressTypesHaveTheirTexts) {
  // This test doesn't use the fixture, so it can't rely on the pack that the fixture loads, for
  // instance when it runs alone.
  LoadDefaultPack();
  // 0 to 5 are the known types. A value beyond them, as a foreign or damaged row could hold, reads
  // "Other" instead of giving an empty label.
  const std::pair<int, const wchar_t*> cases[] = {
      {0, L"Work"}, {1, L"Mobile"}, {2, L"Home"},  {3, L"Car"},
      {4, L"VoIP"}, {5, L"Other"},  {6, L"Other"}, {-1, L"Other"},
  };
  for (const auto& [type, text] : cases) EXPECT_EQ(QN::GetAddressTypeText(type), text) << type;
  EXPECT_EQ(LangString(L"IDS_VOIP_ADDRESSTYPE_RECENT"), L"Recent call");
  EXPECT_EQ(LangString(L"IDS_VOIP_DEF_GROUP"), L"General");
}

TEST(DataStoreTexts, NumberCompareForm) {
  // Punctuation is removed only from texts that look like telephone numbers. A letter anywhere
  // keeps the text whole, so "user+49" doesn't turn into "user49", another user's name. "+" alone
  // becomes empty, which the lookups treat as no number.
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"+49 (30) 123-4.5", L"493012345"},
      {L"*21#", L"*21#"},
      {L"alice", L"alice"},
      {L"user+49", L"user+49"},
      {L"sip:+49@x", L"sip:+49@x"},
      {L"+", L""},
      {L"", L""},
  };
  for (const auto& [number, form] : cases) EXPECT_EQ(QN::NumberCompareForm(number), form);
}

class LogLines {
 public:
  // The sink holds a pointer to this object, so the object must stay in place while it is
  // installed. Each line starts with its level, as in "1 Failed to ...", so a comparison checks
  // level and text together.
  LogLines() {
    Platform::SetLogSink([this](int level, const std::wstring& text) {
      lines.push_back(std::to_wstring(level) + L" " + text);
    });
  }
  // Taken out before lines is destroyed; a later message would otherwise write into a dead object.
  ~LogLines() { Platform::SetLogSink(nullptr); }
  std::vector<std::wstring> lines;
};

// Every operation of a store that is not open answers false.
void ExpectEveryOperationRefused(DataStore& store) {
  VoIPCallRecord record;
  VoIPContactGroup group;
  VoIPContact contact;
  std::vector<VoIPCallRecord> calls;
  std::vector<VoIPContactGroup> groups;
  std::vector<VoIPContact> contacts;
  std::vector<VoIPContactNumber> numbers;
  std::vector<VoIPAutoCompleteItem> items;
  std::wstring name = L"kept";
  // Index 6 has nothing to delete and could easily answer true early, so it is listed beside index
  // 0. LookupNumberName also gives true for an unknown number on an open store, so false here does
  // mean refusal.
  const std::pair<const char*, std::function<bool()>> operations[] = {
      {"AddCallHistory", [&] { return store.AddCallHistory(record); }},
      {"GetCallHistory", [&] { return store.GetCallHistory(&calls, 0); }},
      {"ClearCallHistory", [&] { return store.ClearCallHistory(); }},
      {"PruneCallHistory 0", [&] { return store.PruneCallHistory(0); }},
      {"PruneCallHistory 6", [&] { return store.PruneCallHistory(6); }},
      {"GetContactGroups", [&] { return store.GetContactGroups(&groups); }},
      {"AddContactGroup", [&] { return store.AddContactGroup(group); }},
      {"ReplaceContactGroup", [&] { return store.ReplaceContactGroup(group); }},
      {"DeleteContactGroup", [&] { return store.DeleteContactGroup(L"g"); }},
      {"CreateDefaultGroup", [&] { return store.CreateDefaultGroup(); }},
      {"AddContact", [&] { return store.AddContact(contact); }},
      {"ReplaceContact", [&] { return store.ReplaceContact(contact); }},
      {"DeleteContact", [&] { return store.DeleteContact(L"c"); }},
      {"GetContact", [&] { return store.GetContact(L"c", contact); }},
      {"GetContactsOfGroup", [&] { return store.GetContactsOfGroup(L"g", &contacts); }},
      {"GetContactNumbers", [&] { return store.GetContactNumbers(contact, &numbers); }},
      {"AddContactNumber", [&] { return store.AddContactNumber(contact, {}, true); }},
      {"LookupNumberName", [&] { return store.LookupNumberName(L"1", name); }},
      {"GetAutoCompleteData", [&] { return store.GetAutoCompleteData(L"1", &items); }},
  };
  for (const auto& [what, operation] : operations) EXPECT_FALSE(operation()) << what;
  // A refused lookup leaves the caller's name alone, just as a lookup without a match does.
  EXPECT_EQ(name, L"kept");
}

TEST(DataStoreOpen, AFileThatCannotBeOpenedIsReportedAndLeftAlone) {
  struct Case {
    const char* what;
    std::function<void(const std::wstring& path)> make;
    std::wstring logged;  // after the path
  };
  // 4096 bytes of Z lack the header of a SQLite file. SQLite notices that when it first reads the
  // file, not when it opens it, so the store has to count such a late error as a failed open. The
  // folder fails at once, with error 14.
  const Case cases[] = {
      {"not a database",
       [](const std::wstring& path) {
         ASSERT_TRUE(Platform::WriteFileAtomically(path, std::string(4096, 'Z')));
       },
       L"'! Error 26: 'file is not a database'"},
      {"a folder in its place",
       [](const std::wstring& path) { ASSERT_TRUE(Platform::CreateFolders(path)); },
       L"'! Error 14: 'unable to open database file'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSupport::IsolatedUser user;
    const std::wstring path = DataStore::FilePath();
    // The isolated user starts without this folder, and the obstacle has to be placed before the
    // store runs. The cut at the last slash gives the folder part of the path.
    ASSERT_TRUE(Platform::CreateFolders(path.substr(0, path.rfind(L'/'))));
    c.make(path);
    const auto before = Platform::ReadWholeFile(path);

    // Installed after the preparation, so its messages don't count, and before the store, so that
    // the log outlives it.
    LogLines log;
    DataStore store;
    EXPECT_FALSE(store.Open());
    EXPECT_FALSE(store.IsOpen());
    // Exactly one line is expected, with the path and SQLite's own code and text; a second message
    // would fail the comparison too.
    EXPECT_EQ(log.lines, std::vector<std::wstring>{L"1 Failed to open database located at '" +
                                                   path + c.logged});
    EXPECT_EQ(Platform::ReadWholeFile(path), before) << "the file must not be overwritten";
    ExpectEveryOperationRefused(store);
    // Closing a store that never opened is answered with false and does no harm.
    EXPECT_FALSE(store.Close());
  }
}

TEST(DataStoreOpen, ATableThatCannotBeCreatedFailsTheOpen) {
  TestSupport::IsolatedUser user;
  {
    Telvar::SQLiteDB db;
    const std::wstring path = DataStore::FilePath();
    ASSERT_TRUE(Platform::CreateFolders(path.substr(0, path.rfind(L'/'))));
    ASSERT_TRUE(db.Open(path));
    TextRows ignored(0);
    ASSERT_TRUE(db.Execute(L"CREATE TABLE other (uri TEXT);", &ignored));
    // Tables and indexes share their names in SQLite. An index called voip_history blocks the
    // table of that name, and IF NOT EXISTS doesn't help, as it passes over existing tables only.
    // The file opens normally and the failure comes at the later step.
    ASSERT_TRUE(db.Execute(L"CREATE INDEX voip_history ON other (uri);", &ignored));
  }
  LogLines log;
  DataStore store;
  EXPECT_FALSE(store.Open());
  EXPECT_EQ(log.lines, std::vector<std::wstring>{
                           L"1 Failed to create database table(s)! Error 1: 'there is already an "
                           L"index named voip_history'"});
  EXPECT_FALSE(store.IsOpen()) << "a store without its tables stays closed";
  ExpectEveryOperationRefused(store);
}

TEST(DataStoreOpen, TheProgramsStoreKeepsItsRowsAcrossRuns) {
  TestSupport::IsolatedUser user;
  // Each call returns the same object, so the opening done in one place holds for all its users.
  DataStore& store = QN::GlobalDataStore();
  EXPECT_EQ(&store, &QN::GlobalDataStore());
  ASSERT_TRUE(store.Open()) << "the folder is created when missing";
  VoIPCallRecord record;
  record.callerId = L"kept";
  ASSERT_TRUE(store.AddCallHistory(record));
  // Closing and opening again stands for the end of one run and the start of the next. The second
  // Close answers false because nothing is open any more.
  ASSERT_TRUE(store.Close());
  EXPECT_FALSE(store.Close());
  ExpectEveryOperationRefused(store);

  // A closed store can be opened again, and creating the tables a second time must leave the
  // existing rows alone.
  ASSERT_TRUE(store.Open());
  std::vector<VoIPCallRecord> calls;
  ASSERT_TRUE(store.GetCallHistory(&calls));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].callerId, L"kept");
  // This store outlives the test, so it has to let go of the file before the isolated user ends.
  EXPECT_TRUE(store.Close());
}

}  // namespace
