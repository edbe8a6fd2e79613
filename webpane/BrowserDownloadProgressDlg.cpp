/*
 * Shows one running download and, when asked to, opens the file at its end. The handler calls in
 * with progress and the end, while a timer calls Tick to turn the bytes since the last tick into a
 * speed and a remaining time. completed_ and failed_ mark the end and keep later progress, errors
 * and Cancel calls from acting. After construction, SetHandler links the dialog to its handler,
 * and ShowOnTop registers the window and starts the timer. The dialog deletes itself on closing,
 * so it has to be made with new.
 */
#include "webpane/BrowserDownloadProgressDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <numeric>

#include "platform/core/Diagnostics.h"
#include "platform/core/OpenTargets.h"
#include "platform/core/Ui.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "webpane/BrowserDownloadDlg.h"
#include "webpane/BrowserDownloadFiles.h"
#include "webpane/BrowserWindowManager.h"

using Platform::ToQString;

namespace {

template <typename T>
T* WithId(T* item, int id) {
  Platform::SetControlId(item, id);
  return item;
}

QString Text(const wchar_t* id) { return ToQString(LangString(id)); }

}  // namespace

// Rounds down to the largest unit: 60 is still told in seconds, 61 to 119 are 1 minute, 3599 is 59
// minutes and 7199 is 1 hour. Singular and plural have texts of their own, and 0 takes the plural.
std::wstring FormatRemainingTime(int seconds) {
  if (seconds == 1) return LangFormat(L"IDS_DOWNLOAD_PROGRESS_DLG_ELAPSED_SECOND", seconds);
  if (seconds <= 60) return LangFormat(L"IDS_DOWNLOAD_PROGRESS_DLG_ELAPSED_SECONDS", seconds);
  if (seconds < 3600) {
    const int minutes = seconds / 60;
    return minutes == 1 ? LangFormat(L"IDS_DOWNLOAD_PROGRESS_DLG_ELAPSED_MINUTE", 1)
                        : LangFormat(L"IDS_DOWNLOAD_PROGRESS_DLG_ELAPSED_MINUTES", minutes);
  }
  const int hours = seconds / 3600;
  return hours == 1 ? LangFormat(L"IDS_DOWNLOAD_PROGRESS_DLG_ELAPSED_HOUR", 1)
                    : LangFormat(L"IDS_DOWNLOAD_PROGRESS_DLG_ELAPSED_HOURS", hours);
}

// A moving average over the last kSamples ticks, in bytes per tick. The sum is divided by the
// samples there are, not by kSamples, so the first values are not too low: with samples of 300 and
// 100 the result is 200. The new sample is stored before the division, so the divisor is at least
// 1.
int64_t DownloadSpeed::Tick() {
  if (samples_.size() == kSamples) samples_.pop_front();
  samples_.push_back(sinceTick_);
  sinceTick_ = 0;
  const int64_t sum = std::accumulate(samples_.begin(), samples_.end(), int64_t{0});
  return sum / static_cast<int64_t>(samples_.size());
}

bool OpenDownloadedFile(QWidget* owner, const std::wstring& path) {
  if (!IsRegularFile(path)) {
    Platform::LogLine(Platform::kLogWarning, L"Not opened, not a regular file: " + path);
    return false;
  }
  QFile file(ToQString(path));
  QByteArray head;
  // A file that cannot be read leaves head empty, and then its name has to decide.
  if (file.open(QIODevice::ReadOnly)) head = file.read(4096);
  const size_t slash = path.rfind(L'/');
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  if (!MayOpenWithoutAsking(name, std::string_view(head.constData(), head.size()))) {
    // No is the default button, so a hasty Enter does not start a program.
    const int answer = Platform::ShowMessageBox(
        Platform::WindowIdOf(owner), LangFormat(L"IDS_DOWNLOAD_OPEN_PROGRAM_ASK", name),
        LangString(L"IDS_DOWNLOAD_PROGRESS_DLG_TITLE"),
        Platform::MB_YESNO | Platform::MB_ICONWARNING | Platform::MB_DEFBUTTON2);
    if (answer != Platform::IDYES) return false;
  }
  // Written by the host or chosen by the user: either way a file the desktop may open.
  Platform::AllowOpeningFile(path);
  if (!Platform::IsOpenableFile(path)) return false;
  Platform::IShellOpener* opener = Platform::Ui().shellOpener;
  return opener && opener->Open(path);
}

