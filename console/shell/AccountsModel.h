// What the accounts page edits, apart from its widgets: working copies of every connection,
// each with its edit state, and the hand-over of the edits to the connection manager on Apply.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "console/connection/ConnectionManager.h"

namespace QN {

// Edit states of a working copy.
enum AccountEditState : int32_t {
  kEditUnchanged = 0,
  kEditAdded = 1,
  kEditChanged = 2,
  kEditChangedRelogin = 3,
  kEditDeleted = 4,
};

// The connection manager as the accounts page uses it; tests record the calls.
class IAccountsBackend {
 public:
  virtual ~IAccountsBackend() = default;
  // Copies of every connection, those pending removal included.
  virtual ConnectionMap CloneConnections() = 0;
  // A new connection with a new GUID, not yet the manager's.
  virtual ConnectionPtr CreateConnection(const AccountInfo& account) = 0;
  virtual bool AddConnection(const ConnectionPtr& connection) = 0;
  virtual bool UpdateConnectionAccount(const std::wstring& guid, const Connection& copy,
                                       bool relogin) = 0;
  virtual bool RemoveConnection(const std::wstring& guid) = 0;
  virtual bool SaveConnections() = 0;
  virtual std::vector<ConnectionPtr> GetConnections() = 0;
  // 1 read, 0 cancelled, -1 failed.
  virtual int ImportAccounts(Platform::WindowId owner, ConnectionMap& imported) = 0;
  virtual void ExportAccounts(Platform::WindowId owner) = 0;
};

class ManagerAccountsBackend : public IAccountsBackend {
 public:
  explicit ManagerAccountsBackend(ConnectionManager& manager) : manager_(manager) {}
  ConnectionMap CloneConnections() override { return manager_.CloneConnections(true); }
  ConnectionPtr CreateConnection(const AccountInfo& account) override {
    return manager_.CreateConnection(account);
  }
  bool AddConnection(const ConnectionPtr& connection) override {
    return manager_.AddConnection(connection);
  }
  bool UpdateConnectionAccount(const std::wstring& guid, const Connection& copy,
                               bool relogin) override {
    return manager_.UpdateConnectionAccount(guid, copy, relogin);
  }
  bool RemoveConnection(const std::wstring& guid) override {
    return manager_.RemoveConnection(guid);
  }
  bool SaveConnections() override { return manager_.SaveConnections(); }
  std::vector<ConnectionPtr> GetConnections() override { return manager_.GetConnections(); }
  int ImportAccounts(Platform::WindowId owner, ConnectionMap& imported) override {
    return manager_.ImportAccounts(owner, imported);
  }
  void ExportAccounts(Platform::WindowId owner) override { manager_.ExportAccounts(owner); }

 private:
  ConnectionManager& manager_;
};

class AccountsModel {
 public:
  explicit AccountsModel(IAccountsBackend& backend) : backend_(backend) {}

  IAccountsBackend& backend() { return backend_; }
  // The working copies by GUID; the page hands this map to its subscribers.
  ConnectionMap& working() { return working_; }

  // Takes fresh copies of every connection (all unchanged).
  void Reload();
  // The copies the list shows (not deleted, not pending removal), in GUID order.
  std::vector<ConnectionPtr> Visible() const;
  // Every address of the shown copies joins the known addresses, which only ever grow.
  void RememberAddress(const std::wstring& url) { knownAddresses_.insert(url); }
  const std::set<std::wstring>& knownAddresses() const { return knownAddresses_; }

  // A new account: null when no connection could be made for it.
  ConnectionPtr Add(const AccountInfo& account);
  // Gives the copy the edited account. When the copy is logged in and its address or user
  // changed, `confirmReconnect` is asked; false abandons the edit (account and state restored)
  // and Edit answers false.
  bool Edit(const ConnectionPtr& copy, const AccountInfo& edited,
            const std::function<bool()>& confirmReconnect);
  // An added copy leaves the map; any other is marked deleted.
  void Delete(const ConnectionPtr& copy);
  // Merges imported connections as added ones; the number of accounts that were new. An
  // imported account under a GUID the map already holds gets a new GUID.
  int MergeImported(const ConnectionMap& imported);

  // Hands the edits to the manager in GUID order, saves the account list, takes fresh copies
  // and keeps the tray icon's account pointing at an existing connection.
  void Apply();

  // The list's order: account names by character code; a missing connection compares equal.
  static int CompareByName(const Connection* first, const Connection* second);

 private:
  IAccountsBackend& backend_;
  ConnectionMap working_;
  std::set<std::wstring> knownAddresses_;
};

}  // namespace QN
