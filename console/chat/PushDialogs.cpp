/*
 * Implements three entry dialogs that share one pattern: each text change runs a check, and its
 * outcome sets the status icon and the OK button. The address dialog does this in URLDialogBase,
 * while the image and file dialogs use their own Check(), which also compares the file's size with
 * the upload limit. Those two check once more in accept() before they copy the entry into the
 * member their getter returns. The image dialog also switches between a local file and a web
 * address, and carries that choice to its next run through the registry.
 */
#include "console/chat/PushDialogs.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <limits>

#include "common/Log.h"
#include "common/RegistryKey.h"
#include "common/ui/ResourceFiles.h"
#include "console/chat/ChatInputFrame.h"
#include "platform/core/Format.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

constexpr wchar_t kRegistryKey[] = L"Software\\Telvar\\TelvarDesktop\\";
constexpr int kPictureSize = 32;

QPixmap StatusPixmap(const QIcon& icon) {
  return icon.pixmap(URLDialogBase::kStatusIconSize, URLDialogBase::kStatusIconSize);
}

// A 16-pixel status icon beside `edit`, `gap` pixels to its right, centred on its height.
void PlaceStatusIcon(QWidget* icon, const QWidget* edit, int gap) {
  // Geometry is relative to the parent, so the icon and the edit must have the same one.
  // QRect::right() is the last column inside, hence the + 1: an edit at x 10, 100 wide, with a gap
  // of 11 puts the icon at 121.
  const QRect e = edit->geometry();
  const int size = URLDialogBase::kStatusIconSize;
  icon->setGeometry(e.right() + 1 + gap, e.top() + (e.height() - size) / 2, size, size);
}

QLabel* MakePicture(Telvar::Dialog& dialog, int id, int resource) {
  auto* picture = dialog.AddItem<QLabel>(id);
  picture->setPixmap(Telvar::ResourceIcon(resource).pixmap(kPictureSize, kPictureSize));
  // The fixed size also holds when the layout code later assigns the picture a rectangle of
  // another size, so the layout has to centre it with a separate move.
  picture->setFixedSize(kPictureSize, kPictureSize);
  return picture;
}

void SetSizeTexts(Telvar::FileSizeLabel& label) {
  label.SetOkText(LangString(L"IDS_FSL_OK"));
  label.SetSemiLargeText(LangString(L"IDS_FSL_SEMILARGE"));
  label.SetLargeText(LangString(L"IDS_FSL_LARGE"));
  label.SetTooLargeText(LangString(L"IDS_FSL_TOOLARGE"));
  label.SetNoFileText(LangString(L"IDS_FSL_NOFILE"));
}

// The label's maximum: with no known limit every size counts as fine.
uint64_t LabelMaximum(uint64_t maximum) {
  return maximum ? maximum : std::numeric_limits<uint64_t>::max() / 100;
}

// Asks for a file to open; false when none was chosen.
bool ChooseFile(QWidget* owner, const std::wstring& title, const std::wstring& filter,
                std::wstring& path) {
  // Without a registered chooser this returns false, just as when nothing was picked. Callers use
  // `path` only after true.
  Platform::IFileChooserUi* chooser = Platform::Ui().fileChooser;
  return chooser && chooser->ChooseFile(Platform::WindowIdOf(owner), false, title, filter, L"", path);
}

}  // namespace

// The parent owns the label. The caller still has to give it a maximum and a file, as both dialogs
// do right after creating it.
Telvar::FileSizeLabel* MakePushSizeLabel(QWidget* parent) {
  auto* label = new Telvar::FileSizeLabel(QColor(16, 161, 33), QColor(255, 108, 0),
                                          QColor(255, 108, 0), QColor(176, 17, 17),
                                          QColor(0, 0, 0), 50, 70, 99, parent);
  SetSizeTexts(*label);
  return label;
}

// A file of exactly the maximum passes: with a limit of 100, a size of 100 is allowed and 101 is
// not. With a maximum of 0 no size is over the limit.
bool IsOverPushLimit(uint64_t size, uint64_t maximum) { return maximum != 0 && size > maximum; }

// ---- the address dialog ---------------------------------------------------------------------