BrowserDownloadProgressDlg::BrowserDownloadProgressDlg(const std::wstring& fileName,
                                                       int64_t contentLength, QWidget* parent)
    : QDialog(parent), fileName_(fileName), contentLength_(contentLength) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  setWindowTitle(Text(L"IDS_DOWNLOAD_PROGRESS_DLG_TITLE"));

  name_ = WithId(new QLabel(this), kFileName);
  ShowFileName(name_, fileName);
  speed_ = WithId(new QLabel(this), kSpeed);
  bar_ = WithId(new QProgressBar(this), kProgress);
  bar_->setTextVisible(false);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  status_ = WithId(new QLabel(this), kStatus);
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  autoOpen_ = WithId(new QCheckBox(Text(L"IDS_DOWNLOAD_PROGRESS_DLG_AUTO_OPEN"), this), kAutoOpen);
  open_ = WithId(new QPushButton(Text(L"IDS_DOWNLOAD_PROGRESS_DLG_OPEN"), this), kOpen);
  open_->setEnabled(false);
  open_->setDefault(true);
  cancel_ = WithId(new QPushButton(Text(L"IDS_CANCEL"), this), kCancel);
  // path_ is read at the click; it is filled in OnDownloadComplete, which also enables the button.
  connect(open_, &QPushButton::clicked, this, [this] { OpenDownloadedFile(this, path_); });
  connect(cancel_, &QPushButton::clicked, this, &BrowserDownloadProgressDlg::reject);

  if (Unknown()) {
    bar_->setRange(0, 0);  // a busy bar
    status_->setText(Text(L"IDS_DOWNLOAD_PROGRESS_DLG_UNKNOWN"));
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(open_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(name_);
  layout->addSpacing(6);
  layout->addWidget(speed_);
  layout->addWidget(bar_);
  layout->addWidget(status_);
  layout->addWidget(line);
  layout->addWidget(autoOpen_);
  layout->addLayout(buttons);
  setMinimumWidth(420);

  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, &BrowserDownloadProgressDlg::Tick);
}

BrowserDownloadProgressDlg::~BrowserDownloadProgressDlg() {
  timer_.stop();
  // The handler is a child of the engine's request and can outlive the dialog, so it must not keep
  // a pointer to it.
  if (handler_) handler_->SetDelegate(nullptr);
  // May end the host when this was the last window.
  if (keepAlive_ != 0) GlobalBrowserWindowManager().Remove(keepAlive_);
}

void BrowserDownloadProgressDlg::SetHandler(BrowserDownloadHandler* handler, bool save) {
  handler_ = handler;
  save_ = save;
  if (!save) {
    // A file to open always opens when done.
    autoOpen_->setChecked(true);
    autoOpen_->setEnabled(false);
  }
}

void BrowserDownloadProgressDlg::ShowOnTop() {
  // winId() creates the native window if there is none yet. The id is kept because the destructor
  // has to remove the same one; 0 means the dialog was never registered.
  keepAlive_ = static_cast<uint32_t>(winId());
  GlobalBrowserWindowManager().Add(keepAlive_, nullptr);
  timer_.start();
  show();
  raise();
}

