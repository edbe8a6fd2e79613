/*
 * Asks what to do with a download and hands the answer back through DoModal. The buttons, the save
 * dialog and the answer from the environment all end the same modal loop, with done() or reject().
 * fileName_ starts as the server's name and serves as the proposal for saving; SaveAs overwrites
 * it, together with folder_, just before it ends the loop with kSave. The caller therefore reads
 * FileName and Folder after DoModal has returned kSave.
 */
#include "webpane/BrowserDownloadDlg.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/core/Ui.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "webpane/BrowserDownloadFiles.h"

using Platform::FromQString;
using Platform::ToQString;

namespace {

template <typename T>
T* WithId(T* item, int id) {
  Platform::SetControlId(item, id);
  return item;
}

QString Text(const wchar_t* id) { return ToQString(LangString(id)); }

}  // namespace

// Matches by extension alone, so the disk is not touched. The exact type's icon is tried first,
// then the broader one its family shares.
QIcon GetFileTypeIcon(const std::wstring& fileName) {
  const QMimeType type =
      QMimeDatabase().mimeTypeForFile(ToQString(fileName), QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  return icon;
}

QFont GetBoldDialogFont() {
  QFont bold = QApplication::font("QLabel");
  bold.setBold(true);
  return bold;
}

void ShowFileName(QLabel* label, const std::wstring& fileName) {
  constexpr int kRoom = 380;
  const QString name = ToQString(fileName);
  label->setTextFormat(Qt::PlainText);  // the server's name, shown as it is
  // The same bold font is set and measured; bold text runs wider, so measuring in the plain font
  // could let the shortened name overflow.
  const QFont bold = GetBoldDialogFont();
  label->setFont(bold);
  label->setText(QFontMetrics(bold).elidedText(name, Qt::ElideMiddle, kRoom));
  label->setToolTip(name);
}

BrowserDownloadDlg::BrowserDownloadDlg(const std::wstring& fileName, int64_t contentLength,
                                       QWidget* owner)
    : QDialog(owner), fileName_(fileName) {
  setWindowTitle(ToQString(LangFormat(L"IDS_DOWNLOAD_DLG_TITLE", fileName)));
  setModal(true);

  auto* icon = WithId(new QLabel(this), kIcon);
  QIcon typeIcon = GetFileTypeIcon(fileName);
  if (typeIcon.isNull()) typeIcon = style()->standardIcon(QStyle::SP_FileIcon);
  icon->setPixmap(typeIcon.pixmap(32, 32));
  icon->setFixedSize(36, 36);
  icon->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  auto* name = WithId(new QLabel(this), kFileName);
  ShowFileName(name, fileName);
  auto* size = WithId(new QLabel(contentLength > 0 ? ToQString(FormatFileSize(contentLength, true))
                                                   : Text(L"IDS_DOWNLOAD_DLG_UNKNOWN_SIZE"),
                                 this),
                      kSize);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  auto* open = WithId(new QPushButton(Text(L"IDS_DOWNLOAD_DLG_OPEN"), this), kOpen);
  auto* save = WithId(new QPushButton(Text(L"IDS_DOWNLOAD_DLG_SAVE"), this), kSave);
  auto* cancel = WithId(new QPushButton(Text(L"IDS_CANCEL"), this), kCancel);
  open->setDefault(true);
  connect(open, &QPushButton::clicked, this, [this] { done(kOpen); });
  connect(save, &QPushButton::clicked, this, &BrowserDownloadDlg::OnSave);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* texts = new QVBoxLayout;
  texts->addWidget(name);
  texts->addWidget(size);
  texts->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addLayout(texts, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(open);
  buttons->addWidget(save);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(line);
  layout->addLayout(buttons);
  setMinimumWidth(420);
}

int BrowserDownloadDlg::DoModal() {
  const QString answer = qEnvironmentVariable(kAnswerVariable);
  if (!answer.isEmpty()) {
    // A zero timer fires once exec() runs its event loop, so the dialog is up before the answer
    // comes; calling done() here, before exec(), would not end the loop that follows.
    QTimer::singleShot(0, this, [this, answer] { AnswerFromEnvironment(answer); });
  }
  const int result = exec();
  // Reject, Escape and closing the window end with QDialog's own 0, which becomes kCancel, 2.
  return result == kOpen || result == kSave ? result : kCancel;
}

void BrowserDownloadDlg::AnswerFromEnvironment(const QString& answer) {
  if (answer == QLatin1String("open")) {
    done(kOpen);
  } else if (answer.startsWith(QLatin1String("save:"))) {
    // The path starts after the five characters of "save:": "save:/tmp/a.txt" gives the folder
    // "/tmp" and the name "a.txt".
    SaveAs(FromQString(answer.mid(5)));
  } else {
    reject();
  }
}

void BrowserDownloadDlg::OnSave() {
  Platform::IFileChooserUi* chooser = Platform::Ui().fileChooser;
  // Without a chooser the question stays open for another answer.
  if (!chooser) return;
  QString start = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (start.isEmpty()) start = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
  // The server's name, only as a proposal inside the folder the dialog starts in.
  std::wstring path = JoinPath(FromQString(start), SafeDownloadName(fileName_));
  const std::wstring filter = LangString(L"IDS_DOWNLOAD_FILE_OFN_FILTER") + L"|*||";
  // Cancelling the save dialog returns to the question.
  if (!chooser->ChooseFile(Platform::WindowIdOf(this), true, L"", filter, L"", path)) return;
  SaveAs(path);
}

// Splits at the last slash. A path with no slash, or with nothing after it, leaves the dialog open
// and the members unchanged. For "/a.txt" the slash is at 0 and the part before it is empty, so
// the folder is set to "/" explicitly.
void BrowserDownloadDlg::SaveAs(const std::wstring& path) {
  const size_t slash = path.rfind(L'/');
  if (slash == std::wstring::npos || slash + 1 == path.size()) return;
  folder_ = slash == 0 ? L"/" : path.substr(0, slash);
  fileName_ = path.substr(slash + 1);
  done(kSave);
}
