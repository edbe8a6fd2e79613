#include "common/ui/MsgBox.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

#include "shared/LangManager.h"

namespace Telvar {
namespace {

HKEY g_root = HKEY_CURRENT_USER;
bool g_storeSet = false;
std::wstring g_keyPath;

struct ButtonSet {
  const wchar_t* ids[3];
  int results[3];
  int count;
};

constexpr ButtonSet kButtonSets[] = {
    {{L"IDS_OK"}, {1}, 1},
    {{L"IDS_OK", L"IDS_CANCEL"}, {1, 2}, 2},
    {{L"IDS_ABORT", L"IDS_RETRY", L"IDS_IGNORE"}, {3, 4, 5}, 3},
    {{L"IDS_YES", L"IDS_NO", L"IDS_CANCEL"}, {6, 7, 2}, 3},
    {{L"IDS_YES", L"IDS_NO"}, {6, 7}, 2},
    {{L"IDS_RETRY", L"IDS_CANCEL"}, {4, 2}, 2},
};

bool IsRefusal(int result) { return result == Platform::IDNO || result == Platform::IDCANCEL; }

}  // namespace

void MsgBox::SetStore(HKEY root, const std::wstring& keyPath) {
  g_root = root;
  g_keyPath = keyPath;
  g_storeSet = true;
}

int MsgBox::Show(QWidget* parent, const std::wstring& valueName, const std::wstring& text,
                 const std::wstring& caption, unsigned type, bool, bool refusalMayBeRemembered) {
  if (!g_storeSet) return -1;
  RegistryKey key;
  const bool storeOpen = key.Create(g_root, g_keyPath, KEY_ALL_ACCESS);
  if (storeOpen) {
    uint32_t stored = 0;
    if (key.GetDWORD(valueName, stored)) {
      const int result = static_cast<int>(stored);
      if (result != -1 && (refusalMayBeRemembered || !IsRefusal(result))) return result;
    }
  }
  // A store that cannot be opened still asks the user; the answer is just not remembered.
  MsgBoxDlg dialog(g_root, storeOpen ? g_keyPath : std::wstring(), parent);
  dialog.Prepare(valueName, text, caption, type, refusalMayBeRemembered);
  return dialog.Exec();
}

int MsgBox::ShowById(QWidget* parent, const std::wstring& valueName, const std::wstring& textId,
                     const std::wstring& captionId, unsigned type, bool noDwmTransition,
                     bool refusalMayBeRemembered) {
  return Show(parent, valueName, LangString(textId), LangString(captionId), type,
              noDwmTransition, refusalMayBeRemembered);
}

bool MsgBox::ResetRemembered() {
  if (!g_storeSet) return false;
  RegistryKey::DeleteKeyTree(g_root, g_keyPath);
  RegistryKey probe;
  return !probe.OpenExisting(g_root, g_keyPath);
}

MsgBoxDlg::MsgBoxDlg(HKEY root, std::wstring keyPath, QWidget* parent)
    : Dialog(parent), root_(root), keyPath_(std::move(keyPath)) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  for (int i = 0; i < 3; ++i) {
    auto* button = AddItem<QPushButton>(kButton1 + i);
    button->hide();
    connect(button, &QPushButton::clicked, this, [this, i] { Clicked(i); });
  }
  AddItem<QCheckBox>(kDontShow);
}

