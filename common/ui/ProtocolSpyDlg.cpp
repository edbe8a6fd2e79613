/*
 * Lists protocol transactions in a table, shows the request and response of the selected one, and
 * can append them to an HTML log. Create builds the controls, reads the options and only then
 * registers the window as the sink. OnSpyEntry queues a record to the UI thread, where OnEntry
 * logs it, clips it and adds a row. Table rows and entries_ are kept in step, so a row number is
 * also an index into entries_. The destructor unregisters first and then clears the anchor through
 * which queued records find the window.
 */
#include "common/ui/ProtocolSpyDlg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QSizeGrip>
#include <QTime>

#include "common/Log.h"
#include "common/RegistryKey.h"
#include "common/StringUtil.h"
#include "platform/core/Format.h"
#include "platform/core/Paths.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "shared/MarkupEscape.h"

namespace Telvar {

namespace {

constexpr wchar_t kCaption[] = L"IDS_PROTOCOLSPY_TITLE";
constexpr wchar_t kCaptionPaused[] = L"IDS_PROTOCOLSPY_TITLE_PAUSED";
constexpr wchar_t kSelectPrompt[] = L"Select a transaction.";
constexpr wchar_t kNoData[] = L"No data available.";
constexpr char kStyle[] =
    "<style> html { font-family: Tahoma, Verdana; font-size: 12; } </style>";
// Longest log path, in characters, that is put into the path field, be it from the registry or
// from the chooser.
constexpr size_t kMaxPath = 259;

// The time of day in the user's locale, seconds included and no time zone.
std::wstring LocalTimeOfDay() {
  QString format = QLocale::system().timeFormat(QLocale::LongFormat);
  // Removes the zone mark together with the blanks before it: "h:mm:ss t" becomes "h:mm:ss".
  format.remove(QRegularExpression(QStringLiteral("\\s*t+")));
  return Platform::FromQString(QLocale::system().toString(QTime::currentTime(), format));
}

// A write may take only part of the bytes, so the loop goes on behind what was taken: if 60 of 100
// bytes go out first, the next call offers the other 40.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) return false;
    done += size_t(n);
  }
  return true;
}

// Opens the log owner-only whatever it was before: it carries session ids.
int OpenLog(const std::wstring& path, int flags) {
  const int fd = ::open(Platform::NativePath(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags,
                        0600);
  // The mode passed to open counts only when the file is created, so it is set again here for a
  // file that was already there.
  if (fd >= 0) ::fchmod(fd, 0600);
  return fd;
}

std::wstring WithoutCarriageReturns(std::wstring text) {
  std::erase(text, L'\r');
  return text;
}

}  // namespace

// What queued entries find the window by; only read on the UI thread.
struct ProtocolSpyDlg::Anchor {
  // The queued calls share ownership of the anchor, so it can outlive the window; they test this
  // pointer before they use it.
  QPointer<ProtocolSpyDlg> dialog;
};

ProtocolSpyDlg::ProtocolSpyDlg(QWidget* parent)
    : CResizableDialog(parent), anchor_(std::make_shared<Anchor>()) {
  anchor_->dialog = this;
}

ProtocolSpyDlg::~ProtocolSpyDlg() {
  // Without Create no sink was registered and there are no controls for WriteOptions to read.
  if (!created_) return;
  SetProtocolSpySink(nullptr);  // waits for posts in progress
  // From here on a record still waiting in the event queue finds null and is dropped.
  anchor_->dialog = nullptr;
  RemoveAllEntries();
  // Reads the check box and the path field, which still exist here: child widgets are deleted
  // later, by the base class.
  WriteOptions();
}

