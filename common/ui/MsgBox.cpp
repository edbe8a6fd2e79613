/*
 * Asks a question in a modal box and can store the answer, so that later calls return it without a
 * box. Show looks in the registry key given to SetStore first; if that holds no usable value, it
 * builds a MsgBoxDlg, which Prepare lays out from the type bits and Exec runs. Clicked writes the
 * answer under the value name that Show reads, and both use the same test for refusals. SetStore
 * has to run before Show, and Prepare once before Exec, since it creates the layout.
 */
#include "common/ui/MsgBox.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include "shared/LangManager.h"

namespace Telvar {
namespace {

// Shared by the static methods of MsgBox. The flag, not an empty path, tells that no store was
// given yet.
HKEY g_root = HKEY_CURRENT_USER;
bool g_storeSet = false;
std::wstring g_keyPath;

// One row of buttons: caption ids and result codes in matching order. Slots from count on hold
// null and 0 and are not read.
struct ButtonSet {
  const wchar_t* ids[3];
  int results[3];
  int count;
};

// Indexed by the type bits under MB_TYPEMASK, so the order of the rows matters: row 4 is Yes and
// No, with results 6 and 7. The results are the Windows dialog codes that IsRefusal and RoleOf
// test by name.
constexpr ButtonSet kButtonSets[] = {
    {{L"IDS_OK"}, {1}, 1},
    {{L"IDS_OK", L"IDS_CANCEL"}, {1, 2}, 2},
    {{L"IDS_ABORT", L"IDS_RETRY", L"IDS_IGNORE"}, {3, 4, 5}, 3},
    {{L"IDS_YES", L"IDS_NO", L"IDS_CANCEL"}, {6, 7, 2}, 3},
    {{L"IDS_YES", L"IDS_NO"}, {6, 7}, 2},
    {{L"IDS_RETRY", L"IDS_CANCEL"}, {4, 2}, 2},
};

// Abort does not count as a refusal, so it can be remembered even where No and Cancel cannot.
bool IsRefusal(int result) { return result == Platform::IDNO || result == Platform::IDCANCEL; }

// Where a result's button stands in the desktop's order of a button row.
QDialogButtonBox::ButtonRole RoleOf(int result) {
  switch (result) {
    case Platform::IDYES: return QDialogButtonBox::YesRole;
    case Platform::IDNO: return QDialogButtonBox::NoRole;
    case Platform::IDCANCEL:
    case Platform::IDABORT: return QDialogButtonBox::RejectRole;
    default: return QDialogButtonBox::AcceptRole;  // OK, Retry, Ignore
  }
}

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
  // The result is used twice: it allows the lookup here and decides whether the dialog gets a path
  // to write to.
  const bool storeOpen = key.Create(g_root, g_keyPath, KEY_ALL_ACCESS);
  if (storeOpen) {
    uint32_t stored = 0;
    if (key.GetDWORD(valueName, stored)) {
      const int result = static_cast<int>(stored);
      // A stored -1 is no answer, because callers get -1 when there is no store. A stored No is
      // returned only if refusals may be remembered; otherwise the question is asked again
      // although a value exists.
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
  // Success means that the key is gone afterwards, whatever the delete reported, so a store that
  // never existed counts as reset too.
  return !probe.OpenExisting(g_root, g_keyPath);
}

MsgBoxDlg::MsgBoxDlg(HKEY root, std::wstring keyPath, QWidget* parent)
    : Dialog(parent), root_(root), keyPath_(std::move(keyPath)) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // All three buttons exist from the start and stay hidden until Prepare gives them a caption.
  // Each handler carries its index into buttons_.
  for (int i = 0; i < 3; ++i) {
    auto* button = AddItem<QPushButton>(kButton1 + i);
    button->hide();
    connect(button, &QPushButton::clicked, this, [this, i] { Clicked(i); });
  }
  AddItem<QCheckBox>(kDontShow);
}

void MsgBoxDlg::Prepare(const std::wstring& valueName, const std::wstring& text,
                        const std::wstring& caption, unsigned type, bool storeRefusals) {
  // Clicked, reject and ClipboardText need these after Prepare has returned, so the dialog keeps
  // its own copies.
  valueName_ = valueName;
  text_ = text;
  type_ = type;
  storeRefusals_ = storeRefusals;
  caption_ = caption.empty() ? QApplication::applicationDisplayName().toStdWString() : caption;
  setWindowTitle(Platform::ToQString(caption_));
  SetItemText(kDontShow, LangString(L"IDS_DONTSHOW"));
  // Without a store a tick could not be kept, so the box is shown but disabled.
  if (keyPath_.empty()) Item(kDontShow)->setEnabled(false);

  const unsigned set = type & Platform::MB_TYPEMASK;
  int count = 0;
  // The bound keeps type bits past the last row, such as 6, from reading beyond the table.
  if (set < std::size(kButtonSets)) {
    count = kButtonSets[set].count;
    for (int i = 0; i < count; ++i)
      buttons_[i] = {LangString(kButtonSets[set].ids[i]), kButtonSets[set].results[i]};
  }

  // SP_CustomBase stands for "no icon asked for"; such a box also opens without the beep at the
  // end.
  QStyle::StandardPixmap iconKind = QStyle::SP_CustomBase;
  switch (type & Platform::MB_ICONMASK) {
    case Platform::MB_ICONERROR: iconKind = QStyle::SP_MessageBoxCritical; break;
    case Platform::MB_ICONQUESTION: iconKind = QStyle::SP_MessageBoxQuestion; break;
    case Platform::MB_ICONWARNING: iconKind = QStyle::SP_MessageBoxWarning; break;
    case Platform::MB_ICONINFORMATION: iconKind = QStyle::SP_MessageBoxInformation; break;
    default: break;
  }
  const bool hasIcon = iconKind != QStyle::SP_CustomBase;
  const DialogUnits du = Units();

  // The message area: the view colour of the palette, the icon beside a text that wraps at a
  // comfortable reading width (never more than most of the screen).
  auto* area = new QWidget(this);
  area->setObjectName(QStringLiteral("messageArea"));
  // Without auto fill a plain child widget lets the dialog's colour show through, and the base
  // role would have no effect.
  area->setAutoFillBackground(true);
  area->setBackgroundRole(QPalette::Base);
  area->setForegroundRole(QPalette::Text);
  auto* message = new QLabel(area);
  message->setObjectName(QStringLiteral("message"));
  // Plain text shows a character such as < as it stands, which is also how the measurement below
  // counts it.
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);
  message->setForegroundRole(QPalette::Text);
  message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  message->setText(Platform::ToQString(text));
  // The window handle is null until the native window exists, hence the primary screen, and a
  // width of 1024 when there is no screen at all.
  const QScreen* screen = windowHandle() && windowHandle()->screen() ? windowHandle()->screen()
                                                                   : QGuiApplication::primaryScreen();
  const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
  const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  // On a screen 1000 wide with an icon of 48, three fifths less the icon is 552. The text may use
  // that or du.X(260), whichever is smaller, but at least du.X(120).
  const int maxWidth = std::max(du.X(120), std::min(du.X(260), screenWidth * 3 / 5 - iconSize));
  const QFontMetrics metrics(message->font());
  // The rectangle is so tall that only its width limits the text; the height comes out as the
  // wrapped lines need it.
  const QRect measured = metrics.boundingRect(QRect(0, 0, maxWidth, 100000),
                                              Qt::TextWordWrap, Platform::ToQString(text));
  // The extra pixel leaves room for a line that just fits, so the label does not wrap it once
  // more.
  message->setFixedWidth(std::max(measured.width() + 1, du.X(150)));
  auto* row = new QHBoxLayout(area);
  row->setContentsMargins(du.X(10), du.Y(10), du.X(10), du.Y(10));
  row->setSpacing(du.X(8));
  if (hasIcon) {
    auto* icon = new QLabel(area);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(style()->standardIcon(iconKind, nullptr, this).pixmap(iconSize, iconSize));
    icon->setFixedSize(iconSize, iconSize);
    row->addWidget(icon, 0, Qt::AlignTop);
  }
  // A short text stands beside the middle of the icon, a long one starts at its top.
  const int iconRoom = hasIcon ? iconSize : 0;
  row->addWidget(message, 1, measured.height() < iconRoom ? Qt::AlignVCenter : Qt::AlignTop);
  // The added du.Y(20) stands for the row's top and bottom margins.
  area->setMinimumHeight(std::max(iconRoom, measured.height()) + du.Y(20));

