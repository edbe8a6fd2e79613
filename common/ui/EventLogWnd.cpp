/*
 * Shows log lines in a read-only text box, each with its time and a colour for its level, and
 * saves or clears them on command. Create builds the window and then installs the log sink, which
 * queues each line to the application's thread, where AppendLine adds it if the window still
 * exists. The shared anchor may outlive the window, so the destructor empties it for lines still
 * waiting. A line's text block keeps its level as user state, from which changeEvent recolours the
 * log for a new palette.
 */
#include "common/ui/EventLogWnd.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QLocale>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <QStatusBar>
#include <QTextBlock>

#include "common/FileVersion.h"
#include "common/Log.h"
#include "common/StringUtil.h"
#include "platform/core/Diagnostics.h"
#include "platform/core/Files.h"
#include "platform/core/Format.h"
#include "platform/core/WinTypes.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace Telvar {

namespace {

// Day, month and year in the order and with the separator of the user's locale, always as
// numbers of fixed width, then the time of day.
std::wstring TimeStamp(const SYSTEMTIME& t) {
  // Only the order of the first d, M and y and the first separator are taken from the locale:
  // "dd.MM.yy" gives 05.03.2024 and "M/d/yy" gives 03/05/2024 for the same day.
  const QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
  const auto at = [&](QChar c) {
    const qsizetype i = format.indexOf(c);
    // A letter the format lacks counts as standing at its end, so that field sorts after those
    // that were found.
    return i < 0 ? format.size() : i;
  };
  struct Field { qsizetype position; std::wstring text; };
  Field fields[] = {{at(QLatin1Char('d')), FormatString(L"%02d", int(t.wDay))},
                    {at(QLatin1Char('M')), FormatString(L"%02d", int(t.wMonth))},
                    {at(QLatin1Char('y')), FormatString(L"%04d", int(t.wYear))}};
  // Two different letters can share a position only when both are missing, so this tests for a
  // format with neither day nor month.
  if (fields[0].position == fields[1].position) {  // no numeric order known: month first
    fields[0].position = 1;
    fields[1].position = 0;
    fields[2].position = 2;
  }
  std::stable_sort(std::begin(fields), std::end(fields),
                   [](const Field& a, const Field& b) { return a.position < b.position; });
  // The slash stays when the format has none of the three separators looked for.
  wchar_t separator = L'/';
  for (QChar c : format)
    if (c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('/')) {
      separator = c.unicode();
      break;
    }
  return fields[0].text + separator + fields[1].text + separator + fields[2].text +
         FormatString(L" %02d:%02d:%02d", int(t.wHour), int(t.wMinute), int(t.wSecond));
}

QString Text(const wchar_t* id) { return Platform::ToQString(GlobalLangManager().GetString(id)); }

}  // namespace

// What lines queued from other threads find the window by; read on the UI thread only.
struct EventLogWnd::Anchor {
  QPointer<EventLogWnd> window;
};

// Only stores what Create needs; until Create runs there is no log box and no line is received.
EventLogWnd::EventLogWnd(std::wstring productName, QIcon icon, std::wstring keyPath, HKEY root,
                         std::wstring modulePath)
    : AutoSavePosWnd(std::move(keyPath), L"EventLogWnd", kDefaultWidth, kDefaultHeight, root),
      productName_(std::move(productName)),
      icon_(std::move(icon)),
      modulePath_(std::move(modulePath)),
      anchor_(std::make_shared<Anchor>()) {
  anchor_->window = this;
}

EventLogWnd::~EventLogWnd() {
  // Without a log box Create never ran, so there is no sink to remove and no placement worth
  // saving.
  if (!logBox_) return;
  Platform::SetLogSink(nullptr);
  // The sink goes first so that it queues nothing more; lines already queued hold their own share
  // of the anchor and find it null here. The QPointer would clear itself only in a base class
  // destructor, after this class's members are gone.
  anchor_->window = nullptr;
  SaveWidgetPlacement(*this);
}

