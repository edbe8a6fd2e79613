/*
 * Runs the browser host processes and ties their browsers to tabs. Open starts a process through
 * ProcessMonitor; the host connects to the listener, and its events reach the registered handlers
 * through its channel. BrowserCreated makes a tab, which later events find by process id and key.
 * A tab goes when it is closed, when its host reports it closed or when the process ends, and a
 * host left without tabs is killed after a delay. Work on other threads comes back through queued
 * calls, so the tables change on the UI thread.
 */
#include "console/shell/BrowserHosts.h"

#include <signal.h>
#include <unistd.h>

#include <QIcon>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <atomic>
#include <utility>

#include "common/SystemHelpers.h"
#include "common/WorkQueue.h"
#include "console/shell/BrowserHostGroups.h"
#include "platform/core/Files.h"
#include "platform/qt/ImageIcon.h"
#include "platform/core/Diagnostics.h"
#include "platform/core/Paths.h"
#include "shared/IpcTransport.h"

namespace QN {

using IPC::EventId;

// --- BrowserWindowManager ---

void BrowserWindowManager::Add(const TabbedBrowserPtr& browser) { browsers_.push_back(browser); }

TabbedBrowserPtr BrowserWindowManager::Find(pid_t pid, uint32_t key) const {
  for (const auto& b : browsers_) {
    if (b->GetProcessId() == pid && b->GetKey() == key) return b;
  }
  return nullptr;
}

TabbedBrowserPtr BrowserWindowManager::Remove(pid_t pid, uint32_t key) {
  auto it = std::find_if(browsers_.begin(), browsers_.end(), [&](const TabbedBrowserPtr& b) {
    return b->GetProcessId() == pid && b->GetKey() == key;
  });
  if (it == browsers_.end()) return nullptr;
  // Copied before the erase, which invalidates the iterator.
  TabbedBrowserPtr found = *it;
  browsers_.erase(it);
  return found;
}

// The predicate runs exactly once for each element, so collecting inside it yields every removed
// tab once, in table order.
std::vector<TabbedBrowserPtr> BrowserWindowManager::RemoveProcess(pid_t pid) {
  std::vector<TabbedBrowserPtr> removed;
  std::erase_if(browsers_, [&](const TabbedBrowserPtr& b) {
    if (b->GetProcessId() != pid) return false;
    removed.push_back(b);
    return true;
  });
  return removed;
}

// The table is already empty when the caller starts on the tabs, so nothing that happens to them
// can disturb a walk over it.
std::vector<TabbedBrowserPtr> BrowserWindowManager::RemoveAll() {
  return std::exchange(browsers_, {});
}

TabbedBrowserPtr BrowserWindowManager::FirstOf(pid_t pid) const {
  for (const auto& b : browsers_) {
    if (b->GetProcessId() == pid) return b;
  }
  return nullptr;
}

size_t BrowserWindowManager::CountOf(pid_t pid) const {
  return std::count_if(browsers_.begin(), browsers_.end(),
                       [&](const TabbedBrowserPtr& b) { return b->GetProcessId() == pid; });
}

// --- ProcessMonitor ---

ProcessMonitor::ProcessMonitor() = default;

ProcessMonitor::~ProcessMonitor() { Stop(false, true); }

// A second call replaces the callback but keeps the running watcher, which reads `ended_` only
// when an end is handled.
void ProcessMonitor::Start(std::function<void(int64_t pid)> ended) {
  ended_ = std::move(ended);
  if (watcher_) return;
  // The watcher's thread only posts the end to the UI thread.
  watcher_ = std::make_unique<Platform::ProcessWatcher>([this](Platform::ProcessId pid, int) {
    QMetaObject::invokeMethod(this, [this, pid] { OnEnded(pid); }, Qt::QueuedConnection);
  });
}

void ProcessMonitor::Stop(bool, bool terminate) {
  if (terminate) {
    for (pid_t pid : running_) {
      // Leaves the crash table before the kill, so that the crash path cannot later signal an id
      // the system has given to another process.
      BrowserHostGroups::Remove(pid);
      kill(-pid, SIGKILL);
      Platform::KillProcess(pid);
    }
  }
  // An end the watcher has already posted can still arrive after this; OnEnded then finds no id to
  // erase but still calls `ended_`.
  watcher_.reset();
  if (terminate) {
    for (pid_t pid : running_) Platform::ReapWhenDone(pid);
    running_.clear();
  }
}

std::optional<pid_t> ProcessMonitor::StartHost(const std::vector<std::wstring>& argv,
                                               const std::optional<std::wstring>& post) {
  // Hosts can be started before Start was called; the watcher is then created with a callback that
  // does nothing.
  if (!watcher_) Start(ended_ ? ended_ : [](int64_t) {});
  Platform::StartedProcess started;
  if (!Platform::StartProcess(argv, started, post.has_value(), true)) return std::nullopt;
  // Entered before the post data is written, so a crash during that write still takes the host
  // down.
  BrowserHostGroups::Add(started.pid);
  running_.push_back(started.pid);
  if (post) {
    const std::string input = FramePostData(*post);
    size_t written = 0;
    // One write may accept only part of the data, so the loop goes on from `written`. A failed
    // write ends the loop, but the host still counts as started.
    while (written < input.size()) {
      const ssize_t n = write(started.input, input.data() + written, input.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    // Closing the input tells the reader that the data is complete.
    close(started.input);
  }
  if (!watcher_->Watch(started.pid)) Platform::ReapWhenDone(started.pid);
  return started.pid;
}

bool ProcessMonitor::IsRunning(pid_t pid) const {
  return std::find(running_.begin(), running_.end(), pid) != running_.end();
}

void ProcessMonitor::Kill(pid_t pid) {
  // An id that has already ended may belong to another process by now, so only those still in
  // `running_` are signalled. The entry stays until OnEnded removes it.
  if (!IsRunning(pid)) return;
  kill(-pid, SIGKILL);
  Platform::KillProcess(pid);
}

void ProcessMonitor::OnEnded(pid_t pid) {
  // Both tables forget the process before the callback runs, so IsRunning answers false inside it.
  std::erase(running_, pid);
  BrowserHostGroups::Remove(pid);
  if (ended_) ended_(pid);
}

// --- BrowserHosts ---

BrowserHosts::BrowserHosts(IBrowserTabHost& host)
    : host_(host), life_(std::make_shared<Life>()) {
  life_->hosts = this;
}

BrowserHosts::~BrowserHosts() {
  {
    // A favicon job holds this mutex while it posts its result, so clearing the pointer waits for
    // that to finish. Jobs that get there later see null and stop.
    std::lock_guard lock(life_->mutex);
    life_->hosts = nullptr;
  }
  // The handlers capture this object and must not outlive it.
  IPC::ClearHandlers();
  // Tabs were given raw channel pointers, which the entries in `connections_` own, so they let go
  // of them before those members are destroyed.
  for (auto& b : windows_.RemoveAll()) b->DropChannel();
  monitor_.Stop(false, true);
}

bool BrowserHosts::Start() {
  listener_ = Platform::IpcListener::Create();
  if (!listener_) return false;
  listenerNotifier_ = std::make_unique<QSocketNotifier>(listener_->Fd(), QSocketNotifier::Read);
  QObject::connect(listenerNotifier_.get(), &QSocketNotifier::activated, this,
                   [this] { AcceptHosts(); });
  monitor_.Start([this](int64_t pid) { OnHostEnded(static_cast<pid_t>(pid)); });
  RegisterHandlers();
  return true;
}

std::optional<pid_t> BrowserHosts::Open(BrowserHostStart start,
                                        const std::optional<std::wstring>& post) {
  if (start.program.empty()) start.program = Platform::ProgramFolder() + L"/webpane";
  start.endpointId = EndpointId();
  // Taken from the same optional that makes StartHost open an input, so the flag and the data
  // agree. An empty but present post still counts as one.
  start.hasPost = post.has_value();
  return monitor_.StartHost(BuildBrowserHostArgs(start), post);
}

void BrowserHosts::AcceptHosts() {
  // One notification can stand for several waiting hosts, so connections are taken until none is
  // left.
  while (auto channel = listener_->Accept(0)) {
    auto connection = std::make_unique<Connection>();
    // Stays valid after the move into `connections_`, because the vector moves only the owning
    // pointer and not the object.
    Connection* raw = connection.get();
    connection->channel = std::move(channel);
    connection->channel->SetRequestHandler([this, raw](const void* data, size_t size) {
      // OnCreated reads `current_` to learn which connection an event came over. The previous
      // value is restored because handling one event can lead to another being served inside it.
      Connection* outer = current_;
      current_ = raw;
      const bool handled = IPC::DispatchEvent(data, size);
      current_ = outer;
      return handled;
    });
    connection->notifier =
        std::make_unique<QSocketNotifier>(connection->channel->Fd(), QSocketNotifier::Read);
    QObject::connect(connection->notifier.get(), &QSocketNotifier::activated, this,
                     [this, raw] { Serve(raw); });
    connections_.push_back(std::move(connection));
  }
}

void BrowserHosts::Serve(Connection* connection) {
  if (connection->channel->Serve(0)) return;
  // The host's connection is gone: its process end takes the tabs.
  connection->notifier->setEnabled(false);
  // Erasing right here would destroy the notifier while its own signal is still being delivered.
  // The queued call only compares the address, so it does no harm if OnHostEnded has erased the
  // connection first.
  QMetaObject::invokeMethod(
      this,
      [this, connection] {
        std::erase_if(connections_, [&](const auto& c) { return c.get() == connection; });
      },
      Qt::QueuedConnection);
}

TabbedBrowserPtr BrowserHosts::Find(const IPC::EventBase* event) const {
  return windows_.Find(static_cast<pid_t>(event->processId), event->GetKey());
}

void BrowserHosts::RegisterHandlers() {
  IPC::ClearHandlers();
  IPC::RegisterHandler(EventId::BrowserCreated, [this](const IPC::EventBase* e) {
    return OnCreated(e);
  });
  IPC::RegisterHandler(EventId::BrowserClosed, [this](const IPC::EventBase* e) {
    TabbedBrowserPtr browser = Find(e);
    if (!browser) return false;
    browser->MarkHostClosed();
    RemoveClosedBrowser(browser);
    return true;
  });
  // Events 3-13 act on the tab of the sender's pid and key.
  auto onTab = [this](EventId id, std::function<void(const TabbedBrowserPtr&,
                                                     const IPC::EventBase*)> act) {
    // An event for an unknown tab is answered with false, which happens to events that arrive
    // after the tab has left the table.
    IPC::RegisterHandler(id, [this, act](const IPC::EventBase* e) {
      TabbedBrowserPtr browser = Find(e);
      if (!browser) return false;
      act(browser, e);
      return true;
    });
  };
  // Nothing is done with the event, yet the handler is needed so that a known tab's event is
  // answered with true.
  onTab(EventId::BeforeBrowse, [](const TabbedBrowserPtr&, const IPC::EventBase*) {});
  onTab(EventId::LoadStart, [this](const TabbedBrowserPtr& b, const IPC::EventBase*) {
    b->SetLoading(true);
    host_.BrowserTabChanged(b);
  });
  auto loadDone = [this](const TabbedBrowserPtr& b, const IPC::EventBase*) {
    b->SetLoading(false);
    host_.BrowserTabChanged(b);
  };
  onTab(EventId::LoadEnd, loadDone);
  onTab(EventId::LoadCancelled, loadDone);
  onTab(EventId::NavState, [this](const TabbedBrowserPtr& b, const IPC::EventBase* e) {
    b->SetNavState(IPC::BrowserEvent::GetFlag(e) != 0, IPC::BrowserEvent::GetFlag2(e) != 0);
    host_.BrowserTabChanged(b);
  });
  onTab(EventId::AddressChange, [this](const TabbedBrowserPtr& b, const IPC::EventBase* e) {
    // Stored first, since QueueFavIcon reads the address back from the tab.
    b->SetURL(IPC::UrlEvent::GetText(e));
    b->OnPageAnswered();
    QueueFavIcon(b);
    host_.BrowserTabChanged(b);
  });
  onTab(EventId::TitleChange, [this](const TabbedBrowserPtr& b, const IPC::EventBase* e) {
    b->SetTitle(IPC::UrlEvent::GetText(e));
    host_.BrowserTabChanged(b);
  });
  onTab(EventId::StatusMessage, [this](const TabbedBrowserPtr& b, const IPC::EventBase* e) {
    host_.SetBrowserStatus(b, IPC::UrlEvent::GetText(e));
  });
  // Key-down records carry no browser key: the sender is one of our hosts.
  IPC::RegisterHandler(EventId::KeyDown, [this](const IPC::EventBase* e) {
    if (windows_.CountOf(static_cast<pid_t>(e->processId)) == 0) return false;
    const auto* key = reinterpret_cast<const IPC::KeyEvent*>(e);
    return host_.BrowserKeyDown(key->msg.wParam, key->msg.lParam);
  });
  onTab(EventId::OpenInNewTab, [this](const TabbedBrowserPtr&, const IPC::EventBase* e) {
    const char16_t* post = IPC::UrlPostEvent::GetPostText(e);
    std::wstring postText;
    // The read is bounded by the size of the field. Without post data the text stays empty.
    if (post) postText = IPC::ReadText(post, IPC::kUrlUnits);
    // Both texts are copied out of the event, because the queued call runs after its dispatch is
    // over.
    const std::wstring url = IPC::UrlEvent::GetText(e);
    // Opened once the host's send has returned.
    QMetaObject::invokeMethod(
        this, [this, url, postText] { host_.OpenInNewTab(url, postText); },
        Qt::QueuedConnection);
  });
  // A host's crash record names no browser (its key is 0): it stands for every tab of the host.
  IPC::RegisterHandler(EventId::BrowserCrashed, [this](const IPC::EventBase* e) {
    TabbedBrowserPtr b = Find(e);
    if (!b) b = windows_.FirstOf(static_cast<pid_t>(e->processId));
    if (!b) return false;
    // No box inside the host's synchronous send.
    QMetaObject::invokeMethod(this, [this, b] { host_.BrowserCrashed(b); },
                              Qt::QueuedConnection);
    return true;
  });
}

bool BrowserHosts::OnCreated(const IPC::EventBase* e) {
  const auto* created = reinterpret_cast<const IPC::BrowserCreatedEvent*>(e);
  // Null outside a channel's request handler, where there is no connection to attach the tab to.
  if (!current_) return false;
  const pid_t pid = static_cast<pid_t>(created->processId);
  // The first creation event binds the connection to a process id. If that was 4100, a later event
  // over the same connection naming 4200 is refused. OnHostEnded finds the connection by this id.
  if (current_->pid == 0) current_->pid = pid;
  if (current_->pid != pid) return false;
  if (created->popup) return true;  // popups get no tab
  // Find returns the first match, so a second tab under the same id and key could not be reached.
  if (windows_.Find(pid, created->browser)) return false;
  TabbedBrowserPtr browser =
      host_.MakeBrowserTab(pid, created->browser, current_->channel.get(), created->userData);
  if (!browser) return false;
  browser->Embed(created->ipcWindow);
  // A tab the user closes leaves the table before its CloseBrowser goes out, so the host's
  // answering event 2 finds nothing to remove again.
  browser->SetClosingCallback([this](TabbedBrowser* closing) {
    // Copied first, because Remove gives up the table's hold on the tab.
    const pid_t host = closing->GetProcessId();
    windows_.Remove(host, closing->GetKey());
    CheckIdleHost(host);
  });
  // Follows the setting of the closing callback and precedes AddBrowserTab, so a tab the strip
  // refuses is already in the table when it is closed.
  windows_.Add(browser);
  if (host_.AddBrowserTab(browser) < 0) {
    // A tab the strip refused closes its browser rather than living on unseen.
    browser->Close();
    return true;
  }
  return true;
}

void BrowserHosts::RemoveClosedBrowser(const TabbedBrowserPtr& browser) {
  // The tab leaves the table first, so that CheckIdleHost no longer counts it.
  windows_.Remove(browser->GetProcessId(), browser->GetKey());
  host_.RemoveBrowserTab(browser);
  CheckIdleHost(browser->GetProcessId());
}

void BrowserHosts::CheckIdleHost(pid_t pid) {
  if (windows_.CountOf(pid) != 0) return;
  // The tabs are counted again when the time is up, since the host may have gained one meanwhile.
  // Several timers may run for one host; a late one finds the process gone from the monitor and
  // does nothing.
  QTimer::singleShot(idleKillMs_, this, [this, pid] {
    if (windows_.CountOf(pid) == 0) monitor_.Kill(pid);
  });
}

void BrowserHosts::OnHostEnded(pid_t pid) {
  for (auto& browser : windows_.RemoveProcess(pid)) {
    // The tab lets go of the channel before the loop below closes it and the erase destroys it.
    browser->DropChannel();
    host_.RemoveBrowserTab(browser);
  }
  for (auto& c : connections_) {
    if (c->pid == pid) {
      // Switched off before the close, so that Qt does not go on watching a closed descriptor.
      c->notifier->setEnabled(false);
      c->channel->Close();
    }
  }
  // A connection whose host has created no browser still has the id 0 and is not matched here;
  // Serve drops it when its channel fails.
  std::erase_if(connections_, [&](const auto& c) { return c->pid == pid; });
}

// --- Site icons ---

void BrowserHosts::QueueFavIcon(const TabbedBrowserPtr& browser) {
  const std::wstring& url = browser->GetURL();
  if (ClassifyLink(url, false) != LinkTarget::BrowserTab || url.empty()) return;
  const std::wstring root = SiteRoot(url);
  // Moving between pages of one site ends here, so the icon is fetched once per change of site and
  // not for each address.
  if (root == browser->GetSiteRoot()) return;
  browser->SetSiteRoot(root);
  browser->SetSiteIcon(QImage());  // the old site's icon goes at once
  const pid_t pid = browser->GetProcessId();
  const uint32_t key = browser->GetKey();
  // The job holds no pointer to the tab: its result finds the tab by key on the UI thread.
  GetWorkQueue().AddJob(
      1,
      [life = life_, pid, key, root](void*) {
        // The download happens before the lock is taken, so the destructor never waits for the
        // network.
        const std::wstring file = PerformFavIcon(root);
        std::lock_guard lock(life->mutex);
        if (!life->hosts) return true;
        BrowserHosts* hosts = life->hosts;
        // Posted under the lock, so the object cannot be destroyed between the check and this
        // call. If it goes afterwards, Qt discards the queued call.
        QMetaObject::invokeMethod(
            hosts,
            [hosts, pid, key, root, file] {
              TabbedBrowserPtr tab = hosts->windows_.Find(pid, key);
              QImage image;
              QIcon icon;
              if (!file.empty() && LoadIconFromImageFile(file, icon, 16)) {
                image = icon.pixmap(16, 16).toImage();
              }
              // Deleted before the early return below, so the temporary file also goes when the
              // tab is gone or the image could not be read.
              if (!file.empty()) Platform::RemoveFile(file);
              // The tab may have moved on during the download. If it went from site A to site B,
              // the result for A finds B's root here and is dropped.
              if (!tab || tab->GetSiteRoot() != root) return;
              tab->SetSiteIcon(image.isNull() ? DefaultSiteIcon() : image);
            },
            Qt::QueuedConnection);
        return true;
      },
      nullptr, 0, 0, L"GetFavIcon");
}

std::wstring BrowserHosts::PerformFavIcon(const std::wstring& siteRoot) {
  // Atomic because jobs may run at the same time. With the process id it keeps file names apart,
  // as in "telvar-favicon-4100-1" and "telvar-favicon-4100-2".
  static std::atomic<uint32_t> serial{0};
  const std::wstring file = Platform::TempFolder() + L"/telvar-favicon-" +
                            std::to_wstring(getpid()) + L"-" + std::to_wstring(++serial);
  int32_t status = 0;
  // The root has to end with a slash, as the name is simply appended. An empty result means the
  // download failed, and the tab then gets the default icon.
  if (!DownloadUrlToFile(siteRoot + L"favicon.ico", file, &status)) return {};
  return file;
}

QImage BrowserHosts::DefaultSiteIcon() {
  // A plain globe: a blue disc with a meridian and the equator.
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, which would show around the disc.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(40, 90, 160), 1));
  // The brush also fills the narrow inner ellipse in the same colour, so only its outline stands
  // out as the meridian.
  painter.setBrush(QColor(120, 170, 230));
  painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  painter.drawEllipse(QRectF(5.5, 1.5, 5, 13));
  // The disc spans 1.5 to 14.5, which puts its middle at 1.5 + 13 / 2 = 8.
  painter.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
  return image;
}

}  // namespace QN
