// The chat window of one chat as the connection sees it. The chat windows derive from it; the
// connection keeps them in its chat map, feeds them the chat's events on its request thread and
// asks for their tab and visitor panes through these calls.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "console/connection/ChatObject.h"
#include "console/connection/SiteVisitor.h"

namespace QN {

class ChatView : public ChatObject {
 public:
  // True while the chat has a description and is pending or in progress.
  bool IsChatOpen() const {
    const std::shared_ptr<ChatInfo> info = GetChatInfo();
    return info && (info->chatStatus == kChatStatusPending ||
                    info->chatStatus == kChatStatusInProgress);
  }

  // Set until the window has been through its first chat update: the messages of that first
  // batch are history and raise no alert.
  bool IsFirstBatch() const { return firstBatch_; }
  void ClearFirstBatch() { firstBatch_ = false; }
  // The login's second permission flag, set before each chat update.
  void SetPermission(bool allowed) { permission_ = allowed; }
  bool GetPermission() const { return permission_; }
  // Whether the window was asked for as a staff chat window.
  void SetCreateFlag(bool staffChat) { staffChat_ = staffChat; }
  bool GetCreateFlag() const { return staffChat_; }
  // The staff member's own name and greeting, shown by the window.
  void SetOwnIdentity(const std::wstring& fullName, const std::wstring& greeting) {
    std::lock_guard lock(identityLock_);
    ownName_ = fullName;
    greeting_ = greeting;
  }
  std::wstring GetOwnName() const {
    std::lock_guard lock(identityLock_);
    return ownName_;
  }
  std::wstring GetGreeting() const {
    std::lock_guard lock(identityLock_);
    return greeting_;
  }

  // The window's tab: whether it has one, and selecting it (UI thread).
  virtual bool HasTab() const = 0;
  virtual void SelectTab() = 0;
  // Hands the chat's visitor to the window's panes; any thread (the window posts to itself).
  virtual void SetVisitorInfo(std::shared_ptr<const SiteVisitor> visitor) = 0;
  // Asks the window to refresh its roster entries; posted, nothing waits.
  virtual void PostRosterRefresh() = 0;
  virtual void ShowTimeStamps(bool show) = 0;

 private:
  std::atomic<bool> firstBatch_{true};
  std::atomic<bool> permission_{false};
  std::atomic<bool> staffChat_{false};
  mutable std::mutex identityLock_;
  std::wstring ownName_;
  std::wstring greeting_;
};

using ChatViewPtr = std::shared_ptr<ChatView>;

}  // namespace QN