bool EventLogWnd::Create(QWidget* parent) {
  // A second call changes nothing, so the menu and the sink are set up once.
  if (logBox_) return true;
  // Passing the present flags keeps this a window of its own; setParent without them would embed
  // it in the parent as a child widget.
  if (parent) setParent(parent, windowFlags());
  setWindowTitle(Text(L"IDS_EVENTLOGWNDTITLE"));
  setWindowIcon(icon_);
  RestoreWidgetPlacement(*this);

  QMenu* menu = menuBar()->addMenu(Text(L"IDS_ELM_LOG"));
  menu->setStatusTip(Text(L"IDS_ELM_MS_LOG"));
  menuBar()->setAccessibleName(Text(L"IDS_EVENTLOGMENU"));
  // One row per menu entry: the id is kept as the action's data, and `run` is the method its
  // triggered signal calls.
  struct Command {
    int id;
    const wchar_t *caption, *description;
    QKeySequence key;
    void (EventLogWnd::*run)();
  };
  const Command commands[] = {
      {kSaveLog, L"IDS_ELM_LOG_SAVELOG", L"IDS_ELM_MS_LOG_SAVELOG", QKeySequence(Qt::CTRL | Qt::Key_S),
       &EventLogWnd::OnLogSaveLog},
      {kClear, L"IDS_ELM_LOG_CLEAR", L"IDS_ELM_MS_LOG_CLEAR", QKeySequence(Qt::Key_Delete),
       &EventLogWnd::OnClear},
      {kClose, L"IDS_ELM_LOG_CLOSE", L"IDS_ELM_MS_LOG_CLOSE", QKeySequence(Qt::ALT | Qt::Key_F4),
       &EventLogWnd::OnClose},
  };
  for (const Command& c : commands) {
    if (c.id == kClose) menu->addSeparator();
    QAction* action = menu->addAction(Text(c.caption));
    action->setStatusTip(Text(c.description));
    action->setData(c.id);
    action->setShortcut(c.key);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, c.run);
  }
  // The first call of statusBar() creates the bar, which the menu's status tips need to be shown
  // in.
  statusBar()->showMessage(QString());

  logBox_ = new QTextEdit(this);
  logBox_->setReadOnly(true);
  // Without this the document would keep an undo step for appended lines for as long as the log
  // grows.
  logBox_->setUndoRedoEnabled(false);
  FitTimeColumn();
  setCentralWidget(logBox_);

  // Lines are formatted on the logging thread and appended here, in the order each thread
  // logged them.
  Platform::SetLogSink([anchor = anchor_](int level, const std::wstring& text) {
    // The application object is the target, not the window, because the logging thread must not
    // touch a window that may be going. The queued call carries its own copy of the text and looks
    // the window up only when it runs on the UI thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [anchor, level, text] {
          if (EventLogWnd* window = anchor->window.data()) window->AppendLine(level, text);
        },
        Qt::QueuedConnection);
  });
  return true;
}

// Each channel is made linear before weighting, and the lighter colour is put on top, so the order
// of the arguments doesn't matter. Black and white give 1.05 / 0.05 = 21, equal colours give 1.
double EventLogWnd::ContrastRatio(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor EventLogWnd::LevelColour(int level, const QColor& base) {
  // Red, orange and blue, made darker on a light background and lighter on a dark one until
  // they read well (a contrast of 4.5 at least).
  const int hue = level == Platform::kLogError ? 358 : level == Platform::kLogWarning ? 24 : 229;
  const bool darkBase = base.lightnessF() < 0.5;
  // Red on white starts at lightness 120 with a contrast of about 4.46, just too low, and is
  // accepted at 115 with about 4.81. The steps end exactly at 0 or 255, so the fallback below is
  // reached only when even black or white misses the limit, as black does on pure blue.
  for (int lightness = darkBase ? 140 : 120; lightness >= 0 && lightness <= 255;
       lightness += darkBase ? 5 : -5) {
    const QColor colour = QColor::fromHsl(hue, 255, lightness);
    if (ContrastRatio(colour, base) >= kLevelContrast) return colour;
  }
  return darkBase ? QColor(Qt::white) : QColor(Qt::black);
}

// UI thread only, since it edits the document. The time is taken here, so it is the moment of
// appending; lines that come before Create are dropped.
void EventLogWnd::AppendLine(int level, const std::wstring& message) {
  if (!logBox_) return;
  const std::wstring line = TimeStamp(Platform::LocalTimeNow()) + L"\t" + message;
  QTextCursor cursor(logBox_->document());
  cursor.movePosition(QTextCursor::End);
  // An empty document already has one block, so the first line uses it and no blank line appears
  // on top.
  if (!logBox_->document()->isEmpty()) cursor.insertBlock();
  QTextCharFormat format;
  format.setForeground(LevelColour(level, logBox_->palette().color(QPalette::Base)));
  cursor.insertText(Platform::ToQString(line), format);
  // The level is kept with the block because the colour alone couldn't be turned into the one for
  // another palette.
  cursor.block().setUserState(level);
}

void EventLogWnd::FitTimeColumn() {
  // The message starts at the first tab stop, just right of the widest time stamp.
  const QFontMetrics metrics(logBox_->font());
  logBox_->setTabStopDistance(
      metrics.horizontalAdvance(QStringLiteral("0000/00/00 00:00:00")) + metrics.averageCharWidth() * 2);
}

void EventLogWnd::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The tab stop is in pixels and has to be measured again for the new font. Events also arrive
  // before Create has made the log box, hence the checks.
  if (event->type() == QEvent::FontChange && logBox_) FitTimeColumn();
  if (event->type() != QEvent::PaletteChange || !logBox_) return;
  // A new palette (light to dark or back) recolours the lines shown.
  const QColor base = logBox_->palette().color(QPalette::Base);
  for (QTextBlock block = logBox_->document()->begin(); block.isValid(); block = block.next()) {
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setForeground(LevelColour(block.userState(), base));
    cursor.mergeCharFormat(format);
  }
}

