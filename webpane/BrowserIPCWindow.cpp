#include "webpane/BrowserIPCWindow.h"

#include <unistd.h>

#include <QMetaObject>

#include "shared/IpcTransport.h"
#include "webpane/BrowserClient.h"
#include "webpane/BrowserWindowManager.h"

BrowserIPCWindow::BrowserIPCWindow(std::unique_ptr<Platform::IpcChannel> channel,
                                   std::function<void()> onLost)
    : channel_(std::move(channel)),
      onLost_(std::move(onLost)),
      processId_(static_cast<uint32_t>(getpid())) {
  if (!channel_) return;
  IPC::ServeEvents(*channel_);
  notifier_ = std::make_unique<QSocketNotifier>(channel_->Fd(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &BrowserIPCWindow::Serve);
}

BrowserIPCWindow::~BrowserIPCWindow() = default;

void BrowserIPCWindow::Serve() {
  if (channel_) channel_->Serve(0);
  CheckOpen();
}

void BrowserIPCWindow::CheckOpen() {
  if (!channel_ || channel_->IsOpen() || lost_) return;
  lost_ = true;
  notifier_->setEnabled(false);
  // Not from inside a send or a handler: the caller may still be using its browser.
  QMetaObject::invokeMethod(this, [this] { if (onLost_) onLost_(); }, Qt::QueuedConnection);
}

void BrowserIPCWindow::SendEvent(const IPC::EventBase& event) {
  if (!channel_ || lost_) return;
  IPC::SendEvent(&event, channel_.get());
  CheckOpen();
}

bool BrowserIPCWindow::SendBrowserCreated(const IPC::BrowserCreatedEvent& event) {
  if (!channel_) return true;
  if (lost_) return false;
  const bool sent = IPC::SendBrowserCreated(event, channel_.get());
  CheckOpen();
  return sent;
}

namespace {

// The browser a command names at +16; null for an unknown window or a keep-alive entry.
std::shared_ptr<BrowserClient> TargetOf(const IPC::EventBase* event) {
  if (!event) return nullptr;
  return GlobalBrowserWindowManager().Find(static_cast<const IPC::BrowserEvent*>(event)->browser);
}

template <typename Action>
IPC::EventCallback Command(Action action) {
  return [action](const IPC::EventBase* event) {
    auto client = TargetOf(event);
    if (!client || !client->GetBrowser()) return false;
    action(*client, event);
    return true;
  };
}

}  // namespace

void BrowserIPCWindow::RegisterHandlers() {
  using IPC::EventId;
  IPC::RegisterHandler(EventId::Navigate, Command([](BrowserClient& c, const IPC::EventBase* e) {
    c.LoadURL(IPC::UrlEvent::GetText(e), L"");
  }));
  IPC::RegisterHandler(EventId::NavigatePost,
                       Command([](BrowserClient& c, const IPC::EventBase* e) {
                         const auto* record = static_cast<const IPC::UrlPostEvent*>(e);
                         c.LoadURL(IPC::ReadText(record->url, IPC::kUrlUnits),
                                   IPC::ReadText(record->post, IPC::kUrlUnits));
                       }));
  IPC::RegisterHandler(EventId::CloseBrowser,
                       Command([](BrowserClient& c, const IPC::EventBase*) { c.CloseBrowser(); }));
  IPC::RegisterHandler(EventId::GoBack,
                       Command([](BrowserClient& c, const IPC::EventBase*) { c.GoBack(); }));
  IPC::RegisterHandler(EventId::GoForward,
                       Command([](BrowserClient& c, const IPC::EventBase*) { c.GoForward(); }));
  IPC::RegisterHandler(EventId::Stop,
                       Command([](BrowserClient& c, const IPC::EventBase*) { c.StopLoad(); }));
  IPC::RegisterHandler(EventId::Reload,
                       Command([](BrowserClient& c, const IPC::EventBase*) { c.Reload(); }));
  IPC::RegisterHandler(EventId::ReloadIgnoreCache, Command([](BrowserClient& c,
                                                              const IPC::EventBase*) {
                         c.ReloadIgnoreCache();
                       }));
}
