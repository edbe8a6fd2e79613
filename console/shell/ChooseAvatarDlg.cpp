/*
 * Lets the user pick an avatar from picture tiles or add a picture file to them. Choose refills
 * the list, runs the dialog and hands back the path that OnOK takes from the selected tile; a
 * double click on a tile ends in the same OnOK. Each tile carries its file path as item data, so
 * the selection alone decides the result. An added file is copied into the user's stock folder,
 * from where the next LoadAvatars picks it up again. The size limit holds for both the stock files
 * and the added ones.
 */
#include "console/shell/ChooseAvatarDlg.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <iterator>
#include <vector>

#include "common/StringUtil.h"
#include "console/connection/AvatarCache.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace QN {
namespace {

constexpr uint64_t kAvatarSizeLimit = 10240;
// A tile is 75 + 2 x 3 = 81 pixels a side; the grid adds 10 more, so cells are 91 apart.
constexpr int kTile = 75, kBorder = 3;
constexpr int kPathRole = Qt::UserRole + 1;

}  // namespace

// The limit itself is refused: 10239 bytes pass, 10240 do not, and the message then names 10 Kb.
// False with `error` still empty tells OnChooseCustom that the size could not be read.
bool IsAvatarFileSmallEnough(const std::wstring& path, std::wstring* error) {
  FileSizeInfo info;
  if (!GetFileSizeInfo(path, info)) return false;
  if (info.size < kAvatarSizeLimit) return true;
  if (error)
    *error = LangFormat(L"IDS_AVATARDLG_ERROR_FILETOOLARGE", static_cast<int>(kAvatarSizeLimit / 1024),
                        std::wstring(L"Kb"));
  return false;
}

std::wstring ProgramAvatarFolder() {
  return PathJoin(PathJoin(GetProgramFolder(), L"resources"), L"avatars");
}

std::wstring UserAvatarFolder() {
  return PathJoin(GetAppDataPath(L"Telvar Desktop"), L"Stock avatars");
}

// AvatarListCtrl -------------------------------------------------------------------------------

AvatarListCtrl::AvatarListCtrl(IAvatarSelectionListenter* listener, QWidget* parent)
    : QListWidget(parent) {
  setViewMode(QListView::IconMode);
  setIconSize(QSize(kTile + 2 * kBorder, kTile + 2 * kBorder));
  setGridSize(QSize(kTile + 2 * kBorder + 10, kTile + 2 * kBorder + 10));
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setSpacing(0);
  // Clicks still select a tile, but the keyboard focus stays with the dialog's other controls.
  setFocusPolicy(Qt::NoFocus);
  setStyleSheet(QStringLiteral(
      "QListWidget { background: #ffffff; border: 1px solid #c9d3de; padding: 10px 0 0 10px; }"
      "QListWidget::item { border: none; padding: 0; margin: 0; background: transparent; }"
      "QListWidget::item:selected { background: transparent; }"));
  // The item is selected before the listener is told, because the dialog's OnOK reads the
  // selection to find the path. A null listener is allowed.
  connect(this, &QListWidget::itemDoubleClicked, this, [this, listener](QListWidgetItem* item) {
    Select(item);
    if (listener) listener->OnAvatarSelected();
  });
}

// Adds to what the list already holds, so Choose clears it first. The pattern is the outer loop:
// the program's and then the user's "*.gif" files come first, followed by both folders' "*.png"
// and "*.jpg". Sorting holds within one folder and pattern only. Files over the limit are left out
// without a message.
void AvatarListCtrl::LoadAvatars() {
  for (const wchar_t* pattern : {L"*.gif", L"*.png", L"*.jpg"}) {
    for (const std::wstring& folder : {ProgramAvatarFolder(), UserAvatarFolder()}) {
      std::vector<std::wstring> found;
      Telvar::OutputIteratorCallbackT callback(std::back_inserter(found));
      FindFiles(folder, pattern, 0, callback);
      std::sort(found.begin(), found.end());  // the folder's own order is arbitrary
      for (const std::wstring& path : found)
        if (IsAvatarFileSmallEnough(path)) AddAvatar(path, false);
    }
  }
}