bool ProtocolSpyDlg::Create() {
  if (created_) return true;
  setWindowTitle(Platform::ToQString(LangString(kCaption)));
  setWindowIcon(QIcon::fromTheme(QStringLiteral("applications-system")));
  resize(MapDialogRect(0, 0, 482, 350).size());
  auto label = [this](const wchar_t* text, int x, int y) {
    auto* l = new QLabel(Platform::ToQString(text), this);
    l->setGeometry(MapDialogRect(x, y, 100, 8));
  };
  label(L"Transactions:", 7, 7);
  list_ = AddItem<QTableWidget>(kList, 0, 5);
  label(L"Sent:", 7, 142);
  sent_ = AddItem<QPlainTextEdit>(kSent);
  label(L"Received:", 7, 216);
  received_ = AddItem<QPlainTextEdit>(kReceived);
  AddItem<QPushButton>(kPause, QStringLiteral("&Pause"));
  AddItem<QPushButton>(kClear, QStringLiteral("&Clear"));
  AddItem<QCheckBox>(kLogToFile, QStringLiteral("Log to file:"));
  AddItem<QLineEdit>(kFilePath)->setReadOnly(true);
  AddItem<QPushButton>(kChooseFile, QStringLiteral("..."));
  AddItem<QPushButton>(kOptions, QStringLiteral("Options"));
  PlaceItemDlu(kList, 7, 18, 468, 120);
  PlaceItemDlu(kSent, 7, 152, 468, 60);
  PlaceItemDlu(kReceived, 7, 226, 468, 96);
  PlaceItemDlu(kPause, 7, 328, 50, 14);
  PlaceItemDlu(kClear, 60, 328, 50, 14);
  PlaceItemDlu(kLogToFile, 200, 330, 55, 10);
  PlaceItemDlu(kFilePath, 258, 328, 140, 14);
  PlaceItemDlu(kChooseFile, 400, 328, 20, 14);
  PlaceItemDlu(kOptions, 425, 328, 50, 14);
  // The size grip takes the corner below the buttons, never a part of Options.
  const int grip = QSizeGrip(this).sizeHint().height();
  resize(width(), std::max(height(), Item(kOptions)->geometry().bottom() + 1 + grip));

  list_->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Account"),
                                    QStringLiteral("URL"), QStringLiteral("Type"),
                                    QStringLiteral("Result")});
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + Units().Y(3));
  list_->setWordWrap(false);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->viewport()->installEventFilter(this);
  for (QPlainTextEdit* box : {sent_, received_}) {
    box->setReadOnly(true);
    box->setPlainText(Platform::ToQString(kSelectPrompt));
  }
  connect(list_, &QTableWidget::itemSelectionChanged, this, &ProtocolSpyDlg::OnSelectionChanged);
  connect(ItemAs<QPushButton>(kPause), &QPushButton::clicked, this, &ProtocolSpyDlg::TogglePause);
  connect(ItemAs<QPushButton>(kClear), &QPushButton::clicked, this, &ProtocolSpyDlg::Clear);
  connect(ItemAs<QCheckBox>(kLogToFile), &QCheckBox::toggled, this, &ProtocolSpyDlg::SetLogToFile);
  connect(ItemAs<QPushButton>(kChooseFile), &QPushButton::clicked, this,
          &ProtocolSpyDlg::ChooseLogFile);
  connect(ItemAs<QPushButton>(kOptions), &QPushButton::clicked, this, &ProtocolSpyDlg::ShowOptions);

  InitResizing(true, true);
  // Needs the finished controls, and fills in the path that EmptyLogFile uses next.
  ReadOptions();
  if (logToFile_) EmptyLogFile();
  // Set before registering, because the destructor unregisters only if it is true. Registering
  // comes last, as records may arrive from then on and need the list and the options.
  created_ = true;
  SetProtocolSpySink(this);
  return true;
}

const LayoutEntry* ProtocolSpyDlg::GetLayoutTable() const {
  // Extra width goes to the list and both text boxes, extra height to the received text alone; the
  // controls below it move down. The table is static because the caller gets a pointer to it.
  static const LayoutEntry table[] = {{kList, kLayoutSizeX},
                                      {kSent, kLayoutSizeX},
                                      {kReceived, kLayoutSizeX | kLayoutSizeY},
                                      {kPause, kLayoutMoveY},
                                      {kClear, kLayoutMoveY},
                                      {kLogToFile, kLayoutMoveX | kLayoutMoveY},
                                      {kFilePath, kLayoutMoveX | kLayoutMoveY},
                                      {kChooseFile, kLayoutMoveX | kLayoutMoveY},
                                      {kOptions, kLayoutMoveX | kLayoutMoveY},
                                      kLayoutEnd};
  return table;
}

void ProtocolSpyDlg::ReadOptions() {
  RegistryKey key;
  if (key.Create(HKEY_CURRENT_USER, kRegistryKey)) {
    uint32_t value = 0;
    if (key.GetDWORD(L"LogToFile", value)) logToFile_ = value != 0;
    std::wstring path;
    if (key.GetString(L"FilePath", path))
      SetItemText(kFilePath, path.substr(0, kMaxPath));
    key.GetDWORD(L"LogUpdates", logUpdates_);
    key.GetDWORD(L"LogChatUpdates", logChatUpdates_);
  }
  // The toggled signal is already connected, so without the blocker setting the box would run
  // SetLogToFile.
  QSignalBlocker block(Item(kLogToFile));
  ItemAs<QCheckBox>(kLogToFile)->setChecked(logToFile_);
  EnableFileControls(logToFile_);
}

