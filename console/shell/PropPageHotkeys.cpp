/*
 * Lets the user give keys to program commands and opens the editor for the keys of canned
 * responses. Edits collect in three members: working_ holds the commands, pendingRemovals_ the
 * keys to be taken from canned responses, and pendingEdits_ the edited maps by account. The picker
 * calls LookUp, OnSet and OnRemove for the command selected in the tree; OnEditCanned runs the
 * dialog on copies. Nothing reaches the settings or the canned-hotkey store before OnApply, which
 * writes both and then has the shortcuts rebuilt.
 */
#include "console/shell/PropPageHotkeys.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/AppSettings.h"
#include "common/ui/HotkeyCtrl.h"
#include "common/ui/MsgBox.h"
#include "common/ui/ResourceFiles.h"
#include "console/chat/CannedHotkeyDlg.h"
#include "console/connection/CannedCategory.h"
#include "console/shell/AccountsModel.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

constexpr int kImageSize = 16;
// Item data: the index of the command entry; the root has none.
constexpr int kEntryRole = Qt::UserRole;
// The picture's number is kept beside the icon, because a QIcon cannot be asked which picture it
// was made from; ItemImage reads it back.
constexpr int kImageRole = Qt::UserRole + 1;

// Does nothing while there is no application object or no main window yet.
void RebuildMainWindowShortcuts() {
  if (CQuenloApp* app = CQuenloApp::Current())
    if (MainFrame* frame = app->GetMainFrame()) frame->RebuildShortcuts();
}

}  // namespace

// An empty rebuildShortcuts falls back to the main window's rebuild. The dialog runner is a
// function object too, so the modal call can be replaced.
PropPageHotkeys::PropPageHotkeys(AccountSource accounts, std::function<void()> rebuildShortcuts)
    : ListPropPage(kTemplateId, LangString(L"IDS_PROPPAGE_HOTKEYS")),
      accountSource_(std::move(accounts)),
      rebuildShortcuts_(rebuildShortcuts ? std::move(rebuildShortcuts)
                                         : std::function<void()>(RebuildMainWindowShortcuts)),
      runDialog_([](CannedHotkeyDlg& dialog, const std::wstring& guid, CannedCategory* tree,
                    CannedHotkeyMap* hotkeys, std::vector<HotkeyEntry>* program) {
        return dialog.ShowModal(guid, tree, hotkeys, program);
      }) {}

// The tree is a child widget, destroyed by the base class only after this class's members are
// gone. Taking the filter off first keeps its last events away from this object.
PropPageHotkeys::~PropPageHotkeys() {
  if (tree_) tree_->removeEventFilter(this);
}

