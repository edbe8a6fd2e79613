#include "console/connection/ConnectionManager.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

#include "common/Log.h"
#include "console/connection/AccountStore.h"
#include "console/connection/RestorePoint.h"
#include "platform/core/Event.h"
#include "shared/LangManager.h"

namespace QN {
namespace {

// After the deadline the cancelled requests need a moment to end, and the event thread to
// hand on their events.
constexpr auto kAfterCancelGrace = std::chrono::seconds(3);
constexpr uint32_t kWaitSliceMs = 10;

}  // namespace

ConnectionManager::ConnectionManager() = default;

ConnectionManager::~ConnectionManager() {
  // The handlers and the maps go after this; no job may run into them.
  eventThread_.Stop(Platform::kInfinite);
  std::lock_guard lock(releaseLock_);
  toRelease_.clear();
}

bool ConnectionManager::Initialize() {
  if (!eventThread_.Start()) return false;
  return LoadConnections();
}

void ConnectionManager::AddEventHandler(ConnectionEventHandler handler) {
  if (!handler) return;
  std::lock_guard lock(handlersLock_);
  handlers_.push_back(std::move(handler));
}

void ConnectionManager::AddEventHandler(IConnectionEventHandler* handler) {
  if (!handler) return;
  AddEventHandler([handler](const ConnectionPtr& connection, const EventPtr& event) {
    handler->OnConnectionEvent(connection, event);
  });
}

size_t ConnectionManager::GetConnectionCount() const {
  std::lock_guard lock(connectionsLock_);
  return connections_.size();
}

std::vector<ConnectionPtr> ConnectionManager::GetConnections() const {
  std::lock_guard lock(connectionsLock_);
  std::vector<ConnectionPtr> list;
  list.reserve(connections_.size());
  for (const auto& [guid, connection] : connections_) list.push_back(connection);
  return list;
}

ConnectionPtr ConnectionManager::FindConnection(const std::wstring& guid) const {
  std::lock_guard lock(connectionsLock_);
  const auto found = connections_.find(guid);
  return found == connections_.end() ? nullptr : found->second;
}

bool ConnectionManager::IsAnyConnectionBusy() const {
  std::lock_guard lock(connectionsLock_);
  return std::any_of(connections_.begin(), connections_.end(), [](const auto& entry) {
    return entry.second->IsLoggingIn() || entry.second->IsLoggingOut();
  });
}

// The account list

std::wstring ConnectionManager::AccountFilePath() const {
  return accountFilePath_.empty() ? AccountStore::DefaultPath() : accountFilePath_;
}

std::wstring ConnectionManager::RestorePointPath() const {
  return restorePointPath_.empty() ? RestorePoint::DefaultPath() : restorePointPath_;
}

bool ConnectionManager::LoadConnections() {
  std::lock_guard lock(connectionsLock_);
  AccountMap accounts;
  if (!AccountStore::ReadSaved(AccountFilePath(), accounts)) return false;
  for (const auto& [guid, account] : accounts) {
    connections_[guid] = Connection::Create(this, guid, account);
    if (voipStatusSource_) connections_[guid]->SetVoIPStatusSource(voipStatusSource_);
  }
  return !accounts.empty();
}

void ConnectionManager::SetVoIPStatusSource(std::function<int32_t()> source) {
  std::lock_guard lock(connectionsLock_);
  voipStatusSource_ = std::move(source);
  for (const auto& [guid, connection] : connections_)
    connection->SetVoIPStatusSource(voipStatusSource_);
}

bool ConnectionManager::SaveConnections() {
  std::lock_guard lock(connectionsLock_);
  AccountMap accounts;
  for (const auto& [guid, connection] : connections_) accounts[guid] = connection->GetAccount();
  return AccountStore::Write(AccountFilePath(), accounts);
}

void ConnectionManager::ExportAccounts(Platform::WindowId parent) {
  AccountMap accounts;
  {
    std::lock_guard lock(connectionsLock_);
    for (const auto& [guid, connection] : connections_) accounts[guid] = connection->GetAccount();
  }
  if (accounts.empty()) {
    Platform::ShowMessageBox(parent, LangString(L"IDS_MSG_EXPORTACCOUNTSNOACCOUNTS_TXT"),
                             LangString(L"IDS_MSG_INFO_CAP"), Platform::MB_ICONINFORMATION);
    return;
  }
  const int result = AccountStore::Export(parent, accounts);
  if (result == 1) {
    Platform::ShowMessageBox(
        parent,
        LangFormat(L"IDS_MSG_EXPORTACCOUNTSSUCCESS_TXT", static_cast<int32_t>(accounts.size())),
        LangString(L"IDS_MSG_INFO_CAP"), Platform::MB_ICONINFORMATION);
  } else if (result == -1) {
    Platform::ShowMessageBox(parent, LangString(L"IDS_MSG_EXPORTACCOUNTSFAILURE_TXT"),
                             LangString(L"IDS_MSG_ERROR_CAP"), Platform::MB_ICONERROR);
  }
}

int ConnectionManager::ImportAccounts(Platform::WindowId parent, ConnectionMap& imported) {
  AccountMap accounts;
  const int result = AccountStore::Import(parent, accounts);
  if (result != 1) return result;
  for (const auto& [guid, account] : accounts) imported[guid] = Connection::Create(this, guid, account);
  return 1;
}

ConnectionPtr ConnectionManager::CreateConnection(const AccountInfo& account) {
  return Connection::Create(this, account);
}

bool ConnectionManager::AddConnection(const ConnectionPtr& connection) {
  if (!connection) return false;
  std::lock_guard lock(connectionsLock_);
  if (connections_.contains(connection->GetGuid())) return false;
  connection->SetEditState(0);
  if (voipStatusSource_) connection->SetVoIPStatusSource(voipStatusSource_);
  connections_[connection->GetGuid()] = connection;
  return true;
}

bool ConnectionManager::RemoveConnection(const std::wstring& guid) {
  ConnectionPtr removed;
  {
    std::lock_guard lock(connectionsLock_);
    const auto found = connections_.find(guid);
    if (found == connections_.end()) return false;
    if (found->second->IsLoggedIn()) {
      // It leaves the map when its logout event passes.
      found->second->SetPendingRemoval(true);
      found->second->QueueLogout();
      return true;
    }
    removed = std::move(found->second);
    connections_.erase(found);
  }
  return true;
}

void ConnectionManager::RemoveAllConnections() {
  ConnectionMap removed;
  {
    std::lock_guard lock(connectionsLock_);
    removed.swap(connections_);
  }
  current_.reset();
}

ConnectionMap ConnectionManager::CloneConnections(bool includePendingRemoval) const {
  std::lock_guard lock(connectionsLock_);
  ConnectionMap copies;
  for (const auto& [guid, connection] : connections_) {
    if (connection->IsPendingRemoval() && !includePendingRemoval) continue;
    copies[guid] = Connection::Create(*connection);
  }
  return copies;
}

void ConnectionManager::MergeImportedConnections(ConnectionMap& target,
                                                 const ConnectionMap& imported, int* added,
                                                 int* duplicates) {
  if (added) *added = 0;
  if (duplicates) *duplicates = 0;
  for (const auto& [guid, connection] : imported) {
    const AccountInfo account = connection->GetAccount();
    const bool duplicate = std::any_of(target.begin(), target.end(), [&](const auto& entry) {
      return entry.second->GetAccount() == account;
    });
    if (duplicate) {
      if (duplicates) ++*duplicates;
    } else {
      if (added) ++*added;
      target[guid] = connection;
    }
  }
}

bool ConnectionManager::UpdateConnectionAccount(const std::wstring& guid, const Connection& edited,
                                                bool relogin) {
  const ConnectionPtr connection = FindConnection(guid);
  if (!connection) return false;
  AccountInfo account = edited.GetAccount();
  // The copy's status is a snapshot from when the page was opened; the live one holds.
  const AccountInfo live = connection->GetAccount();
  account.SetStatus(live.GetStatus());
  account.SetLastStatus(live.GetLastStatus());
  connection->SetAccount(account);
  if (relogin) connection->QueueRelogin();
  return true;
}

void ConnectionManager::ApplySettingsToAll() {
  std::lock_guard lock(connectionsLock_);
  for (const auto& [guid, connection] : connections_) connection->ApplyDisplaySettings();
}

// Logins

int ConnectionManager::AutoLogin(bool onlyMarked) {
  // A login may ask for a password; nobody waits on the connections lock meanwhile.
  int started = 0;
  for (const ConnectionPtr& connection : GetConnections()) {
    if (onlyMarked && !connection->GetAccount().GetAutoLogin()) continue;
    connection->LoginWithSavedStatus();
    ++started;
  }
  return started;
}

int ConnectionManager::RestoreFromRestorePoint() {
  const std::wstring path = RestorePointPath();
  RestorePointList records;
  bool read;
  {
    std::lock_guard lock(restorePointLock_);
    restorePointWriter_.RunExclusive([&] {
      read = RestorePoint::Read(records, path);
      // Gone before the logins start: from then on they keep their own file.
      RestorePoint::Delete(path);
    });
  }
  if (!read) return 0;
  int restored = 0;
  for (const RestoreConnectionRecord& record : records) {
    const ConnectionPtr connection = FindConnection(record.guid);
    if (!connection) continue;
    connection->SetRestoreRecord(record);
    ++restored;
  }
  return restored;
}

void ConnectionManager::WriteRestorePoint() {
  std::lock_guard writer(restorePointLock_);
  RestorePointList records;
  {
    std::lock_guard lock(connectionsLock_);
    for (const auto& [guid, connection] : connections_) {
      if (!connection->IsLoggedIn()) continue;
      RestoreConnectionRecord record;
      connection->CollectRestoreChats(record);
      records.push_back(std::move(record));
    }
  }
  // The disk is the writer thread's: an fsync can take longer than a UI stall may.
  restorePointWriter_.Post(std::move(records), RestorePointPath());
}

void ConnectionManager::LogoutAll(bool wait) {
  using Clock = std::chrono::steady_clock;
  const std::vector<ConnectionPtr> connections = GetConnections();
  const std::wstring restorePath = RestorePointPath();
  if (connections.empty()) {
    DeleteRestorePoint(restorePath);
    return;
  }

  // The logout jobs signal these; they stay with the manager, so that a job that ends after
  // the wait gave up still finds its event.
  std::vector<std::pair<ConnectionPtr, Platform::Event*>> pending;
  for (const ConnectionPtr& connection : connections) {
    connection->ClearQueues();
    // An events request in flight would hold the logout up; nobody waits for its answer now.
    connection->CancelEventsRequest();
    Platform::Event* done = nullptr;
    if (wait) {
      exitEvents_.push_back(std::make_unique<Platform::Event>(true));
      done = exitEvents_.back().get();
      pending.emplace_back(connection, done);
    }
    connection->QueueLogout(done);
  }

  auto deadline = Clock::now() + std::chrono::milliseconds(logoutDeadlineMs_);
  bool cancelled = false;
  while (!pending.empty()) {
    if (pump_) pump_();
    std::erase_if(pending, [](const auto& entry) { return entry.second->IsSet(); });
    if (pending.empty()) break;
    if (Clock::now() >= deadline) {
      if (cancelled) {
        Log(2, L"%d account(s) did not end their logout in time.",
            static_cast<int32_t>(pending.size()));
        break;
      }
      for (const auto& [connection, done] : pending) connection->AbandonRequests();
      cancelled = true;
      deadline = Clock::now() + kAfterCancelGrace;
    }
    std::vector<Platform::Event*> events;
    for (const auto& entry : pending) events.push_back(entry.second);
    Platform::WaitForAnyEvent(events, kWaitSliceMs);
  }

  // Every event of the logouts reaches its handlers; the pump serves what they send to the UI
  // thread meanwhile.
  const auto drainDeadline = Clock::now() + std::chrono::milliseconds(logoutDeadlineMs_);
  while (eventThread_.IsRunning()) {
    if (pump_) pump_();
    // A stop is honoured once the queue is empty: each try waits one slice for that.
    if (eventThread_.Stop(kWaitSliceMs)) break;
    if (Clock::now() >= drainDeadline) {
      Log(2, L"Connection events were still being delivered at exit.");
      break;
    }
  }
  DeleteRestorePoint(restorePath);
}

void ConnectionManager::DeleteRestorePoint(const std::wstring& path) {
  // A state taken before this waits or is being written: dropped, or waited for, so that it
  // never brings the file back.
  std::lock_guard lock(restorePointLock_);
  restorePointWriter_.RunExclusive([&] { RestorePoint::Delete(path); });
}

// Events

void ConnectionManager::PostConnectionEvent(ConnectionPtr connection, const EventPtr& event) {
  if (!connection || !event) return;
  {
    // Only the pushes happen under the handlers lock: a connection posts its chat hooks while
    // it holds its chat lock, and the restore point takes the connections lock before the
    // chat locks, so holding the connections lock in here as well could close a cycle.
    std::lock_guard handlers(handlersLock_);
    for (const ConnectionEventHandler& handler : handlers_) {
      if (!eventThread_.Push([handler, connection, event] { handler(connection, event); }))
        DebugTrace(L"Unable to add connection event to worker thread!\n");
    }
  }
  if (event->kind == kEventLogout && connection->IsPendingRemoval()) {
    std::lock_guard lock(connectionsLock_);
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (it->second == connection) {
        connections_.erase(it);
        break;
      }
    }
  }
  // This may be the last reference, and this may be one of the connection's own threads.
  ReleaseOnEventThread(std::move(connection));
}