void MsgBoxDlg::Prepare(const std::wstring& valueName, const std::wstring& text,
                        const std::wstring& caption, unsigned type, bool storeRefusals) {
  valueName_ = valueName;
  text_ = text;
  type_ = type;
  storeRefusals_ = storeRefusals;
  caption_ = caption.empty() ? QApplication::applicationDisplayName().toStdWString() : caption;
  setWindowTitle(Platform::ToQString(caption_));
  SetItemText(kDontShow, LangString(L"IDS_DONTSHOW"));
  if (keyPath_.empty()) Item(kDontShow)->setEnabled(false);

  const unsigned set = type & Platform::MB_TYPEMASK;
  int count = 0;
  if (set < std::size(kButtonSets)) {
    count = kButtonSets[set].count;
    for (int i = 0; i < count; ++i)
      buttons_[i] = {LangString(kButtonSets[set].ids[i]), kButtonSets[set].results[i]};
  }

  QStyle::StandardPixmap iconKind = QStyle::SP_CustomBase;
  switch (type & Platform::MB_ICONMASK) {
    case Platform::MB_ICONERROR: iconKind = QStyle::SP_MessageBoxCritical; break;
    case Platform::MB_ICONQUESTION: iconKind = QStyle::SP_MessageBoxQuestion; break;
    case Platform::MB_ICONWARNING: iconKind = QStyle::SP_MessageBoxWarning; break;
    case Platform::MB_ICONINFORMATION: iconKind = QStyle::SP_MessageBoxInformation; break;
    default: break;
  }
  const bool hasIcon = iconKind != QStyle::SP_CustomBase;

  // The message area: white, the text beside the icon, at least 270 x 55 pixels.
  const int left = hasIcon ? 65 : 25;
  const int screenWidth = QGuiApplication::primaryScreen()
                              ? QGuiApplication::primaryScreen()->geometry().width() : 1024;
  const QFontMetrics metrics(font());
  const QRect measured = metrics.boundingRect(QRect(left, 10, screenWidth / 2 - left, 10000),
                                              Qt::TextWordWrap, Platform::ToQString(text));
  const int width = std::max(measured.width(), 270);
  const int height = std::max(measured.height(), 55);
  const int top = measured.height() <= 20 ? 20 : measured.height() <= 35 ? 15 : 10;
  textRect_ = QRect(left, top, width, measured.height());
  const int clientWidth = left + width + 20;
  const int clientHeight = height + top + 55;
  setFixedSize(clientWidth, clientHeight);

  auto* area = new QLabel(this);
  area->setAutoFillBackground(true);
  QPalette pal = area->palette();
  pal.setColor(QPalette::Window, Qt::white);
  area->setPalette(pal);
  area->setGeometry(0, 0, clientWidth, clientHeight - 55);
  area->lower();
  auto* message = new QLabel(this);
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);
  message->setText(Platform::ToQString(text));
  message->setGeometry(textRect_);
  if (hasIcon) {
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(iconKind).pixmap(32, 32));
    icon->setGeometry(15, 15, 32, 32);
  }
  QWidget* box = Item(kDontShow);
  box->adjustSize();
  box->move(5, clientHeight - box->height() - 2);

  const int total = count == 1 ? 75 : count * 75;
  const int gaps = count > 1 ? (count - 1) * 5 : 0;
  const int firstLeft = clientWidth / 2 - total / 2 - gaps;
  for (int i = 0; i < count; ++i) {
    auto* button = ItemAs<QPushButton>(kButton1 + i);
    button->setText(Platform::ToQString(buttons_[i].caption));
    button->setGeometry(firstLeft + 80 * i, clientHeight - 75 + 45, 75, 25);
    button->show();
  }
  const unsigned defaultBits = type & 0xF00;
  const int defaultIndex = defaultBits == 0 ? 0
                           : defaultBits == Platform::MB_DEFBUTTON2 && count >= 2 ? 1
                           : defaultBits == Platform::MB_DEFBUTTON3 && count == 3 ? 2
                                                                                   : -1;
  for (int i = 0; i < 3; ++i) ItemAs<QPushButton>(kButton1 + i)->setAutoDefault(false);
  if (defaultIndex >= 0 && defaultIndex < count) {
    auto* button = ItemAs<QPushButton>(kButton1 + defaultIndex);
    button->setDefault(true);
    button->setFocus();
  }
  if (hasIcon) QApplication::beep();
}

void MsgBoxDlg::Clicked(int index) {
  const int result = buttons_[index].result;
  auto* box = ItemAs<QCheckBox>(kDontShow);
  if (box->isChecked() && !keyPath_.empty() && (storeRefusals_ || !IsRefusal(result))) {
    RegistryKey key;
    if (key.Create(root_, keyPath_, KEY_ALL_ACCESS))
      key.SetDWORD(valueName_, static_cast<uint32_t>(result));
  }
  done(result);
}

void MsgBoxDlg::reject() {
  // Escape and the close box only leave when there is a Cancel button, and store nothing.
  const unsigned set = type_ & Platform::MB_TYPEMASK;
  if (set == Platform::MB_OKCANCEL || set == Platform::MB_YESNOCANCEL ||
      set == Platform::MB_RETRYCANCEL)
    done(Platform::IDCANCEL);
}

QString MsgBoxDlg::ClipboardText() const {
  const QString line = QString(28, QLatin1Char('-'));
  QString buttons = QStringLiteral("%1   %2   %3")
                        .arg(Platform::ToQString(buttons_[0].caption),
                             Platform::ToQString(buttons_[1].caption),
                             Platform::ToQString(buttons_[2].caption));
  buttons.remove(QLatin1Char('&'));
  return QStringList{line, Platform::ToQString(caption_), line, Platform::ToQString(text_), line,
                     buttons, line}
      .join(QStringLiteral("\r\n"));
}

void MsgBoxDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_C && (event->modifiers() & Qt::ControlModifier)) {
    QGuiApplication::clipboard()->setText(ClipboardText());
    return;
  }
  Dialog::keyPressEvent(event);
}

}  // namespace Telvar
