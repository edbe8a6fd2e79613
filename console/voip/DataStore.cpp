/*
 * Keeps the phone's call history, contact groups, contacts and their numbers in one SQLite file.
 * Open has to succeed first: it makes the folder, opens the file and creates missing tables, and
 * queries are refused with false while the file is closed. Statements go through Run with their
 * values bound as parameters, and result rows arrive in the OnRow methods at the end, which fill
 * the caller's list or record. Changes to several tables run inside a Transaction. Numbers are
 * matched by a compare form that exists in C++ and in SQL, and storing a contact also puts its
 * name on matching calls in the history.
 */
#include "console/voip/DataStore.h"

#include <algorithm>
#include <ctime>
#include <iterator>

#include "common/Log.h"
#include "common/SQLiteDB.h"
#include "common/StringUtil.h"
#include "common/TextForms.h"
#include "console/voip/DataStoreCallbacks.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

using Values = std::vector<Telvar::SQLiteValue>;

constexpr wchar_t kFileName[] = L"datastore.ds";
constexpr wchar_t kAppDataName[] = L"Telvar Desktop";

// Declared as files written before hold them ("type INTEGER KEY" included), one statement each.
constexpr const wchar_t* kCreateTables[] = {
    L"CREATE TABLE IF NOT EXISTS voip_history (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    L"type INTEGER, caller_id TEXT, uri TEXT, time INTEGER, duration INTEGER, "
    L"xconnect_code INTEGER, found_contact INTEGER);",
    L"CREATE TABLE IF NOT EXISTS voip_contact_groups (id TEXT PRIMARY KEY, name TEXT);",
    L"CREATE TABLE IF NOT EXISTS voip_contacts (id TEXT PRIMARY KEY, group_id TEXT, name TEXT, "
    L"company TEXT);",
    L"CREATE TABLE IF NOT EXISTS voip_contacts_addrs (belongs_to TEXT, type INTEGER KEY, "
    L"number TEXT);",
};

// Seconds kept by the keep indexes 0 to 5.
constexpr int64_t kKeepPeriods[] = {604800, 2629743, 5259487, 7889231, 15778463, 31556926};

// The OnRow methods read by position, so the order here and in the contact columns below has to
// change together with them.
constexpr wchar_t kHistoryColumns[] =
    L"id, type, caller_id, uri, time, duration, xconnect_code, found_contact";
constexpr wchar_t kContactColumns[] = L"id, group_id, name, company";

// Characters of a telephone number as people write it; the compare form keeps the digits,
// "*" and "#" of a text made only of these.
constexpr std::wstring_view kTelephoneChars = L"0123456789*#+ -.()";
constexpr std::wstring_view kKeptChars = L"0123456789*#";

// The compare form of a column in SQL; the same rule as NumberCompareForm.
std::wstring CompareFormSql(const std::wstring& column) {
  // GLOB finds any character outside the telephone set, and such a text stays as it is: "bob@host"
  // is compared whole. Otherwise the six separators are removed, so "+49 (30) 12-34" becomes
  // "49301234". The column is pasted into the SQL rather than bound, so pass only fixed column
  // names. A change to the character set has to be made in kTelephoneChars and kKeptChars too, or
  // the two forms stop matching.
  return L"(CASE WHEN " + column + L" GLOB '*[^0-9*#+ .()-]*' THEN " + column +
         L" ELSE REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(" + column +
         L", '+', ''), ' ', ''), '-', ''), '.', ''), '(', ''), ')', '') END)";
}

bool Run(Telvar::SQLiteDB& database, const std::wstring& query, const Values& values = {},
         Telvar::SQLiteCallback* callback = nullptr) {
  // Statements without a reader of their own still get a callback object, one that has no target
  // to fill.
  DataStoreCallback ignored(nullptr);
  return database.Execute(query, callback ? callback : &ignored, values);
}