void PropPageHotkeys::OnInitDialog() {
  const Telvar::DialogUnits du = Units();
  auto* intro = AddItem<QLabel>(kLabel1);
  intro->setWordWrap(true);
  auto* commands = AddItem<QGroupBox>(kGroupCommands);
  tree_ = new QTreeWidget(commands);
  Platform::SetControlId(tree_, kTree);
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setIconSize(QSize(kImageSize, kImageSize));
  tree_->setRootIsDecorated(false);
  tree_->installEventFilter(this);
  auto* canned = AddItem<QGroupBox>(kGroupCanned);
  auto* cannedLabel = new QLabel(canned);
  Platform::SetControlId(cannedLabel, kLabel2);
  cannedLabel->setWordWrap(true);
  auto* accounts = new QComboBox(canned);
  Platform::SetControlId(accounts, kAccounts);
  auto* edit = new QPushButton(canned);
  Platform::SetControlId(edit, kEditCanned);

  SetItemTextById(kLabel1, L"IDS_HOTKEYS_LABEL1");
  SetItemTextById(kGroupCommands, L"IDS_HOTKEYS_FRAME1");
  SetItemTextById(kGroupCanned, L"IDS_HOTKEYS_FRAME2");
  SetItemTextById(kLabel2, L"IDS_HOTKEYS_LABEL2");
  SetItemTextById(kEditCanned, L"IDS_HOTKEYS_EDITCANNED");

  {
    // The page edits a copy and holds the lock just for the copying; OnApply puts the copy back.
    AppSettings& settings = GetAppSettings();
    Telvar::SettingsCategoryLock lock(settings.hotkeys.get());
    working_ = settings.hotkeys->hotkeys;
  }
  // Pictures 0 root, 1 command, 2 command with keys, side by side in one strip.
  const QPixmap strip = Telvar::ResourcePixmap(Telvar::IDB_CANNEDHOTKEYS);
  // Picture i starts at x = 16 * i, so the third one covers x 32 to 47. If the strip could not be
  // loaded, the icons stay empty and the tree works without pictures.
  for (int i = 0; i < 3; ++i)
    if (!strip.isNull()) images_[i] = QIcon(strip.copy(i * kImageSize, 0, kImageSize, kImageSize));
  // Built before the selection signal is connected below, because OnSelectionChanged uses picker_,
  // which does not exist yet.
  BuildTree();

  picker_ = new HotkeyCtrl();
  picker_->Create(commands, kPickerX, kPickerY, tree_);
  // The picker asks the first callback who owns a key combination, and reports setting and
  // removing through the other two.
  picker_->SetCallbacks([this](uint32_t hotkey, std::wstring& owner) { return LookUp(hotkey, owner); },
                        [this](uint32_t hotkey) { OnSet(hotkey); }, [this] { OnRemove(); });
  picker_->SetHotKey(0);
  // No command is selected yet; OnSelectionChanged enables the controls once one is.
  picker_->EnableControls(false);
  setTabOrder(tree_, picker_);

  // The tree takes the room the picker leaves in its group.
  auto* commandsLayout = new QVBoxLayout(commands);
  commandsLayout->setContentsMargins(du.X(6), du.Y(4), du.X(6), du.Y(6));
  commandsLayout->setSpacing(du.Y(4));
  commandsLayout->addWidget(tree_, 1);
  commandsLayout->addWidget(picker_, 0, Qt::AlignLeft);
  auto* cannedLayout = new QVBoxLayout(canned);
  cannedLayout->setContentsMargins(du.X(6), du.Y(4), du.X(6), du.Y(6));
  cannedLayout->setSpacing(du.Y(3));
  cannedLayout->addWidget(cannedLabel);
  auto* row = new QHBoxLayout;
  row->setSpacing(du.X(4));
  row->addWidget(accounts, 1);
  row->addWidget(edit);
  cannedLayout->addLayout(row);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
  outer->setSpacing(du.Y(4));
  outer->addWidget(intro);
  outer->addWidget(commands, 1);
  outer->addWidget(canned);

  connect(tree_, &QTreeWidget::currentItemChanged, this, &PropPageHotkeys::OnSelectionChanged);
  connect(edit, &QPushButton::clicked, this, &PropPageHotkeys::OnEditCanned);

  // Has to come before FillAccountList, which returns at once while the flag is false.
  initialised_ = true;
  // Without an account source the list stays empty until OnPropertyChanged delivers accounts.
  accounts_ = accountSource_ ? accountSource_() : ConnectionMap{};
  FillAccountList();
}

void PropPageHotkeys::SetItemImage(QTreeWidgetItem* item, int image) {
  item->setIcon(0, images_[image]);
  item->setData(0, kImageRole, image);
}

int PropPageHotkeys::ItemImage(const QTreeWidgetItem* item) {
  return item ? item->data(0, kImageRole).toInt() : -1;
}

// Finds the tree item of a command by the index stored in it. The result is null before the tree
// is built or when no item carries that index.
QTreeWidgetItem* PropPageHotkeys::ItemOf(size_t index) const {
  if (!tree_ || tree_->topLevelItemCount() == 0) return nullptr;
  QTreeWidgetItem* root = tree_->topLevelItem(0);
  for (int i = 0; i < root->childCount(); ++i)
    if (root->child(i)->data(0, kEntryRole).toULongLong() == index) return root->child(i);
  return nullptr;
}

