/*
 * Two modal dialogs edit the custom links: one shows the list through a table model, the other
 * edits a single link. The list dialog hands the link dialog a fresh link or a copy, and passes it
 * to the model only after OK. That OK may first fetch the site's icon on a worker; the result
 * comes back to the UI thread through the event loop and closes the dialog. The dialogs change the
 * list in memory and the icon files, but do not write the link file.
 */
#include "console/shell/CustomToolbarDlg.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>

#include "common/Log.h"
#include "common/WorkQueue.h"
#include "common/ui/ResourceFiles.h"
#include "platform/core/Files.h"
#include "shared/LangManager.h"

namespace QN {

// ---- one link ---------------------------------------------------------------------------------

CCustomToolbarItem::CCustomToolbarItem(int mode, CustomLink* link, QWidget* parent)
    : Telvar::Dialog(parent), mode_(mode), link_(link) {
  setWindowIcon(Telvar::ResourceIcon(Telvar::IDR_MAINFRAME));
  AddItem<QGroupBox>(kGroup);
  AddItem<QLabel>(kCaptionLabel);
  AddItem<QLineEdit>(kCaption);
  AddItem<QLabel>(kUrlLabel);
  AddItem<QLineEdit>(kUrl);
  auto* ok = AddItem<QPushButton>(kOk);
  auto* cancel = AddItem<QPushButton>(kCancel);
  ok->setDefault(true);

  // Sizes and positions are in dialog units, which MapDialogRect turns into pixels, so the layout
  // follows the dialog's font.
  resize(MapDialogRect(0, 0, 262, 82).size());
  PlaceItemDlu(kGroup, 7, 7, 248, 50);
  PlaceItemDlu(kCaptionLabel, 14, 21, 56, 8);
  PlaceItemDlu(kCaption, 74, 19, 174, 14);
  PlaceItemDlu(kUrlLabel, 14, 39, 56, 8);
  PlaceItemDlu(kUrl, 74, 37, 174, 14);
  PlaceItemDlu(kOk, 151, 62, 50, 14);
  PlaceItemDlu(kCancel, 205, 62, 50, 14);
  setFixedSize(size());

  connect(ok, &QPushButton::clicked, this, &CCustomToolbarItem::accept);
  connect(cancel, &QPushButton::clicked, this, &CCustomToolbarItem::reject);
}

void CCustomToolbarItem::Prepare() {
  setWindowTitle(Platform::ToQString(LangString(mode_ == kEdit
                                                     ? L"IDS_CUSTOMTOOLBARITEMDLG_EDITCAPTION"
                                                     : L"IDS_CUSTOMTOOLBARITEMDLG_ADDCAPTION")));
  SetItemTextById(kGroup, L"IDS_CUSTOMTOOLBARITEMDLG_ITEMFRAME");
  SetItemTextById(kCaptionLabel, L"IDS_CUSTOMTOOLBARITEMDLG_CAPTIONLABEL");
  SetItemTextById(kUrlLabel, L"IDS_CUSTOMTOOLBARITEMDLG_URLLABEL");
  SetItemTextById(kOk, L"IDS_OK");
  SetItemTextById(kCancel, L"IDS_CANCEL");
  // Without a link the fields are left as they are, and accept ignores OK.
  if (link_) {
    SetItemText(kCaption, link_->caption);
    SetItemText(kUrl, link_->href);
  }
  Item(kCaption)->setFocus();
}

int CCustomToolbarItem::DoModal() {
  Prepare();
  // QDialog reports 1 for accepted and 0 for rejected; callers get the control ids 1 and 2
  // instead.
  return exec() == QDialog::Accepted ? kOk : kCancel;
}

std::wstring CCustomToolbarItem::Text(int id) const {
  if (auto* edit = ItemAs<QLineEdit>(id)) return Platform::FromQString(edit->text());
  return {};
}

void CCustomToolbarItem::accept() {
  if (fetching_ || !link_) return;
  // The values are kept in members, not in the link, until the download is over. Cancel during the
  // wait therefore leaves the link untouched.
  href_ = Text(kUrl);
  caption_ = Text(kCaption);
  // A link without an icon is always fetched for, which covers each new link. In edit mode a
  // change of either field fetches again, even of the caption alone; only an unchanged link that
  // has its icon closes at once.
  const bool fetch = link_->icon.isNull() ||
                     (mode_ == kEdit && (href_ != link_->href || caption_ != link_->caption));
  if (!fetch) {
    link_->href = href_;
    link_->caption = caption_;
    QDialog::accept();
    return;
  }
  // The download runs on a worker; the dialog waits without blocking and takes no second OK.
  fetching_ = true;
  Item(kOk)->setEnabled(false);
  Item(kCaption)->setEnabled(false);
  Item(kUrl)->setEnabled(false);
  setCursor(Qt::BusyCursor);
  // The dialog may be destroyed before the download ends; the guard then turns null instead of
  // dangling.
  QPointer<CCustomToolbarItem> guard(this);
  // The worker gets its own copies, so it does not read the dialog's members while the UI thread
  // may change or destroy them.
  const std::wstring href = href_, folder = CustomLinkIconFolder();
  const bool queued = GetWorkQueue().AddJob(
      1,
      [guard, href, folder](void*) {
        const std::wstring path = FetchLinkIconFile(href, folder);
        // Posting to the application object runs the inner function on the UI thread, where
        // widgets may be touched. The guard is tested there, together with fetching_, which reject
        // clears: a dialog that was cancelled but still exists must not be accepted by a late
        // result.
        QMetaObject::invokeMethod(
            qApp,
            [guard, path] {
              if (guard && guard->fetching_) {
                guard->OnIconFetched(path);
              } else if (!path.empty()) {
                // The dialog went away meanwhile: the file would belong to no link.
                Platform::RemoveFile(path);
              }
            },
            Qt::QueuedConnection);
        return true;
      },
      nullptr, 0, 0, L"GetLinkIcon");
  // When no job was taken, nothing would ever call back and the dialog would wait for good, so it
  // finishes now as if the download had failed.
  if (!queued) OnIconFetched({});
}

void CCustomToolbarItem::OnIconFetched(const std::wstring& path) {
  fetching_ = false;
  unsetCursor();
  // A failed download arrives as an empty path and gives a null icon. A file that is no picture is
  // deleted by this call, which is why its path is not stored below.
  const QIcon icon = LoadLinkIconFile(path);
  // The old icon is let go; its file is the list's to delete once the link takes the change.
  link_->icon = icon;
  // Path and icon change together: either both are set or both are empty. A missing icon does not
  // stop OK, and the link is taken without one.
  link_->image = icon.isNull() ? std::wstring() : path;
  link_->href = href_;
  link_->caption = caption_;
  QDialog::accept();
}

void CCustomToolbarItem::reject() {
  // A download under way is left to finish; its file is deleted when it arrives.
  fetching_ = false;
  QDialog::reject();
}

// ---- the list ---------------------------------------------------------------------------------

CCustomToolbarDlg::CCustomToolbarDlg(CustomLinkList& list, QWidget* parent)
    : CResizableDialog(parent), links_(list), runItem_([](CCustomToolbarItem& item) {
        return item.DoModal();
      }) {
  const QIcon icon = Telvar::ResourceIcon(Telvar::IDR_MAINFRAME);
  setWindowIcon(icon);
  setWindowTitle(Platform::ToQString(LangString(L"IDS_CUSTOMTOOLBARDLG_CAPTION")));
  AddItem<QGroupBox>(kGroup);
  view_ = AddItem<QTreeView>(kList);
  for (int id : {kAdd, kEdit, kRemove, kOk, kCancel}) AddItem<QPushButton>(id);
  ItemAs<QPushButton>(kOk)->setDefault(true);

  model_ = new CustomLinkListModel(links_, this);
  model_->SetHeaders(Platform::ToQString(LangString(L"IDS_CUSTOMTOOLBARDLG_NAMEHEADER")),
                     Platform::ToQString(LangString(L"IDS_CUSTOMTOOLBARDLG_URLHEADER")));
  // The model must be set before the column widths and the selection connection below. The header
  // has no columns to size until then, and setModel gives the view a new selection model, so an
  // earlier connection would listen to the old one.
  view_->setModel(model_);
  view_->setRootIsDecorated(false);
  view_->setItemsExpandable(false);
  view_->setUniformRowHeights(true);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setIconSize(QSize(16, 16));
  view_->header()->setStretchLastSection(true);
  view_->setColumnWidth(CustomLinkListModel::kCaptionColumn, kNameWidth);
  view_->setColumnWidth(CustomLinkListModel::kAddressColumn, kUrlWidth);

  SetItemTextById(kGroup, L"IDS_CUSTOMTOOLBARDLG_FRAME");
  SetItemTextById(kAdd, L"IDS_CUSTOMTOOLBARDLG_ADD");
  SetItemTextById(kEdit, L"IDS_CUSTOMTOOLBARDLG_EDIT");
  SetItemTextById(kRemove, L"IDS_CUSTOMTOOLBARDLG_REMOVE");
  SetItemTextById(kOk, L"IDS_OK");
  SetItemTextById(kCancel, L"IDS_CANCEL");

  resize(MapDialogRect(0, 0, 262, 176).size());
  PlaceItemDlu(kGroup, 7, 7, 248, 142);
  PlaceItemDlu(kList, 14, 20, 234, 102);
  PlaceItemDlu(kAdd, 90, 128, 50, 14);
  PlaceItemDlu(kEdit, 144, 128, 50, 14);
  PlaceItemDlu(kRemove, 198, 128, 50, 14);
  PlaceItemDlu(kOk, 151, 156, 50, 14);
  PlaceItemDlu(kCancel, 205, 156, 50, 14);
  // The size grip takes the corner below the buttons, never a part of Cancel.
  const int grip = QSizeGrip(this).sizeHint().height();
  // bottom() is the last pixel row inside the button, hence the 1. With Cancel ending at 250 and a
  // grip of 16, the height becomes 267.
  resize(width(), Item(kCancel)->geometry().bottom() + 1 + grip);
  InitResizing(true, true);

  connect(ItemAs<QPushButton>(kAdd), &QPushButton::clicked, this, &CCustomToolbarDlg::OnAdd);
  connect(ItemAs<QPushButton>(kEdit), &QPushButton::clicked, this, &CCustomToolbarDlg::OnEdit);
  connect(ItemAs<QPushButton>(kRemove), &QPushButton::clicked, this,
          &CCustomToolbarDlg::OnRemove);
  connect(ItemAs<QPushButton>(kOk), &QPushButton::clicked, this, &QDialog::accept);
  connect(ItemAs<QPushButton>(kCancel), &QPushButton::clicked, this, &QDialog::reject);
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateButtons(); });
  connect(view_, &QTreeView::doubleClicked, this, [this] {
    if (SelectedRow() >= 0) OnEdit();
    else OnAdd();
  });
  // Nothing is selected yet and no selection signal has come, so the first state of Edit and
  // Remove is set by hand.
  UpdateButtons();
}