// The file size is not checked here; both callers have done it. A picture that cannot be loaded
// still gets a tile, with an empty middle.
void AvatarListCtrl::AddAvatar(const std::wstring& path, bool select) {
  const QString file = Platform::ToQString(path);
  // The tile: the picture in 75 x 75 inside a 3 px frame, blue while selected.
  const QPixmap picture(file);
  const int side = kTile + 2 * kBorder;
  auto tile = [&](const QColor& frame) {
    QPixmap canvas(side, side);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    if (!picture.isNull())
      painter.drawPixmap(QRect(kBorder, kBorder, kTile, kTile),
                         picture.scaled(kTile, kTile, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    painter.setPen(QPen(frame, kBorder, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the rectangle's edge, hence the half-border offset: from 1.5 with a
    // side of 78, the 3 px stroke covers 0 to 3 and 78 to 81, just around the picture.
    painter.drawRect(QRectF(kBorder / 2.0, kBorder / 2.0, side - kBorder, side - kBorder));
    return canvas;
  };
  QIcon icon;
  // Both states are drawn in advance and Qt shows the one that fits, so a change of selection
  // needs no code here. The style sheet keeps item backgrounds transparent, which leaves the blue
  // frame as the mark.
  icon.addPixmap(tile(Qt::transparent), QIcon::Normal);
  icon.addPixmap(tile(Qt::blue), QIcon::Selected);
  // Constructing the item with the list as parent appends it and makes the list its owner; clear()
  // deletes it.
  auto* item = new QListWidgetItem(this);
  item->setIcon(icon);
  item->setData(kPathRole, file);
  item->setToolTip(QFileInfo(file).fileName());
  item->setSizeHint(QSize(kTile + 2 * kBorder, kTile + 2 * kBorder));
  if (select) Select(item);
}

void AvatarListCtrl::Select(QListWidgetItem* item) {
  setCurrentItem(item);
  // Current and selected are separate states in Qt, and GetSelectedPath reads the selected one.
  if (item) item->setSelected(true);
}

// Leaves `path` untouched when nothing is selected.
bool AvatarListCtrl::GetSelectedPath(std::wstring& path) const {
  const QList<QListWidgetItem*> selected = selectedItems();
  if (selected.isEmpty()) return false;
  path = Platform::FromQString(selected.front()->data(kPathRole).toString());
  return true;
}

bool AvatarListCtrl::event(QEvent* event) {
  // Taking the override keeps the window's shortcuts from firing; the key then goes nowhere.
  if (event->type() == QEvent::ShortcutOverride) {
    event->accept();
    return true;
  }
  return QListWidget::event(event);
}

// An accepted key does not travel on to the parent, so Enter or Escape arriving here would not
// close the dialog.
void AvatarListCtrl::keyPressEvent(QKeyEvent* event) { event->accept(); }

// ChooseAvatarDlg ------------------------------------------------------------------------------

ChooseAvatarDlg::ChooseAvatarDlg(QWidget* parent) : Telvar::Dialog(parent) {
  setWindowTitle(Platform::ToQString(LangString(L"IDS_AVATARDLG_TITLE")));
  AddItem<QLabel>(kLabel, Platform::ToQString(LangString(L"IDS_AVATARDLG_LABEL1")));
  auto* custom = AddItem<QPushButton>(kChooseCustom,
                                      Platform::ToQString(LangString(L"IDS_AVATARDLG_CHOOSECUSTOM")));
  auto* ok = AddItem<QPushButton>(1, Platform::ToQString(LangString(L"IDS_OK")));
  auto* cancel = AddItem<QPushButton>(2, Platform::ToQString(LangString(L"IDS_CANCEL")));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &ChooseAvatarDlg::OnOK);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(custom, &QPushButton::clicked, this, &ChooseAvatarDlg::OnChooseCustom);
  // Must exist before the dialog is resized, because resizeEvent calls Layout, which uses list_
  // without a null check. The dialog owns it as its Qt parent.
  list_ = new AvatarListCtrl(this, this);
  resize(MapDialogRect(0, 0, 300, 220).size());
  // Qt holds back the resize event of a hidden widget until it is shown, so the first layout is
  // done by hand.
  Layout();
}

void ChooseAvatarDlg::Layout() {
  const QRect client = rect();
  const int buttonHeight = 26, buttonWidth = 90;
  if (QWidget* label = Item(kLabel)) label->setGeometry(10, 6, client.width() - 20, 20);
  // The tiles over the client area less 10 left, 30 top, 10 right and 45 bottom.
  list_->setGeometry(client.adjusted(10, 30, -10, -45));
  // The buttons hang on the bottom right corner: in a client area of 600 x 400 they start at y
  // 364, Cancel at x 500 and OK at x 400, which leaves 10 pixels between them.
  const int y = client.height() - 10 - buttonHeight;
  if (QWidget* custom = Item(kChooseCustom)) custom->setGeometry(10, y, 160, buttonHeight);
  if (QWidget* cancel = Item(2))
    cancel->setGeometry(client.width() - 10 - buttonWidth, y, buttonWidth, buttonHeight);
  if (QWidget* ok = Item(1))
    ok->setGeometry(client.width() - 20 - 2 * buttonWidth, y, buttonWidth, buttonHeight);
}

void ChooseAvatarDlg::resizeEvent(QResizeEvent* event) {
  Telvar::Dialog::resizeEvent(event);
  Layout();
}

bool ChooseAvatarDlg::Choose(std::wstring& path) {
  // Points at the caller's string only while the dialog runs; it is reset below so that a later
  // OnOK cannot write to a string that may be gone. When the dialog is cancelled, `path` keeps its
  // old value.
  result_ = &path;
  list_->clear();
  list_->LoadAvatars();
  const bool ok = exec() == QDialog::Accepted;
  result_ = nullptr;
  return ok;
}

void ChooseAvatarDlg::OnOK() {
  std::wstring path;
  if (!list_->GetSelectedPath(path)) return;  // nothing chosen: the dialog stays
  if (result_) *result_ = path;
  accept();
}

void ChooseAvatarDlg::OnChooseCustom() {
  const QString filter = Platform::ToQString(LangString(L"IDS_AVATARDLG_OFNFILTER")) +
                         QStringLiteral(" (*.gif *.jpg *.png *.jpeg)");
  const std::wstring file =
      fileChooser_ ? fileChooser_(this, filter)
                   : Platform::FromQString(QFileDialog::getOpenFileName(this, QString(), QString(), filter));
  if (file.empty()) return;
  const QString caption = Platform::ToQString(LangString(L"IDS_MSG_ERROR_CAP"));
  std::wstring error;
  if (!IsAvatarFileSmallEnough(file, &error)) {
    // Still empty means the size could not be read, rather than that it was too large.
    if (error.empty()) error = LangFormat(L"IDS_AVATARDLG_ERROR_READ", file);
    QMessageBox::critical(this, caption, Platform::ToQString(error));
    return;
  }
  // The user's own stock folder: the program's folder is read-only once installed, and the
  // avatar cache is emptied at exit.
  const std::wstring folder = UserAvatarFolder();
  CreateFolderTree(folder);
  const QString source = Platform::ToQString(file);
  const QString target =
      Platform::ToQString(PathJoin(folder, Platform::FromQString(QFileInfo(source).fileName())));
  // QFile::copy does not overwrite: a file of the same name in the stock folder stays as it is and
  // the user gets the error text.
  if (!QFile::copy(source, target)) {
    QMessageBox::critical(
        this, caption,
        Platform::ToQString(LangFormat(L"IDS_AVATARDLG_ERROR_COPY", Platform::FromQString(target))));
    return;
  }
  // The new tile is selected but the dialog stays open; the user still has to confirm it with OK.
  list_->AddAvatar(Platform::FromQString(target), true);
}

void InstallAvatarChooser() {
  SetAvatarChooser([](std::wstring& path) {
    // Built anew for each request, with whatever window is active at that moment as its parent.
    ChooseAvatarDlg dialog(QApplication::activeWindow());
    return dialog.Choose(path);
  });
}

}  // namespace QN
