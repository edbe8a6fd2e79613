// Stand-ins for the windows around a connection: the main window (it records pop-up alerts and
// chat-tab requests, and makes the tabs when the test says so, the test's thread being the UI
// thread), the chat windows, the server tab, the phone and the pop-ups. Every wait is bounded.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/connection/ChatView.h"
#include "console/connection/Connection.h"
#include "console/connection/ConnectionHost.h"
#include "console/connection/PopupAlerts.h"
#include "tests/support/TestEnv.h"

namespace TestSupport {

// Upper bound for a wait. A wait that succeeds ends as soon as its condition holds, so only a
// failing test spends the full 15 seconds.
inline constexpr auto kFakeWait = std::chrono::seconds(15);

// Waits, bounded, until `condition` holds under `mutex`.
template <typename Condition>
bool WaitUntil(std::mutex& mutex, std::condition_variable& changed, Condition condition) {
  // The condition is tested under the lock before any sleep, so a change made before the call is
  // not missed. On timeout the result is the condition's last value. The condition runs with the
  // mutex held, so it must read fields directly: a locking accessor would lock a non-recursive
  // mutex twice.
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, kFakeWait, condition);
}

// For states no one signals (an object's release on another thread): at most kFakeWait.
template <typename Condition>
bool WaitForCondition(Condition condition) {
  // Two arguments cannot match the three-parameter template above, so this picks another overload
  // instead of calling back into it.
  return WaitUntil(condition, kFakeWait);
}

// Records what the connection delivers. Event handlers funnel into Took and status callbacks into
// Status; both append under one mutex and wake the waiting test, which reads copies.
class FakeChatView : public QN::ChatView {
 public:
  bool OnChatEventEnter(const std::shared_ptr<QN::ChatEventEnter>& e) override { return Took(e); }
  bool OnChatEventLeave(const std::shared_ptr<QN::ChatEventLeave>& e) override { return Took(e); }
  bool OnChatEventTextMessage(const std::shared_ptr<QN::ChatEventTextMessage>& e) override {
    return Took(e);
  }
  bool OnChatEventPushImage(const std::shared_ptr<QN::ChatEventPushImage>& e) override {
    return Took(e);
  }
  bool OnChatEventPushURL(const std::shared_ptr<QN::ChatEventPushURL>& e) override {
    return Took(e);
  }
  bool OnChatEventPushCode(const std::shared_ptr<QN::ChatEventPushCode>& e) override {
    return Took(e);
  }
  bool OnChatEventTyping(const std::shared_ptr<QN::ChatEventTyping>& e) override {
    return Took(e);
  }
  bool OnChatEventGlimra(const std::shared_ptr<QN::ChatEventGlimra>& e) override {
    return Took(e);
  }
  bool OnChatEventFaroly(const std::shared_ptr<QN::ChatEventFaroly>& e) override {
    return Took(e);
  }
  bool OnChatEventCallRequest(const std::shared_ptr<QN::ChatEventCallRequest>& e) override {
    return Took(e);
  }
  bool OnChatEventWarning(const std::shared_ptr<QN::ChatEventWarning>& e) override {
    return Took(e);
  }
  bool OnChatEventSystemMessage(const std::shared_ptr<QN::ChatEventSystemMessage>& e) override {
    return Took(e);
  }
  bool OnChatEventRoster(const std::shared_ptr<QN::ChatEventRosterBase>& e) override {
    return Took(e);
  }

  // The chat input's calls: the staff side of a chat. A message goes into the chat's queue as
  // the window would queue it.
  void SetTyping(bool) override {}
  // Only the text is kept; the other two arguments are dropped. The message goes to the outgoing
  // side and is not added to received_ here.
  void SendChatMessage(const std::wstring& text, int32_t, const std::wstring&) override {
    auto message = std::make_shared<QN::ChatEventTextMessage>();
    message->text = text;
    AddOutgoingEvent(message);
  }
  void ShowWarning(const std::wstring&) override {}
  void HandleActionEvent(int32_t, const std::wstring&) override {}

  // The numbers passed to Status are what StatusCalls lists and WaitForStatusCall expects: 3, for
  // example, waits for OnStatusEnded.
  void OnStatusPending() override { Status(1); }
  void OnStatusInProgress() override { Status(2); }
  void OnStatusEnded() override { Status(3); }
  void OnStatus4() override { Status(4); }
  void OnStatusTimeout() override { Status(5); }

  bool HasTab() const override { return true; }
  void SelectTab() override { ++selected; }
  void SetVisitorInfo(std::shared_ptr<const QN::SiteVisitor> visitor) override {
    std::lock_guard lock(mutex_);
    visitor_ = std::move(visitor);
  }
  void PostRosterRefresh() override { ++rosterRefreshes; }
  void ShowTimeStamps(bool show) override { timeStamps = show; }