// A number as stored: every type but VoIP loses "(", ")", "-" and blanks.
std::wstring StoredNumber(const VoIPContactNumber& number) {
  // A VoIP address may hold these characters as part of its name, so it is stored untouched. For
  // other types "+49 (30) 12-34" is stored as "+49301234"; "+" and "." survive here and are
  // dropped only by the compare form.
  if (number.type == kVoIPAddressVoIP) return number.number;
  std::wstring stored;
  std::copy_if(number.number.begin(), number.number.end(), std::back_inserter(stored),
               [](wchar_t c) { return c != L'(' && c != L')' && c != L'-' && c != L' '; });
  return stored;
}

int64_t SystemTime() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

// BEGIN on construction; ROLLBACK on destruction unless committed.
class DataStore::Transaction {
 public:
  // SQLite does not nest BEGIN, so a second Transaction on the same connection would not begin.
  // Callers check Begun before their first statement; otherwise each statement would commit by
  // itself.
  explicit Transaction(Telvar::SQLiteDB& database)
      : database_(database), begun_(Run(database, L"BEGIN;")) {}
  ~Transaction() {
    // Runs when the owning method returns, so a chain of && that stops at a failed statement
    // undoes the ones before it.
    if (begun_ && !committed_) Run(database_, L"ROLLBACK;");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool Begun() const { return begun_; }
  bool Commit() {
    // A COMMIT that fails leaves committed_ false, and the destructor then rolls back.
    committed_ = begun_ && Run(database_, L"COMMIT;");
    return committed_;
  }

 private:
  Telvar::SQLiteDB& database_;
  bool begun_;
  bool committed_ = false;
};

std::wstring GetAddressTypeText(int type) {
  static constexpr const wchar_t* kTextIds[] = {
      L"IDS_VOIP_ADDRESSTYPE_WORK", L"IDS_VOIP_ADDRESSTYPE_MOBILE", L"IDS_VOIP_ADDRESSTYPE_HOME",
      L"IDS_VOIP_ADDRESSTYPE_CAR",  L"IDS_VOIP_ADDRESSTYPE_VOIP",   L"IDS_VOIP_ADDRESSTYPE_OTHER",
  };
  // The type is an index into the table above, so its order has to follow the address type values.
  // Unknown types, such as -1 read from a file, are shown as "other".
  if (type < 0 || type >= static_cast<int>(std::size(kTextIds))) type = kVoIPAddressOther;
  return LangString(kTextIds[type]);
}

std::wstring NumberCompareForm(const std::wstring& number) {
  // A single foreign character, such as the "@" of an address, keeps the whole text as it is.
  // Otherwise only digits, "*" and "#" remain: "+49 30.12" gives "493012". An empty text or one of
  // separators alone gives an empty form, which callers have to treat as no number.
  if (number.find_first_not_of(kTelephoneChars) != std::wstring::npos) return number;
  std::wstring form;
  std::copy_if(number.begin(), number.end(), std::back_inserter(form),
               [](wchar_t c) { return kKeptChars.find(c) != std::wstring_view::npos; });
  return form;
}

DataStore& GlobalDataStore() {
  // Constructed on first use and shared by all callers; it is not opened here.
  static DataStore store;
  return store;
}

DataStore::DataStore() : database_(std::make_shared<Telvar::SQLiteDB>()) {}

DataStore::~DataStore() = default;

std::wstring DataStore::FilePath() { return PathJoin(GetAppDataPath(kAppDataName), kFileName); }

int64_t DataStore::KeepPeriod(int keep) {
  // 0 stands for "no limit" and is returned for every index outside the table, negative ones
  // included.
  if (keep < 0 || keep >= static_cast<int>(std::size(kKeepPeriods))) return 0;
  return kKeepPeriods[keep];
}

bool DataStore::Open() {
  const std::wstring path = FilePath();
  // SQLite creates a missing file but not missing folders, so the folder has to exist before
  // opening.
  CreateFolderTree(GetFolderPart(path));
  if (!database_->Open(path)) {
    Log(Platform::kLogError, L"Failed to open database located at '%s'! Error %d: '%s'", path,
        database_->GetErrorCode(), database_->GetErrorMessage());
    return false;
  }
  if (!CreateTables()) {
    // Uses the error CreateTables saved, not the connection's current one.
    Log(Platform::kLogError, L"Failed to create database table(s)! Error %d: '%s'", tableErrorCode_,
        tableErrorMessage_);
    // Half-made tables would fail the phone's queries one by one; closed, it does without.
    database_->Close();
    return false;
  }
  return true;
}

bool DataStore::Close() { return database_->Close(); }

bool DataStore::IsOpen() const { return database_->IsOpen(); }

bool DataStore::CreateTables() {
  // Cleared first so that a second Open does not report the error of an earlier one.
  tableErrorCode_ = 0;
  tableErrorMessage_.clear();
  bool created = true;
  for (const wchar_t* statement : kCreateTables) {
    // A failed statement does not stop the loop; the remaining tables are still tried, and the
    // result is false if any of them failed.
    if (Run(*database_, statement)) continue;
    // The statements after it would leave "not an error" as the connection's last word.
    if (created) {
      tableErrorCode_ = database_->GetErrorCode();
      tableErrorMessage_ = database_->GetErrorMessage();
    }
    created = false;
  }
  return created;
}

void DataStore::SetTimeSource(TimeSource now) { now_ = std::move(now); }

// Without a time source, or after an empty one was set, the system clock is used. Pruning takes
// its time from here, so a test can fix the date.
int64_t DataStore::Now() const { return now_ ? now_() : SystemTime(); }

bool DataStore::AddCallHistory(const VoIPCallRecord& record) {
  if (!IsOpen()) return false;
  // The id is left out for SQLite to assign; rising ids let GetCallHistory order calls of the same
  // second.
  return Run(
      *database_,
      L"INSERT INTO voip_history (type, caller_id, uri, time, duration, xconnect_code, "
      L"found_contact) VALUES (?, ?, ?, ?, ?, ?, ?);",
      {int64_t{record.type}, record.callerId, record.uri, record.time, int64_t{record.duration},
       int64_t{record.xconnectCode}, int64_t{record.foundContact ? 1 : 0}});
}

bool DataStore::GetCallHistory(std::vector<VoIPCallRecord>* list, int limit) {
  if (!IsOpen() || !list) return false;
  // Newest first, and among equal times the call added last comes first.
  std::wstring query = std::wstring(L"SELECT ") + kHistoryColumns +
                       L" FROM voip_history ORDER BY time DESC, id DESC";
  Values values;
  // A limit of 0 or less returns the whole history. Rows are appended; what the list already holds
  // stays.
  if (limit > 0) {
    query += L" LIMIT ?";
    values.emplace_back(int64_t{limit});
  }
  VoIPHistoryCallback callback(this, list);
  return Run(*database_, query + L";", values, &callback);
}

bool DataStore::ClearCallHistory() {
  if (!IsOpen()) return false;
  return Run(*database_, L"DELETE FROM voip_history;");
}

bool DataStore::PruneCallHistory(int keep) {
  if (!IsOpen()) return false;
  // Index 6 keeps all; an index the store does not know keeps all too rather than guess.
  const int64_t period = KeepPeriod(keep);
  if (period == 0) return true;
  // With keep index 0 and a time of 10000000 the cutoff is 10000000 - 604800 = 9395200; a call at
  // exactly that second is deleted too.
  return Run(*database_, L"DELETE FROM voip_history WHERE time <= ?;", {Now() - period});
}

bool DataStore::GetContactGroups(std::vector<VoIPContactGroup>* list) {
  if (!IsOpen() || !list) return false;
  VoIPContactGroupsCallback callback(this, list);
  return Run(*database_, L"SELECT id, name FROM voip_contact_groups ORDER BY LOWER(name) ASC;", {},
             &callback);
}

bool DataStore::AddContactGroup(VoIPContactGroup& group) {
  if (!IsOpen()) return false;
  // The new id is written to the caller's group before the insert, so it is set even when false is
  // returned.
  group.id = NewGuidString(0);
  return Run(*database_, L"INSERT INTO voip_contact_groups VALUES (?, ?);", {group.id, group.name});
}

bool DataStore::ReplaceContactGroup(const VoIPContactGroup& group) {
  if (!IsOpen()) return false;
  // REPLACE goes by the primary key: a known id gets the new name, an unknown one is added as a
  // new group.
  return Run(*database_, L"REPLACE INTO voip_contact_groups VALUES (?, ?);",
             {group.id, group.name});
}

bool DataStore::DeleteContactGroup(const std::wstring& groupId) {
  if (!IsOpen()) return false;
  Transaction transaction(*database_);
  // The order matters: the numbers are found through their contacts, so they go first. With the
  // contacts already deleted, the subquery would be empty and the numbers would stay behind
  // without an owner.
  return transaction.Begun() &&
         Run(*database_,
             L"DELETE FROM voip_contacts_addrs WHERE belongs_to IN "
             L"(SELECT id FROM voip_contacts WHERE group_id = ?);",
             {groupId}) &&
         Run(*database_, L"DELETE FROM voip_contacts WHERE group_id = ?;", {groupId}) &&
         Run(*database_, L"DELETE FROM voip_contact_groups WHERE id = ?;", {groupId}) &&
         transaction.Commit();
}

bool DataStore::CreateDefaultGroup() {
  // True means the statement ran, also when a group existed and nothing was inserted.
  if (!IsOpen()) return false;
  // One statement, so the check and the insert cannot be split.
  return Run(*database_,
             L"INSERT INTO voip_contact_groups SELECT ?, ? "
             L"WHERE NOT EXISTS (SELECT 1 FROM voip_contact_groups);",
             {NewGuidString(0), LangString(L"IDS_VOIP_DEF_GROUP")});
}

bool DataStore::AddContact(VoIPContact& contact) {
  if (!IsOpen()) return false;
  contact.id = NewGuidString(0);
  Transaction transaction(*database_);
  // The contact row goes in before its numbers, because storing a number makes MarkHistory read
  // the contact's name from voip_contacts. The values are positional and follow the column order
  // in kCreateTables.
  return transaction.Begun() &&
         Run(*database_, L"INSERT INTO voip_contacts VALUES (?, ?, ?, ?);",
             {contact.id, contact.groupId, contact.name, contact.company}) &&
         InsertContactNumbers(contact) && transaction.Commit();
}

bool DataStore::ReplaceContact(const VoIPContact& contact) {
  if (!IsOpen()) return false;
  Transaction transaction(*database_);
  // The row is replaced first so that MarkHistory picks up the new name. The old numbers are
  // deleted before the new ones are inserted, or each save would add the whole list again.
  return transaction.Begun() &&
         Run(*database_, L"REPLACE INTO voip_contacts VALUES (?, ?, ?, ?);",
             {contact.id, contact.groupId, contact.name, contact.company}) &&
         DeleteContactNumbers(contact.id) && InsertContactNumbers(contact) && transaction.Commit();
}

bool DataStore::DeleteContact(const std::wstring& contactId) {
  if (!IsOpen()) return false;
  Transaction transaction(*database_);
  return transaction.Begun() &&
         Run(*database_, L"DELETE FROM voip_contacts WHERE id = ?;", {contactId}) &&
         DeleteContactNumbers(contactId) && transaction.Commit();
}

bool DataStore::GetContact(const std::wstring& contactId, VoIPContact& contact) {
  if (!IsOpen()) return false;
  VoIPFindContactCallback callback(this, &contact);
  // The result of the query is not used: a failed query and an unknown id both leave Found false.
  // The numbers are not read here; GetContactNumbers fetches them.
  Run(*database_,
      std::wstring(L"SELECT ") + kContactColumns + L" FROM voip_contacts WHERE id = ? LIMIT 1;",
      {contactId}, &callback);
  return callback.Found();
}

bool DataStore::GetContactsOfGroup(const std::wstring& groupId, std::vector<VoIPContact>* list) {
  if (!IsOpen() || !list) return false;
  VoIPContactsContactsCallback callback(this, list);
  return Run(*database_,
             std::wstring(L"SELECT ") + kContactColumns +
                 L" FROM voip_contacts WHERE group_id = ? ORDER BY LOWER(name) ASC;",
             {groupId}, &callback);
}

bool DataStore::GetContactNumbers(const VoIPContact& contact,
                                  std::vector<VoIPContactNumber>* list) {
  // Only contact.id is used, so a contact that carries nothing but its id is enough.
  if (!IsOpen() || !list) return false;
  VoIPContactsAddrsCallback callback(this, list);
  // In the order they were stored, which is the order the contact listed them.
  return Run(*database_,
             L"SELECT belongs_to, type, number FROM voip_contacts_addrs WHERE belongs_to = ? "
             L"ORDER BY rowid;",
             {contact.id}, &callback);
}

bool DataStore::AddContactNumber(const VoIPContact& contact, const VoIPContactNumber& number,
                                 bool markHistory) {
  if (!IsOpen()) return false;
  // The stored form is used for both the insert and the history, so both work on the same text.
  const std::wstring stored = StoredNumber(number);
  if (!Run(*database_, L"INSERT INTO voip_contacts_addrs VALUES (?, ?, ?);",
           {contact.id, int64_t{number.type}, stored}))
    return false;
  // The number is stored; a history that cannot be marked only shows the calls unnamed.
  if (markHistory) MarkHistory(contact.id, stored);
  return true;
}

bool DataStore::InsertContactNumbers(const VoIPContact& contact) {
  // Stops at the first number that cannot be stored; the caller's Transaction then undoes the
  // earlier ones.
  for (const VoIPContactNumber& number : contact.numbers)
    if (!AddContactNumber(contact, number, true)) return false;
  return true;
}

bool DataStore::DeleteContactNumbers(const std::wstring& contactId) {
  return Run(*database_, L"DELETE FROM voip_contacts_addrs WHERE belongs_to = ?;", {contactId});
}

bool DataStore::MarkHistory(const std::wstring& contactId, const std::wstring& storedNumber) {
  const std::wstring form = NumberCompareForm(storedNumber);
  // An empty form would match every call whose uri also reduces to nothing, such as an empty one,
  // and give them all this name.
  if (form.empty()) return true;
  // The name is read from the table by id, so the contact has to be stored already; for an unknown
  // id the subquery yields NULL and would overwrite caller_id with it. Both sides are compared in
  // the compare form, so a stored "+49301234" marks a call from "49 30 1234".
  return Run(*database_,
             L"UPDATE voip_history SET caller_id = (SELECT name FROM voip_contacts WHERE id = ?), "
             L"found_contact = 1 WHERE " +
                 CompareFormSql(L"uri") + L" = ?;",
             {contactId, form});
}

// True only says that the lookup ran. Without a match, or for a number with an empty compare form,
// name keeps what the caller put in it, so clear it beforehand and check it afterwards. When
// several contacts share the number, one of them supplies the name, with no order set between
// them.
bool DataStore::LookupNumberName(const std::wstring& number, std::wstring& name) {
  if (!IsOpen()) return false;
  const std::wstring form = NumberCompareForm(number);
  if (form.empty()) return true;
  VoIPLookupNumberCallback callback(this, &name);
  return Run(*database_,
             L"SELECT contacts.name FROM voip_contacts_addrs AS numbers JOIN voip_contacts AS "
             L"contacts ON contacts.id = numbers.belongs_to WHERE " +
                 CompareFormSql(L"numbers.number") + L" = ? LIMIT 1;",
             {form}, &callback);
}

bool DataStore::GetAutoCompleteData(const std::wstring& text,
                                    std::vector<VoIPAutoCompleteItem>* items) {
  if (!IsOpen() || !items) return false;
  const Values pattern = {L"%" + text + L"%"};
  // Collected apart from the caller's list so that the sort touches only the new items; entries
  // already in items keep their place in front.
  std::vector<VoIPAutoCompleteItem> found;
  VoIPAutoCompleteCallback contacts(this, &found);
  // Three searches of at most 10 rows each: contacts by name, contacts by number, then past calls
  // by uri, so up to 30 items are added. Their results are not checked; a search that fails adds
  // fewer items and the method still returns true.
  Run(*database_,
      L"SELECT contacts.name, numbers.number, numbers.type FROM voip_contacts AS contacts JOIN "
      L"voip_contacts_addrs AS numbers ON contacts.id = numbers.belongs_to WHERE contacts.name "
      L"LIKE ? LIMIT 10;",
      pattern, &contacts);
  Run(*database_,
      L"SELECT contacts.name, numbers.number, numbers.type FROM voip_contacts_addrs AS numbers "
      L"JOIN voip_contacts AS contacts ON contacts.id = numbers.belongs_to WHERE numbers.number "
      L"LIKE ? LIMIT 10;",
      pattern, &contacts);
  VoIPAutoCompleteHistoryCallback history(this, &found);
  Run(*database_,
      L"SELECT DISTINCT history.caller_id, history.uri FROM voip_history AS history WHERE "
      L"history.uri LIKE ? LIMIT 10;",
      pattern, &history);
  // Sorted by name without regard to case. Being stable, the sort keeps the search order among
  // equal names, so a contact comes before a history entry of the same name.
  std::stable_sort(found.begin(), found.end(),
                   [](const VoIPAutoCompleteItem& a, const VoIPAutoCompleteItem& b) {
                     return Platform::ToLower(a.name) < Platform::ToLower(b.name);
                   });
  items->insert(items->end(), std::make_move_iterator(found.begin()),
                std::make_move_iterator(found.end()));
  return true;
}

// Row readers: columns by position, as the tables declare them.

bool VoIPHistoryCallback::OnRow(const Telvar::SQLiteStatement& row) {
  if (!list_) return true;
  VoIPCallRecord record;
  // Column 0 is the row's id, which the record does not take, so reading starts at 1.
  record.type = row.GetInt(1);
  record.callerId = row.GetText(2);
  record.uri = row.GetText(3);
  record.time = row.GetInt64(4);
  record.duration = row.GetInt(5);
  record.xconnectCode = row.GetInt(6);
  record.foundContact = row.GetBool(7);
  list_->push_back(std::move(record));
  return true;
}

bool VoIPContactGroupsCallback::OnRow(const Telvar::SQLiteStatement& row) {
  if (list_) list_->push_back({row.GetText(0), row.GetText(1)});
  return true;
}

bool VoIPContactsContactsCallback::OnRow(const Telvar::SQLiteStatement& row) {
  // The last member starts empty because the query reads no numbers.
  if (list_) list_->push_back({row.GetText(0), row.GetText(1), row.GetText(2), row.GetText(3), {}});
  return true;
}

bool VoIPFindContactCallback::OnRow(const Telvar::SQLiteStatement& row) {
  if (!contact_) return true;
  // The id too, so that the record can be stored back as it was read.
  contact_->id = row.GetText(0);
  contact_->groupId = row.GetText(1);
  contact_->name = row.GetText(2);
  contact_->company = row.GetText(3);
  // The only sign for GetContact that a row came back at all.
  found_ = true;
  return true;
}

bool VoIPContactsAddrsCallback::OnRow(const Telvar::SQLiteStatement& row) {
  // Column 0 is belongs_to, which the caller already knows from its query.
  if (list_) list_->push_back({row.GetInt(1), row.GetText(2)});
  return true;
}

bool VoIPLookupNumberCallback::OnRow(const Telvar::SQLiteStatement& row) {
  // Runs only for a match, which is why the caller's text stays unchanged without one.
  if (text_) *text_ = row.GetText(0);
  return true;
}

bool VoIPAutoCompleteCallback::OnRow(const Telvar::SQLiteStatement& row) {
  // The numeric type becomes display text here, in the current language; the item does not carry
  // the number of the type.
  if (list_) list_->push_back({row.GetText(0), row.GetText(1), GetAddressTypeText(row.GetInt(2))});
  return true;
}

bool VoIPAutoCompleteHistoryCallback::OnRow(const Telvar::SQLiteStatement& row) {
  if (list_)
    list_->push_back({row.GetText(0), row.GetText(1), LangString(L"IDS_VOIP_ADDRESSTYPE_RECENT")});
  return true;
}

}  // namespace QN
