// The chat queue pane: the chats waiting in the current account's helpdesk queue on the page
// "queue.html". The view keeps the list it last showed and tells the page only what changed; the
// page's Accept and Join buttons come back through window.external and open the chat in a tab.
// UI thread only.
#pragma once

#include <QJsonArray>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ui/DHTMLDialog.h"
#include "console/chat/ListSynchroniser.h"
#include "console/connection/UpdateChats.h"

namespace QN {

class ConnectionManager;

// Queue items are the same chat when their chat object ids are equal.
struct SameQueuedChat {
  bool operator()(const ChatQueueItem& a, const ChatQueueItem& b) const {
    return a.chatObjectId == b.chatObjectId;
  }
};

class ChatQueueCtrl : public Telvar::DHTMLDialog {
  Q_OBJECT

 public:
  static constexpr const wchar_t* kPage = L"queue.html";

  // Where the page's calls go: the page itself (posted, in order) unless a test puts its own.
  using PageSink = std::function<void(const std::wstring& function, const QJsonArray& arguments)>;

  // `connections` gives the current account and the phone for the page's clicks; it may be
  // null (the clicks then do nothing) and must outlive the view.
  explicit ChatQueueCtrl(ConnectionManager* connections = nullptr, QWidget* parent = nullptr);
  ~ChatQueueCtrl() override;

  void SetConnectionManager(ConnectionManager* connections) { connections_ = connections; }
  void SetPageSink(PageSink sink) { sink_ = std::move(sink); }

  // Follows the queue of the account's latest update: the page hears what changed.
  void SetChats(const std::vector<ChatQueueItem>& chats);
  // Forgets the kept list and empties the page in one call.
  void ResetContent();
  // Opens the queued chat in a tab, accepting it or joining it; for a call request the phone
  // then dials the caller. An id no longer queued, or no current account, does nothing.
  void AcceptOrJoin(int32_t chatObjectId, bool join);

  const std::vector<ChatQueueItem>& Chats() const { return synchroniser_.Kept(); }

 protected:
  void OnBrowserDocumentComplete(const QUrl& url) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Call(const std::wstring& function, const QJsonArray& arguments);
  void Insert(const ChatQueueItem& item);

  ConnectionManager* connections_;
  PageSink sink_;
  ListSynchroniser<ChatQueueItem, SameQueuedChat> synchroniser_;
  bool resetting_ = false;
  bool loadedOnce_ = false;
  QPointer<QWidget> filtered_;
};

}  // namespace QN