  std::shared_ptr<const QN::SiteVisitor> Visitor() const {
    std::lock_guard lock(mutex_);
    return visitor_;
  }
  // Returns a snapshot in arrival order, so a test can walk it while more events arrive. The list
  // is copied, but the events themselves are shared.
  std::vector<QN::ChatEventPtr> Received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::vector<int> StatusCalls() const {
    std::lock_guard lock(mutex_);
    return statusCalls_;
  }
  // Counts over the whole history, which is never cleared. To wait for a second event of a type
  // after one has arrived, pass 2, not 1.
  bool WaitForReceived(int32_t type, size_t count = 1) {
    return WaitUntil(mutex_, changed_, [&] {
      return static_cast<size_t>(std::count_if(received_.begin(), received_.end(), [&](auto& e) {
               return e->type == type;
             })) >= count;
    });
  }
  // An earlier call with this status satisfies the wait at once, so it cannot tell a repeated
  // status from the first one.
  bool WaitForStatusCall(int status) {
    return WaitUntil(mutex_, changed_, [&] {
      return std::find(statusCalls_.begin(), statusCalls_.end(), status) != statusCalls_.end();
    });
  }

  // These change without the mutex or a notification, so a test waiting on them has to poll, as
  // WaitForCondition does.
  std::atomic<int> selected{0};
  std::atomic<int> rosterRefreshes{0};
  std::atomic<bool> timeStamps{false};

 private:
  bool Took(const QN::ChatEventPtr& event) {
    std::lock_guard lock(mutex_);
    received_.push_back(event);
    changed_.notify_all();
    return true;
  }
  void Status(int status) {
    std::lock_guard lock(mutex_);
    statusCalls_.push_back(status);
    changed_.notify_all();
  }
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<const QN::SiteVisitor> visitor_;
  std::vector<QN::ChatEventPtr> received_;
  std::vector<int> statusCalls_;
};

class FakeMainWindow : public QN::IMainWindow {
 public:
  void PostPopupAlert(std::unique_ptr<QN::PopupAlertMarshalData> alert) override {
    std::lock_guard lock(mutex_);
    // Shared ownership lets Alerts hand out copies of the list, and a record the test holds
    // outlives ClearAlerts.
    alerts_.push_back(std::shared_ptr<QN::PopupAlertMarshalData>(std::move(alert)));
    changed_.notify_all();
  }
  void PostCreateChatTab(std::unique_ptr<QN::CreateChatTabMarshalData> request) override {
    std::lock_guard lock(mutex_);
    // Counted apart from the queue because MakePendingTabs empties the queue, while this total
    // only grows.
    ++tabRequestCount_;
    requests_.push_back(std::move(request));
    changed_.notify_all();
  }
  bool IsForegroundWindow() const override { return foreground; }
  void BringToFront() override { ++broughtToFront; }
  Platform::WindowId GetWindowId() const override { return 42; }

  // What the main window does with the requests posted so far: a chat window for each (none
  // when `failCreate`), then the request's completion. Run on the test's thread.
  std::vector<std::shared_ptr<FakeChatView>> MakePendingTabs() {
    std::vector<std::unique_ptr<QN::CreateChatTabMarshalData>> requests;
    {
      // The queue is taken in one swap and the lock released before any completion runs. A
      // completion that posts another request would otherwise lock the same mutex again; as it is,
      // the new request waits for the next call.
      std::lock_guard lock(mutex_);
      requests.swap(requests_);
    }
    std::vector<std::shared_ptr<FakeChatView>> made;
    for (auto& request : requests) {
      // Summarised before the completion takes ownership of the request. A request with no chat is
      // recorded with id 0. made_ has no lock, so Handled belongs on the thread that calls this
      // method.
      made_.push_back(RequestSummary{request->chat ? request->chat->chatObjectId : 0,
                                     request->join, request->staffChat, request->selectTab,
                                     request->highlightTab, request->visitor != nullptr});
      // On a simulated failure chatView is left as posted and the completion still runs. Three
      // requests then give an empty result but three more summaries.
      if (!failCreate) {
        auto view = std::make_shared<FakeChatView>();
        request->chatView = view;
        made.push_back(view);
      }
      // The completion is copied out first because it is stored in the request it receives; called
      // in place, it could be destroyed while still running.
      auto completion = request->completion;
      completion(std::move(request));
    }
    return made;
  }

  struct RequestSummary {
    int32_t chatObjectId;
    bool join, staffChat, selectTab, highlightTab, hasVisitor;
  };
  std::vector<RequestSummary> Handled() const { return made_; }