void ProtocolSpyDlg::WriteOptions() {
  RegistryKey key;
  if (!key.Create(HKEY_CURRENT_USER, kRegistryKey)) return;
  key.SetDWORD(L"LogToFile", ItemAs<QCheckBox>(kLogToFile)->isChecked() ? 1 : 0);
  key.SetString(L"FilePath", filePath());
  key.SetDWORD(L"LogUpdates", logUpdates_);
  key.SetDWORD(L"LogChatUpdates", logChatUpdates_);
}

std::wstring ProtocolSpyDlg::filePath() const {
  // The path is read from the field each time, so a newly chosen file counts from the next record
  // on.
  auto* edit = ItemAs<QLineEdit>(kFilePath);
  return edit ? Platform::FromQString(edit->text()) : std::wstring();
}

void ProtocolSpyDlg::EmptyLogFile() {
  const std::wstring path = filePath();
  if (path.empty()) return;
  // Truncating on open is what empties the file; if there is none yet, an empty one is created.
  const int fd = OpenLog(path, O_TRUNC);
  if (fd >= 0) ::close(fd);
}

void ProtocolSpyDlg::EnableFileControls(bool on) {
  // Options goes with logging too, because its choices only decide what is written to the file.
  for (int id : {kFilePath, kChooseFile, kOptions}) Item(id)->setEnabled(on);
}

void ProtocolSpyDlg::PostEntry(const std::shared_ptr<ProtocolSpyEntry>& entry) {
  PostProtocolSpyEntry(entry);
}

void ProtocolSpyDlg::OnSpyEntry(std::unique_ptr<ProtocolSpyEntry> entry) {
  // A shared pointer keeps the closure below copyable, which a captured unique pointer would not.
  std::shared_ptr<ProtocolSpyEntry> held(std::move(entry));
  // The context is the application, not the window, so posting does not depend on the window's
  // life. Whether the window still exists is asked when the call runs on the UI thread.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [anchor = anchor_, held] {  // the record is this call's own: it moves on
        if (ProtocolSpyDlg* dialog = anchor->dialog.data())
          dialog->OnEntry(std::make_unique<ProtocolSpyEntry>(std::move(*held)));
      },
      Qt::QueuedConnection);
}

// Takes over the record. Returns -1 if there is no record or no list, otherwise 0, also for a
// record dropped by a pause.
int ProtocolSpyDlg::OnEntry(std::unique_ptr<ProtocolSpyEntry> entry) {
  if (!entry || !list_) return -1;
  // A pause drops the record altogether: it is neither listed nor logged, and resuming does not
  // bring it back.
  if (paused_) return 0;
  // Logging comes before the clipping, so the file gets the text as it arrived while the window
  // keeps at most the clipped one.
  if (logToFile_) AppendToLogFile(*entry);
  entry->Clip(kKeptTextLimit);
  // At the limit the oldest row and its record leave together before the new one is added.
  // Removing only one of them would make every later row show the wrong record.
  if (list_->rowCount() >= kMaxRows) {
    list_->removeRow(0);
    entries_.pop_front();
  }
  const int row = list_->rowCount();
  list_->insertRow(row);
  const SYSTEMTIME& t = entry->GetTime();
  // The hour is not padded, minutes and seconds are: 9, 5 and 7 give 9:05:07.
  const std::wstring cells[] = {
      Platform::FormatWide(L"%d:%02d:%02d", int(t.wHour), int(t.wMinute), int(t.wSecond)),
      entry->GetAccount(), entry->GetURL(), ProtocolSpyEntry::TypeName(entry->GetType()),
      entry->GetSucceeded() ? L"Success" : L"Failure"};
  for (int column = 0; column < 5; ++column) {
    auto* item = new QTableWidgetItem(Platform::ToQString(cells[column]));
    if (column >= 3) item->setTextAlignment(Qt::AlignCenter);
    list_->setItem(row, column, item);
  }
  // Given away only now, because the cells above were read from it.
  entries_.push_back(std::move(entry));
  // The window is mostly hidden while its rows fill: it shows the newest when it opens.
  if (isVisible()) list_->scrollToItem(list_->item(row, 0));
  return 0;
}

