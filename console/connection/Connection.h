// The live connection of one account: its protocol client and that client's only listener.
// Every result comes back here on the worker thread that produced it, is applied to the
// connection's state (last update, hosted phone account, avatars, open chats), raises the
// pop-up alerts it calls for, and is handed on to the connection manager.
//
// Locks, outer first: update processing, update, chat, pending chats, chat update; the chat
// queues' and settings categories' locks come after all of them. A thread holding one takes
// another only further down this order.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/connection/AccountInfo.h"
#include "console/connection/AvatarCache.h"
#include "console/connection/ChatInfo.h"
#include "console/connection/ChatProtocolEventQueue.h"
#include "console/connection/ChatView.h"
#include "console/connection/ConnectionHost.h"
#include "console/connection/PopupAlerts.h"
#include "console/connection/RestorePoint.h"
#include "console/connection/TonvelInfo.h"
#include "console/connection/UpdateInfo.h"
#include "console/connection/UserAgent.h"
#include "platform/core/CriticalSection.h"

namespace QN {

class ConnectionManager;

class Connection : public UserAgent,
                   public IUAEventListener,
                   public std::enable_shared_from_this<Connection> {
 public:
  // Connections are made with Create: their worker threads end before the object begins to
  // be destroyed, so no job runs into a half-destroyed connection.
  template <typename T = Connection, typename... Args>
  static std::shared_ptr<T> Create(Args&&... args) {
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* connection) {
      static_cast<Connection*>(connection)->StopWorkers();
      delete connection;
    });
  }

  // An account of the account file, under its GUID.
  Connection(ConnectionManager* manager, const std::wstring& guid, const AccountInfo& account);
  // A new account with a new GUID.
  Connection(ConnectionManager* manager, const AccountInfo& account);
  // A working copy for the accounts page: the other's manager, GUID, account and login state;
  // no chats, update or queues of its own.
  Connection(const Connection& other);
  Connection& operator=(const Connection&) = delete;
  // Both worker threads end (after their waiting jobs) before anything else goes.
  ~Connection() override;

  std::wstring GetGuid() const { return guid_; }
  std::wstring GetAccountName() const { return GetAccount().GetName(); }
  bool IsSecure() const;
  void UpdateVoIPAccountFlag();

  void SetTonvelInfo(std::shared_ptr<TonvelInfo> info);
  std::shared_ptr<TonvelInfo> GetTonvelInfo() const;
  void SetServerView(std::shared_ptr<IServerView> view);
  std::shared_ptr<IServerView> GetServerView() const;
  std::shared_ptr<const UpdateInfo> GetUpdateInfo() const;
  bool HasPendingChats() const { return hasPendingChats_; }
  AvatarCache& GetAvatarCache() { return avatarCache_; }
  // Lets the user pick the own picture and sends it; false when none was read.
  bool SetAvatar(std::wstring* chosenPath = nullptr);
  void BringMainWindowToFront();
  void UnhighlightServerTab();

  bool IsPendingRemoval() const { return pendingRemoval_; }
  void SetPendingRemoval(bool pending) { pendingRemoval_ = pending; }
  int32_t GetEditState() const { return editState_; }
  void SetEditState(int32_t state) { editState_ = state; }
  bool IsFarolyAvailable() const { return farolyAvailable_; }
  void SetFarolyAvailable(bool available) { farolyAvailable_ = available; }

  void OnUserAgentEvent(const std::shared_ptr<Event>& event) override;

  // Pop-up buttons (UI thread); each closes its pop-up and returns true, or false when the
  // window is not of its kind.
  bool OnChatAlertAccept(const std::shared_ptr<PopupAlertWindowBase>& window);
  bool OnChatAlertReject(const std::shared_ptr<PopupAlertWindowBase>& window);
  bool OnCallAlertAccept(const std::shared_ptr<PopupAlertWindowBase>& window);
  bool OnCallAlertReject(const std::shared_ptr<PopupAlertWindowBase>& window);
  bool OnStaffInviteAccept(const std::shared_ptr<PopupAlertWindowBase>& window);
  bool OnStaffInviteDecline(const std::shared_ptr<PopupAlertWindowBase>& window);

  // The open chats.
  ChatViewPtr FindChat(int32_t chatObjectId) const;
  // Called by a chat window when it closes.
  bool RemoveChat(int32_t chatObjectId);
  // Forgets every open chat (the account logged out).
  void ClearChats();
  int32_t GetActiveChatCount() const;
  int32_t CountPendingChatsOfVisitor(const std::wstring& visitorSessionId) const;
  void ApplyDisplaySettings();

  // Asks the main window for the chat's tab; the chat enters the map when the tab exists. A
  // chat whose tab is already asked for is not asked for again. False when no request could
  // be made (no main window).
  bool OpenChat(const std::shared_ptr<ChatInfo>& chat,
                const std::shared_ptr<const SiteVisitor>& visitor, bool join, bool staffChat,
                bool selectTab, bool highlightTab);
  // The completion of a chat-tab request, on the UI thread.
  void OnCreateChatTab(std::unique_ptr<CreateChatTabMarshalData> request);
  void AcceptAllChats();
  void RejectAllChats();
  void StartStaffChat(bool invite, int32_t staffId, const std::wstring& notes,
                      int32_t chatObjectId);

  // One-shot chat events of chats or visitors without an open chat window.
  bool EngageVisitor(const std::wstring& visitorSessionId, int32_t engageKind,
                     const std::wstring& ipAddress, const std::wstring& data, bool sendNow);
  bool AddVisitorNote(const std::wstring& visitorSessionId, const std::wstring& note,
                      const std::wstring& visitorText, bool sendNow);
  bool BanVisitor(const std::wstring& visitorSessionId, int32_t banKind,
                  const std::wstring& ipAddress, bool sendNow);
  bool LeaveChat(int32_t chatObjectId);
  bool RejectChat(int32_t chatObjectId, const std::wstring& reason);
  bool EmailChatTranscript(int32_t chatObjectId, const std::wstring& addresses,
                           const std::wstring& subject, const std::wstring& message);

  // Sends the chat events that wait, unless a request is in flight; `onlyWhenDue` throttles
  // to one request per poll interval.
  void SendChatUpdate(bool onlyWhenDue);
  std::wstring BuildEventsXml() const;
  std::wstring BuildChatObjectIdList() const;
  bool HasChatTraffic() const;
  void ShowMessageAlert(const ChatViewPtr& chatView, const std::wstring& senderName,
                        const std::wstring& message);

  // The restore point's part.
  void RestoreChats();
  void SetRestoreRecord(const RestoreConnectionRecord& record);
  void CollectRestoreChats(RestoreConnectionRecord& record) const;

  // Taken by ConnectionLock while a view reads the last update.
  Platform::CriticalSection& UpdateLock() const { return updateLock_; }

 protected:
  // Run on the worker threads by OnUserAgentEvent.
  void ProcessUpdate(const std::shared_ptr<const UpdateInfo>& update, bool firstUpdate);
  // The open chats refuse the events they were sent but could not read, each with a warning.
  void ProcessChatUpdate(const std::map<int32_t, std::shared_ptr<ChatInfo>>& chats,
                         const ChatEventList& incoming, ChatConfirmationList confirmations,
                         const RefusedChatEventList& refused = {});

 private:
  using QueueMap = std::multimap<int32_t, ChatQueuePtr>;

  void Init();
  void PostAlert(std::unique_ptr<PopupAlertMarshalData> alert);
  // A button bound to this connection through a weak reference: a pop-up that outlives the
  // connection only closes.
  PopupButton Button(bool (Connection::*handler)(const std::shared_ptr<PopupAlertWindowBase>&));
  void ShowStartChatFailure();
  void OpenAlertedChat(const PopupAlertWindowBase& window);
  bool RefuseAlertedChat(const std::shared_ptr<PopupAlertWindowBase>& window, int32_t alertType);
  static std::shared_ptr<ChatInfo> ChatFromPending(const UpdatePendingChat& pending);
  template <typename Queue, typename Match>
  ChatQueuePtr FindQueue(int32_t kind, Match match) const;
  void DoUpdateVisitorInfo();
  void HookQueue(ChatProtocolEventQueue& queue);
  void OnChatEventHook(const ChatEventPtr& event, bool confirmed, const std::wstring& text);
  ChatQueuePtr GetVisitorEventQueue(const std::wstring& visitorSessionId) const;
  ChatQueuePtr FindNonPersistentQueue(int32_t chatObjectId) const;
  // The shared procedure of the one-shot events: the event goes into the target queue, made
  // when there is none.
  bool QueueOneShotEvent(bool visitorQueue, const std::wstring& visitorSessionId,
                         int32_t chatObjectId, const ChatEventPtr& event);
  void WriteRestorePoint();

  ConnectionManager* const manager_;
  const std::wstring guid_;

  mutable Platform::CriticalSection updateProcessingLock_;
  mutable Platform::CriticalSection updateLock_;
  std::shared_ptr<const UpdateInfo> lastUpdate_;
  // Visitor alerts already shown, as (visitor session id, alert id); kept for the visitors of
  // the last update. Guarded by the update lock.
  std::set<std::pair<std::wstring, int32_t>> announcedAlerts_;

  mutable std::mutex sharedLock_;  // the hosted phone account, the server view, the restore record
  std::shared_ptr<TonvelInfo> tonvel_;
  std::shared_ptr<IServerView> serverView_;
  RestoreConnectionRecord restoreRecord_;

  AvatarCache avatarCache_;

  mutable Platform::CriticalSection chatLock_;
  std::map<int32_t, ChatViewPtr> chats_;
  // Chats whose tab is asked for and not made yet: a second request would make a second tab.
  std::set<int32_t> openingChats_;
  // Staff chats the user closed while the server still lists them: not opened again.
  std::set<int32_t> closedStaffChats_;

  mutable Platform::CriticalSection pendingChatsLock_;
  mutable Platform::CriticalSection chatUpdateLock_;
  QueueMap outgoingQueues_;
  int64_t lastChatUpdateTime_ = 0;

  std::atomic<bool> pendingRemoval_{false};
  std::atomic<int32_t> editState_{0};
  std::atomic<bool> hasPendingChats_{false};
  std::atomic<bool> farolyAvailable_{true};
};

using ConnectionPtr = std::shared_ptr<Connection>;

// Holds a connection's update lock while a view reads its last update.
class ConnectionLock {
 public:
  explicit ConnectionLock(ConnectionPtr connection);
  ~ConnectionLock();
  ConnectionLock(const ConnectionLock&) = delete;
  ConnectionLock& operator=(const ConnectionLock&) = delete;

 private:
  ConnectionPtr connection_;
};

}  // namespace QN