const Telvar::LayoutEntry* CCustomToolbarDlg::GetLayoutTable() const {
  // Group and list grow with the window while the buttons move with its lower right corner. The
  // table is static because the caller receives a pointer to it, and the end entry marks where it
  // stops.
  static constexpr Telvar::LayoutEntry kTable[] = {
      {kGroup, Telvar::kLayoutSizeX | Telvar::kLayoutSizeY},
      {kList, Telvar::kLayoutSizeX | Telvar::kLayoutSizeY},
      {kAdd, Telvar::kLayoutMoveX | Telvar::kLayoutMoveY},
      {kEdit, Telvar::kLayoutMoveX | Telvar::kLayoutMoveY},
      {kRemove, Telvar::kLayoutMoveX | Telvar::kLayoutMoveY},
      {kOk, Telvar::kLayoutMoveX | Telvar::kLayoutMoveY},
      {kCancel, Telvar::kLayoutMoveX | Telvar::kLayoutMoveY},
      Telvar::kLayoutEnd};
  return kTable;
}

int CCustomToolbarDlg::DoModal() { return exec() == QDialog::Accepted ? kOk : kCancel; }

int CCustomToolbarDlg::SelectedRow() const {
  const QModelIndexList rows = view_->selectionModel()->selectedRows();
  // The view allows a single selected row, so the first entry is the whole selection.
  return rows.isEmpty() ? -1 : rows.front().row();
}