  size_t TabRequestCount() const {
    std::lock_guard lock(mutex_);
    return tabRequestCount_;
  }
  // The count is cumulative: after two requests have been posted and handled, waiting for the next
  // one takes 3.
  bool WaitForTabRequests(size_t count) {
    return WaitUntil(mutex_, changed_, [&] { return tabRequestCount_ >= count; });
  }
  std::vector<std::shared_ptr<QN::PopupAlertMarshalData>> Alerts() const {
    std::lock_guard lock(mutex_);
    return alerts_;
  }
  std::vector<int32_t> AlertTypes() const {
    std::vector<int32_t> types;
    // Alerts takes the lock and returns a copy, so this method must not lock the mutex itself.
    for (const auto& alert : Alerts()) types.push_back(alert->alertType);
    return types;
  }
  // Counts alerts since the last ClearAlerts, unlike the running total of tab requests.
  bool WaitForAlerts(size_t count) {
    return WaitUntil(mutex_, changed_, [&] { return alerts_.size() >= count; });
  }
  void ClearAlerts() {
    std::lock_guard lock(mutex_);
    alerts_.clear();
  }

  std::atomic<bool> foreground{false};
  std::atomic<int> broughtToFront{0};
  bool failCreate = false;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<QN::PopupAlertMarshalData>> alerts_;
  std::vector<std::unique_ptr<QN::CreateChatTabMarshalData>> requests_;
  std::vector<RequestSummary> made_;
  size_t tabRequestCount_ = 0;
};

class FakeServerView : public QN::IServerView {
 public:
  std::shared_ptr<const QN::SiteVisitor> GetVisitor(const std::wstring& sessionId) const override {
    std::lock_guard lock(mutex_);
    // The first match wins, and an unknown session gives null. Entries are dereferenced unchecked,
    // so the list must hold no null pointers.
    for (const auto& visitor : visitors)
      if (visitor->sessionId == sessionId) return visitor;
    return nullptr;
  }
  void UnhighlightTab() override { ++unhighlighted; }

  // Public along with the list, so a test can hold it while changing visitors that another thread
  // may be looking up.
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const QN::SiteVisitor>> visitors;
  std::atomic<int> unhighlighted{0};
};

class FakeDialer : public QN::IVoIPDialer {
 public:
  struct Call {
    std::wstring number, reference;
    int32_t chatObjectId;
  };
  bool DialForChat(const std::wstring& number, const std::wstring& chatReference,
                   int32_t chatObjectId) override {
    std::lock_guard lock(mutex_);
    // Calls are kept in dialling order, and each one reports success.
    calls.push_back({number, chatReference, chatObjectId});
    return true;
  }
  std::mutex mutex_;
  std::vector<Call> calls;
};

// A pop-up built from the record the connection posted, as the main window would.
class FakePopup : public QN::PopupAlertWindowBase {
 public:
  explicit FakePopup(const QN::PopupAlertMarshalData& alert) : type_(alert.alertType) {
    // The record's dynamic type decides which fields are filled, while type_ is copied from
    // alertType. Fields the matching branch does not set stay null or empty: a staff invite has no
    // chat, visitor or phone number. The shared pointers are copied, so the pop-up does not need
    // the record afterwards.
    if (auto* chat = dynamic_cast<const QN::ChatAlertMarshalData*>(&alert)) {
      chat_ = chat->chat;
      visitor_ = chat->visitor;
    } else if (auto* call = dynamic_cast<const QN::ClickToCallAlertMarshalData*>(&alert)) {
      chat_ = call->chat;
      visitor_ = call->visitor;
      phone_ = call->phoneNumber;
    } else if (auto* invite = dynamic_cast<const QN::StaffInviteAlertMarshalData*>(&alert)) {
      staffChat_ = invite->staffChat;
    }
  }
  int32_t GetAlertType() const override { return type_; }
  std::shared_ptr<QN::ChatInfo> GetChatInfo() const override { return chat_; }
  std::shared_ptr<const QN::UpdateStaffChat> GetStaffChat() const override { return staffChat_; }
  std::shared_ptr<const QN::SiteVisitor> GetVisitor() const override { return visitor_; }
  std::wstring GetPhoneNumber() const override { return phone_; }
  void Close() override { closed = true; }

  // Close only sets this flag; the object stays usable, so a test can check it afterwards.
  bool closed = false;

 private:
  int32_t type_;
  std::shared_ptr<QN::ChatInfo> chat_;
  std::shared_ptr<const QN::UpdateStaffChat> staffChat_;
  std::shared_ptr<const QN::SiteVisitor> visitor_;
  std::wstring phone_;
};

}  // namespace TestSupport