  // Below it, on the dialog's own colour: the check box on a row of its own, then the buttons in
  // the desktop's order.
  auto* buttonBox = new QDialogButtonBox(Qt::Horizontal, this);
  for (int i = 0; i < 3; ++i) {
    auto* button = ItemAs<QPushButton>(kButton1 + i);
    // An auto default button becomes the default when it gets the focus, which would override the
    // choice made from the type bits below.
    button->setAutoDefault(false);
    if (i >= count) {
      button->hide();
      continue;
    }
    button->setText(Platform::ToQString(buttons_[i].caption));
    // The role decides the place, so the order on screen may differ from the index order; a click
    // still reports the index.
    buttonBox->addButton(button, RoleOf(buttons_[i].result));
    button->show();
  }
  auto* lower = new QVBoxLayout;
  lower->setContentsMargins(du.X(7), du.Y(5), du.X(7), du.Y(7));
  lower->setSpacing(du.Y(5));
  lower->addWidget(Item(kDontShow));
  lower->addWidget(buttonBox);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(area, 1);
  layout->addLayout(lower);
  // Ties the dialog to the size hint of its layout, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->activate();
  // Placed now, so that the box can be measured before it shows.
  layout->setGeometry(rect());
  row->setGeometry(area->rect());
  // The mapping gives the final position only because both geometries were set just above.
  textRect_ = QRect(message->mapTo(this, QPoint(0, 0)), message->size());