void CCustomToolbarDlg::SelectRow(int row) {
  // An index out of range, -1 among them, clears the selection; OnRemove relies on this when the
  // last link goes.
  if (row < 0 || row >= model_->rowCount()) {
    view_->clearSelection();
  } else {
    view_->setCurrentIndex(model_->index(row, 0));
    view_->selectionModel()->select(model_->index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
  }
  UpdateButtons();
}

void CCustomToolbarDlg::UpdateButtons() {
  const bool selected = SelectedRow() >= 0;
  Item(kEdit)->setEnabled(selected);
  Item(kRemove)->setEnabled(selected);
}

void CCustomToolbarDlg::OnAdd() {
  // Asked before the link dialog opens, so that nobody types a link and waits for its icon only to
  // have it refused.
  if (links_.IsFull()) {
    LangMessageBox(Id(), L"IDS_MSG_CUSTOMLINKSFULL", L"IDS_MSG_ERROR_CAP",
                   Platform::MB_OK | Platform::MB_ICONWARNING);
    return;
  }
  // Declared before the dialog, which holds only a raw pointer to it, and therefore destroyed
  // after it. On Cancel the link is simply dropped.
  auto link = std::make_unique<CustomLink>();
  CCustomToolbarItem item(CCustomToolbarItem::kAdd, link.get(), this);
  if (runItem_(item) != CCustomToolbarItem::kOk) return;
  // The model takes ownership and places the link last, so the last row is the one to select.
  if (model_->Append(std::move(link))) SelectRow(model_->rowCount() - 1);
}

void CCustomToolbarDlg::OnEdit() {
  const int row = SelectedRow();
  // With no selection the row is -1, for which Link gives null.
  CustomLink* link = model_->Link(row);
  if (!link) return;
  // Working on a copy keeps the list as it was on Cancel, and lets Replace compare the old image
  // path with the new one to decide whether the old icon file goes.
  CustomLink copy = *link;
  CCustomToolbarItem item(CCustomToolbarItem::kEdit, &copy, this);
  if (runItem_(item) != CCustomToolbarItem::kOk) return;
  model_->Replace(row, copy);
}

void CCustomToolbarDlg::OnRemove() {
  const int row = SelectedRow();
  if (row < 0) return;
  model_->Remove(row);
  // The selection stays at the same position, or moves up at the end: removing row 2 of three
  // leaves two rows and selects row 1. Removing the only row gives min(0, -1), which clears the
  // selection.
  SelectRow(std::min(row, model_->rowCount() - 1));
}

}  // namespace QN
