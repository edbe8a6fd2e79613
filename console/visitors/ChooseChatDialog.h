// The list of one visitor's chats from which the staff member picks the chat to accept or to join
// (and, where the account may, whether to join it as an observer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ui/Dialog.h"
#include "console/connection/SiteVisitor.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace QN {

class ChooseChatDialog : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 333;
  static constexpr int kFrame = 3001, kList = 1145, kAsObserver = 1087, kOk = 1, kCancel = 2;
  static constexpr int kModeAccept = 1, kModeJoin = 2;

  ChooseChatDialog(QWidget* parent, int32_t mode, bool observingAllowed);

  // Before the dialog runs. The chats' texts are views: their owner (the visitor record or the
  // update) must outlive the dialog.
  void SetAccountName(const std::wstring& name) { accountName_ = name; }
  void SetChats(std::vector<SiteVisitorChat> chats) { chats_ = std::move(chats); }

  // Once the dialog ended with OK: the chosen chat's object id and the observer choice.
  int32_t GetChosenChatId() const { return chosenChatId_; }
  bool IsAsObserver() const { return asObserver_; }

  // Fills the window; run by the first show, or by a test before it looks.
  void OnInitDialog();
  QTreeWidget* List() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void accept() override;

 private:
  // OK: the chosen chat, else a reminder to choose one.
  void OnOK();
  void OnItemChanged();
  void OnItemActivated(QTreeWidgetItem* item);
  void ReadObserverChoice();

  int32_t mode_;
  bool observingAllowed_;
  std::wstring accountName_;
  std::vector<SiteVisitorChat> chats_;
  int32_t chosenChatId_ = 0;
  bool asObserver_ = false;
  bool initialised_ = false;
};

}  // namespace QN