void ProtocolSpyDlg::showEvent(QShowEvent* event) {
  CResizableDialog::showEvent(event);
  if (list_) list_->scrollToBottom();
}

std::wstring ProtocolSpyDlg::EscapeHtml(std::wstring_view text) {
  std::wstring out;
  // The text is escaped first, so that the tags and entities added below are not escaped
  // themselves.
  for (wchar_t c : EscapeMarkupText(text)) {
    if (c == L'\n')
      out += L"<br>";
    else if (c == L'\t')
      out += L"&nbsp;&nbsp;&nbsp;&nbsp;";
    else
      out += c;
  }
  return out;
}

bool ProtocolSpyDlg::AppendToLogFile(const ProtocolSpyEntry& entry) {
  const int type = entry.GetType();
  // Only these two types can be logged, each by its own option; a record of another type leaves
  // before a file is opened.
  const bool wanted = (type == ProtocolSpyEntry::kUpdate && logUpdates_) ||
                      (type == ProtocolSpyEntry::kChatUpdate && logChatUpdates_);
  const std::wstring path = filePath();
  if (!wanted || path.empty()) return false;
  int fd = OpenLog(path, O_APPEND);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0;
  // The size is checked before writing, so one record may carry the file past the limit, and the
  // next one then moves it aside.
  if (ok && info.st_size >= kLogFileLimit) {
    // One old copy is kept; it carries session ids like the log itself.
    ::close(fd);
    const std::string old = Platform::NativePath(path + L".1");
    // The rename replaces an earlier old copy. If it fails, this record is not logged.
    if (::rename(Platform::NativePath(path).c_str(), old.c_str()) != 0) return false;
    ::chmod(old.c_str(), 0600);
    // The first descriptor belonged to the file that was just renamed, so the path is opened
    // again, which creates a new log.
    fd = OpenLog(path, O_APPEND);
    if (fd < 0) return false;
    // The size must be read again: it still holds that of the full file, and the new one would get
    // no style header.
    ok = ::fstat(fd, &info) == 0;
  }
  // The header goes into a file of size 0 only, be it new, emptied by Clear or just rotated.
  if (ok && info.st_size == 0) ok = WriteAll(fd, kStyle);
  // The heading carries the time of writing, while the table shows the time kept in the record.
  const std::wstring fragment =
      Platform::FormatWide(L"<h1>%s [%s] (%s)</h1><h2>Sent:</h2>%s<h2>Recieved:</h2>%s",
                           ProtocolSpyEntry::TypeName(type), LocalTimeOfDay(),
                           entry.GetSucceeded() ? L"Success" : L"Failure",
                           EscapeHtml(entry.GetRequest()), EscapeHtml(entry.GetResponse()));
  // After a failed size check or header the record is not written, but the descriptor is still
  // closed below.
  ok = ok && WriteAll(fd, WideToAnsi(fragment, int(fragment.size())));
  ::close(fd);
  return ok;
}

void ProtocolSpyDlg::RemoveAllEntries() {
  // Rows and records are dropped together, as the row number is the index into entries_.
  if (list_) list_->setRowCount(0);
  entries_.clear();
}

void ProtocolSpyDlg::TogglePause() {
  paused_ = !paused_;
  SetItemText(kPause, paused_ ? L"&Resume" : L"&Pause");
  setWindowTitle(Platform::ToQString(LangString(paused_ ? kCaptionPaused : kCaption)));
}

void ProtocolSpyDlg::Clear() {
  RemoveAllEntries();
  // Removing the rows does not empty the text boxes, since OnSelectionChanged returns early when
  // nothing is selected.
  sent_->clear();
  received_->clear();
  if (logToFile_) EmptyLogFile();
}

void ProtocolSpyDlg::SetLogToFile(bool on) {
  logToFile_ = on;
  // The slot runs from the box's own signal and can also be called directly; the blocker keeps a
  // direct call from running it a second time.
  QSignalBlocker block(Item(kLogToFile));
  ItemAs<QCheckBox>(kLogToFile)->setChecked(on);
  EnableFileControls(on);
}

void ProtocolSpyDlg::ChooseLogFile() {
  const auto* chooser = Platform::Ui().fileChooser;
  std::wstring path;
  // The field keeps its old path if there is no chooser or the chooser reports no choice.
  if (chooser && Platform::Ui().fileChooser->ChooseFile(Id(), true, L"", L"HTML Files|*.html||",
                                                        L"html", path))
    SetItemText(kFilePath, path.substr(0, kMaxPath));
}