URLDialogBase::URLDialogBase(int smallIconId, std::wstring title, std::wstring prompt,
                             QWidget* parent)
    : CLineTextEntry(std::move(title), std::move(prompt), parent),
      ok_(Telvar::ResourceIcon(Telvar::IDI_ENTRY_OK)),
      refused_(Telvar::ResourceIcon(Telvar::IDI_ENTRY_REFUSED)) {
  setWindowIcon(Telvar::ResourceIcon(smallIconId));
  // Room for the status icon at the edit's right.
  constexpr int kGrowth = 32;
  // The edit keeps its width and the buttons move with the right border. The icon's gap of 11 and
  // its 16 pixels take 27 of the 32 added.
  resize(width() + kGrowth, height());
  for (int id : {kOk, kCancel})
    if (QWidget* button = Item(id)) button->move(button->pos() + QPoint(kGrowth, 0));
  auto* edit = ItemAs<QLineEdit>(kEdit);
  statusIcon_ = new QLabel(this);
  statusIcon_->setObjectName(QStringLiteral("urlStatus"));
  PlaceStatusIcon(statusIcon_, edit, 11);
  // Each change of the text is checked anew, so OK follows the entry in both directions.
  connect(edit, &QLineEdit::textChanged, this,
          [this](const QString& text) { SetState(IsValidURL(Platform::FromQString(text))); });
  // The signal has not fired yet, so the starting state is set by hand: OK disabled and the
  // refused icon showing.
  SetState(false);
}

// The one place that changes acceptable_, so the flag, the button and the icon stay in step.
void URLDialogBase::SetState(bool acceptable) {
  acceptable_ = acceptable;
  if (QWidget* ok = Item(kOk)) ok->setEnabled(acceptable);
  if (statusIcon_) statusIcon_->setPixmap(StatusPixmap(acceptable ? ok_ : refused_));
}

// Supplies only the icon and the texts; the checking is done by the base class.
PushURLDialog::PushURLDialog(QWidget* parent)
    : URLDialogBase(kIconId, LangString(L"IDS_PUD_TITLE"), LangString(L"IDS_PUD_TEXT"), parent) {}

// ---- the image dialog -----------------------------------------------------------------------

