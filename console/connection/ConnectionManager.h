// The one owner of all connections: the account list and its file, the logins at start-up or
// from the restore point, the logout of all at exit, and the delivery of every connection event
// to the registered handlers, one after another on a thread of its own. Also the statistics of
// the logged-in accounts that the tray icon shows.
//
// Locks: the handlers lock alone (held only while event jobs are pushed, also by connections
// that hold their own chat lock); the connections lock before a connection's locks; the
// statistics lock alone (a connection's update lock may be taken inside it). No wait for
// another thread happens while the connections lock is held.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/JobQueueThread.h"
#include "console/connection/AccountInfo.h"
#include "console/connection/Connection.h"
#include "console/connection/ConnectionEvents.h"
#include "console/connection/ConnectionHost.h"
#include "console/connection/RestorePoint.h"
#include "platform/core/CriticalSection.h"
#include "platform/core/Event.h"
#include "platform/core/Ui.h"

namespace QN {

// One logged-in account as the tray icon summarises it.
struct ConnectionStatistics {
  enum UpdateType : int32_t { kLogin = 1, kUpdate = 2, kLogout = 3 };

  int64_t loginTime = 0;  // seconds since 1970
  int32_t status = kStatusOffline;
  std::wstring accountName;
  std::wstring guid;
  std::wstring userName;
  int32_t visitors = 0;
  int32_t pendingChats = 0;
  int32_t activeChats = 0;
};

// The main window's listener for connection events.
class IConnectionEventHandler {
 public:
  virtual ~IConnectionEventHandler() = default;
  virtual void OnConnectionEvent(const ConnectionPtr& connection, const EventPtr& event) = 0;
};

using ConnectionEventHandler = std::function<void(const ConnectionPtr&, const EventPtr&)>;
using ConnectionMap = std::map<std::wstring, ConnectionPtr>;

class ConnectionManager {
 public:
  // Exit waits at most this long for the logouts before it cancels what is left.
  static constexpr uint32_t kLogoutDeadlineMs = 10000;

  ConnectionManager();
  // Stops the event thread when it still runs.
  ~ConnectionManager();
  ConnectionManager(const ConnectionManager&) = delete;
  ConnectionManager& operator=(const ConnectionManager&) = delete;

  void SetMainWindow(IMainWindow* window) { mainWindow_ = window; }
  IMainWindow* GetMainWindow() const { return mainWindow_; }
  void SetPhone(IVoIPDialer* phone) { phone_ = phone; }
  IVoIPDialer* GetPhone() const { return phone_; }
  // Where every connection, those there now and those added later, reads the phone's
  // availability for its polls (request threads call it).
  void SetVoIPStatusSource(std::function<int32_t()> source);
  // Where the account file and the restore point are; the application-data folder's by default.
  void SetAccountFilePath(const std::wstring& path) { accountFilePath_ = path; }
  void SetRestorePointPath(const std::wstring& path) { restorePointPath_ = path; }
  // What the exit's wait runs between its checks, so that the UI thread keeps serving the
  // events it is sent; nothing by default.
  void SetMessagePump(std::function<void()> pump) { pump_ = std::move(pump); }
  void SetLogoutDeadline(uint32_t ms) { logoutDeadlineMs_ = ms; }

  // Starts the event thread and reads the account file; false when either fails.
  bool Initialize();
  void AddEventHandler(ConnectionEventHandler handler);
  void AddEventHandler(IConnectionEventHandler* handler);

  size_t GetConnectionCount() const;
  std::vector<ConnectionPtr> GetConnections() const;
  ConnectionPtr FindConnection(const std::wstring& guid) const;
  // UI thread only.
  ConnectionPtr GetCurrentConnection() const { return current_; }
  void SetCurrentConnection(ConnectionPtr connection) { current_ = std::move(connection); }
  bool IsAnyConnectionBusy() const;