void ConnectionManager::ReleaseOnEventThread(ConnectionPtr connection) {
  auto batch = std::make_shared<std::vector<ConnectionPtr>>();
  {
    std::lock_guard lock(releaseLock_);
    toRelease_.push_back(std::move(connection));
    batch->swap(toRelease_);
  }
  if (eventThread_.Push([batch] { batch->clear(); })) return;
  // The queue is full: the next job that gets through takes them along.
  std::lock_guard lock(releaseLock_);
  for (ConnectionPtr& kept : *batch) toRelease_.push_back(std::move(kept));
}

// Statistics

void ConnectionManager::UpdateConnectionStats(ConnectionStatistics::UpdateType type,
                                              const ConnectionPtr& connection) {
  if (!connection) return;
  std::lock_guard lock(statisticsLock_);
  const std::wstring guid = connection->GetGuid();
  auto found = statistics_.find(guid);
  if (found == statistics_.end()) {
    if (type != ConnectionStatistics::kLogin) return;
    const AccountInfo account = connection->GetAccount();
    ConnectionStatistics record;
    record.accountName = account.GetName();
    record.guid = guid;
    record.userName = account.GetUser();
    found = statistics_.emplace(guid, std::move(record)).first;
  }
  ConnectionStatistics& record = found->second;
  switch (type) {
    case ConnectionStatistics::kLogin:
      record.loginTime = static_cast<int64_t>(std::time(nullptr));
      break;
    case ConnectionStatistics::kUpdate: {
      ConnectionLock updateLock(connection);
      const std::shared_ptr<const UpdateInfo> update = connection->GetUpdateInfo();
      record.status = connection->GetStatus();
      record.visitors = update ? static_cast<int32_t>(update->visitors.size()) : 0;
      record.pendingChats = update ? static_cast<int32_t>(update->pendingChats.size()) : 0;
      record.activeChats = connection->GetActiveChatCount();
      break;
    }
    case ConnectionStatistics::kLogout:
      statistics_.erase(found);
      break;
    default:
      DebugTrace(L"Invalid ConnectionStatistics::UpdateType in %s\n",
                 L"QN::ConnectionManager::UpdateConnectionStats");
      break;
  }
}

std::map<std::wstring, ConnectionStatistics> ConnectionManager::GetConnectionStatistics() const {
  std::lock_guard lock(statisticsLock_);
  return statistics_;
}

}  // namespace QN