PushImageDialog::PushImageDialog(QWidget* parent, uint64_t maxSize)
    : Telvar::Dialog(parent),
      maxSize_(maxSize),
      ok_(Telvar::ResourceIcon(Telvar::IDI_ENTRY_OK)),
      refused_(Telvar::ResourceIcon(Telvar::IDI_ENTRY_REFUSED)) {
  setWindowTitle(Platform::ToQString(LangString(L"IDS_PID_TITLE")));
  setWindowIcon(Telvar::ResourceIcon(kIconId));
  AddItem<QGroupBox>(kLocalGroup);
  AddItem<QGroupBox>(kRemoteGroup);
  MakePicture(*this, kLocalPicture, Telvar::IDB_PUSHIMAGE_LOCAL);
  MakePicture(*this, kRemotePicture, Telvar::IDB_PUSHIMAGE_WEB);
  auto* local = AddItem<QRadioButton>(kLocalRadio);
  auto* path = AddItem<QLineEdit>(kPath);
  auto* browse = AddItem<QPushButton>(kBrowse);
  AddItem<QLabel>(kLocalStatus);
  sizeLabel_ = MakePushSizeLabel(this);
  Platform::SetControlId(sizeLabel_, kSizeLabel);
  sizeLabel_->SetMaxSize(LabelMaximum(maxSize_));
  sizeLabel_->SetFile(L"");
  auto* remote = AddItem<QRadioButton>(kRemoteRadio);
  auto* url = AddItem<QLineEdit>(kUrl);
  AddItem<QLabel>(kUrlStatus);
  auto* ok = AddItem<QPushButton>(kOk);
  auto* cancel = AddItem<QPushButton>(kCancel);
  ok->setDefault(true);
  ok->setEnabled(false);
  SetItemTextById(kLocalRadio, L"IDS_PID_LOCAL_RADIO");
  SetItemTextById(kRemoteRadio, L"IDS_PID_REMOTE_RADIO");
  SetItemTextById(kBrowse, L"IDS_PID_BROWSE");
  SetItemTextById(kOk, L"IDS_OK");
  SetItemTextById(kCancel, L"IDS_CANCEL");
  // Comes after all the controls are created, since the layout looks them up by id and uses some
  // of them without a null test.
  Layout();

  // The last run's source; anything but 1 or 2 opens on the local file.
  RegistryKey key;
  // A missing key, a missing value or a number other than the two sources leaves source_ at its
  // default, the local file.
  uint32_t stored = 0;
  if (key.OpenExisting(HKEY_CURRENT_USER, kRegistryKey) && key.GetDWORD(kLastSourceName, stored) &&
      (stored == kSourceLocal || stored == kSourceRemote))
    source_ = static_cast<int>(stored);
  (source_ == kSourceLocal ? local : remote)->setChecked(true);
  // The radios are not connected yet, so checking one above switched nothing. Both steps are
  // therefore run by hand: ApplySource() for the fields, then Check() for the icon and OK.
  ApplySource(source_);
  Check();

  // A switch toggles both radios, one off and one on. Only the one that goes on acts, so each
  // switch is handled once.
  connect(local, &QRadioButton::toggled, this, [this](bool on) {
    if (!on) return;
    ApplySource(kSourceLocal);
    Check();
  });
  connect(remote, &QRadioButton::toggled, this, [this](bool on) {
    if (!on) return;
    ApplySource(kSourceRemote);
    Check();
  });
  connect(path, &QLineEdit::textChanged, this, [this] { Check(); });
  connect(url, &QLineEdit::textChanged, this, [this] { Check(); });
  connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  // QDialog::accept is virtual, so the click reaches this class's override with its final check.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void PushImageDialog::Layout() {
  // Sizes and places are in dialog units, which MapDialogRect() turns into pixels.
  resize(MapDialogRect(0, 0, 262, 150).size());
  PlaceItemDlu(kLocalGroup, 7, 5, 248, 68);
  PlaceItemDlu(kLocalPicture, 14, 16, 20, 20);
  PlaceItemDlu(kLocalRadio, 42, 14, 200, 11);
  PlaceItemDlu(kPath, 42, 29, 142, 14);
  PlaceItemDlu(kBrowse, 198, 29, 50, 14);
  PlaceItemDlu(kSizeLabel, 42, 49, 206, 10);
  PlaceItemDlu(kRemoteGroup, 7, 78, 248, 46);
  PlaceItemDlu(kRemotePicture, 14, 89, 20, 20);
  PlaceItemDlu(kRemoteRadio, 42, 87, 200, 11);
  PlaceItemDlu(kUrl, 42, 102, 192, 14);
  PlaceItemDlu(kOk, 151, 130, 50, 14);
  PlaceItemDlu(kCancel, 205, 130, 50, 14);
  // The pictures keep their size, centred in their place.
  for (int id : {kLocalPicture, kRemotePicture}) {
    QWidget* picture = Item(id);
    // The numbers repeat the rectangles given to the two pictures above, with 16 and 89 as their
    // tops. Moving a picture means changing both places.
    const QRect place = MapDialogRect(14, id == kLocalPicture ? 16 : 89, 20, 20);
    picture->move(place.center() - QPoint(kPictureSize / 2, kPictureSize / 2));
  }
  const int gap = Units().X(2);
  // The icons are placed from the geometry of the edits, so this must follow their placement. The
  // path field ends at unit 184 and the browse button starts at 198, which leaves 14 units for the
  // gap and the icon.
  PlaceStatusIcon(Item(kLocalStatus), Item(kPath), gap);
  PlaceStatusIcon(Item(kUrlStatus), Item(kUrl), gap);
}

PushImageDialog::~PushImageDialog() {
  // The source is kept for the next run, whichever way this one ended.
  RegistryKey key;
  // An existing key is opened for writing, and Create() is tried only if that fails. If both fail,
  // nothing is stored. The value written is always 1 or 2, because ApplySource() lets no other
  // number into source_.
  if (key.OpenExisting(HKEY_CURRENT_USER, kRegistryKey, KEY_WRITE) ||
      key.Create(HKEY_CURRENT_USER, kRegistryKey))
    key.SetDWORD(kLastSourceName, static_cast<uint32_t>(source_));
}

