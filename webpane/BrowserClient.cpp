#include "webpane/BrowserClient.h"

#include <QApplication>
#include <QAuthenticator>
#include <QKeyEvent>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QQuickWidget>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWindow>

#include "platform/core/Diagnostics.h"
#include "platform/core/Format.h"
#include "platform/core/OpenTargets.h"
#include "platform/core/Text.h"
#include "platform/core/Ui.h"
#include "platform/qt/Clipboard.h"
#include "platform/qt/KeyboardFocus.h"
#include "platform/qt/QtUiServices.h"
#include "platform/qt/VirtualKeys.h"
#include "shared/IpcTransport.h"
#include "shared/LangManager.h"
#include "webpane/BrowserAuthDialog.h"
#include "webpane/BrowserDownloadDlg.h"
#include "webpane/BrowserDownloadFiles.h"
#include "webpane/BrowserDownloadProgressDlg.h"
#include "webpane/BrowserWindowManager.h"

using Platform::FromQString;
using Platform::ToQString;

namespace {

constexpr QSize kFirstSize(800, 600);
constexpr uint32_t kVirtualKeyF10 = 0x79;
// The host's exit code after a page's renderer died.
constexpr int kRendererCrashExitCode = 3;

}  // namespace

class BrowserClient::Page : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, BrowserClient* client, QObject* parent)
      : QWebEnginePage(profile, parent), client_(client) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    return client_->OnNavigation(url, type, isMainFrame, false);
  }

 public:
  BrowserClient* Client() const { return client_; }

 private:
  BrowserClient* client_;
};

BrowserClient::BrowserClient(ConsolePeer& console, QWebEngineProfile* profile,
                             uint32_t parentWindow, std::wstring url, std::wstring postData,
                             int32_t userData, bool popup)
    : console_(console),
      profile_(profile),
      parentWindow_(parentWindow),
      url_(std::move(url)),
      postData_(std::move(postData)),
      userData_(userData),
      popup_(popup) {}

BrowserClient::~BrowserClient() {
  Detach();
  delete view_.data();
}

void BrowserClient::Detach() {
  // A page being torn down still signals; none of that may reach a closed client.
  if (page_) disconnect(page_, nullptr, this, nullptr);
  if (view_) disconnect(view_, nullptr, this, nullptr);
  page_ = nullptr;
}

QWebEngineView* BrowserClient::GetBrowser() const { return closed_ ? nullptr : view_.data(); }

bool BrowserClient::IsBrowserScheme(const QString& scheme) {
  static const QStringList kSchemes = {"http", "https", "about", "data", "blob",
                                       "file", "view-source", "qrc"};
  return kSchemes.contains(scheme.toLower());
}

bool BrowserClient::MayLeaveBrowser(const QUrl& url) {
  return url.isValid() && Platform::IsOpenableScheme(FromQString(url.scheme()));
}

void BrowserClient::MakeView(const std::optional<QRect>& popupGeometry) {
  view_ = new QWebEngineView;
  page_ = new Page(profile_, this, view_);
  view_->setPage(page_);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  if (popupGeometry) {
    view_->setGeometry(*popupGeometry);
  } else if (parentWindow_ != 0) {
    // Frameless, over the tab it goes into: the console embeds this window there and sizes
    // it. (A window placed out of sight is not drawn once embedded.)
    // Never a window the window manager takes on (and focuses) before the console has it.
    view_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    QRect place(QPoint(0, 0), kFirstSize);
    if (std::unique_ptr<QWindow> parent{QWindow::fromWinId(parentWindow_)}) {
      if (!parent->geometry().isEmpty())
        place = QRect(parent->mapToGlobal(QPoint(0, 0)), parent->geometry().size());
    }
    view_->setGeometry(place);
  } else {
    view_->resize(kFirstSize);
  }
  // The page draws through a texture widget, and the first one to join a window makes Qt make
  // the window's native window anew: the window announced to the console, which it embeds,
  // would then be gone and the page would show in a new window of its own. A hidden one there
  // from the start has the native window made the right way once.
  (new QQuickWidget(view_))->hide();
  view_->show();
  window_ = static_cast<uint32_t>(view_->winId());
  ConnectPage();
  qApp->installEventFilter(this);
}

