// A connection manager stand-in for the accounts page: live connections in a map and a record
// of every call the page makes, in order.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "console/connection/Connection.h"
#include "console/connection/ConnectionManager.h"
#include "console/shell/AccountsModel.h"

namespace TestSupport {

inline QN::AccountInfo MakeAccount(const std::wstring& name, const std::wstring& url,
                                   const std::wstring& user, const std::wstring& password = L"pw") {
  QN::AccountInfo account;
  account.SetName(name);
  account.SetUrl(url);
  account.SetUser(user);
  account.SetPassword(password);
  return account;
}

// The page works on copies from CloneConnections and hands results back through the add, update
// and remove calls, which change `live`. Entries in `calls` read like "add Desk" or "relogin
// Desk". CloneConnections, CreateConnection and GetConnections leave no entry, so a test comparing
// `calls` sees only the other operations.
class RecordingAccounts : public QN::IAccountsBackend {
 public:
  // A live connection; `online` gives it a status other than offline.
  QN::ConnectionPtr AddLive(const std::wstring& guid, QN::AccountInfo account, bool online = false) {
    account.SetStatus(online ? QN::kStatusOnline : QN::kStatusOffline);
    auto connection = QN::Connection::Create(&manager, guid, account);
    live[guid] = connection;
    return connection;
  }

  QN::ConnectionMap CloneConnections() override {
    QN::ConnectionMap copies;
    // Each copy is a separate object under the same GUID, so edits on the page do not show in
    // `live` until an update arrives.
    for (const auto& [guid, connection] : live) copies[guid] = QN::Connection::Create(*connection);
    return copies;
  }
  QN::ConnectionPtr CreateConnection(const QN::AccountInfo& account) override {
    if (refuseCreate) return nullptr;
    return QN::Connection::Create(&manager, account);
  }
  bool AddConnection(const QN::ConnectionPtr& connection) override {
    // The entry is written before the duplicate check, so a refused add is recorded too.
    calls.push_back(L"add " + connection->GetAccountName());
    if (live.contains(connection->GetGuid())) return false;
    connection->SetEditState(0);
    live[connection->GetGuid()] = connection;
    return true;
  }
  bool UpdateConnectionAccount(const std::wstring& guid, const QN::Connection& copy,
                               bool relogin) override {
    // `relogin` changes only the recorded word. The account is replaced either way, and an unknown
    // GUID is recorded but returns false.
    calls.push_back((relogin ? L"relogin " : L"update ") + copy.GetAccountName());
    const auto found = live.find(guid);
    if (found == live.end()) return false;
    found->second->SetAccount(copy.GetAccount());
    return true;
  }
  bool RemoveConnection(const std::wstring& guid) override {
    const auto found = live.find(guid);
    // The name has to be read before the erase. For an unknown GUID the entry holds the GUID
    // itself, and the method returns false.
    calls.push_back(L"remove " + (found != live.end() ? found->second->GetAccountName() : guid));
    return live.erase(guid) > 0;
  }
  bool SaveConnections() override {
    calls.push_back(L"save");
    return true;
  }
  std::vector<QN::ConnectionPtr> GetConnections() override {
    std::vector<QN::ConnectionPtr> all;
    for (const auto& [guid, connection] : live) all.push_back(connection);
    return all;
  }
  int ImportAccounts(Platform::WindowId, QN::ConnectionMap& imported) override {
    calls.push_back(L"import");
    // Accounts are handed over only for a result of 1. With another value `imported` stays as the
    // caller passed it.
    if (importResult == 1)
      for (const auto& [guid, account] : toImport)
        imported[guid] = QN::Connection::Create(&manager, guid, account);
    return importResult;
  }
  void ExportAccounts(Platform::WindowId) override { calls.push_back(L"export"); }

  // Connections are created with this object's address. Declared before `live`, it is destroyed
  // after that map.
  QN::ConnectionManager manager;
  QN::ConnectionMap live;
  std::vector<std::wstring> calls;
  bool refuseCreate = false;
  int importResult = 1;
  QN::AccountMap toImport;
};

}  // namespace TestSupport