// Enables the chosen source's controls and disables or hides the other's, whose text is kept. It
// does not judge the entry: the constructor and the radios call Check() right after it, which also
// hides the status icon again if the field is empty.
void PushImageDialog::ApplySource(int source) {
  if (source != kSourceLocal && source != kSourceRemote) {
    DebugTrace(L"PushImageDialog: invalid source %d\n", source);
    return;
  }
  source_ = source;
  const bool local = source == kSourceLocal;
  Item(kPath)->setEnabled(local);
  Item(kBrowse)->setEnabled(local);
  Item(kLocalStatus)->setVisible(local);
  Item(kSizeLabel)->setVisible(local);
  Item(kUrl)->setEnabled(!local);
  Item(kUrlStatus)->setVisible(!local);
  // A disabled widget does not take the focus, so this has to follow the enabling above.
  Item(local ? kPath : kUrl)->setFocus(Qt::OtherFocusReason);
}

// Judges only the field of the current source; text left in the other one has no influence. An
// empty field disables OK but shows no icon, so an untouched dialog does not look refused.
void PushImageDialog::Check() {
  const bool local = source_ == kSourceLocal;
  QWidget* icon = Item(local ? kLocalStatus : kUrlStatus);
  const std::wstring text = Platform::FromQString(ItemAs<QLineEdit>(local ? kPath : kUrl)->text());
  if (text.empty()) {
    icon->hide();
    acceptable_ = false;
  } else {
    icon->show();
    if (local) {
      // The label is given the file first, because the size compared in the next step is read back
      // from it.
      sizeLabel_->SetFile(text);
      acceptable_ = FileExists(text) && !IsOverPushLimit(sizeLabel_->currentSize(), maxSize_);
    } else {
      acceptable_ = IsValidURL(text);
    }
    static_cast<QLabel*>(icon)->setPixmap(StatusPixmap(acceptable_ ? ok_ : refused_));
  }
  Item(kOk)->setEnabled(acceptable_);
}

void PushImageDialog::OnBrowse() {
  std::wstring path = Platform::FromQString(ItemAs<QLineEdit>(kPath)->text());
  const std::wstring filter =
      LangString(L"IDS_PID_OPEN_IMAGE_FILTER") + L"|" + kImageFilter + L"||";
  // Setting the text emits textChanged, so a new path runs Check() without a call here. When no
  // file is chosen, the field keeps its text.
  if (ChooseFile(this, LangString(L"IDS_PID_OPEN_IMAGE_TITLE"), filter, path))
    ItemAs<QLineEdit>(kPath)->setText(Platform::ToQString(path));
}

void PushImageDialog::accept() {
  Check();  // the file may have gone since it was typed
  // On a failed check the dialog stays open, and Check() has already shown the refused icon and
  // disabled OK.
  if (!acceptable_) return;
  // Filled only here, so a cancelled dialog leaves the result empty. The field read is the one
  // that was just checked.
  result_ = Platform::FromQString(
      ItemAs<QLineEdit>(source_ == kSourceLocal ? kPath : kUrl)->text());
  Telvar::Dialog::accept();
}

// ---- the file dialog ------------------------------------------------------------------------

