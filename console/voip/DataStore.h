// The phone's memory: call history, contacts with their typed numbers, and contact groups, in
// one SQLite file "datastore.ds" in the console's application-data folder.
//
// One store serves the whole program (GlobalDataStore). The application opens it at start-up,
// then prunes the history (PruneCallHistory with the CALLKEEPALIVE index) and, on the first run,
// creates the default group (CreateDefaultGroup); it closes it at exit. While the store is not
// open every operation but Open, Close and CreateTables answers false, and the phone goes on
// without history and contacts.
//
// Every value reaches SQLite as a bound parameter. Operations that write several tables run as
// one transaction: they either change everything or nothing. No lock inside: the store is used
// on the UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/voip/VoIPRecords.h"

namespace Telvar {
class SQLiteDB;
}

namespace QN {

class DataStore {
 public:
  // The wall clock of the history's pruning: seconds since 1970-01-01 UTC.
  using TimeSource = std::function<int64_t()>;

  // Keep indexes of CALLKEEPALIVE: 0 one week ... 5 one year, 6 everything.
  static constexpr int kKeepAll = 6;

  DataStore();
  ~DataStore();
  DataStore(const DataStore&) = delete;
  DataStore& operator=(const DataStore&) = delete;

  // "datastore.ds" in the application-data folder.
  static std::wstring FilePath();
  // Seconds since the period of a keep index (0-5); 0 for any other index.
  static int64_t KeepPeriod(int keep);

  // Opens the file (creating it and its folder when missing) and creates the missing tables.
  // Failures are logged and leave the store closed; a file that is not a database is left as it
  // is.
  bool Open();
  bool Close();
  bool IsOpen() const;
  // The four tables, each created unless it exists; true only when all four succeeded.
  bool CreateTables();

  // Replaces the clock (tests); null brings back the system's.
  void SetTimeSource(TimeSource now);

  // Call history. Lists are appended to; a null list gives false.
  bool AddCallHistory(const VoIPCallRecord& record);
  // Newest first (calls of the same second: the later stored first); limit 0 or less: all.
  bool GetCallHistory(std::vector<VoIPCallRecord>* list, int limit = 0);
  bool ClearCallHistory();
  // Deletes the calls at or before now minus the index's period. Index 6, and any index outside
  // 0-6, keeps everything.
  bool PruneCallHistory(int keep);

  // Contact groups, sorted by name without regard to case.
  bool GetContactGroups(std::vector<VoIPContactGroup>* list);
  // Gives the group a new id, then stores it.
  bool AddContactGroup(VoIPContactGroup& group);
  bool ReplaceContactGroup(const VoIPContactGroup& group);
  // The group, its contacts and their numbers, all or nothing.
  bool DeleteContactGroup(const std::wstring& groupId);
  // Adds the group "IDS_VOIP_DEF_GROUP" when the store holds no group at all, so that a new
  // contact always has a group; true also when groups exist already.
  bool CreateDefaultGroup();

  // Contacts. Adding gives the contact a new id and stores it with its numbers; adding and
  // replacing mark the history rows of each number as calls of this contact. Either succeeds
  // whole or changes nothing.
  bool AddContact(VoIPContact& contact);
  // Stores the contact's fields and replaces its stored numbers with its list.
  bool ReplaceContact(const VoIPContact& contact);
  // The contact and its numbers.
  bool DeleteContact(const std::wstring& contactId);
  // True when the contact exists; its fields (not its numbers) are read into `contact`.
  bool GetContact(const std::wstring& contactId, VoIPContact& contact);
  // Sorted by name without regard to case, without their numbers.
  bool GetContactsOfGroup(const std::wstring& groupId, std::vector<VoIPContact>* list);
  bool GetContactNumbers(const VoIPContact& contact, std::vector<VoIPContactNumber>* list);
  // Stores one number of the contact (cleaned up by its type). With `markHistory` the calls of
  // that number become calls of the contact: its name as caller and marked found. The answer
  // is the number's insert.
  bool AddContactNumber(const VoIPContact& contact, const VoIPContactNumber& number,
                        bool markHistory);

  // The name of the contact that has `number`. Telephone numbers compare by their digits, "*"
  // and "#" (so "+49 30 123" is "4930123"); any other text, such as a SIP user name, compares
  // exactly. No match leaves `name` as it is and still answers true.
  bool LookupNumberName(const std::wstring& number, std::wstring& name);

  // The dialler's suggestions for a typed text: contacts whose name holds it, contacts whose
  // number holds it, then calls whose number holds it (at most 10 of each; "%" and "_" typed
  // match any text and any one character), sorted by name without regard to case, equal names
  // in that order. True after the three queries, whatever they found.
  bool GetAutoCompleteData(const std::wstring& text, std::vector<VoIPAutoCompleteItem>* items);

 private:
  class Transaction;

  bool InsertContactNumbers(const VoIPContact& contact);
  bool DeleteContactNumbers(const std::wstring& contactId);
  bool MarkHistory(const std::wstring& contactId, const std::wstring& storedNumber);
  int64_t Now() const;

  std::shared_ptr<Telvar::SQLiteDB> database_;
  TimeSource now_;
  // The first failure of the last CreateTables.
  int tableErrorCode_ = 0;
  std::wstring tableErrorMessage_;
};

// The program's one store.
DataStore& GlobalDataStore();

// The form in which telephone numbers compare: the digits, "*" and "#" of a text made only of
// those and of "+", blanks, "-", "." and brackets; any other text as it is. Empty when a
// telephone text holds none of the kept characters.
std::wstring NumberCompareForm(const std::wstring& number);

}  // namespace QN