void BrowserDownloadProgressDlg::OnDownloadProgress(const std::wstring&, int64_t received,
                                                    int64_t contentLength) {
  if (completed_ || failed_) return;
  if (Unknown() && contentLength > 0) {
    // The length became known once the server answered: a bar with its share from now on.
    contentLength_ = contentLength;
    bar_->setRange(0, 100);
    status_->clear();
  }
  if (!Unknown()) {
    // 512 of 2048 bytes is 25. The clamp below covers a server that sends more than it announced.
    const int64_t percent = received * 100 / contentLength_;
    setWindowTitle(ToQString(LangFormat(L"IDS_DOWNLOAD_PROGRESS_DLG_TITLE_FMT", percent)));
    bar_->setValue(static_cast<int>(std::clamp<int64_t>(percent, 0, 100)));
  }
  // `received` is the running total, so the speed gets the difference: 1000 and then 1500 adds
  // 500.
  speedAverage_.Add(received - received_);
  received_ = received;
}

void BrowserDownloadProgressDlg::Tick() {
  const int64_t average = speedAverage_.Tick();
  speed_->setText(ToQString(
      LangFormat(L"IDS_DOWNLOAD_PROGRESS_DLG_SPEED", FormatFileSize(average, false))));
  // With an average of 0 the last estimate stays, which also avoids a division by zero. The
  // quotient is taken as seconds: 6000 bytes left at 2000 is 3.
  if (!Unknown() && average > 0) {
    const auto remaining = static_cast<int>((contentLength_ - received_) / average);
    status_->setText(ToQString(
        LangFormat(L"IDS_DOWNLOAD_PROGRESS_DLG_REMAINING", FormatRemainingTime(remaining))));
  }
}

void BrowserDownloadProgressDlg::OnDownloadComplete(const std::wstring& path) {
  timer_.stop();
  speed_->clear();
  // A busy bar has the range 0 to 0 and could not show 100.
  if (Unknown()) bar_->setRange(0, 100);
  bar_->setValue(100);
  if (!Unknown()) {
    setWindowTitle(ToQString(LangFormat(L"IDS_DOWNLOAD_PROGRESS_DLG_TITLE_FMT", 100)));
  }
  status_->setText(Text(L"IDS_DOWNLOAD_PROGRESS_DLG_COMPLETE"));
  cancel_->setText(Text(L"IDS_CLOSE"));
  open_->setEnabled(true);
  path_ = path;
  completed_ = true;
  QApplication::beep();
  // Comes last: opening may put up a question, and close() leads to reject(), which must find
  // completed_ set or it would cancel the handler.
  if (autoOpen_->isChecked()) {
    OpenDownloadedFile(this, path_);
    close();
  }
}

void BrowserDownloadProgressDlg::OnDownloadError(const std::wstring&, const std::wstring& reason) {
  if (completed_ || failed_) return;
  failed_ = true;
  timer_.stop();
  speed_->clear();
  if (bar_->maximum() == 0) bar_->setRange(0, 100);
  // The error look: the bar in the error colour.
  QPalette look = bar_->palette();
  look.setColor(QPalette::Highlight, QColor(200, 40, 40));
  bar_->setPalette(look);
  // At least 1, so some of the error colour shows even if nothing had arrived.
  bar_->setValue(std::max(bar_->value(), 1));
  status_->setText(ToQString(reason.empty() ? LangString(L"IDS_DOWNLOAD_PROGRESS_DLG_ERROR")
                                            : reason));
  cancel_->setText(Text(L"IDS_CLOSE"));
  // The box does not hold up the engine's report; the dialog stays until the user closes it.
  auto* box = new QMessageBox(QMessageBox::Critical, Text(L"IDS_MSG_ERROR_CAP"),
                              Text(L"IDS_DOWNLOAD_PROGRESS_DLG_ERROR"), QMessageBox::Ok, this);
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

// From here on reject and the destructor leave the handler alone.
void BrowserDownloadProgressDlg::OnDownloadReleased(const std::wstring&) { handler_ = nullptr; }

// The cancel button, Escape and the window's close button all come here. Cancel is passed on only
// while the download runs, and the handler reports no error for it. The close() makes
// WA_DeleteOnClose take effect, so the dialog is deleted and not merely hidden.
void BrowserDownloadProgressDlg::reject() {
  if (!completed_ && !failed_ && handler_) handler_->Cancel();
  QDialog::reject();
  close();
}
