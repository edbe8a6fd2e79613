#include "webpane/BrowserIPCWindow.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <functional>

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

// What a command does to its browser, made from the record while its bytes are there.
using Deferred = std::function<void(BrowserClient&)>;

// The command's browser is looked up at once (the answer says whether there is one) and what
// the command does runs from the event loop. A command can come in while the host waits on its
// own send from inside one of the page's signals, with the engine in the middle of its work:
// closing or navigating the page there pulls it from under the engine. Commands still run in
// the order they came.
IPC::EventCallback Command(std::function<Deferred(const IPC::EventBase*)> prepare) {
  return [prepare = std::move(prepare)](const IPC::EventBase* event) {
    auto client = TargetOf(event);
    if (!client || !client->GetBrowser()) return false;
    QMetaObject::invokeMethod(
        qApp,
        [target = std::weak_ptr<BrowserClient>(client), action = prepare(event)] {
          if (auto client = target.lock(); client && client->GetBrowser()) action(*client);
        },
        Qt::QueuedConnection);
    return true;
  };
}

IPC::EventCallback Command(void (BrowserClient::*method)()) {
  return Command([method](const IPC::EventBase*) -> Deferred {
    return [method](BrowserClient& client) { (client.*method)(); };
  });
}

}  // namespace

void BrowserIPCWindow::RegisterHandlers() {
  using IPC::EventId;
  IPC::RegisterHandler(EventId::Navigate, Command([](const IPC::EventBase* e) -> Deferred {
    return [url = IPC::UrlEvent::GetText(e)](BrowserClient& c) { c.LoadURL(url, L""); };
  }));
  IPC::RegisterHandler(EventId::NavigatePost, Command([](const IPC::EventBase* e) -> Deferred {
    const auto* record = static_cast<const IPC::UrlPostEvent*>(e);
    return [url = IPC::ReadText(record->url, IPC::kUrlUnits),
            post = IPC::ReadText(record->post, IPC::kUrlUnits)](BrowserClient& c) {
      c.LoadURL(url, post);
    };
  }));
  IPC::RegisterHandler(EventId::CloseBrowser, Command(&BrowserClient::CloseBrowser));
  IPC::RegisterHandler(EventId::GoBack, Command(&BrowserClient::GoBack));
  IPC::RegisterHandler(EventId::GoForward, Command(&BrowserClient::GoForward));
  IPC::RegisterHandler(EventId::Stop, Command(&BrowserClient::StopLoad));
  IPC::RegisterHandler(EventId::Reload, Command(&BrowserClient::Reload));
  IPC::RegisterHandler(EventId::ReloadIgnoreCache, Command(&BrowserClient::ReloadIgnoreCache));
}
