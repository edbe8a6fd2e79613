// The dialog in which an account's canned responses get their hotkeys: the account's tree of
// categories and responses, and the hotkey picker under it. It works on the caller's copies of
// the tree, the account's assignments and the program's hotkey list; the caller applies the
// assignments and the list only when the dialog ends with OK.
#pragma once

#include <QIcon>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/SettingsHotkeys.h"
#include "common/ui/Dialog.h"
#include "console/chat/CannedHotkeys.h"
#include "console/connection/CannedCategory.h"

class HotkeyCtrl;
class QTreeWidget;
class QTreeWidgetItem;

namespace QN {

class CannedHotkeyDlg : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr int kTemplate = 360;
  static constexpr int kTree = 5104, kLabel = 2000, kOk = 1, kCancel = 2;
  // Pictures of the tree's items.
  static constexpr int kImageCategory = 0, kImageResponse = 1, kImageHotkey = 2;
  // Where the picker sits in the client area, in pixels.
  static constexpr int kPickerX = 8, kPickerY = 220;

  explicit CannedHotkeyDlg(QWidget* parent = nullptr);
  ~CannedHotkeyDlg() override;

  // Fills the dialog and runs it; IDOK or IDCANCEL. `root`, `hotkeys` and `program` are the
  // caller's copies, changed in place; they must outlive the dialog.
  int ShowModal(const std::wstring& guid, CannedCategory* root, CannedHotkeyMap* hotkeys,
                std::vector<HotkeyEntry>* program);
  // The filling alone, for a caller that runs the dialog itself.
  void Prepare(const std::wstring& guid, CannedCategory* root, CannedHotkeyMap* hotkeys,
               std::vector<HotkeyEntry>* program);

  // Whether `hotkey` belongs to a response of the account or to a program command; `owner`
  // becomes its title or display name. With `ask` the user is asked whether to take it over:
  // Yes takes it from its owner at once. `answer` (may be null) gets IDYES or IDNO.
  bool IsHotkeyAssigned(uint32_t hotkey, std::wstring& owner, bool ask, int* answer);

  // The picker's buttons: the selected response gets `hotkey`, or loses its hotkey.
  void AssignSelected(uint32_t hotkey);
  void RemoveSelected();

  QTreeWidget* GetTree() const;
  HotkeyCtrl* GetPicker() const { return picker_; }
  // The tree item of a response; null when the tree does not show it.
  QTreeWidgetItem* FindResponseItem(int32_t responseId) const;
  // The picture an item shows (kImageCategory, kImageResponse, kImageHotkey).
  static int ItemImage(const QTreeWidgetItem* item);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillCategory(const CannedCategory& category, QTreeWidgetItem* parent);
  void SetItemImage(QTreeWidgetItem* item, int image);
  void OnSelectionChanged();
  // The selected item's response id; false for none or a category.
  bool SelectedResponse(int32_t& responseId) const;

  std::wstring guid_;
  CannedCategory* root_ = nullptr;
  CannedHotkeyMap* hotkeys_ = nullptr;
  std::vector<HotkeyEntry>* program_ = nullptr;
  HotkeyCtrl* picker_ = nullptr;
  QIcon images_[3];
  std::map<int32_t, QTreeWidgetItem*> items_;
};

}  // namespace QN