// Clearing deletes the old items, so item pointers taken earlier are invalid afterwards and the
// selection is lost. Each item stores its index in working_, so the tree must be rebuilt whenever
// that list is replaced.
void PropPageHotkeys::BuildTree() {
  tree_->clear();
  auto* root = new QTreeWidgetItem(tree_);
  root->setText(0, Platform::ToQString(LangString(L"IDS_HOTKEYS_ACTIONS")));
  SetItemImage(root, kImageRoot);
  for (size_t i = 0; i < working_.size(); ++i) {
    auto* item = new QTreeWidgetItem(root);
    item->setText(0, Platform::ToQString(working_[i].name));
    item->setData(0, kEntryRole, static_cast<qulonglong>(i));
    SetItemImage(item, working_[i].hotkey != 0 ? kImageHotkey : kImageNone);
  }
  root->setExpanded(true);
  tree_->scrollToItem(root);
}

void PropPageHotkeys::FillAccountList() {
  // New accounts can be announced before the page is shown, when there is no combo box to fill.
  if (!initialised_) return;
  auto* list = ItemAs<QComboBox>(kAccounts);
  list->clear();
  for (const auto& [guid, copy] : accounts_) {
    // Accounts marked as deleted are left out. The others carry their guid as item data, so
    // OnEditCanned finds the right one even if two accounts have the same name.
    if (!copy || copy->GetEditState() == kEditDeleted) continue;
    list->addItem(Platform::ToQString(copy->GetAccountName()), Platform::ToQString(guid));
  }
  list->setCurrentIndex(list->count() > 0 ? 0 : -1);
  Item(kEditCanned)->setEnabled(true);
}

// Returns -1 when nothing or the root is selected. The parent test is needed because the root has
// no stored index, and reading it would give 0, the first command.
int PropPageHotkeys::SelectedIndex() const {
  QTreeWidgetItem* item = tree_ ? tree_->currentItem() : nullptr;
  if (!item || !item->parent()) return -1;
  const qulonglong index = item->data(0, kEntryRole).toULongLong();
  return index < working_.size() ? static_cast<int>(index) : -1;
}

// Shows the selected command's keys in the picker; for the root or no selection the picker is
// emptied and disabled.
void PropPageHotkeys::OnSelectionChanged() {
  const int index = SelectedIndex();
  picker_->SetHotKey(index >= 0 ? static_cast<uint32_t>(working_[static_cast<size_t>(index)].hotkey)
                                : 0);
  picker_->EnableControls(index >= 0);
}

bool PropPageHotkeys::eventFilter(QObject* watched, QEvent* event) {
  // A shortcut typed in the tree is typed for the selected command.
  if (watched == tree_ && event->type() == QEvent::KeyPress && picker_ && SelectedIndex() >= 0 &&
      picker_->TakeKeyFromList(*static_cast<QKeyEvent*>(event)))
    return true;
  // Keys the picker does not take go on to the tree as usual, so the arrow keys still work if it
  // declines them.
  return ListPropPage::eventFilter(watched, event);
}

void PropPageHotkeys::ClearConflicts() {
  conflictEntry_ = -1;
  cannedConflict_ = 0;
}

// Tells whether a canned response would own the keys once the pending changes are applied, not
// whether one owns them now in the store.
bool PropPageHotkeys::IsCannedHotkey(uint32_t hotkey) const {
  if (hotkey == 0) return false;
  if (std::find(pendingRemovals_.begin(), pendingRemovals_.end(), hotkey) !=
      pendingRemovals_.end())
    return false;  // leaves every account at Apply
  auto owns = [hotkey](const CannedHotkeyMap& map) {
    return std::any_of(map.begin(), map.end(),
                       [hotkey](const auto& entry) { return entry.second.hotkey == hotkey; });
  };
  // An account's edit not yet applied stands for its saved assignments.
  for (const auto& [guid, map] : pendingEdits_)
    if (owns(map)) return true;
  for (const auto& [guid, map] : GetCannedHotkeys().GetAll())
    if (!pendingEdits_.contains(guid) && owns(map)) return true;
  return false;
}

