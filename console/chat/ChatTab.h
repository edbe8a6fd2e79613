// One open chat as a tab of the main window's strip: the chat page (transcript above the input)
// and, in a visitor chat, the visitor's information and footprints pages.
//
// The tab is no widget. Shared pointers own it: the connection's chat map, the strip (through its
// TabbedWindow part) and the main window. Its widget, a DockingTabControl with the pages, is
// reached through a weak reference on the UI thread only. The connection calls the status
// handlers, SetVisitorInfo, PostRosterRefresh, ShowTimeStamps and HasTab/SelectTab from its own
// threads or under its chat lock: they never wait, and whatever touches a window is posted to the
// UI thread, where it finds the widget through the weak reference (a closed tab: nothing).
#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "console/chat/ChatInputFrame.h"
#include "console/chat/ChatMessageView.h"
#include "console/chat/ListSynchroniser.h"
#include "console/chat/RosterParticipant.h"
#include "console/connection/ChatView.h"
#include "console/connection/Connection.h"
#include "console/shell/MainFrameParts.h"
#include "console/shell/TabbedWindow.h"
#include "console/visitors/VisitorPanes.h"


namespace QN {

class ChatTab;
class ChatTabWidget;

// What a chat tab asks of the main window; every call on the UI thread.
struct ChatTabHost {
  // Opens the links and ticket ids clicked in the transcript, and the chat's new-ticket page;
  // outlives the tab.
  ILinkOpener* linkOpener = nullptr;
  // Message 0x8034: the main window follows the active tab again (ribbon, panes, commands).
  std::function<void()> activeTabChanged;
  // The idle refresh of the main window's command states.
  std::function<void()> updateCommandStates;
  // The phone dials a number a chat asked for; false when no call was placed.
  std::function<bool(const std::wstring& number)> dial;
};

// The chat page: the transcript above the input, in a splitter. Like the transcript it is made
// before its widget, so a chat can take transcript calls from the start; calls before the widget
// exists (or after it has gone) are dropped by the transcript.
class ChatContainerCtrl {
 public:
  static constexpr int kTranscriptHeight = 400;
  static constexpr int kInputHeight = 100;
  static constexpr int kInputMinimumHeight = 50;

  // Asks the chat's connection for the ticket-view prefix (web page kind 8) for the transcript.
  // The input calls `inputHandler` (the chat), which outlives the page.
  ChatContainerCtrl(const std::shared_ptr<Connection>& connection, uint64_t maxUploadSize,
                    ILinkOpener* linkOpener, IChatInputEventHandler* inputHandler = nullptr);
  ~ChatContainerCtrl();
  ChatContainerCtrl(const ChatContainerCtrl&) = delete;
  ChatContainerCtrl& operator=(const ChatContainerCtrl&) = delete;

  // UI thread. Makes the page as a child of `parent` with both of its panes; null when it
  // cannot be made. The parent owns the widget.
  QWidget* Create(QWidget* parent);
  QWidget* Widget() const { return widget_; }  // UI thread
  // Any thread.
  std::shared_ptr<ChatMessageView> GetMessageView() const { return messageView_; }
  // The input pane; null before Create and once the page has gone (UI thread).
  QWidget* GetInputWidget() const;
  ChatInputFrame* GetInputFrame() const { return input_; }
  uint64_t GetMaxUploadSize() const { return maxUploadSize_; }
  const std::wstring& GetTicketViewUrl() const { return ticketViewUrl_; }

