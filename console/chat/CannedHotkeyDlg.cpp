/*
 * Assigns hotkeys to canned responses through a tree and a picker that work on the caller's maps.
 * Prepare stores the caller's pointers and fills the tree, and a selection change loads the
 * selected response's hotkey into the picker. The picker's callbacks lead to AssignSelected and
 * RemoveSelected, which change the map, the item's picture and the picker together.
 * IsHotkeyAssigned searches the account's responses and then the program's commands, and can free
 * a key that is taken. Changes reach the caller's data at once, even before OK.
 */
#include "console/chat/CannedHotkeyDlg.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

#include "common/Log.h"
#include "common/ui/HotkeyCtrl.h"
#include "common/ui/ResourceFiles.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// Holds the picture's number beside the icon, because a QIcon cannot tell which picture it was
// made from.
constexpr int kImageRole = Qt::UserRole;
constexpr int kResponseRole = Qt::UserRole + 1;  // the response id; absent for a category
constexpr int kImageSize = 16;

}  // namespace

CannedHotkeyDlg::CannedHotkeyDlg(QWidget* parent) : Telvar::Dialog(parent) {
  setWindowIcon(Telvar::ResourceIcon(Telvar::IDR_MAINFRAME));
  AddItem<QLabel>(kLabel)->setWordWrap(true);
  auto* tree = AddItem<QTreeWidget>(kTree);
  tree->setHeaderHidden(true);
  tree->setColumnCount(1);
  tree->setIconSize(QSize(kImageSize, kImageSize));
  tree->installEventFilter(this);
  auto* ok = AddItem<QPushButton>(kOk);
  auto* cancel = AddItem<QPushButton>(kCancel);
  ok->setDefault(true);

  // Pictures 0 category, 1 response, 2 response with a hotkey, side by side in one strip.
  const QPixmap strip = Telvar::ResourcePixmap(Telvar::IDB_CANNEDHOTKEYS);
  for (int i = 0; i < 3; ++i)
    if (!strip.isNull()) images_[i] = QIcon(strip.copy(i * kImageSize, 0, kImageSize, kImageSize));

  picker_ = new HotkeyCtrl();
  picker_->Create(this, kPickerX, kPickerY, tree);
  picker_->SetCallbacks(
      [this](uint32_t hotkey, std::wstring& text) {
        // The picker only wants to name the owner here, so nobody is asked and nothing is taken
        // away.
        return IsHotkeyAssigned(hotkey, text, false, nullptr);
      },
      [this](uint32_t hotkey) { AssignSelected(hotkey); }, [this] { RemoveSelected(); });
  picker_->SetHotKey(0);
  // Nothing is selected yet, so there is no response that could take a key.
  picker_->EnableControls(false);

  // The tree fills the room above the picker; the buttons go below it.
  const Telvar::DialogUnits du = Units();
  const int margin = kPickerX;
  // The window is as wide as the picker with its margins, but at least 220 units. The picker's
  // fixed position then sets the height left for the tree above it and the top of the buttons
  // below it.
  const int width = std::max(picker_->width() + 2 * margin, du.X(220));
  const int labelHeight = fontMetrics().height() * 2;
  PlaceItem(kLabel, margin, margin, width - 2 * margin, labelHeight);
  const int treeTop = margin + labelHeight + du.Y(2);
  PlaceItem(kTree, margin, treeTop, width - 2 * margin, kPickerY - du.Y(4) - treeTop);
  // Both buttons get the width of the wider one, so that long translations fit and the two stay
  // equal.
  const int buttonWidth = std::max({du.X(50), ok->sizeHint().width(), cancel->sizeHint().width()});
  const int buttonHeight = std::max(du.Y(14), ok->sizeHint().height());
  const int buttonTop = kPickerY + picker_->height() + du.Y(7);
  PlaceItem(kCancel, width - margin - buttonWidth, buttonTop, buttonWidth, buttonHeight);
  PlaceItem(kOk, width - margin - 2 * buttonWidth - du.X(4), buttonTop, buttonWidth, buttonHeight);
  setFixedSize(width, buttonTop + buttonHeight + margin);

  connect(tree, &QTreeWidget::itemSelectionChanged, this, &CannedHotkeyDlg::OnSelectionChanged);
  connect(ok, &QPushButton::clicked, this, &CannedHotkeyDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CannedHotkeyDlg::reject);
}