void BrowserClient::ConnectPage() {
  connect(page_, &QWebEnginePage::loadStarted, this, &BrowserClient::OnLoadStarted);
  connect(page_, &QWebEnginePage::loadFinished, this, &BrowserClient::OnLoadFinished);
  connect(page_, &QWebEnginePage::urlChanged, this, &BrowserClient::OnUrlChanged);
  connect(page_, &QWebEnginePage::titleChanged, this, &BrowserClient::OnTitleChanged);
  connect(page_, &QWebEnginePage::linkHovered, this, [this](const QString& url) {
    if (!popup_)
      console_.SendEvent(IPC::StatusTextEvent(console_.ProcessId(), window_, FromQString(url)));
  });
  connect(page_, &QWebEnginePage::newWindowRequested, this, &BrowserClient::OnNewWindow);
  connect(page_, &QWebEnginePage::windowCloseRequested, this, &BrowserClient::Closed);
  connect(page_, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
            OnRendererEnded(static_cast<int>(status));
          });
  connect(page_, &QWebEnginePage::authenticationRequired, this,
          [this](const QUrl& url, QAuthenticator* authenticator) {
            GetAuthCredentials(FromQString(url.host()), authenticator);
          });
  connect(page_, &QWebEnginePage::proxyAuthenticationRequired, this,
          [this](const QUrl&, QAuthenticator* authenticator, const QString& proxyHost) {
            GetAuthCredentials(FromQString(proxyHost), authenticator);
          });
  connect(view_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& position) { ShowContextMenu(MenuInfoAt(position)); });
}

bool BrowserClient::Create() {
  MakeView(std::nullopt);
  if (!AnnounceCreated()) return false;
  // The start URL loads once the console knows the browser, so its events reach a known tab.
  if (!url_.empty()) LoadURL(url_, postData_);
  return true;
}

bool BrowserClient::AnnounceCreated() {
  GlobalBrowserWindowManager().Add(window_, shared_from_this());
  IPC::BrowserCreatedEvent created(console_.ProcessId(), NativeWindow(), window_,
                                   static_cast<uint32_t>(userData_), popup_);
  if (console_.SendBrowserCreated(created)) return true;
  Platform::LogLine(Platform::kLogError,
                    Platform::FormatWide(L"The console was not told of a new browser: another "
                                         L"browser host held the creation lock for %d s.",
                                         IPC::kCreationLockTimeoutMs / 1000));
  return false;
}

void BrowserClient::LoadURL(const std::wstring& url, const std::wstring& postData) {
  if (!page_ || closed_) return;
  QWebEngineHttpRequest request(QUrl(ToQString(url)));
  if (!postData.empty()) {
    // Form data as servers read it: UTF-8, declared as a URL-encoded form.
    request.setMethod(QWebEngineHttpRequest::Post);
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setPostData(QByteArray::fromStdString(Platform::WideToUtf8(postData)));
  }
  page_->load(request);
}