PushFileDialog::PushFileDialog(uint64_t maxSize, QWidget* parent)
    : Telvar::Dialog(parent),
      maxSize_(maxSize),
      ok_(Telvar::ResourceIcon(Telvar::IDI_ENTRY_OK)),
      refused_(Telvar::ResourceIcon(Telvar::IDI_ENTRY_REFUSED)) {
  setWindowTitle(Platform::ToQString(LangString(L"IDS_PFD_TITLE")));
  setWindowIcon(Telvar::ResourceIcon(kIconId));
  AddItem<QGroupBox>(kGroup);
  // Created directly instead of through AddItem(), so it is kept in picture_ and positioned
  // separately below.
  picture_ = new QLabel(this);
  picture_->setObjectName(QStringLiteral("pushFilePicture"));
  picture_->setPixmap(Telvar::ResourceIcon(kPictureId).pixmap(kPictureSize, kPictureSize));
  picture_->setFixedSize(kPictureSize, kPictureSize);
  auto* path = AddItem<QLineEdit>(kPath);
  auto* browse = AddItem<QPushButton>(kBrowse);
  AddItem<QLabel>(kStatus);
  sizeLabel_ = MakePushSizeLabel(this);
  Platform::SetControlId(sizeLabel_, kSizeLabel);
  // The label gets the substitute for an unknown limit, while Check() goes on using maxSize_
  // itself.
  sizeLabel_->SetMaxSize(LabelMaximum(maxSize_));
  sizeLabel_->SetFile(L"");
  auto* ok = AddItem<QPushButton>(kOk);
  auto* cancel = AddItem<QPushButton>(kCancel);
  ok->setDefault(true);
  SetItemTextById(kBrowse, L"IDS_PFD_BROWSE");
  SetItemTextById(kOk, L"IDS_OK");
  SetItemTextById(kCancel, L"IDS_CANCEL");

  resize(MapDialogRect(0, 0, 262, 82).size());
  PlaceItemDlu(kGroup, 7, 5, 248, 52);
  const QRect place = MapDialogRect(14, 15, 20, 20);
  picture_->move(place.center() - QPoint(kPictureSize / 2, kPictureSize / 2));
  PlaceItemDlu(kPath, 42, 16, 142, 14);
  PlaceItemDlu(kBrowse, 198, 16, 50, 14);
  PlaceItemDlu(kSizeLabel, 42, 37, 206, 10);
  PlaceItemDlu(kOk, 151, 63, 50, 14);
  PlaceItemDlu(kCancel, 205, 63, 50, 14);
  // Reads the path field's geometry, so it must follow that field's placement.
  PlaceStatusIcon(Item(kStatus), path, Units().X(2));

  // The starting state is set by hand, before any signal is connected. SetState() also loads the
  // refused icon, which is hidden at once because the field is still empty.
  SetState(false);
  Item(kStatus)->hide();
  connect(path, &QLineEdit::textChanged, this, [this] { Check(); });
  connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Sets the flag, icon and button together but not the icon's visibility, which Check() decides.
void PushFileDialog::SetState(bool acceptable) {
  acceptable_ = acceptable;
  static_cast<QLabel*>(Item(kStatus))->setPixmap(StatusPixmap(acceptable ? ok_ : refused_));
  Item(kOk)->setEnabled(acceptable);
}

// Runs on each text change and again from accept(). A path passes when the file exists and its
// size, as the label reports it, is within the limit.
void PushFileDialog::Check() {
  const std::wstring path = Platform::FromQString(ItemAs<QLineEdit>(kPath)->text());
  if (path.empty()) {
    Item(kStatus)->hide();
    SetState(false);
    return;
  }
  Item(kStatus)->show();
  sizeLabel_->SetFile(path);
  SetState(FileExists(path) && !IsOverPushLimit(sizeLabel_->currentSize(), maxSize_));
}

void PushFileDialog::OnBrowse() {
  std::wstring path = Platform::FromQString(ItemAs<QLineEdit>(kPath)->text());
  // Name and pattern are separated by "|" and the list ends with "||". A text of "All files" would
  // give "All files|*.*||".
  const std::wstring filter =
      Platform::FormatWide(L"%s|*.*||", LangString(L"IDS_CF_UPLOAD_FILE_OFN_FILTER"));
  if (ChooseFile(this, LangString(L"IDS_CF_UPLOAD_FILE_OFN_TITLE"), filter, path))
    ItemAs<QLineEdit>(kPath)->setText(Platform::ToQString(path));
}

void PushFileDialog::accept() {
  // The file may have been removed or may have grown since the last keystroke, so the earlier
  // verdict is not relied on. If the check now fails, the dialog stays open and path_ is
  // unchanged.
  Check();
  if (!acceptable_) return;
  path_ = Platform::FromQString(ItemAs<QLineEdit>(kPath)->text());
  Telvar::Dialog::accept();
}

}  // namespace QN
