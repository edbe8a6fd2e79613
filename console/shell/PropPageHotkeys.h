// The hotkeys page of the options: every program command with its keys in one tree, and per
// account the canned-response hotkeys. It works on copies; Apply stores the command list and the
// canned-response changes and has the main window take the new keys at once.
#pragma once

#include <QIcon>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/SettingsHotkeys.h"
#include "common/ui/ListPropPage.h"
#include "console/chat/CannedHotkeys.h"
#include "console/connection/ConnectionManager.h"

class HotkeyCtrl;
class QTreeWidget;
class QTreeWidgetItem;

namespace QN {

class CannedCategory;
class CannedHotkeyDlg;

class PropPageHotkeys : public Telvar::ListPropPage, public Telvar::PropSubscriber {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 137;
  enum Control {
    kLabel1 = 2000, kGroupCommands = 3001, kTree = 1057, kGroupCanned = 3002, kLabel2 = 2001,
    kAccounts = 5092, kEditCanned = 5095,
  };
  // Where the picker is made, in pixels.
  static constexpr int kPickerX = 18, kPickerY = 190;
  // Tree pictures.
  static constexpr int kImageRoot = 0, kImageNone = 1, kImageHotkey = 2;
  // The accounts page's key and the value its working copies come with.
  static constexpr int kAccountsKey = 108, kAccountsWorking = 1;
  static constexpr const wchar_t* kAssignPrompt = L"PropPageHotkeys::OnSet";

  // The account copies the page starts from.
  using AccountSource = std::function<ConnectionMap()>;
  // Runs the canned-hotkey dialog on the copies given; IDOK or IDCANCEL. Tests script it.
  using CannedDialogRunner =
      std::function<int(CannedHotkeyDlg& dialog, const std::wstring& guid, CannedCategory* tree,
                        CannedHotkeyMap* hotkeys, std::vector<HotkeyEntry>* program)>;

  // `rebuildShortcuts` runs after Apply (the main window's shortcut table by default).
  explicit PropPageHotkeys(AccountSource accounts, std::function<void()> rebuildShortcuts = {});
  ~PropPageHotkeys() override;

  void OnInitDialog() override;
  bool OnApply() override;
  void OnPropertyChanged(int key, int value, void* data) override;

  // The picker's callbacks: who owns `hotkey` (true with `owner` set), assign, remove.
  bool LookUp(uint32_t hotkey, std::wstring& owner);
  void OnSet(uint32_t hotkey);
  void OnRemove();
  // Button 5095: the canned-response hotkeys of the chosen account.
  void OnEditCanned();

  void SetCannedDialogRunner(CannedDialogRunner runner) { runDialog_ = std::move(runner); }
  QTreeWidget* tree() const { return tree_; }
  HotkeyCtrl* picker() const { return picker_; }
  const std::vector<HotkeyEntry>& working() const { return working_; }
  // The tree item of command entry `index`; null for none.
  QTreeWidgetItem* ItemOf(size_t index) const;
  static int ItemImage(const QTreeWidgetItem* item);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildTree();
  void FillAccountList();
  void OnSelectionChanged();
  // The selected command's index in the working list; -1 for the root or nothing.
  int SelectedIndex() const;
  void SetItemImage(QTreeWidgetItem* item, int image);
  // Whether a canned response of any account owns `hotkey`, counting the changes not yet
  // applied.
  bool IsCannedHotkey(uint32_t hotkey) const;
  void ClearConflicts();

  AccountSource accountSource_;
  std::function<void()> rebuildShortcuts_;
  CannedDialogRunner runDialog_;
  std::vector<HotkeyEntry> working_;
  ConnectionMap accounts_;
  // The owner of the combination last looked up: a command (index) or a canned response.
  int conflictEntry_ = -1;
  uint32_t cannedConflict_ = 0;
  std::vector<uint32_t> pendingRemovals_;
  std::map<std::wstring, CannedHotkeyMap> pendingEdits_;
  QIcon images_[3];
  QTreeWidget* tree_ = nullptr;
  HotkeyCtrl* picker_ = nullptr;
  bool initialised_ = false;
};

}  // namespace QN