void BrowserClient::GoBack() {
  if (page_ && !closed_) page_->triggerAction(QWebEnginePage::Back);
}
void BrowserClient::GoForward() {
  if (page_ && !closed_) page_->triggerAction(QWebEnginePage::Forward);
}
void BrowserClient::StopLoad() {
  if (page_ && !closed_) page_->triggerAction(QWebEnginePage::Stop);
}
void BrowserClient::Reload() {
  if (page_ && !closed_) page_->triggerAction(QWebEnginePage::Reload);
}
void BrowserClient::ReloadIgnoreCache() {
  if (page_ && !closed_) page_->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

void BrowserClient::CloseBrowser() { Closed(); }

void BrowserClient::Closed() {
  if (closed_) return;
  closed_ = true;
  auto self = shared_from_this();  // the registry may hold the last reference
  console_.SendEvent(IPC::BrowserClosedEvent(console_.ProcessId(), window_, popup_));
  Detach();
  if (view_) {
    view_->hide();
    view_->deleteLater();
  }
  GlobalBrowserWindowManager().Remove(window_);
}

void BrowserClient::SendOpenInNewTab(const std::wstring& postData, const std::wstring& url) {
  console_.SendEvent(
      IPC::UrlPostEvent(IPC::EventId::OpenInNewTab, url, postData, 0, console_.ProcessId()));
}

void BrowserClient::SendSimple(IPC::EventId id) {
  console_.SendEvent(IPC::BrowserEvent(id, 0, console_.ProcessId(), window_));
}

bool BrowserClient::OnNavigation(const QUrl& url, int, bool isMainFrame, bool) {
  if (!IsBrowserScheme(url.scheme())) {
    // The engine offers these to the desktop only after a user's click; of those, only the
    // schemes meant for the desktop's programs may go.
    if (MayLeaveBrowser(url)) return true;
    Platform::LogLine(Platform::kLogWarning,
                      Platform::FormatWide(L"A link of the scheme \"%s\" was not opened.",
                                           FromQString(url.scheme())));
    return false;
  }
  if (isMainFrame && !popup_) SendSimple(IPC::EventId::BeforeBrowse);
  return true;
}

void BrowserClient::OnNewWindow(QWebEngineNewWindowRequest& request) {
  if (!popup_) SendSimple(IPC::EventId::LoadCancelled);  // the opener's tab stops loading
  const QRect geometry = request.requestedGeometry();
  const bool sized = geometry.width() > 0 || geometry.height() > 0;
  auto client = std::make_shared<BrowserClient>(console_, profile_, parentWindow_, L"", L"", 0,
                                                sized);
  client->MakeView(sized ? std::optional<QRect>(geometry) : std::nullopt);
  request.openIn(client->page_);
  if (!client->AnnounceCreated()) QMetaObject::invokeMethod(qApp, [] { qApp->exit(1); },
                                                            Qt::QueuedConnection);
}

void BrowserClient::OnLoadStarted() {
  if (!popup_) SendSimple(IPC::EventId::LoadStart);
  SendNavState();
}

void BrowserClient::OnLoadFinished() {
  if (popup_) return;
  SendNavState();
  SendSimple(IPC::EventId::LoadEnd);
}

void BrowserClient::OnUrlChanged(const QUrl& url) {
  // The engine reports the main frame's address only: a sub-frame's is never the tab's.
  if (popup_) return;
  console_.SendEvent(IPC::UrlEvent(IPC::EventId::AddressChange, FromQString(url.toString()), 0,
                                   console_.ProcessId(), window_));
  SendNavState();
}

void BrowserClient::OnTitleChanged(const QString& title) {
  if (popup_) {
    if (view_) view_->setWindowTitle(title);
    return;
  }
  console_.SendEvent(IPC::TitleEvent(console_.ProcessId(), window_, FromQString(title)));
}

void BrowserClient::SendNavState() {
  if (popup_ || !page_) return;
  const bool back = page_->history()->canGoBack();
  const bool forward = page_->history()->canGoForward();
  const int state = (back ? 1 : 0) | (forward ? 2 : 0);
  if (state == lastNavState_) return;
  lastNavState_ = state;
  console_.SendEvent(IPC::NavStateEvent(console_.ProcessId(), window_, back, forward));
}

bool BrowserClient::eventFilter(QObject* watched, QEvent* event) {
  if (!view_ || closed_) return false;
  if (event->type() == QEvent::KeyPress && watched == view_->focusProxy()) {
    // Seen before the page's scripts; the page still gets the key.
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto virtualKey =
        Platform::VirtualKeyFromQt(key->key(), key->modifiers() & Qt::KeypadModifier);
    if (virtualKey) {
      const uint32_t modifiers = Platform::HotKeyModifiers(key->modifiers());
      const bool system = (modifiers & IPC::kKeyAlt) || virtualKey->code == kVirtualKeyF10;
      console_.SendEvent(IPC::KeyEvent(console_.ProcessId(),
                                       system ? IPC::WM_SYSKEYDOWN : IPC::WM_KEYDOWN,
                                       virtualKey->code, modifiers));
    }
  } else if (event->type() == QEvent::MouseButtonPress && parentWindow_ != 0 &&
             watched == view_->focusProxy() && !view_->isActiveWindow()) {
    // Embedded in the console's window, the browser's window gets the keys only once the X
    // focus is on it: a click into the page takes it, as a click into a window of its own would.
    Platform::SetKeyboardFocusWindow(window_);
  } else if (event->type() == QEvent::Close && watched == view_) {
    // The user closed the browser's own window. Not from inside the filter: closing may free
    // this client, which is still an installed event filter here.
    QMetaObject::invokeMethod(this, &BrowserClient::Closed, Qt::QueuedConnection);
  }
  return false;
}

bool BrowserClient::GetAuthCredentials(const std::wstring& host, QAuthenticator* authenticator) {
  QPointer<QWebEnginePage> page = page_;
  BrowserAuthDialog dialog(view_, host);
  const bool given = dialog.exec() == QDialog::Accepted;
  if (!page || closed_) return false;  // the browser went while the dialog was open
  if (!given) {
    *authenticator = QAuthenticator();  // no credentials: the request fails
    return false;
  }
  authenticator->setUser(ToQString(dialog.UserName()));
  authenticator->setPassword(ToQString(dialog.Password()));
  return true;
}

ContextMenuInfo BrowserClient::MenuInfoAt(const QPoint& position) const {
  ContextMenuInfo info;
  info.position = position;
  if (!view_ || !page_) return info;
  if (const QWebEngineContextMenuRequest* request = view_->lastContextMenuRequest()) {
    info.position = request->position();
    if (!request->linkUrl().isEmpty()) {
      info.typeFlags |= kMenuTypeLink;
      info.linkUrl = FromQString(request->linkUrl().toString());
    }
    if (request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage) {
      info.typeFlags |= kMenuTypeImage;
      info.imageUrl = FromQString(request->mediaUrl().toString());
    }
    if (!request->selectedText().isEmpty()) info.typeFlags |= kMenuTypeSelection;
    if (request->isContentEditable()) info.typeFlags |= kMenuTypeEditable;
    // The engine's edit flags have the same bit values for undo ... select all.
    info.editFlags = static_cast<uint32_t>(request->editFlags().toInt()) & 0x7F;
  }
  if (page_->history()->canGoBack()) info.editFlags |= kMenuCanGoBack;
  if (page_->history()->canGoForward()) info.editFlags |= kMenuCanGoForward;
  return info;
}

bool BrowserClient::ShowContextMenu(const ContextMenuInfo& info) {
  if (!view_) return false;
  QMenu menu;  // no parent: the browser may go while the menu is open
  for (const ContextMenuItem& item : ContextMenuItems(info)) {
    if (item.command == 0) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(ToQString(LangString(item.textId)));
    action->setData(item.command);
    action->setEnabled(item.enabled);
  }
  auto self = shared_from_this();
  QAction* chosen = menu.exec(view_->mapToGlobal(info.position));
  if (chosen && !closed_) RunMenuCommand(chosen->data().toInt(), info);
  return true;
}

void BrowserClient::RunMenuCommand(int command, const ContextMenuInfo& info) {
  if (!page_ || closed_) return;
  switch (command) {
    case kMenuGoBack: GoBack(); break;
    case kMenuGoForward: GoForward(); break;
    case kMenuReload: Reload(); break;
    case kMenuPrint: {
      auto* printer = new QPrinter;
      QPrintDialog dialog(printer, view_);
      if (dialog.exec() != QDialog::Accepted || !view_) {
        delete printer;
        break;
      }
      QWebEngineView* view = view_;
      auto done = std::make_shared<QMetaObject::Connection>();
      *done = connect(view, &QWebEngineView::printFinished, view, [printer, done] {
        QObject::disconnect(*done);
        delete printer;
      });
      view->print(printer);
      break;
    }
    case kMenuViewSource: page_->triggerAction(QWebEnginePage::ViewSource); break;
    case kMenuUndo: page_->triggerAction(QWebEnginePage::Undo); break;
    case kMenuRedo: page_->triggerAction(QWebEnginePage::Redo); break;
    case kMenuCut: page_->triggerAction(QWebEnginePage::Cut); break;
    case kMenuCopy: page_->triggerAction(QWebEnginePage::Copy); break;
    case kMenuPaste: page_->triggerAction(QWebEnginePage::Paste); break;
    case kMenuDelete: page_->runJavaScript(QStringLiteral("document.execCommand('delete')")); break;
    case kMenuSelectAll: page_->triggerAction(QWebEnginePage::SelectAll); break;
    case kMenuOpenLink: LoadURL(info.linkUrl, L""); break;
    case kMenuOpenLinkNewTab: SendOpenInNewTab(L"", info.linkUrl); break;
    case kMenuOpenLinkDefault: {
      if (!MayLeaveBrowser(QUrl(ToQString(info.linkUrl)))) {
        Platform::LogLine(Platform::kLogWarning,
                          L"A link was not handed to the default browser: its scheme is not "
                          L"one the desktop may open.");
        break;
      }
      if (auto* opener = Platform::Ui().shellOpener) opener->Open(info.linkUrl);
      break;
    }
    case kMenuCopyLink: CopyTextToClipboard(0, info.linkUrl); break;
    case kMenuCopyImageLocation: CopyTextToClipboard(0, info.imageUrl); break;
    default: break;
  }
}

void BrowserClient::OnRendererEnded(int status) {
  if (status == QWebEnginePage::NormalTerminationStatus || closed_) return;
  // The page's renderer died: reported as a crash of the host, which then ends, so the console
  // shows the crash and removes the host's tabs.
  Platform::LogLine(Platform::kLogError,
                    Platform::FormatWide(L"A page's renderer process ended (status %d).", status));
  console_.SendEvent(IPC::BrowserEvent(IPC::EventId::BrowserCrashed, 0, console_.ProcessId(), 0));
  QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(kRendererCrashExitCode); },
                            Qt::QueuedConnection);
}