  bool LoadConnections();
  bool SaveConnections();
  void ExportAccounts(Platform::WindowId parent);
  // Asks for an exported account file and makes a new connection of each account read, under
  // its GUID in the file: 1 read, 0 cancelled, -1 failed (the map is then left as it was).
  int ImportAccounts(Platform::WindowId parent, ConnectionMap& imported);
  ConnectionPtr CreateConnection(const AccountInfo& account);
  bool AddConnection(const ConnectionPtr& connection);
  // A logged-in account is logged out first and leaves when its logout event passes.
  bool RemoveConnection(const std::wstring& guid);
  void RemoveAllConnections();
  ConnectionMap CloneConnections(bool includePendingRemoval) const;
  static void MergeImportedConnections(ConnectionMap& target, const ConnectionMap& imported,
                                       int* added, int* duplicates);
  // Gives the live connection the edited account; its status stays the live one's. A re-login
  // logs the session out at the server it was opened with, then in with the new account.
  bool UpdateConnectionAccount(const std::wstring& guid, const Connection& edited, bool relogin);
  void ApplySettingsToAll();

  // The logins started.
  int AutoLogin(bool onlyMarked);
  // The accounts of the restore point logged in; the file is gone afterwards.
  int RestoreFromRestorePoint();
  // Takes the chats open in every logged-in account and hands them to the restore point's
  // writer thread, without waiting for the disk; with none logged in there is nothing to
  // restore and the file goes.
  void WriteRestorePoint();
  // What puts the restore point's file on disk (a stand-in for the disk in tests).
  void SetRestorePointFileWriter(RestorePointWriter::FileWriter writer) {
    restorePointWriter_.SetFileWriter(std::move(writer));
  }
  // Waits until the restore point asked for last is on disk.
  void FlushRestorePoint() { restorePointWriter_.Flush(); }
  // Logs every account out, waiting (with the message pump running) at most the logout
  // deadline before cancelling what is left, then drains the event thread. The restore point
  // goes: this is a normal end.
  void LogoutAll(bool wait);

  // Called by connections on their worker threads. Takes over the caller's reference, which is
  // released on the event thread, never on the connection's own threads.
  void PostConnectionEvent(ConnectionPtr connection, const EventPtr& event);

  void UpdateConnectionStats(ConnectionStatistics::UpdateType type,
                             const ConnectionPtr& connection);
  std::map<std::wstring, ConnectionStatistics> GetConnectionStatistics() const;

 private:
  std::wstring AccountFilePath() const;
  std::wstring RestorePointPath() const;
  // At a normal end: the file goes, and no older state brings it back.
  void DeleteRestorePoint(const std::wstring& path);
  // Releases `connection` on the event thread.
  void ReleaseOnEventThread(ConnectionPtr connection);

  Telvar::JobQueueThread eventThread_;
  IMainWindow* mainWindow_ = nullptr;
  IVoIPDialer* phone_ = nullptr;
  std::function<int32_t()> voipStatusSource_;  // under connectionsLock_
  std::wstring accountFilePath_;
  std::wstring restorePointPath_;
  std::function<void()> pump_;
  uint32_t logoutDeadlineMs_ = kLogoutDeadlineMs;

  mutable Platform::CriticalSection connectionsLock_;
  ConnectionMap connections_;
  ConnectionPtr current_;

  mutable Platform::CriticalSection handlersLock_;
  std::vector<ConnectionEventHandler> handlers_;

  mutable Platform::CriticalSection statisticsLock_;
  std::map<std::wstring, ConnectionStatistics> statistics_;

  // Connections whose release could not be handed to the event thread (its queue was full);
  // released by the next job that gets through, or at the end.
  std::mutex releaseLock_;
  std::vector<ConnectionPtr> toRelease_;
  // Orders the restore point's states: each is taken and handed to the writer under it.
  std::mutex restorePointLock_;
  RestorePointWriter restorePointWriter_;
  // Completion events of the exit's logouts (UI thread); kept to the end, since a logout that
  // outlived the wait still signals its event.
  std::vector<std::unique_ptr<Platform::Event>> exitEvents_;
};

bool CompareConnectionsByName(const ConnectionPtr& first, const ConnectionPtr& second);

}  // namespace QN