std::wstring EventLogWnd::ProductVersion() const {
  VS_FIXEDFILEINFO info;
  if (!GetFileVersionInfoFixed(modulePath_, info)) return L"0.0.0.0";
  // Each 32-bit half holds two numbers, the higher one first: 0x00020005 in the upper half gives
  // "2.5".
  return Platform::FormatWide(
      L"%d.%d.%d.%d", int(info.dwProductVersionMS >> 16), int(info.dwProductVersionMS & 0xFFFF),
      int(info.dwProductVersionLS >> 16), int(info.dwProductVersionLS & 0xFFFF));
}

// Needs the log box, so callers must have run Create. The text box separates lines with a bare
// line feed; each gets a carriage return in front and the last line is closed too, so "a\nb"
// becomes "a\r\nb\r\n".
std::string EventLogWnd::SavedLogBytes() const {
  const std::wstring header =
      Platform::FormatWide(L"Telvar %s v%s Event Log\r\nCreated: %s\r\n\r\n", productName_,
                           ProductVersion(), TimeStamp(Platform::LocalTimeNow()));
  std::wstring text = Platform::FromQString(logBox_->toPlainText());
  std::wstring withCrLf;
  for (wchar_t c : text) {
    if (c == L'\n') withCrLf += L'\r';
    withCrLf += c;
  }
  return WideToAnsi(header, int(header.size())) + WideToUtf8(withCrLf + L"\r\n", -1);
}

void EventLogWnd::OnLogSaveLog() {
  const LangManager& lang = GlobalLangManager();
  if (!logBox_ || logBox_->document()->isEmpty()) {
    lang.ShowMessageBox(Platform::WindowIdOf(this), L"IDS_SAVELOGNOITEMSMESSAGE",
                        L"IDS_SAVELOGNOITEMSMESSAGETITLE", Platform::MB_ICONWARNING);
    return;
  }
  Platform::IFileChooserUi* chooser = Platform::Ui().fileChooser;
  std::wstring path;
  // No chooser or a cancelled choice ends the command without a message.
  if (!chooser || !chooser->ChooseFile(Platform::WindowIdOf(this), true,
                                       lang.GetString(L"IDS_SAVELOGTITLE"), L"All Files|*.*||",
                                       L"txt", path))
    return;
  // Built after the choice, so lines appended while the chooser was open are in the file.
  const std::string bytes = SavedLogBytes();
  if (!Platform::WriteFileAtomically(path, bytes)) {
    lang.ShowMessageBox(Platform::WindowIdOf(this), L"IDS_SAVELOGERRORMSG",
                        L"IDS_SAVELOGERRORMSGTITLE", Platform::MB_ICONERROR);
    DebugTrace(L"EventLogWnd::OnLogSaveLog() : Failed to write log file.\n");
    return;
  }
  DebugTrace(L"EventLogWnd::OnLogSaveLog() : Saved log file (%d bytes)\n", int(bytes.size()));
}

void EventLogWnd::OnClear() {
  const LangManager& lang = GlobalLangManager();
  if (!logBox_ || logBox_->document()->isEmpty()) {
    lang.ShowMessageBox(Platform::WindowIdOf(this), L"IDS_EVENTLOGNOITEMSMSG",
                        L"IDS_EVENTLOGNOITEMSMSGTITLE", Platform::MB_ICONWARNING);
    return;
  }
  // Any answer but Yes leaves the log alone. Clearing empties the document only; the sink stays,
  // and new lines start again at the top.
  if (lang.ShowMessageBox(Platform::WindowIdOf(this), L"IDS_EVENTLOGCLEARMSG",
                          L"IDS_EVENTLOGCLEARMSGTITLE",
                          Platform::MB_YESNO | Platform::MB_ICONQUESTION) == Platform::IDYES)
    logBox_->clear();
}

}  // namespace Telvar