bool BrowserClient::HasDocument() const {
  // A committed page, also an error page, is an entry of the history; a window whose first
  // navigation turned into a download has none.
  return page_ && !closed_ && page_->history()->currentItem().isValid();
}

void BrowserClient::HandleDownloads(QWebEngineProfile* profile) {
  connect(profile, &QWebEngineProfile::downloadRequested, profile,
          [](QWebEngineDownloadRequest* request) {
            auto* page = dynamic_cast<Page*>(request->page());
            BrowserClient* client = page ? page->Client() : nullptr;
            if (!client || client->closed_) {
              request->cancel();
              return;
            }
            client->GetDownloadHandler(request);
          });
}

bool BrowserClient::GetDownloadHandler(QWebEngineDownloadRequest* request) {
  auto self = shared_from_this();  // the browser may close while the question is open
  SendSimple(IPC::EventId::LoadCancelled);  // the tab leaves its loading state
  const int64_t announced = request->totalBytes();
  const int64_t contentLength = announced > 0 ? announced : -1;
  const std::wstring suggested = SafeDownloadName(FromQString(request->suggestedFileName()));

  // A window opened only for the download goes; the question stays, and holds the host open.
  const bool closeFirst = !HasDocument();
  BrowserDownloadDlg question(suggested, contentLength, closeFirst ? nullptr : view_.data());
  const auto questionKey = static_cast<uint32_t>(question.winId());
  GlobalBrowserWindowManager().Add(questionKey, nullptr);
  if (closeFirst) CloseBrowser();

  const int answer = question.DoModal();
  if (answer == BrowserDownloadDlg::kCancel || request->state() != QWebEngineDownloadRequest::DownloadRequested) {
    request->cancel();
    GlobalBrowserWindowManager().Remove(questionKey);  // may end the host
    return false;
  }
  const bool save = answer == BrowserDownloadDlg::kSave;
  auto* progress = new BrowserDownloadProgressDlg(question.FileName(), contentLength);
  BrowserDownloadHandler* handler =
      CreateDownloadHandler(request, save ? question.Folder() : std::wstring(),
                            question.FileName(), contentLength, save, progress);
  progress->SetHandler(handler, save);
  progress->ShowOnTop();
  GlobalBrowserWindowManager().Remove(questionKey);
  return true;
}