void ProtocolSpyDlg::ShowOptions() {
  // The dialog gets references to the two fields and changes them itself, so there is no result to
  // read after exec.
  ProtocolSpyOptionsDlg options(logUpdates_, logChatUpdates_, this);
  options.exec();
}

int ProtocolSpyDlg::rowCount() const { return list_ ? list_->rowCount() : 0; }

const ProtocolSpyEntry* ProtocolSpyDlg::entryAt(int row) const {
  // A row outside the list gives null. The pointer is good only until that row is removed, by
  // Clear or by the row limit.
  return row >= 0 && size_t(row) < entries_.size() ? entries_[size_t(row)].get() : nullptr;
}

QString ProtocolSpyDlg::cellText(int row, int column) const {
  const QTableWidgetItem* item = list_ ? list_->item(row, column) : nullptr;
  return item ? item->text() : QString();
}

void ProtocolSpyDlg::OnSelectionChanged() {
  const auto rows = list_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  const ProtocolSpyEntry* entry = entryAt(rows.first().row());
  if (!entry) return;
  auto show = [](QPlainTextEdit* box, const std::wstring& text) {
    // An empty text is shown as kNoData, which tells it apart from the prompt that stands there
    // before the first selection.
    box->setPlainText(Platform::ToQString(text.empty() ? std::wstring(kNoData)
                                                       : WithoutCarriageReturns(text)));
  };
  show(sent_, entry->GetRequest());
  show(received_, entry->GetResponse());
}

void ProtocolSpyDlg::resizeEvent(QResizeEvent* event) {
  CResizableDialog::resizeEvent(event);
  FitColumns();
}

bool ProtocolSpyDlg::eventFilter(QObject* watched, QEvent* event) {
  // The viewport narrows when the vertical scroll bar appears: the columns follow it.
  if (list_ && watched == list_->viewport() && event->type() == QEvent::Resize) FitColumns();
  return CResizableDialog::eventFilter(watched, event);
}

void ProtocolSpyDlg::FitColumns() {
  // A resize can come before Create has made the list.
  if (!list_) return;
  const int w = list_->viewport()->width();
  // The shares add up to 1 and each width is cut to whole pixels, so the columns fit without a
  // horizontal scroll bar: 455 pixels give 45, 45, 227, 68 and 68, 453 in all.
  const double shares[] = {0.1, 0.1, 0.5, 0.15, 0.15};
  for (int column = 0; column < 5; ++column)
    list_->setColumnWidth(column, int(w * shares[column]));
}

// Keeps references to the caller's two values, which must outlive the dialog. They are written
// only in accept, so closing it any other way changes nothing.
ProtocolSpyOptionsDlg::ProtocolSpyOptionsDlg(uint32_t& logUpdates, uint32_t& logChatUpdates,
                                             QWidget* parent)
    : Dialog(parent), logUpdates_(logUpdates), logChatUpdates_(logChatUpdates) {
  setWindowTitle(Platform::ToQString(LangString(L"IDS_PROTOCOLSPY_OPTIONS_TITLE")));
  resize(MapDialogRect(0, 0, 216, 69).size());
  auto* label = new QLabel(QStringLiteral("Choose which events you would like to log to file:"), this);
  label->setGeometry(MapDialogRect(7, 7, 200, 8));
  AddItem<QCheckBox>(kUpdate, QStringLiteral("Update"))->setChecked(logUpdates != 0);
  AddItem<QCheckBox>(kChatUpdate, QStringLiteral("Chat update"))->setChecked(logChatUpdates != 0);
  auto* ok = AddItem<QPushButton>(kOk, QStringLiteral("OK"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  PlaceItemDlu(kUpdate, 14, 22, 90, 10);
  PlaceItemDlu(kChatUpdate, 14, 35, 90, 10);
  PlaceItemDlu(kOk, 159, 48, 50, 14);
}

void ProtocolSpyOptionsDlg::accept() {
  logUpdates_ = ItemAs<QCheckBox>(kUpdate)->isChecked() ? 1 : 0;
  logChatUpdates_ = ItemAs<QCheckBox>(kChatUpdate)->isChecked() ? 1 : 0;
  Dialog::accept();
}

}  // namespace Telvar
