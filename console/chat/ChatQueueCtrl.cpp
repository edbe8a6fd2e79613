#include "console/chat/ChatQueueCtrl.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <memory>
#include <utility>

#include "common/ShownText.h"
#include "console/connection/ChatInfo.h"
#include "console/connection/Connection.h"
#include "console/connection/ConnectionManager.h"
#include "console/connection/UpdateInfo.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace QN {
namespace {

using Telvar::DHTML::MakeScriptArgs;

// The page has ids as unsigned numbers; the update keeps them as the same 32 bits, signed.
uint32_t PageId(int32_t chatObjectId) { return static_cast<uint32_t>(chatObjectId); }

int32_t IdArgument(const QJsonArray& arguments) {
  const double value = arguments.at(0).toDouble(-1);
  if (!(value >= 0 && value <= 4294967295.0)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

ChatQueueCtrl::ChatQueueCtrl(ConnectionManager* connections, QWidget* parent)
    : Telvar::DHTMLDialog(false, parent), connections_(connections) {
  synchroniser_.changed = [](const ChatQueueItem& kept, const ChatQueueItem& fresh) {
    return kept.isPending != fresh.isPending;
  };
  synchroniser_.update = [this](const ChatQueueItem&, const ChatQueueItem& fresh) {
    Call(L"setChatPending",
         MakeScriptArgs(PageId(fresh.chatObjectId), fresh.isPending, int(fresh.waitTime)));
  };
  synchroniser_.added = [this](const ChatQueueItem& item) { Insert(item); };
  synchroniser_.removed = [this](const ChatQueueItem& item) {
    if (!resetting_) Call(L"removeChat", MakeScriptArgs(PageId(item.chatObjectId)));
  };

  AddExternalMethod(QStringLiteral("GetLangStr"), [](const QJsonArray& arguments) {
    const std::wstring id = Platform::FromQString(arguments.at(0).toString());
    bool found = false;
    const std::wstring text = LangString(id, &found);
    return QJsonValue(Platform::ToQString(found ? text : id));
  });
  // The chat opens after the page's call has returned: opening may show a message box.
  auto click = [this](bool join) {
    return [this, join](const QJsonArray& arguments) {
      const int32_t id = IdArgument(arguments);
      QMetaObject::invokeMethod(
          this, [this, id, join] { AcceptOrJoin(id, join); }, Qt::QueuedConnection);
      return QJsonValue();
    };
  };
  AddExternalMethod(QStringLiteral("OnClickAccept"), click(false));
  AddExternalMethod(QStringLiteral("OnClickJoin"), click(true));
  SetPage(kPage);
}

ChatQueueCtrl::~ChatQueueCtrl() = default;

void ChatQueueCtrl::Call(const std::wstring& function, const QJsonArray& arguments) {
  if (sink_) {
    sink_(function, arguments);
    return;
  }
  CallScriptFunction(function, arguments, true);
}

void ChatQueueCtrl::Insert(const ChatQueueItem& item) {
  Call(L"insertChat", MakeScriptArgs(PageId(item.chatObjectId), ShownText(item.userFullName),
                                     item.phoneNumber, item.subject, item.departmentTitle,
                                     item.isCall, item.isInvitation, item.isTransfer));
  if (item.isPending)
    Call(L"setChatPending", MakeScriptArgs(PageId(item.chatObjectId), true, int(item.waitTime)));
}

void ChatQueueCtrl::SetChats(const std::vector<ChatQueueItem>& chats) {
  synchroniser_.Synchronise(chats);
}

void ChatQueueCtrl::ResetContent() {
  resetting_ = true;
  synchroniser_.Synchronise({});
  resetting_ = false;
  Call(L"resetContent", {});
}

void ChatQueueCtrl::AcceptOrJoin(int32_t chatObjectId, bool join) {
  const ConnectionPtr connection = connections_ ? connections_->GetCurrentConnection() : nullptr;
  if (!connection) return;
  const std::vector<ChatQueueItem>& kept = synchroniser_.Kept();
  const auto found = std::find_if(kept.begin(), kept.end(), [&](const ChatQueueItem& item) {
    return item.chatObjectId == chatObjectId;
  });
  if (found == kept.end()) return;
  const ChatQueueItem item = *found;  // the list may change while the chat opens

  auto chat = std::make_shared<ChatInfo>();
  chat->chatObjectId = item.chatObjectId;
  chat->userFullName = item.userFullName;
  chat->userEmail = item.userEmail;
  chat->visitorSessionId = item.visitorSessionId;
  chat->chatSessionId = item.chatSessionId;

  std::shared_ptr<const SiteVisitor> visitor;
  {
    ConnectionLock lock(connection);
    if (const auto update = connection->GetUpdateInfo())
      visitor = update->FindVisitor(item.visitorSessionId);
  }
  if (!connection->OpenChat(chat, visitor, join, false, true, false)) {
    LangMessageBox(Platform::WindowIdOf(this), L"IDS_SVR_CHAT_ERROR", L"IDS_MSG_ERROR_CAP",
                   Platform::MB_OK | Platform::MB_ICONERROR);
    return;
  }
  // Only a chat the staff member now has is worth phoning the customer for.
  if (item.isCall) {
    if (IVoIPDialer* phone = connections_->GetPhone())
      phone->DialForChat(item.phoneNumber, item.userFullName, item.chatObjectId);
  }
}

void ChatQueueCtrl::OnBrowserDocumentComplete(const QUrl&) {
  // F5 would reload the page behind the kept list's back; the browser's own widget takes keys.
  if (QWidget* proxy = browser() ? browser()->focusProxy() : nullptr; proxy && proxy != filtered_) {
    proxy->installEventFilter(this);
    filtered_ = proxy;
  }
  // The first load ran the calls made while it loaded. A later one is a fresh page: it gets
  // the kept list again, so page and list stay one.
  if (std::exchange(loadedOnce_, true)) {
    Call(L"resetContent", {});
    for (const ChatQueueItem& item : synchroniser_.Kept()) Insert(item);
  }
}

bool ChatQueueCtrl::eventFilter(QObject* watched, QEvent* event) {
  // Claimed before any shortcut of the window sees it, then dropped.
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5) {
    event->accept();
    return true;
  }
  return Telvar::DHTMLDialog::eventFilter(watched, event);
}

}  // namespace QN