// Names the owner of the keys and records a conflict for OnSet. With entry 3 owning the keys and
// entry 1 selected, conflictEntry_ becomes 3; with entry 3 itself selected the answer is still
// true, but no conflict is recorded. The search stops at the first owner, commands before canned
// responses, so at most one of the two conflict fields is set.
bool PropPageHotkeys::LookUp(uint32_t hotkey, std::wstring& owner) {
  ClearConflicts();
  if (hotkey == 0) return false;
  const int selected = SelectedIndex();
  for (size_t i = 0; i < working_.size(); ++i) {
    if (static_cast<uint32_t>(working_[i].hotkey) != hotkey) continue;
    owner = working_[i].name;
    // The selected command's own keys are no conflict.
    if (static_cast<int>(i) != selected) conflictEntry_ = static_cast<int>(i);
    return true;
  }
  if (IsCannedHotkey(hotkey)) {
    owner = LangString(L"IDS_HOTKEYS_CANNED");
    cannedConflict_ = hotkey;
    return true;
  }
  return false;
}

void PropPageHotkeys::OnSet(uint32_t hotkey) {
  const int selected = SelectedIndex();
  if (selected < 0 || hotkey == 0) return;
  std::wstring owner;
  // Looked up again because the recorded conflict may belong to other keys or to an earlier
  // selection.
  LookUp(hotkey, owner);
  if (conflictEntry_ >= 0 || cannedConflict_ != 0) {
    // A remembered "No" would leave no way to move keys from one owner to another.
    const int answer = Telvar::MsgBox::ShowById(
        this, kAssignPrompt, L"IDS_HOTKEYS_MSG_ASSIGNED_TXT", L"IDS_HOTKEYS_MSG_ASSIGNED_CAP",
        Platform::MB_YESNO | Platform::MB_ICONWARNING, false, false);
    // Any answer but Yes leaves keys, pictures and pending lists as they were; the next LookUp
    // resets the recorded conflict.
    if (answer != Platform::IDYES) return;
    if (conflictEntry_ >= 0) {
      // The previous owner loses the keys in the working copy, so they are never listed for two
      // commands after the move.
      working_[static_cast<size_t>(conflictEntry_)].hotkey = 0;
      if (QTreeWidgetItem* item = ItemOf(static_cast<size_t>(conflictEntry_)))
        SetItemImage(item, kImageNone);
    }
    if (cannedConflict_ != 0) {
      // Only noted here; the store gives the keys up in OnApply. From now on IsCannedHotkey treats
      // them as free, so assigning them again does not bring the question back.
      pendingRemovals_.push_back(cannedConflict_);
      // Edits made earlier in this sheet give them up too, or Apply would hand them back.
      for (auto& [guid, map] : pendingEdits_)
        std::erase_if(map, [this](const auto& entry) {
          return entry.second.hotkey == cannedConflict_;
        });
    }
    ClearConflicts();
  }
  // Keys are stored as a signed number but handled as unsigned; LookUp casts the same way before
  // it compares.
  working_[static_cast<size_t>(selected)].hotkey = static_cast<int32_t>(hotkey);
  SetItemImage(tree_->currentItem(), kImageHotkey);
  picker_->SetHotKey(hotkey);
  SetModified(true);
}

void PropPageHotkeys::OnRemove() {
  const int selected = SelectedIndex();
  if (selected < 0) return;
  // 0 means no keys; BuildTree uses the same test to choose the picture.
  working_[static_cast<size_t>(selected)].hotkey = 0;
  SetItemImage(tree_->currentItem(), kImageNone);
  picker_->SetHotKey(0);
  ClearConflicts();
  SetModified(true);
}

void PropPageHotkeys::OnPropertyChanged(int key, int value, void* data) {
  // Only the accounts page's working copies; the notice after Apply carries none.
  if (key != kAccountsKey || value != kAccountsWorking || !data) return;
  // The map is copied, since the data pointer belongs to the sender of the notice.
  accounts_ = *static_cast<const ConnectionMap*>(data);
  FillAccountList();
}

