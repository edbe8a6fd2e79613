// The row readers of the phone's data store: one per kind of result, each reading its columns
// by position into the target it was given. A reader without a target skips every row.
#pragma once

#include <string>
#include <vector>

#include "common/SQLiteCallback.h"
#include "common/SQLiteStatement.h"
#include "console/voip/VoIPRecords.h"

namespace QN {

class DataStore;

// Base of the store's readers: keeps the store and does nothing on completion or error, so a
// failed query leaves the rows read before the failure.
class DataStoreCallback : public Telvar::SQLiteCallback {
 public:
  explicit DataStoreCallback(DataStore* store) : store_(store) {}
  DataStore* GetStore() const { return store_; }

 private:
  DataStore* store_;  // not owned
};

// voip_history rows, appended.
class VoIPHistoryCallback : public DataStoreCallback {
 public:
  VoIPHistoryCallback(DataStore* store, std::vector<VoIPCallRecord>* list)
      : DataStoreCallback(store), list_(list) {}
  bool OnRow(const Telvar::SQLiteStatement& row) override;

 private:
  std::vector<VoIPCallRecord>* list_;
};

// voip_contact_groups rows, appended.
class VoIPContactGroupsCallback : public DataStoreCallback {
 public:
  VoIPContactGroupsCallback(DataStore* store, std::vector<VoIPContactGroup>* list)
      : DataStoreCallback(store), list_(list) {}
  bool OnRow(const Telvar::SQLiteStatement& row) override;

 private:
  std::vector<VoIPContactGroup>* list_;
};

// voip_contacts rows, appended without their numbers.
class VoIPContactsContactsCallback : public DataStoreCallback {
 public:
  VoIPContactsContactsCallback(DataStore* store, std::vector<VoIPContact>* list)
      : DataStoreCallback(store), list_(list) {}
  bool OnRow(const Telvar::SQLiteStatement& row) override;

 private:
  std::vector<VoIPContact>* list_;
};

// One voip_contacts row into the given contact (its numbers stay as they are).
class VoIPFindContactCallback : public DataStoreCallback {
 public:
  VoIPFindContactCallback(DataStore* store, VoIPContact* contact)
      : DataStoreCallback(store), contact_(contact) {}
  bool OnRow(const Telvar::SQLiteStatement& row) override;
  bool Found() const { return found_; }

 private:
  VoIPContact* contact_;
  bool found_ = false;
};

// voip_contacts_addrs rows, appended.
class VoIPContactsAddrsCallback : public DataStoreCallback {
 public:
  VoIPContactsAddrsCallback(DataStore* store, std::vector<VoIPContactNumber>* list)
      : DataStoreCallback(store), list_(list) {}
  bool OnRow(const Telvar::SQLiteStatement& row) override;

 private:
  std::vector<VoIPContactNumber>* list_;
};

// The first column of each row into one text; the last row wins, no row leaves it alone.
class VoIPLookupNumberCallback : public DataStoreCallback {
 public:
  VoIPLookupNumberCallback(DataStore* store, std::wstring* text)
      : DataStoreCallback(store), text_(text) {}
  bool OnRow(const Telvar::SQLiteStatement& row) override;

 private:
  std::wstring* text_;
};

// Contact suggestions (name, number, address type), appended.
class VoIPAutoCompleteCallback : public DataStoreCallback {
 public:
  VoIPAutoCompleteCallback(DataStore* store, std::vector<VoIPAutoCompleteItem>* list)
      : DataStoreCallback(store), list_(list) {}
  bool OnRow(const Telvar::SQLiteStatement& row) override;

 private:
  std::vector<VoIPAutoCompleteItem>* list_;
};

// History suggestions (caller, uri), appended with the text of a recent call as their type.
class VoIPAutoCompleteHistoryCallback : public DataStoreCallback {
 public:
  VoIPAutoCompleteHistoryCallback(DataStore* store, std::vector<VoIPAutoCompleteItem>* list)
      : DataStoreCallback(store), list_(list) {}
  bool OnRow(const Telvar::SQLiteStatement& row) override;

 private:
  std::vector<VoIPAutoCompleteItem>* list_;
};

}  // namespace QN
