/*
 * Starts the external Faroly viewer, either for a chat's visitor through a configuration file or
 * for a session code through an address on the command line. StartFarolySession checks the
 * visitor's system, fills the configuration from the login's server data, writes it to the ini
 * file and then spawns the viewer with that file's path. FarolySessionDlg only records which way
 * was chosen, while RequestCodeDlg shows a code and spawns the viewer itself. The viewer's folder
 * is shared by all calls and guarded by a lock. Failures of files and processes are passed on in
 * errno.
 */
#include "console/chat/FarolySession.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/Log.h"
#include "common/SystemHelpers.h"
#include "common/TextForms.h"
#include "common/ui/MsgBox.h"
#include "common/ui/ResourceFiles.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/qt/Clipboard.h"
#include "platform/qt/DialogFonts.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

constexpr char kSection[] = "Faroly";

// Guards g_viewerFolder; readers copy the string under the lock and work on the copy.
std::mutex g_viewerFolderLock;
std::wstring g_viewerFolder;

// A value as one line of the file: line breaks and NUL would end it or start another key.
std::string OneLine(std::string value) {
  // A name of "Ann", a line break and "PeerJID=x" is stored as "AnnPeerJID=x", still the value of
  // one key.
  std::erase_if(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
  return value;
}

std::string Trim(const std::string& text) {
  // Once a character other than blank and tab is found, the search from the end finds one too, so
  // the length below cannot go wrong.
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Compares as Unicode text without regard to case, so "[faroly]" and "peerjid=" in an existing
// file are recognised instead of being added a second time.
bool SameName(const std::string& a, const std::string& b) {
  return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

// The section a line opens ("[name]"), or nothing.
std::optional<std::string> SectionOf(const std::string& line) {
  // Whatever follows the "]" is ignored: "[ Faroly ] x" opens "Faroly". "[]" gives an empty name,
  // which is still a heading and ends the section before it.
  const std::string trimmed = Trim(line);
  if (trimmed.size() < 2 || trimmed.front() != '[') return std::nullopt;
  const size_t close = trimmed.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(trimmed.substr(1, close - 1));
}

std::optional<std::string> KeyOf(const std::string& line) {
  // Cuts at the first "=", so a value may hold more of them. A line such as ";PeerJID=x" yields
  // the key ";PeerJID", which equals none of the written keys, and is left as it is.
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return std::nullopt;
  return Trim(line.substr(0, equals));
}

void ShowError(QWidget* parent, const std::wstring& text, unsigned icon) {
  Platform::ShowMessageBox(Platform::WindowIdOf(parent), text, LangString(L"IDS_MSG_ERROR_CAP"),
                           Platform::MB_OK | icon);
}

// The code's label: black on white, in a bold monospace face.
QFont CodeFont() {
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::Monospace);
  // Tried in this order; the style hint above guides Qt's choice when none of them is installed.
  font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                    QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
  font.setBold(true);
  font.setPixelSize(faroly::RequestCodeDlg::kCodePixels);
  return font;
}

// The dialogs' picture beside their label.
QLabel* AddPicture(Telvar::Dialog& dialog, int imageId, int size) {
  // The dialog is the parent and deletes the label; the caller needs the pointer only to place it.
  auto* picture = new QLabel(&dialog);
  picture->setObjectName(QStringLiteral("picture"));
  picture->setPixmap(Telvar::ResourceIcon(imageId).pixmap(size, size));
  return picture;
}

QFrame* AddSeparator(Telvar::Dialog& dialog) {
  auto* line = new QFrame(&dialog);
  line->setObjectName(QStringLiteral("separator"));
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// A name inside a button text: "&" shows as itself, and a long name is shortened.
QString ButtonName(const std::wstring& name) {
  constexpr qsizetype kLongest = 40;
  QString text = Platform::ToQString(name);
  // Shortened before the "&" are doubled, so the limit counts the characters shown and the cut
  // cannot fall inside a "&&". A name of 45 characters becomes its first 37 and three dots.
  if (text.size() > kLongest) text = text.left(kLongest - 3) + QStringLiteral("...");
  return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

std::string CreateGuidString() {
  return "{" + Platform::WideToUtf8(GuidToString(NewGuid(), 1)) + "}";
}

std::wstring GetFarolyViewerIniPath() {
  const std::wstring folder = Platform::RuntimeFolder();
  if (folder.empty()) return {};
  // Only a folder of this user's that nobody else may enter or write.
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
  // test. The mask 077 covers every right of group and others: mode 0700 passes, 0750 is refused.
  if (lstat(Platform::NativePath(folder).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    Log(Platform::kLogError, L"The runtime folder %s is not private; remote support keeps no "
                             L"configuration there", folder);
    errno = EACCES;
    return {};
  }
  return folder + Platform::kPathSeparator + kFarolyViewerIniName;
}

// Reads the existing file into lines and puts the session's values among them, then writes the
// whole text back. Lines that hold none of the written keys keep their content.
bool WriteFarolyViewerIni(const std::wstring& path, const FarolySessionConfig& config) {
  // GetFarolyViewerIniPath returns an empty path when it has no usable folder. errno is set
  // because StartFarolySession shows it in its message.
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  const std::pair<const char*, std::string> values[] = {
      {"CustomerName", config.customerName},
      {"PeerJID", config.peerId},
      {"LocalJID", config.localId},
      {"XmppHost", config.xmppHost},
      {"XmppPort", std::to_string(config.xmppPort)},
      {"STUNHost", config.stunHost},
      {"STUNPort", std::to_string(config.stunPort)},
      {"TURNHost", config.turnHost},
      {"TurnPortUDP", std::to_string(config.turnPortUdp)},
      {"TurnPortTCP", std::to_string(config.turnPortTcp)},
  };

  // The file as it stands, by lines; a missing file is an empty one.
  std::vector<std::string> lines;
  if (const std::optional<std::string> old = Platform::ReadWholeFile(path)) {
    size_t start = 0;
    // Both line endings are taken, and a last line without one is kept. "a\r\nb" gives "a" and
    // "b"; a final "\n" adds no empty line, because start has then reached the size.
    while (start < old->size()) {
      size_t end = old->find('\n', start);
      if (end == std::string::npos) end = old->size();
      std::string line = old->substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      start = end + 1;
    }
  }

  // The section's lines: from its heading up to the next heading.
  size_t heading = lines.size();
  // The first section of that name counts. Without one, heading keeps the value lines.size().
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto section = SectionOf(lines[i]);
    if (section && SameName(*section, kSection)) {
      heading = i;
      break;
    }
  }
  if (heading == lines.size()) {
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back(std::string("[") + kSection + "]");
  }
  for (const auto& [key, value] : values) {
    const std::string line = std::string(key) + "=" + OneLine(value);
    // Looked up anew for each value, since an insertion for the one before has made the section
    // longer.
    size_t end = heading + 1;
    while (end < lines.size() && !SectionOf(lines[end])) ++end;
    bool replaced = false;
    size_t lastEntry = heading;
    for (size_t i = heading + 1; i < end; ++i) {
      // Blank lines do not move lastEntry, so a missing key lands before the gap that parts two
      // sections. With "[Faroly]", "PeerJID=a", "" and "[X]", end is 3 and lastEntry is 1, and the
      // new line is inserted at index 2.
      if (Trim(lines[i]).empty()) continue;
      lastEntry = i;
      const auto name = KeyOf(lines[i]);
      // Only the first line with this key is rewritten; the loop still runs on to find the last
      // entry.
      if (!replaced && name && SameName(*name, key)) {
        lines[i] = line;
        replaced = true;
      }
    }
    if (!replaced) lines.insert(lines.begin() + static_cast<ptrdiff_t>(lastEntry + 1), line);
  }

  // Each line ends in "\n" alone, also where the old file had "\r\n". Mode 0600 leaves the file to
  // its owner.
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return Platform::WriteFileAtomically(path, text, 0600);
}

// An empty folder brings back the default, the program's own folder, as GetFarolyViewerPath falls
// back to it.
void SetFarolyViewerFolder(const std::wstring& folder) {
  std::lock_guard lock(g_viewerFolderLock);
  g_viewerFolder = folder;
}

std::wstring GetFarolyViewerPath() {
  std::wstring folder;
  {
    std::lock_guard lock(g_viewerFolderLock);
    folder = g_viewerFolder;
  }
  if (folder.empty()) folder = Platform::ProgramFolder();
  // With neither folder known there is no path; SpawnFarolyViewer treats the empty result like a
  // missing viewer. The test also has to come before back(), which needs a character.
  if (folder.empty()) return {};
  if (folder.back() != Platform::kPathSeparator) folder += Platform::kPathSeparator;
  return folder + kFarolyViewerName;
}

// Only the remote mode uses the argument. The configuration mode asks for the ini path again,
// through the same function whose result StartFarolySession wrote to. An unknown mode leaves out
// untouched.
bool FarolyViewerArguments(int mode, const std::wstring& argument, std::vector<std::wstring>& out) {
  switch (mode) {
    case kFarolyViewerConfig: out = {L"-faroly_config", GetFarolyViewerIniPath()}; return true;
    case kFarolyViewerRemote: out = {L"-remote_faroly_config", argument}; return true;
    case kFarolyViewerListen: out = {L"-listen_opts"}; return true;
    default: return false;
  }
}

// Returns true once the program was started. With wait it also blocks the calling thread until the
// viewer ends, but the exit status is not looked at, so true says nothing about how the viewer
// fared.
bool SpawnFarolyViewer(QWidget* parent, int mode, bool wait, const std::wstring& argument) {
  const std::wstring viewer = GetFarolyViewerPath();
  if (viewer.empty() || !Platform::FileExists(viewer)) {
    LangMessageBox(Platform::WindowIdOf(parent), L"IDS_FAROLY_NO_VIEWER", L"IDS_MSG_ERROR_CAP",
                   Platform::MB_OK | Platform::MB_ICONERROR);
    return false;
  }
  std::vector<std::wstring> arguments;
  if (!FarolyViewerArguments(mode, argument, arguments)) {
    DebugTrace(L"%s: Invalid Faroly viewer mode (%d); bailing\n", L"QN::SpawnFarolyViewer", mode);
    return false;
  }
  Platform::ProcessId pid = 0;
  // The process id is asked for only when this function will wait for it.
  if (!StartProgram(viewer, arguments, wait ? &pid : nullptr)) {
    // Taken at once, before building and showing the message can change errno.
    const int error = errno;
    ShowError(parent, LangFormat(L"IDS_FAROLY_VIEWER_SPAWN_FAIL", error), Platform::MB_ICONERROR);
    return false;
  }
  if (wait) {
    int status = 0;
    // A signal can interrupt the wait with EINTR while the viewer still runs, so the wait is
    // repeated; any other failure ends it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return true;
}

// Each check that fails shows its own message or question, and false means that no viewer was
// started. The configuration may be partly filled by then, so the caller must use its ids only
// after true, as ChatTab does.
bool StartFarolySession(QWidget* parent, const std::wstring& visitorName,
                        const std::wstring& operatingSystem, FarolySessionConfig& config,
                        const LoginInfo& login, const std::function<std::string()>& makeGuid) {
  const QString system = Platform::ToQString(operatingSystem);
  // An unknown system is left to the user, and any answer but No goes on. A known one must equal
  // "windows" as a whole, in any case: "Windows" passes, "Windows 10" is refused.
  if (system.isEmpty()) {
    const int answer = Telvar::MsgBox::ShowById(parent, L"Faroly.OSNotSupported",
                                                L"IDS_FAROLY_SS_OSUNKNOWN",
                                                L"IDS_FAROLY_SS_OSUNKNOWNTITLE",
                                                Platform::MB_YESNO | Platform::MB_ICONWARNING);
    if (answer == Platform::IDNO) return false;
  } else if (system.compare(QStringLiteral("windows"), Qt::CaseInsensitive) != 0) {
    ShowError(parent, LangFormat(L"IDS_FAROLY_SS_OSNOTSUPPORTED", operatingSystem),
              Platform::MB_ICONWARNING);
    return false;
  }

  // Drops whatever the caller passed in. Both ids are new for each session; ChatTab sends localId
  // as the staff member's and peerId as the customer's, so swapping them here would swap the two
  // sides there.
  config = FarolySessionConfig{};
  config.localId = makeGuid();
  config.peerId = makeGuid();
  config.customerName = Platform::WideToUtf8(visitorName);
  if (login.serverConfigs.empty()) {
    DebugTrace(L"No faroly configurations sent by server!\n");
    ShowError(parent, LangString(L"IDS_FAROLY_SS_NOSERVERCONFIG"), Platform::MB_ICONERROR);
    return false;
  }
  // Only the first entry is used; the check above makes sure that there is one.
  const FarolyServerConfig& server = login.serverConfigs.front();
  config.xmppHost = Platform::WideToUtf8(server.chatHost);
  config.xmppPort = static_cast<uint16_t>(server.chatPort);
  config.stunHost = Platform::WideToUtf8(server.stunHost);
  config.stunPort = static_cast<uint16_t>(server.stunPort);
  config.turnHost = Platform::WideToUtf8(server.turnHost);
  config.turnPortUdp = server.turnUdpPort;
  config.turnPortTcp = server.turnTcpPort;

  // Has to be done before the spawn, because the viewer is given nothing but the path of this
  // file.
  if (!WriteFarolyViewerIni(GetFarolyViewerIniPath(), config)) {
    const int error = errno;
    ShowError(parent, LangFormat(L"IDS_FAROLY_SS_CONFIGSAVEFAIL", error), Platform::MB_ICONERROR);
    return false;
  }
  // Does not wait, so the console stays usable during the session. The empty argument is not read
  // in this mode.
  return SpawnFarolyViewer(parent, kFarolyViewerConfig, false, std::wstring());
}

// ---- the choice -------------------------------------------------------------------------------

FarolySessionDlg::FarolySessionDlg(bool chatPresent, const std::wstring& visitorName,
                                   QWidget* parent)
    : Telvar::Dialog(parent) {
  setObjectName(QStringLiteral("farolySessionDlg"));
  setWindowIcon(Telvar::ResourceIcon(kImageId));
  setWindowTitle(Platform::ToQString(LangString(L"IDS_FAROLY_SS_DIALOG")));
  const Telvar::DialogUnits du = Units();
  const int picture = 48;

  QLabel* image = AddPicture(*this, kImageId, picture);
  AddItem<QLabel>(kLabel);
  QFrame* upper = AddSeparator(*this);
  auto* start = AddItem<QRadioButton>(kStart);
  auto* request = AddItem<QRadioButton>(kRequestCode);
  QFrame* lower = AddSeparator(*this);
  auto* ok = AddItem<QPushButton>(kOk);
  auto* cancel = AddItem<QPushButton>(kCancel);
  ok->setDefault(true);

  SetItemTextById(kLabel, L"IDS_FAROLY_SS_LABEL1");
  // Without a chat there is nobody to start with: that way is shown but disabled, and the session
  // code becomes the choice.
  if (chatPresent) {
    SetItemText(kStart, LangFormat(L"IDS_FAROLY_SS_RADIO_START",
                                   Platform::FromQString(ButtonName(visitorName))));
    choice_ = kChoiceStart;
  } else {
    start->setEnabled(false);
    SetItemTextById(kStart, L"IDS_FAROLY_SS_RADIO_START_NO_CHATTER");
    choice_ = kChoiceRequestCode;
  }
  SetItemTextById(kRequestCode, L"IDS_FAROLY_SS_RADIO_REQUESTCODE");
  SetItemTextById(kCancel, L"IDS_CANCEL");
  SetItemTextById(kOk, L"IDS_FAROLY_SS_START");
  QRadioButton* chosen = chatPresent ? start : request;
  chosen->setChecked(true);
  // Set before the size hints are read below, because the bold text is wider and radioWidth has to
  // hold it.
  chosen->setFont(GetDialogFontBold());
  // Connected after the first setChecked, which is why choice_ was set by hand above. A switch
  // toggles both buttons, and only the one going on may write the choice.
  connect(start, &QRadioButton::toggled, this, [this](bool on) { if (on) choice_ = kChoiceStart; });
  connect(request, &QRadioButton::toggled, this,
          [this](bool on) { if (on) choice_ = kChoiceRequestCode; });
  connect(ok, &QPushButton::clicked, this, &FarolySessionDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &FarolySessionDlg::reject);

  // Picture and question on top, the two ways between lines, the buttons below.
  const int margin = du.X(7);
  const int radioIndent = du.X(14);
  const int radioWidth = std::max({du.X(230), start->sizeHint().width(), request->sizeHint().width()});
  // The wider of the two radio buttons, or 230 dialog units, decides the window's width. The label
  // takes what is left beside the picture and wraps, so its height can only be asked for once this
  // width is known.
  const int width = radioIndent + radioWidth + margin;
  const int labelLeft = margin + picture + du.X(7);
  const int labelWidth = width - labelLeft - margin;
  auto* label = ItemAs<QLabel>(kLabel);
  label->setWordWrap(true);
  const int labelHeight = std::max(label->heightForWidth(labelWidth), fontMetrics().height());
  const int top = margin;
  // Picture and label share a band as high as the taller of them, with the label centred in it: a
  // label of 20 pixels beside the picture of 48 starts 14 lower.
  const int band = std::max(picture, labelHeight);
  PlaceWidget(image, QRect(margin, top, picture, picture));
  PlaceItem(kLabel, labelLeft, top + (band - labelHeight) / 2, labelWidth, labelHeight);
  int y = top + band + du.Y(7);
  PlaceWidget(upper, QRect(margin, y, width - 2 * margin, 2));
  y += du.Y(7);
  const int radioHeight = std::max(start->sizeHint().height(), request->sizeHint().height());
  PlaceItem(kStart, radioIndent, y, radioWidth, radioHeight);
  y += radioHeight + du.Y(4);
  PlaceItem(kRequestCode, radioIndent, y, radioWidth, radioHeight);
  y += radioHeight + du.Y(7);
  PlaceWidget(lower, QRect(margin, y, width - 2 * margin, 2));
  y += du.Y(7);
  // One size for both buttons, wide enough for the longer text, so OK can be placed two widths
  // from the right edge.
  const QSize button(std::max({du.X(50), ok->sizeHint().width(), cancel->sizeHint().width()}),
                     std::max(du.Y(14), ok->sizeHint().height()));
  PlaceItem(kCancel, width - margin - button.width(), y, button.width(), button.height());
  PlaceItem(kOk, width - margin - 2 * button.width() - du.X(4), y, button.width(), button.height());
  // The size is fixed, so the positions worked out above hold for the dialog's whole life and no
  // resize handling is needed.
  setFixedSize(width, y + button.height() + margin);
}

}  // namespace QN

// ---- the session code -------------------------------------------------------------------------

namespace faroly {

// Takes two bases for the same code: startBase_ makes the address that the copy button puts on the
// clipboard, codeBase_ the one that is handed to the viewer.
RequestCodeDlg::RequestCodeDlg(QWidget* parent, std::wstring sessionStartBase,
                               std::wstring sessionCodeBase, int code)
    : Telvar::Dialog(parent),
      startBase_(std::move(sessionStartBase)),
      codeBase_(std::move(sessionCodeBase)),
      code_(code) {
  setObjectName(QStringLiteral("requestCodeDlg"));
  // No close box: the code goes only by Start or by a confirmed Discard.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowIcon(Telvar::ResourceIcon(kImageId));
  setWindowTitle(Platform::ToQString(LangString(L"IDS_FAROLY_RC_TITLE")));
  const Telvar::DialogUnits du = Units();
  const int picture = 48;

  QLabel* image = QN::AddPicture(*this, kImageId, picture);
  auto* label = AddItem<QLabel>(kLabel);
  QFrame* upper = QN::AddSeparator(*this);
  auto* codeLabel = AddItem<QLabel>(kCode);
  auto* copyCode = AddItem<QPushButton>(kCopyCode);
  auto* copyUrl = AddItem<QPushButton>(kCopyUrl);
  QFrame* lower = QN::AddSeparator(*this);
  auto* start = AddItem<QPushButton>(kStart);
  auto* discard = AddItem<QPushButton>(kDiscard);
  start->setDefault(true);

  SetItemTextById(kLabel, L"IDS_FAROLY_RC_LABEL1");
  SetItemTextById(kCopyCode, L"IDS_FAROLY_RC_COPYCODE");
  SetItemTextById(kCopyUrl, L"IDS_FAROLY_RC_COPYURL");
  SetItemTextById(kDiscard, L"IDS_FAROLY_RC_DISCARD");
  SetItemTextById(kStart, L"IDS_FAROLY_RC_START");
  codeLabel->setTextFormat(Qt::PlainText);
  codeLabel->setAlignment(Qt::AlignCenter);
  codeLabel->setFont(QN::CodeFont());
  // A label does not paint its background by itself; without this the white set in the palette
  // would not show.
  codeLabel->setAutoFillBackground(true);
  QPalette colours = codeLabel->palette();
  colours.setColor(QPalette::Window, Qt::white);
  colours.setColor(QPalette::WindowText, Qt::black);
  codeLabel->setPalette(colours);
  codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  SetItemText(kCode, CodeText());

  // Each copy button has a timer of its own, so copying the address does not cut short the notice
  // on the code's button. The lambda takes its own copy of id, as the loop's variable is gone when
  // the timer fires.
  for (auto [timer, id] : {std::pair{&copyCodeTimer_, kCopyCode}, {&copyUrlTimer_, kCopyUrl}}) {
    timer->setSingleShot(true);
    timer->setInterval(kCopiedMs);
    connect(timer, &QTimer::timeout, this, [this, id = id] { OnTimer(id); });
  }
  connect(copyCode, &QPushButton::clicked, this, [this] {
    CopyTextToClipboard(Id(), CodeText());
    _DisableButtonTimeout(kCopyCode);
  });
  connect(copyUrl, &QPushButton::clicked, this, [this] {
    CopyTextToClipboard(Id(), SessionStartAddress());
    _DisableButtonTimeout(kCopyUrl);
  });
  connect(start, &QPushButton::clicked, this, &RequestCodeDlg::OnStart);
  connect(discard, &QPushButton::clicked, this, &RequestCodeDlg::reject);

  // Picture and instructions, the code with its copy buttons, then Start and Discard.
  const int margin = du.X(7);
  const QFontMetrics codeMetrics(codeLabel->font());
  const int copyWidth = std::max({du.X(60), copyCode->sizeHint().width(),
                                  copyUrl->sizeHint().width(),
                                  fontMetrics().horizontalAdvance(copyCode->text()) + du.X(12)});
  // This is the least width for the code. The window may be wider through its minimum of 250
  // units, and the code's label then takes the surplus.
  const int codeWidth = std::max(du.X(130), codeMetrics.horizontalAdvance(Platform::ToQString(CodeText())) + du.X(16));
  const int width = std::max(du.X(250), margin + codeWidth + du.X(7) + copyWidth + margin);
  const int labelLeft = margin + picture + du.X(7);
  const int labelWidth = width - labelLeft - margin;
  label->setWordWrap(true);
  const int labelHeight = std::max(label->heightForWidth(labelWidth), fontMetrics().height());
  const int band = std::max(picture, labelHeight);
  PlaceWidget(image, QRect(margin, margin, picture, picture));
  PlaceItem(kLabel, labelLeft, margin + (band - labelHeight) / 2, labelWidth, labelHeight);
  int y = margin + band + du.Y(7);
  PlaceWidget(upper, QRect(margin, y, width - 2 * margin, 2));
  y += du.Y(7);
  const int buttonHeight = std::max(du.Y(14), copyCode->sizeHint().height());
  // The code's box is at least as high as the two copy buttons and the gap between them, which
  // stand beside it.
  const int codeHeight = std::max(codeMetrics.height() + du.Y(6), 2 * buttonHeight + du.Y(4));
  // The three margins are left, right and between code and buttons. With a margin of 10, a code of
  // 200 and buttons of 100, the width is 330 if that exceeds the minimum, and 330 - 30 - 100 gives
  // the 200 back.
  PlaceItem(kCode, margin, y, width - 3 * margin - copyWidth, codeHeight);
  const int copyLeft = width - margin - copyWidth;
  // Centres the pair of buttons on the code's box: for a box of 70, buttons of 25 and a gap of 6
  // they start 7 below its top.
  const int copyTop = y + (codeHeight - 2 * buttonHeight - du.Y(4)) / 2;
  PlaceItem(kCopyCode, copyLeft, copyTop, copyWidth, buttonHeight);
  PlaceItem(kCopyUrl, copyLeft, copyTop + buttonHeight + du.Y(4), copyWidth, buttonHeight);
  y += codeHeight + du.Y(7);
  PlaceWidget(lower, QRect(margin, y, width - 2 * margin, 2));
  y += du.Y(7);
  const int buttonWidth = std::max({du.X(50), start->sizeHint().width(), discard->sizeHint().width()});
  PlaceItem(kDiscard, width - margin - buttonWidth, y, buttonWidth, buttonHeight);
  PlaceItem(kStart, width - margin - 2 * buttonWidth - du.X(4), y, buttonWidth, buttonHeight);
  setFixedSize(width, y + buttonHeight + margin);
}

// Padded with zeros to four digits, so 42 reads "0042"; a longer number is not cut. The label, the
// clipboard and both addresses all take the code from here and therefore agree.
std::wstring RequestCodeDlg::CodeText() const { return Platform::FormatWide(L"%04d", code_); }

// The slash is added here, so a base that ends in one would give two.
std::wstring RequestCodeDlg::SessionStartAddress() const {
  return Platform::FormatWide(L"%s/%s", startBase_, CodeText());
}

// The address that OnStart passes to the viewer as its argument.
std::wstring RequestCodeDlg::SessionCodeAddress() const {
  return Platform::FormatWide(L"%s/%s", codeBase_, CodeText());
}

// Any other id gives null, on which both callers return without touching a button.
QTimer* RequestCodeDlg::ButtonTimer(int buttonId) {
  return buttonId == kCopyCode ? &copyCodeTimer_ : buttonId == kCopyUrl ? &copyUrlTimer_ : nullptr;
}

// Shows on the button itself that the copy was made and blocks it until OnTimer restores it. As a
// disabled button cannot be clicked, its running timer is not started again by another click.
void RequestCodeDlg::_DisableButtonTimeout(int buttonId) {
  QWidget* button = Item(buttonId);
  QTimer* timer = ButtonTimer(buttonId);
  if (!button || !timer) return;
  button->setEnabled(false);
  SetItemTextById(buttonId, L"IDS_FAROLY_RC_COPIED");
  timer->start();
}

void RequestCodeDlg::OnTimer(int buttonId) {
  QTimer* timer = ButtonTimer(buttonId);
  if (!timer) return;
  // A single-shot timer has already ended when it fires; the stop matters if this is called while
  // it still runs.
  timer->stop();
  Item(buttonId)->setEnabled(true);
  SetItemTextById(buttonId,
                  buttonId == kCopyCode ? L"IDS_FAROLY_RC_COPYCODE" : L"IDS_FAROLY_RC_COPYURL");
}

// The dialog closes whether or not the viewer could be started, since SpawnFarolyViewer tells the
// user about a failure itself. It gets the parent window for that message, not this dialog.
void RequestCodeDlg::OnStart() {
  QN::SpawnFarolyViewer(parentWidget(), QN::kFarolyViewerRemote, false, SessionCodeAddress());
  accept();
}

// The Discard button ends here instead of closing at once; after a No the dialog stays open with
// the same code.
void RequestCodeDlg::reject() {
  // A remembered "No" would leave Start, which starts the viewer, as the only way out.
  const int answer = Telvar::MsgBox::ShowById(
      this, kDiscardQuestionName, L"IDS_FAROLY_RC_DISCARD_MSG", L"IDS_FAROLY_RC_DISCARD_TITLE",
      Platform::MB_YESNO | Platform::MB_ICONQUESTION, false, false);
  // Yes ends the dialog; so does a question that could not be shown at all (no answer store).
  if (answer != Platform::IDNO) Telvar::Dialog::reject();
}

// Qt leaves a window open when its close event is ignored, so the question in reject cannot be
// passed by.
void RequestCodeDlg::closeEvent(QCloseEvent* event) {
  // The window manager's close is the caption's close, which this dialog does not offer.
  event->ignore();
}

}  // namespace faroly