CannedHotkeyDlg::~CannedHotkeyDlg() = default;

QTreeWidget* CannedHotkeyDlg::GetTree() const { return ItemAs<QTreeWidget>(kTree); }

void CannedHotkeyDlg::Prepare(const std::wstring& guid, CannedCategory* root,
                              CannedHotkeyMap* hotkeys, std::vector<HotkeyEntry>* program) {
  guid_ = guid;
  root_ = root;
  hotkeys_ = hotkeys;
  program_ = program;
  setWindowTitle(Platform::ToQString(LangString(L"IDS_CANNEDHOTKEYDLG_TITLE")));
  SetItemTextById(kLabel, L"IDS_CANNEDHOTKEYDLG_LABEL1");
  SetItemTextById(kOk, L"IDS_OK");
  SetItemTextById(kCancel, L"IDS_CANCEL");
  GetTree()->clear();
  // The map holds pointers to tree items that clear() has deleted, so it must be emptied along
  // with the tree.
  items_.clear();
  // The root itself is not shown: the tree starts with its children.
  if (root_) FillCategory(*root_, nullptr);
  picker_->SetHotKey(0);
  picker_->EnableControls(false);
}

int CannedHotkeyDlg::ShowModal(const std::wstring& guid, CannedCategory* root,
                               CannedHotkeyMap* hotkeys, std::vector<HotkeyEntry>* program) {
  Prepare(guid, root, hotkeys, program);
  return exec() == QDialog::Accepted ? Platform::IDOK : Platform::IDCANCEL;
}

// Adds the subcategories first, each with its whole content by recursion, and then the category's
// own responses. A null parent puts the items at the top level.
void CannedHotkeyDlg::FillCategory(const CannedCategory& category, QTreeWidgetItem* parent) {
  const auto append = [&](const std::wstring& title) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(GetTree());
    item->setText(0, Platform::ToQString(title));
    return item;
  };
  for (const CannedCategory& sub : category.GetSortedSubCategories()) {
    QTreeWidgetItem* item = append(sub.title);
    SetItemImage(item, kImageCategory);
    FillCategory(sub, item);
  }
  for (const CannedResponse& response : category.GetSortedResponses()) {
    int command = 0;
    // A response without a command could never be sent by its hotkey.
    if (!CannedResponseCommand(response.id, command)) continue;
    QTreeWidgetItem* item = append(response.title);
    item->setData(0, kResponseRole, response.id);
    // A missing hotkey map is treated as one without assignments.
    const bool assigned = hotkeys_ && hotkeys_->count(response.id) != 0;
    SetItemImage(item, assigned ? kImageHotkey : kImageResponse);
    // emplace keeps the first item if an id occurs twice, so later picture changes go to that one.
    items_.emplace(response.id, item);
  }
}

void CannedHotkeyDlg::SetItemImage(QTreeWidgetItem* item, int image) {
  // A response that was left out of the tree can still own a hotkey, and FindResponseItem then
  // returns null.
  if (!item) return;
  item->setData(0, kImageRole, image);
  item->setIcon(0, images_[image]);
}

int CannedHotkeyDlg::ItemImage(const QTreeWidgetItem* item) {
  return item ? item->data(0, kImageRole).toInt() : -1;
}

QTreeWidgetItem* CannedHotkeyDlg::FindResponseItem(int32_t responseId) const {
  const auto found = items_.find(responseId);
  return found == items_.end() ? nullptr : found->second;
}

bool CannedHotkeyDlg::SelectedResponse(int32_t& responseId) const {
  const QList<QTreeWidgetItem*> selected = GetTree()->selectedItems();
  if (selected.isEmpty()) return false;
  const QVariant id = selected.first()->data(0, kResponseRole);
  // Categories never get the response role, so their data is an invalid QVariant. Testing for
  // that, not for 0, leaves every number usable as an id.
  if (!id.isValid()) return false;
  responseId = id.toInt();
  return true;
}