 private:
  std::wstring ticketViewUrl_;
  uint64_t maxUploadSize_;
  std::shared_ptr<ChatMessageView> messageView_;
  IChatInputEventHandler* inputHandler_;
  QPointer<QWidget> widget_;  // the splitter
  QPointer<ChatInputFrame> input_;
};

class ChatTab : public ChatView,
                public TabbedWindow,
                public IChatTab,
                public std::enable_shared_from_this<ChatTab> {
 public:
  // Messages the tab posts to itself; they run on the UI thread.
  static constexpr uint32_t kMessageRefreshRoster = 0x401;  // WM_USER+1
  static constexpr uint32_t kMessageChatActivated = 0x402;  // WM_USER+2
  // Carries the window steps of an ended or timed-out chat to the UI thread.
  static constexpr uint32_t kMessageChatClosed = 0x404;
  static constexpr uint32_t kMessageInputOff = 0x405;
  static constexpr uint32_t kMessageRenderVisitor = 0x406;
  static constexpr uint32_t kMessageSelectTab = 0x407;
  static constexpr uint32_t kMessageFlashTab = 0x408;

  // The inner pages.
  static constexpr int kPageChat = 0, kPageInformation = 1, kPageFootprints = 2;

  // UI thread. The icon of a running chat goes to the tab at once.
  ChatTab(std::shared_ptr<Connection> connection, bool staffChat, ChatTabHost host = {});
  ~ChatTab() override;

  // UI thread. Makes the tab's widget with its pages as a child of `parent` (the strip, which it
  // remembers); false when it cannot be made.
  bool Create(QWidget* parent);

  std::shared_ptr<ChatTab> GetSharedPointer() { return shared_from_this(); }
  std::shared_ptr<Connection> GetConnection() const { return connection_; }
  bool IsStaffChat() const { return GetCreateFlag(); }
  std::shared_ptr<ChatMessageView> GetMessageView() const {
    return container_ ? container_->GetMessageView() : nullptr;
  }
  // The chat's visitor as the connection last gave it; any thread.
  std::shared_ptr<const SiteVisitor> GetVisitor() const;
  // The widget; null before Create and once the tab has closed (UI thread).
  QWidget* Widget() const;
  ChatContainerCtrl* GetContainer() const { return container_.get(); }
  PaneInformation& GetInformationPane() const { return *informationPane_; }
  PaneFootprints& GetFootprintsPane() const { return *footprintsPane_; }
  // The input pane (UI thread); null without a chat page.
  QWidget* GetInputWidget() const;
  ChatInputFrame* GetInputFrame() const;
  bool IsInputEnabled() const { return inputEnabled_; }

  // UI thread.
  void EnableInput(bool enable);
  // Options were applied: the input's spell checker is attached again.
  void OnSettingsChanged();
  // True only while the chat runs, and then as the two flags say for an observed or staff chat.
  bool CanUseChatCommand(bool allowWhenObserving, bool allowInStaffChat) const;
  bool IsFarolyAvailable() const;
  // Queues an outgoing event; `sendNow` starts a chat-events request at once.
  void QueueOutgoingEvent(const ChatEventPtr& event, bool sendNow);
  // Leaves the chat: the leave event is sent, the chat counts as ended from now on.
  void LeaveChat();
  // Asks before a pending or running chat closes; false keeps the tab.
  bool QueryClose() override;
  // The strip's close after QueryClose agreed: leaves the chat, takes it out of the connection
  // and destroys the widget. The object lives on while it is held.
  void Close();
  // Offers to e-mail the transcript as the tab closes (ChatTabEmail.cpp).
  virtual void PromptEmailOnClose();
  // Asks for addresses, subject and message and has the server mail the transcript.
  void EmailTranscript();
  // A remote-support session with the chat's visitor; the visitor's side hears of it by a chat
  // event only when the viewer started (ChatTabFaroly.cpp).
  void StartFarolySession();
  // Sends the account's canned response `responseId` into the chat, action by action; a text
  // message is edited first, and cancelling the edit drops it and what follows
  // (ChatTabCanned.cpp).
  void UseCannedResponse(int32_t responseId);

  // TabbedWindow
  QWidget* GetWindow() override { return Widget(); }
  int GetTabKind() const override { return kTabKindChat; }
  void OnActivate(bool active) override { TabbedWindow::OnActivate(active); }
  void OnClose() override { Close(); }

  // IChatTab
  std::shared_ptr<ChatInfo> GetChatInfo() const override { return ChatObject::GetChatInfo(); }

  // ChatView: any thread, none waits.
  bool HasTab() const override { return hasTab_; }
  void SelectTab() override;
  void SetVisitorInfo(std::shared_ptr<const SiteVisitor> visitor) override;
  void PostRosterRefresh() override;
  void ShowTimeStamps(bool show) override;

  // IChatStatusChangeHandler: the connection's request thread.
  void OnStatusPending() override;
  void OnStatusInProgress() override;
  void OnStatusEnded() override;
  void OnStatus4() override {}
  void OnStatusTimeout() override;

  // ChatObject: the incoming events of a chat, on the connection's request thread under its
  // chat lock (ChatTabEvents.cpp). Without a transcript each is refused.
  bool OnChatEventEnter(const std::shared_ptr<ChatEventEnter>& event) override;
  bool OnChatEventLeave(const std::shared_ptr<ChatEventLeave>& event) override;
  bool OnChatEventTextMessage(const std::shared_ptr<ChatEventTextMessage>& event) override;
  bool OnChatEventPushImage(const std::shared_ptr<ChatEventPushImage>& event) override;
  bool OnChatEventPushURL(const std::shared_ptr<ChatEventPushURL>& event) override;
  bool OnChatEventPushCode(const std::shared_ptr<ChatEventPushCode>& event) override;
  bool OnChatEventTyping(const std::shared_ptr<ChatEventTyping>& event) override;
  bool OnChatEventGlimra(const std::shared_ptr<ChatEventGlimra>& event) override;
  bool OnChatEventFaroly(const std::shared_ptr<ChatEventFaroly>& event) override;
  bool OnChatEventCallRequest(const std::shared_ptr<ChatEventCallRequest>& event) override;
  bool OnChatEventWarning(const std::shared_ptr<ChatEventWarning>& event) override;
  bool OnChatEventSystemMessage(const std::shared_ptr<ChatEventSystemMessage>& event) override;
  bool OnChatEventRoster(const std::shared_ptr<ChatEventRosterBase>& event) override;
  // The batch's roster goes to the UI thread; the typing notice follows the batch.
  void OnEndEventBatch() override;
  // The server's answers to the tab's own events, inside the queue's outgoing lock.
  void OnEventConfirmed(const ChatEventPtr& event) override;
  void OnEventRejected(const ChatEventPtr& event, const std::wstring& reason) override;

  // The participants the roster lists, as of the last batch (UI thread).
  const std::vector<RosterParticipant>& GetRoster() const { return rosterSync_.Kept(); }

  // IChatInputEventHandler: the input's calls (UI thread; ChatTabInput.cpp). Messages, pushes
  // and typing wait for the next chat-events request; the own message shows at once with a
  // pending marker. `messageType` 1 text, 2 image, 3 URL, 4 code (with `languageName`).
  void SetTyping(bool typing) override;
  void SendChatMessage(const std::wstring& text, int32_t messageType,
                       const std::wstring& languageName) override;
  // A warning entry; `html` must have been escaped where it holds outside text.
  void ShowWarning(const std::wstring& html) override;
  // Action 1 uploads a pushed image, action 2 a pushed file.
  void HandleActionEvent(int32_t action, const std::wstring& path) override;

  // Uploads the file at `path` into the chat (ChatTabUpload.cpp): type 0 an image from the push
  // dialog, announced to the visitor by its file name once uploaded; 1 a file; 2 a screen
  // capture. The transcript shows the progress; nothing without a transcript. UI thread.
  void UploadFile(const std::wstring& path, int32_t type);
  // The push commands of the main window: the address dialog, then the input's image and file
  // pushes (ChatTabUpload.cpp). UI thread.
  void OnPushURL();
  void OnPushImage();
  void OnPushFile();

  // The chat commands of the main window (UI thread; ChatTabInput.cpp).
  void OnPrint();
  // Offers the transcript for saving under the visitor's name.
  void SaveTranscript();
  void OnToggleRoster();
  bool IsRosterShown() const;
  // Asks the visitor for a call; sent at once.
  void RequestCall();
  // The input's push-code command (ChatPushCode.cpp).
  void OnPushCode();
  // The helpdesk's new-ticket page for this chat in a browser tab.
  void CreateTicketFromChat();
  // Transfers the chat to a staff member (1), staff group (2), department (3) or skill (4);
  // sent at once.
  void TransferChat(int32_t targetId, int32_t targetKind);

 protected:
  // UI thread: the work of a posted message, once the widget is known to exist.
  virtual void OnWindowMessage(uint32_t message);
  // WM_USER+1: the roster follows the connection's last update.
  virtual void OnRefreshRoster();
  // The own enter was confirmed: what the chat is about, then the greeting.
  void OnChatEntered();
  // The roster's callbacks (UI thread).
  void OnRosterEntryAdded(const RosterParticipant& participant);
  void OnRosterEntryRemoved(const RosterParticipant& participant);
  // Highlights the tab in the strip (UI thread).
  void OnFlashTab();
  // WM_USER+2: the chat is in progress.
  void OnChatActivated();
  // The end of a chat, by the server or by leaving: pending markers and roster go, the input
  // is disabled and the icon shows the chat ended.
  void OnChatClosed();
  // Posts `message` to the tab on the UI thread; dropped there when the tab or its widget has
  // gone. Any thread.
  void Post(uint32_t message);

 private:
  friend class ChatTabWidget;
  void RenderVisitor();
  void SetRunningIcon(bool running);
  void OnWidgetFocus();

  const std::shared_ptr<Connection> connection_;
  const ChatTabHost host_;
  const std::unique_ptr<ChatContainerCtrl> container_;
  QPointer<ChatTabWidget> widget_;  // UI thread only
  QPointer<QWidget> tabView_;       // the strip the widget was made under
  // The visitor's panes; deleted on the UI thread whichever thread lets the tab go.
  const std::shared_ptr<PaneInformation> informationPane_;
  const std::shared_ptr<PaneFootprints> footprintsPane_;

  std::atomic<bool> hasTab_{false};
  bool inputEnabled_ = false;  // UI thread
  bool closed_ = false;        // UI thread

  mutable std::mutex visitorLock_;
  std::shared_ptr<const SiteVisitor> visitor_;

  // Incoming events (ChatTabEvents.cpp). The batch state belongs to the request thread, which
  // handles one chat's batches one at a time under the connection's chat lock.
  std::shared_ptr<ChatMessageView> Transcript() const;
  // The transcript; without one, the error text an incoming event is refused with is set.
  std::shared_ptr<ChatMessageView> TranscriptOrRefuse();
  // Runs `work` on the UI thread while the tab lives; any thread.
  void PostToUi(std::function<void(ChatTab&)> work);
  bool IsPeer(const CommonChatEvent& event) const;
  std::vector<RosterParticipant> pendingRoster_;
  int32_t peerStaffId_ = 0;
  bool staffChatCopy_ = false;
  bool peerTyping_ = false;
  bool peerWroteInBatch_ = false;
  ListSynchroniser<RosterParticipant> rosterSync_;  // UI thread
};

using ChatTabPtr = std::shared_ptr<ChatTab>;

}  // namespace QN