void PropPageHotkeys::OnEditCanned() {
  auto* list = ItemAs<QComboBox>(kAccounts);
  if (!list || list->currentIndex() < 0) return;
  const std::wstring guid = Platform::FromQString(list->currentData().toString());
  const auto found = accounts_.find(guid);
  if (found == accounts_.end() || !found->second) return;
  const ConnectionPtr& account = found->second;
  // The canned responses come from the login data, so the account has to be logged in before its
  // keys can be edited.
  if (!account->IsLoggedIn()) {
    Platform::ShowMessageBox(0, LangString(L"IDS_HOTKEYS_MSG_ACCOUNTOFFLINE"),
                             LangString(L"IDS_MSG_ERROR_CAP"), Platform::MB_ICONWARNING);
    return;
  }
  CannedCategory tree = account->GetLoginInfo().cannedResponses;
  if (!tree.HasResponses()) {
    Platform::ShowMessageBox(0, LangString(L"IDS_HOTKEYS_MSG_NOCANNEDRESPONSES"),
                             LangString(L"IDS_MSG_ERROR_CAP"), Platform::MB_ICONWARNING);
    return;
  }
  const auto edited = pendingEdits_.find(guid);
  // An earlier edit from this sheet takes precedence over the store, so opening the dialog twice
  // before Apply continues the first edit.
  CannedHotkeyMap map = edited != pendingEdits_.end() ? edited->second
                                                      : GetCannedHotkeys().GetConnectionHotkeys(guid);
  // The saved map still contains keys already promised to a command. They are taken out so that
  // the dialog neither shows them nor returns them with its result.
  std::erase_if(map, [this](const auto& entry) {
    return std::find(pendingRemovals_.begin(), pendingRemovals_.end(), entry.second.hotkey) !=
           pendingRemovals_.end();
  });
  // The dialog changes copies; they are kept only on OK.
  std::vector<HotkeyEntry> program = working_;
  int result = Platform::IDCANCEL;
  {
    CannedHotkeyDlg dialog(this);
    result = runDialog_(dialog, guid, &tree, &map, &program);
  }
  if (result != Platform::IDOK) return;
  pendingEdits_[guid] = std::move(map);
  // The dialog may have moved keys away from program commands too, so the command list is taken
  // over with the account's map.
  working_ = std::move(program);
  BuildTree();
  // The rebuilt tree has new items, so the picker is set again to match whatever is selected now.
  OnSelectionChanged();
  SetModified(true);
}

bool PropPageHotkeys::OnApply() {
  if (!initialised_) return true;
  {
    AppSettings& settings = GetAppSettings();
    Telvar::SettingsCategoryLock lock(settings.hotkeys.get());
    settings.hotkeys->hotkeys = working_;
  }
  CannedHotkeys& store = GetCannedHotkeys();
  // Worked out before the lists are cleared below; otherwise the store would never be saved.
  const bool cannedChanged = !pendingRemovals_.empty() || !pendingEdits_.empty();
  // Removals come before the edited maps. A map set afterwards replaces the keys of its account,
  // so the result of the latest dialog stands; in the reverse order a removal could strip it.
  for (uint32_t hotkey : pendingRemovals_) store.RemoveHotkey(hotkey);
  pendingRemovals_.clear();
  for (auto& [guid, map] : pendingEdits_) store.SetConnectionHotkeys(guid, std::move(map));
  // The maps have been moved from, and a second Apply in the same sheet must not write them again.
  pendingEdits_.clear();
  // Kept at once, as the main window's own canned-hotkey dialog does.
  if (cannedChanged) store.Save(CannedHotkeys::DefaultPath());
  // Comes last, so that the shortcuts are built from the commands and canned keys just stored.
  if (rebuildShortcuts_) rebuildShortcuts_();
  return true;
}

}  // namespace QN