void CannedHotkeyDlg::OnSelectionChanged() {
  int32_t id = 0;
  if (!SelectedResponse(id)) {
    picker_->EnableControls(false);
    picker_->SetHotKey(0);
    return;
  }
  picker_->EnableControls(true);
  // 0 stands for no hotkey, so the picker is cleared for a response without an assignment.
  uint32_t hotkey = 0;
  if (hotkeys_) {
    const auto found = hotkeys_->find(id);
    if (found != hotkeys_->end()) hotkey = found->second.hotkey;
  }
  picker_->SetHotKey(hotkey);
}

// The first owner found ends the search. `answer` is written only when the user is asked, so a
// caller that reads it should give it a value first.
bool CannedHotkeyDlg::IsHotkeyAssigned(uint32_t hotkey, std::wstring& owner, bool ask,
                                       int* answer) {
  // Many commands and responses may have no key; 0 must not count as a key they share.
  if (hotkey == 0) return false;
  const auto askUser = [&] {
    const int result =
        ask ? LangMessageBox(Id(), L"IDS_HOTKEYS_MSG_ASSIGNED_TXT", L"IDS_HOTKEYS_MSG_ASSIGNED_CAP",
                             Platform::MB_YESNO | Platform::MB_ICONWARNING)
            : Platform::IDNO;
    if (answer) *answer = result;
    return result == Platform::IDYES;
  };
  if (hotkeys_) {
    for (auto it = hotkeys_->begin(); it != hotkeys_->end(); ++it) {
      if (it->second.hotkey != hotkey) continue;
      const int32_t id = it->first;
      if (root_) {
        // If the tree does not know the id, `owner` keeps what the caller put in, but the hotkey
        // still counts as assigned.
        if (const CannedResponse* response = root_->FindResponse(id)) owner = response->title;
      }
      if (ask && askUser()) {
        SetItemImage(FindResponseItem(id), kImageResponse);
        // The erase makes the iterator invalid, so the loop must end here, which the return below
        // does.
        hotkeys_->erase(it);
      }
      // True even when the user gave the key away: it tells that there was an owner, and `answer`
      // tells whether the key is free now.
      return true;
    }
  }
  if (program_) {
    for (HotkeyEntry& entry : *program_) {
      if (static_cast<uint32_t>(entry.hotkey) != hotkey) continue;
      owner = entry.name;
      // The command loses its key when the caller applies the list.
      if (ask && askUser()) entry.hotkey = 0;
      return true;
    }
  }
  return false;
}

// Settles a conflict before storing. For a key held by response 7, Yes removes 7's entry and the
// selected response gets the key; any other answer changes nothing.
void CannedHotkeyDlg::AssignSelected(uint32_t hotkey) {
  if (hotkey == 0) return;
  std::wstring owner;
  int answer = Platform::IDYES;
  // `answer` matters only if an owner was found; for a free key the first operand is false and the
  // assignment goes on.
  if (IsHotkeyAssigned(hotkey, owner, true, &answer) && answer != Platform::IDYES) return;
  int32_t id = 0;
  if (!SelectedResponse(id) || !hotkeys_) return;
  (*hotkeys_)[id] = CannedHotkey{id, hotkey};
  SetItemImage(FindResponseItem(id), kImageHotkey);
  picker_->SetHotKey(hotkey);
}

void CannedHotkeyDlg::RemoveSelected() {
  int32_t id = 0;
  if (!SelectedResponse(id) || !hotkeys_) return;
  // Nothing was assigned, so the picture and the picker are already right.
  if (hotkeys_->erase(id) == 0) return;
  picker_->SetHotKey(0);
  SetItemImage(FindResponseItem(id), kImageResponse);
}

bool CannedHotkeyDlg::eventFilter(QObject* watched, QEvent* event) {
  // A hotkey typed in the tree is typed for the selected response.
  int32_t id = 0;
  // The order counts: the cast holds only for key events, and the picker is asked only if a
  // response is selected. Keys it declines go on to the base class, so the tree can still be used
  // by keyboard.
  if (watched == GetTree() && event->type() == QEvent::KeyPress && SelectedResponse(id) &&
      picker_->TakeKeyFromList(*static_cast<QKeyEvent*>(event)))
    return true;
  return Telvar::Dialog::eventFilter(watched, event);
}

}  // namespace QN
