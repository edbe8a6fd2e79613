// The console's side of its browser hosts: the IPC endpoint they connect to, the host
// processes, the browser tabs they show and the handlers of the events they send.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QSocketNotifier>
#include <QImage>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "console/shell/BrowserTabText.h"
#include "console/shell/MainFrameParts.h"
#include "console/shell/TabbedBrowser.h"
#include "platform/core/IpcListener.h"
#include "platform/core/Process.h"
#include "shared/IpcEvents.h"

namespace QN {

// The browser tabs that exist, found by their host's process id and browser key.
class BrowserWindowManager {
 public:
  void Add(const TabbedBrowserPtr& browser);
  TabbedBrowserPtr Find(pid_t pid, uint32_t key) const;
  // Takes the tab out; null when it was not there.
  TabbedBrowserPtr Remove(pid_t pid, uint32_t key);
  // Takes out every tab of the host.
  std::vector<TabbedBrowserPtr> RemoveProcess(pid_t pid);
  size_t CountOf(pid_t pid) const;
  // The host's first tab; null when it has none.
  TabbedBrowserPtr FirstOf(pid_t pid) const;
  std::vector<TabbedBrowserPtr> RemoveAll();
  size_t Count() const { return browsers_.size(); }

 private:
  std::vector<TabbedBrowserPtr> browsers_;
};

// Starts the hosts, each leading its own process group, and reports each one's end on the UI
// thread; at Stop every host still running is ended.
class ProcessMonitor : public QObject, public IBrowserHostMonitor {
 public:
  ProcessMonitor();
  ~ProcessMonitor() override;

  // IBrowserHostMonitor: `ended` runs on the UI thread.
  void Start(std::function<void(int64_t pid)> ended) override;
  void Stop(bool wait, bool terminate) override;

  // Starts a host; `post` goes to its standard input in the hosts' framing. Null when it
  // cannot be started.
  std::optional<pid_t> StartHost(const std::vector<std::wstring>& argv,
                                 const std::optional<std::wstring>& post);
  bool IsRunning(pid_t pid) const;
  void Kill(pid_t pid);

 private:
  void OnEnded(pid_t pid);
  std::unique_ptr<Platform::ProcessWatcher> watcher_;
  std::function<void(int64_t)> ended_;
  std::vector<pid_t> running_;
};

// What the browser tabs need of the main window.
class IBrowserTabHost {
 public:
  virtual ~IBrowserTabHost() = default;
  // Shows the new tab (in the group its user data calls for); the strip's index, -1 when refused.
  virtual int AddBrowserTab(const TabbedBrowserPtr& browser) = 0;
  virtual void RemoveBrowserTab(const TabbedBrowserPtr& browser) = 0;
  // Caption, icon animation, address, back/forward states changed.
  virtual void BrowserTabChanged(const TabbedBrowserPtr& browser) = 0;
  virtual void SetBrowserStatus(const TabbedBrowserPtr& browser, const std::wstring& text) = 0;
  virtual void OpenInNewTab(const std::wstring& url, const std::wstring& post) = 0;
  // A key the page did not use; true when it was one of the window's shortcuts.
  virtual bool BrowserKeyDown(uint32_t virtualKey, uint32_t modifiers) = 0;
  // Shown after the event's handler returned.
  virtual void BrowserCrashed(const TabbedBrowserPtr& browser) = 0;
  // The tab for a browser the host made; a phone call's user data may call for a tab of its own.
  virtual TabbedBrowserPtr MakeBrowserTab(pid_t pid, uint32_t key, Platform::IpcChannel* channel,
                                          uint32_t userData) {
    return std::make_shared<TabbedBrowser>(pid, key, channel, userData);
  }
};

class BrowserHosts : public QObject {
 public:
  static constexpr int kIdleHostKillMs = 5000;

  explicit BrowserHosts(IBrowserTabHost& host);
  // Ends every host.
  ~BrowserHosts() override;

  // Opens the endpoint and registers the event handlers; false when no endpoint can be made.
  bool Start();
  uint32_t EndpointId() const { return listener_ ? listener_->EndpointId() : 0; }

  // Starts a host for a new tab (the program, endpoint and "-user-data" filled in here).
  std::optional<pid_t> Open(BrowserHostStart start, const std::optional<std::wstring>& post);

  BrowserWindowManager& Windows() { return windows_; }
  ProcessMonitor& Monitor() { return monitor_; }
  // How long a host without browsers may live on.
  void SetIdleHostKillMs(int ms) { idleKillMs_ = ms; }
  // The host ended: its tabs go, later events from it find nothing.
  void OnHostEnded(pid_t pid);

  // The tab's site icon for its address: a new site drops the old icon at once and queues one
  // download job (priority 1) for the site root's "favicon.ico"; the result comes back to the
  // UI thread and finds the tab by its key (a closed tab's result is dropped). A failed download
  // gives the default icon.
  void QueueFavIcon(const TabbedBrowserPtr& browser);
  // The job's work on a worker thread: the icon file of the site root; empty on failure.
  static std::wstring PerformFavIcon(const std::wstring& siteRoot);
  static QImage DefaultSiteIcon();

 private:
  struct Connection {
    std::unique_ptr<Platform::IpcChannel> channel;
    std::unique_ptr<QSocketNotifier> notifier;
    pid_t pid = 0;
  };
  void RegisterHandlers();
  void AcceptHosts();
  void Serve(Connection* connection);
  TabbedBrowserPtr Find(const IPC::EventBase* event) const;
  bool OnCreated(const IPC::EventBase* event);
  void RemoveClosedBrowser(const TabbedBrowserPtr& browser);
  void CheckIdleHost(pid_t pid);

  IBrowserTabHost& host_;
  BrowserWindowManager windows_;
  ProcessMonitor monitor_;
  std::unique_ptr<Platform::IpcListener> listener_;
  std::unique_ptr<QSocketNotifier> listenerNotifier_;
  std::vector<std::unique_ptr<Connection>> connections_;
  Connection* current_ = nullptr;
  struct Life {
    std::mutex mutex;
    BrowserHosts* hosts;
  };
  std::shared_ptr<Life> life_;
  int idleKillMs_ = kIdleHostKillMs;
};

}  // namespace QN