  // A default that the row does not have gives -1 and sets none: MB_DEFBUTTON3 with Yes and No has
  // a count of 2 and ends there.
  const unsigned defaultBits = type & 0xF00;
  const int defaultIndex = defaultBits == 0 ? 0
                           : defaultBits == Platform::MB_DEFBUTTON2 && count >= 2 ? 1
                           : defaultBits == Platform::MB_DEFBUTTON3 && count == 3 ? 2
                                                                                   : -1;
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
  // The same refusal test as in Show, so no answer is written that Show would pass over for this
  // prompt.
  if (box->isChecked() && !keyPath_.empty() && (storeRefusals_ || !IsRefusal(result))) {
    RegistryKey key;
    if (key.Create(root_, keyPath_, KEY_ALL_ACCESS))
      key.SetDWORD(valueName_, static_cast<uint32_t>(result));
  }
  // Runs whether or not the answer could be stored: a failing store loses the memory, not the
  // answer.
  done(result);
}

void MsgBoxDlg::reject() {
  // Escape and the close box only leave when there is a Cancel button, and store nothing.
  const unsigned set = type_ & Platform::MB_TYPEMASK;
  // With only Yes and No, Escape does nothing and the box stays until a button is pressed.
  if (set == Platform::MB_OKCANCEL || set == Platform::MB_YESNOCANCEL ||
      set == Platform::MB_RETRYCANCEL)
    done(Platform::IDCANCEL);
}

// Unused buttons have empty captions and leave only their spacing: a lone OK is followed by six
// spaces.
QString MsgBoxDlg::ClipboardText() const {
  const QString line = QString(28, QLatin1Char('-'));
  QString buttons = QStringLiteral("%1   %2   %3")
                        .arg(Platform::ToQString(buttons_[0].caption),
                             Platform::ToQString(buttons_[1].caption),
                             Platform::ToQString(buttons_[2].caption));
  // The ampersand marks a button's shortcut letter and is not part of the readable caption.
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
