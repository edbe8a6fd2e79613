/*
 * Builds, paints and runs the small always-on-top alert windows, from layout through fading to the
 * handling of mouse presses. An alert is created closed, given its title, text and actions,
 * measured by Prepare, and then put on screen by ShowAlert at the position set before. From there
 * a single state value moves from appearing to shown to disappearing to closed, driven by the fade
 * animation, the show timer and the mouse entering or leaving. State changes and item presses both
 * go through the virtual Notify, where the button kinds handle their own items first and the base
 * runs the close action or tells the manager. Handlers can drop the last reference to a window, so
 * the calls that lead to them first take a shared reference to it.
 */
#include "console/shell/PopupAlertWindow.h"

#include <QApplication>
#include <QEnterEvent>
#include <QIcon>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTextLayout>
#include <QWindow>
#include <climits>

#include "common/ShownText.h"
#include "common/ui/ResourceFiles.h"
#include "console/shell/PopupAlertManager.h"
#include "platform/core/Text.h"
#include "platform/qt/Compositor.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// The layout of a window 300 pixels wide (window coordinates).
constexpr int kIconSize = 32;
// Serves as the icon's distance from the window's edges and as the gap around the two buttons.
constexpr int kMargin = 8;
constexpr int kCloseSize = 16;
constexpr int kTitleHeight = 15;
constexpr int kButtonWidth = 70;
constexpr int kButtonHeight = 25;

// While empty, the compositor decides whether windows fade; a value set here overrides it for
// every alert window in the process.
std::optional<bool> g_fadeOverride;

// Outside text as one line of plain text: control characters become spaces. Only its start can
// show, so a visitor's name of a megabyte costs the layout no more than a short one.
QString OneLine(const std::wstring& text) { return Platform::ToQString(ShownText(text)); }

// Outside text as wrapped plain text: line breaks kept, other control characters dropped. The
// window shows a few lines, so no more than they can hold is laid out.
QString Paragraphs(const std::wstring& text) {
  // The bound is applied before the loop, so a huge text is not walked character by character.
  constexpr size_t kShownMax = PopupAlertWindow::kMaxTextLines * kShownTextLimit;
  QString out;
  const QString in = Platform::ToQString(BoundedText(text, kShownMax));
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    const QChar c = in[i];
    // A line break gives one separator however it is written: in "a\r\nb" the CR is skipped and
    // the LF adds the separator, while a CR on its own adds it itself.
    if (c == QLatin1Char('\r')) {
      if (i + 1 < in.size() && in[i + 1] == QLatin1Char('\n')) continue;
      out += QChar::LineSeparator;
    } else if (c == QLatin1Char('\n')) {
      out += QChar::LineSeparator;
    } else if (c == QLatin1Char('\t')) {
      out += QLatin1Char(' ');
    } else if (c.category() != QChar::Other_Control) {
      out += c;
    }
  }
  return out;
}

// Every alert shows the same few pictures: each is read and drawn at its size once, not
// parsed again for each alert.
QPixmap IconPixmap(int id, int size) {
  // The size is part of the cache key, so one file drawn at 16 and at 32 pixels keeps two entries.
  // Failures are not cached: an icon that could not be read is tried again for the next window,
  // and the callers get a null pixmap that paintEvent checks for.
  const std::wstring path = Telvar::ResourceFilePath(id);
  if (path.empty()) return {};
  const QString key = QStringLiteral("alert-icon:%1@%2").arg(Platform::ToQString(path)).arg(size);
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  const QIcon icon(Platform::ToQString(path));
  if (icon.isNull()) return {};
  pixmap = icon.pixmap(size, size);
  if (!pixmap.isNull()) QPixmapCache::insert(key, pixmap);
  return pixmap;
}

}  // namespace

// ---- base -------------------------------------------------------------------------------------

PopupAlertWindow::PopupAlertWindow(int32_t kind)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      kind_(kind) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  // The shared reference's deleter, Release, owns the object. If Qt deleted it on close as well,
  // it would be destroyed twice and the remaining references would dangle.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  setObjectName(QStringLiteral("PopupAlert%1").arg(kind));
  closePixmap_ = IconPixmap(kIconAlertClose, kCloseSize);
  showTimer_.setSingleShot(true);
  connect(&showTimer_, &QTimer::timeout, this, [this] { OnShowTimeElapsed(); });
}

PopupAlertWindow::~PopupAlertWindow() = default;

// The deleter that Make gives to the shared reference, so it runs when the last one goes. By then
// weak_from_this no longer locks, which is why the window is closed without a notice.
void PopupAlertWindow::Release(PopupAlertWindow* window) {
  // Destroying a window that is still up closes it without telling the manager, which is
  // letting it go. The object itself goes once this thread's calls into it have returned.
  window->CloseNow(false);
  // The object may live on until the event loop deletes it; with no manager set, nothing that
  // still reaches it can call back into the manager.
  window->manager_ = nullptr;
  if (QCoreApplication::instance()) {
    window->deleteLater();
  } else {
    delete window;
  }
}

void PopupAlertWindow::SetShowDelay(uint32_t ms) {
  showDelay_ = ms;
  // Tells Prepare that the time was chosen, so that it does not put the default in its place; a
  // chosen 0 counts too.
  showDelaySet_ = true;
}

void PopupAlertWindow::SetLargeIcon(int resourceId) {
  largeIcon_ = resourceId;
  largePixmap_ = IconPixmap(resourceId, kIconSize);
}

// Layout and painting must use this same font: the lines are broken and cut by its widths, and
// would overrun their rectangles if drawn with another.
QFont PopupAlertWindow::TextFont() {
  QFont font = QApplication::font();
  font.setPixelSize(13);
  font.setWeight(QFont::Normal);
  font.setUnderline(false);
  return font;
}

// The order matters: BuildContent sets textRect_, which GetContentHeight reads. ShowAlert and
// ApplyPosition then work from the resulting size, so this has to run before either. Both layout
// calls are virtual, so it must not be called from a constructor.
void PopupAlertWindow::Prepare() {
  if (!showDelaySet_) SetShowDelay(kDefaultShowMs);
  resize(kWidth, 0);
  BuildContent();
  setFixedSize(kWidth, GetContentHeight());
}

void PopupAlertWindow::BuildContent() {
  const int width = kWidth;
  iconRect_ = QRect(kMargin, kMargin, kIconSize, kIconSize);
  // The title beside the icon, centred on its upper half; the cross at the top right.
  const int titleLeft = kIconSize + 16;
  const int titleTop = kIconSize / 2 + 1;
  // A QRect made from two points includes both, hence the -1 terms. The title runs from x = 48 to
  // 267, which makes it 220 pixels wide, and it ends 14 pixels before the cross at x = 282.
  titleRect_ = QRect(QPoint(titleLeft, titleTop), QPoint(width - 32 - 1, titleTop + kTitleHeight - 1));
  closeRect_ = QRect(width - 18, 9, kCloseSize, kCloseSize);

  QFont bold = TextFont();
  bold.setBold(true);
  titleShown_ = QFontMetrics(bold).elidedText(OneLine(title_), Qt::ElideRight, titleRect_.width());

  // The text under the icon, as wide as the title, its height fitted to the wrapped lines.
  const QFont font = TextFont();
  const QFontMetrics metrics(font);
  const int textWidth = titleRect_.width();
  textLines_.clear();
  const QString paragraphs = Paragraphs(text_);
  int height = 0;
  if (!paragraphs.isEmpty()) {
    // Each pass lays out one line and stores it as a plain string, so painting needs no layout of
    // its own. An empty text skips this and leaves a height of 0, which puts the buttons right
    // below the icon's row.
    QTextLayout layout(paragraphs, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      // The line holds no text until it has a width, so this must come before its start and length
      // are read.
      line.setLineWidth(textWidth);
      // With a maximum of 12 this is met on the twelfth line, when 11 are stored, and only if text
      // remains after it. A text that ends exactly on that line is stored like the others.
      if (static_cast<int>(textLines_.size()) == kMaxTextLines - 1 &&
          line.textStart() + line.textLength() < paragraphs.size()) {
        // The last line that fits takes the rest, cut with an ellipsis.
        QString rest = paragraphs.mid(line.textStart());
        // The rest is drawn as a single line, so its breaks have to become spaces.
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        textLines_.push_back(metrics.elidedText(rest, Qt::ElideRight, textWidth));
        break;
      }
      // A line's range includes the separator that ended it, which is trimmed here with trailing
      // blanks. A blank line becomes an empty string but is still stored, so it keeps its height.
      QString shown = paragraphs.mid(line.textStart(), line.textLength());
      while (!shown.isEmpty() && (shown.back() == QChar::LineSeparator || shown.back().isSpace()))
        shown.chop(1);
      textLines_.push_back(shown);
    }
    layout.endLayout();
    // paintEvent advances by the same line spacing; the two must agree, or the text would run into
    // the buttons.
    height = static_cast<int>(textLines_.size()) * metrics.lineSpacing();
  }
  textRect_ = QRect(titleLeft, kMargin + kIconSize, textWidth, height);
}

// Windows without buttons return an empty rectangle for the button items, and so does any id that
// has no area, such as kItemNone.
QRect PopupAlertWindow::GetItemRect(int item) const {
  if (item == kItemClose) return closeRect_;
  if (auto* dual = dynamic_cast<const DualButtonPopupAlertWindow*>(this))
    if (item == kItemButton1 || item == kItemButton2) return dual->GetButtonRect(item);
  return {};
}

int PopupAlertWindow::HitTest(const QPoint& point) const {
  for (int item : {kItemClose, kItemButton1, kItemButton2}) {
    const QRect r = GetItemRect(item);
    if (!r.isEmpty() && r.contains(point)) return item;
  }
  return kItemNone;
}

// When a close action is set, a press on the cross only runs that action and its result is
// ignored, so the action itself has to close the window. Without one the window closes directly.
// Of the state changes only the closed state is passed on, and the manager may drop its reference
// during that call, so `self` holds the window until it returns.
void PopupAlertWindow::Notify(int code, int item) {
  if (code == kNotifyItemPressed && item == kItemClose) {
    if (closeAction_) {
      if (std::shared_ptr<PopupAlertWindow> self = weak_from_this().lock()) closeAction_(self);
    } else {
      Close();
    }
  } else if (code == kNotifyStateChanged && state_ == kStateClosed && manager_) {
    if (std::shared_ptr<PopupAlertWindow> self = weak_from_this().lock())
      manager_->_RemoveAlertWindow(self);
  }
}

void PopupAlertWindow::ApplyPosition(const QRect& sight) {
  const QSize s = size();
  // The position is the bottom-right corner. For example, (1000, 800) with a size of 300 by 89
  // puts the top left at (700, 711).
  const QRect target(position_ - QPoint(s.width(), s.height()), s);
  // A window that is open but hidden is placed and shown wherever it lies, without the test
  // against `sight`. A closed one may be moved but is not shown again.
  const bool toShow = state_ != kStateClosed && isHidden();
  if (!toShow && !sight.isEmpty() && !sight.intersects(geometry()) && !sight.intersects(target))
    return;
  setGeometry(target);
  if (toShow) show();
}

bool PopupAlertWindow::ShowAlert(std::wstring* error) {
  if (!QGuiApplication::primaryScreen()) {
    if (error) *error = L"no screen to show the alert on";
    return false;
  }
  const QSize s = size();
  setGeometry(QRect(position_ - QPoint(s.width(), s.height()), s));
  // Makes the native window now, so that a failure can be reported before the state changes and
  // anyone is notified.
  create();
  if (!windowHandle()) {
    if (error) *error = L"the alert's window could not be made";
    return false;
  }
  if (CanFade()) {
    // The opacity goes to 0 before show(), otherwise the window would flash at full strength
    // before fading in. It is also the value FadeTo starts from.
    setWindowOpacity(0.0);
    show();
    FadeTo(1.0, kStateAppearing);
  } else {
    show();
    // Without a fade the show time starts here; with one it starts when the animation ends, so the
    // fade does not use any of it up.
    SetState(kStateShown);
    StartShowTimer();
  }
  return true;
}

void PopupAlertWindow::Close() { CloseNow(true); }

void PopupAlertWindow::CloseNow(bool notify) {
  // Makes closing happen once: a second call, or one made from inside the closing notice, does
  // nothing.
  if (state_ == kStateClosed) return;
  // Whoever gets the notice may drop the last list reference: this call keeps the window.
  const std::shared_ptr<PopupAlertWindow> self = weak_from_this().lock();
  showTimer_.stop();
  if (fade_) {
    fade_->stop();
    fade_->deleteLater();
  }
  hide();
  // Set directly rather than through SetState, which would notify even when `notify` is false.
  state_ = kStateClosed;
  if (notify) Notify(kNotifyStateChanged, kItemNone);
}

void PopupAlertWindow::SetState(int state) {
  if (state_ == state) return;
  state_ = state;
  Notify(kNotifyStateChanged, kItemNone);
}

// Starts the full show time afresh. QTimer takes an int, so delays above INT_MAX start no timer;
// kShowUntilActedOn (0xFFFFFFFF) falls in that range and, like 0, leaves the window up.
void PopupAlertWindow::StartShowTimer() {
  showTimer_.stop();
  if (showDelay_ == 0 || showDelay_ > static_cast<uint32_t>(INT_MAX)) return;
  showTimer_.start(static_cast<int>(showDelay_));
}

void PopupAlertWindow::OnShowTimeElapsed() {
  // Sent before the checks, so listeners hear of it even when the mouse keeps the window up.
  emit showTimeElapsed();
  if (hovered_ || state_ != kStateShown) return;  // leaving the window starts the time again
  if (CanFade()) {
    FadeTo(0.0, kStateDisappearing);
  } else {
    CloseNow(true);
  }
}

// Replaces any running fade and continues from the opacity reached so far, so a window that turns
// back midway does not jump. The state changes, and is notified, before the animation begins.
void PopupAlertWindow::FadeTo(qreal opacity, int state) {
  if (fade_) {
    fade_->stop();
    fade_->deleteLater();
  }
  SetState(state);
  auto* animation = new QPropertyAnimation(this, "windowOpacity", this);
  const qreal from = windowOpacity();
  animation->setStartValue(from);
  animation->setEndValue(opacity);
  // The time shrinks with the distance left: a full fade takes 500 ms, one that turns back at half
  // opacity about 250. At least 1 ms is kept when there is nothing left to change.
  animation->setDuration(std::max(1, static_cast<int>(kAnimationMs * std::abs(opacity - from))));
  connect(animation, &QPropertyAnimation::finished, this, [this, opacity, animation] {
    // An animation that has been replaced must not change the state on behalf of its successor.
    if (fade_ != animation) return;
    fade_ = nullptr;
    animation->deleteLater();
    // The target tells the direction: fading in (1.0) ends shown with the timer started, fading
    // out (0.0) ends closed.
    if (opacity > 0.5) {
      SetState(kStateShown);
      StartShowTimer();
    } else {
      CloseNow(true);
    }
  });
  fade_ = animation;
  animation->start();
}

bool PopupAlertWindow::CanFade() {
  if (g_fadeOverride) return *g_fadeOverride;
  return Platform::HasCompositor();
}

void PopupAlertWindow::SetFadeOverride(std::optional<bool> fade) { g_fadeOverride = fade; }

void PopupAlertWindow::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  // The show time runs on; when it ends while the mouse is here the window stays.
  hovered_ = true;
  // A window on its way out comes back while the mouse is over it.
  if (state_ == kStateDisappearing) FadeTo(1.0, kStateAppearing);
}

void PopupAlertWindow::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hovered_ = false;
  // A show time that ended under the mouse starts again.
  if (state_ == kStateShown && !showTimer_.isActive()) StartShowTimer();
}

void PopupAlertWindow::mousePressEvent(QMouseEvent* event) {
  // Remembers where the press began; another button clears it, so the release that follows finds
  // no item.
  pressedItem_ = event->button() == Qt::LeftButton ? HitTest(event->position().toPoint()) : kItemNone;
  event->accept();
}

void PopupAlertWindow::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  const int item = HitTest(event->position().toPoint());
  // An item counts as pressed only if press and release both hit it, so sliding off cancels.
  // Pressing and releasing outside the items passes kItemNone on, which Notify ignores.
  const int pressed = std::exchange(pressedItem_, kItemNone);
  if (item != pressed) return;
  // The action may close the window and its manager drop it: this call keeps it.
  const std::shared_ptr<PopupAlertWindow> self = weak_from_this().lock();
  Notify(kNotifyItemPressed, item);
}

void PopupAlertWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect frame = rect();
  QLinearGradient background(0, 0, 0, frame.height());
  background.setColorAt(0.0, QColor(0xFF, 0xFF, 0xFF));
  background.setColorAt(1.0, QColor(0xD6, 0xE5, 0xF7));
  painter.fillRect(frame, background);
  painter.setPen(QColor(0x6C, 0x8E, 0xBB));
  // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so it is
  // shrunk by one to keep the right and bottom edges inside the window.
  painter.drawRect(frame.adjusted(0, 0, -1, -1));

  if (!largePixmap_.isNull()) painter.drawPixmap(iconRect_, largePixmap_);

  QFont bold = TextFont();
  bold.setBold(true);
  painter.setPen(Qt::black);
  painter.setFont(bold);
  painter.drawText(titleRect_, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, titleShown_);

  if (!closePixmap_.isNull()) {
    painter.drawPixmap(closeRect_, closePixmap_);
  } else {
    // With no cross picture available, one is drawn by hand in the same rectangle, so the place
    // that reacts to a press stays visible.
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.6));
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF cross = QRectF(closeRect_).adjusted(4, 4, -4, -4);
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
    painter.setRenderHint(QPainter::Antialiasing, false);
  }

  const QFont font = TextFont();
  painter.setFont(font);
  painter.setPen(Qt::black);
  const int lineHeight = QFontMetrics(font).lineSpacing();
  int y = textRect_.top();
  for (const QString& line : textLines_) {
    painter.drawText(QRect(textRect_.left(), y, textRect_.width(), lineHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
    y += lineHeight;
  }
  PaintExtra(painter);
}

// ---- two buttons ------------------------------------------------------------------------------

DualButtonPopupAlertWindow::DualButtonPopupAlertWindow(int32_t kind, const wchar_t* button1Id,
                                                       const wchar_t* button2Id)
    : PopupAlertWindow(kind),
      button1Text_(LangString(button1Id)),
      button2Text_(LangString(button2Id)) {}

void DualButtonPopupAlertWindow::BuildContent() {
  // Must come first, as the buttons are placed from the textRect_ it computes. They start at x =
  // 56 and x = 190, 8 pixels below the text; GetContentHeight's 49 is that gap, the 25 pixels of
  // the button and 16 below it.
  PopupAlertWindow::BuildContent();
  const int bottom = textRect_.y() + textRect_.height();
  const int left = textRect_.x();
  const int right = textRect_.x() + textRect_.width();
  button1Rect_ = QRect(left + kMargin, bottom + kMargin, kButtonWidth, kButtonHeight);
  button2Rect_ = QRect(right - kMargin - kButtonWidth, bottom + kMargin, kButtonWidth, kButtonHeight);
  update();
}

// A button's action that returns true ends the handling. Otherwise the base gets the notice, but
// it does nothing for button items, so a button does not close the window unless its action does.
// State changes must reach the base too, or the manager would not learn of the closing.
void DualButtonPopupAlertWindow::Notify(int code, int item) {
  if (code == kNotifyItemPressed && (item == kItemButton1 || item == kItemButton2)) {
    const PopupButton& action = item == kItemButton1 ? button1Action_ : button2Action_;
    if (action) {
      const std::shared_ptr<PopupAlertWindow> self = weak_from_this().lock();
      if (self && action(self)) return;
    }
  }
  PopupAlertWindow::Notify(code, item);
}

void DualButtonPopupAlertWindow::PaintExtra(QPainter& painter) {
  QFont font = TextFont();
  font.setBold(true);
  font.setUnderline(true);
  painter.setFont(font);
  painter.setPen(QColor(0, 0, 255));
  const QFontMetrics metrics(font);
  const std::pair<const QRect*, const std::wstring*> buttons[] = {{&button1Rect_, &GetButton1Text()},
                                                                 {&button2Rect_, &GetButton2Text()}};
  for (const auto& [r, text] : buttons) {
    // Captions are cut at paint time to the button's 70 pixels, so a long translation cannot run
    // into the other button.
    const QString caption = metrics.elidedText(Platform::ToQString(*text), Qt::ElideRight, r->width());
    painter.drawText(*r, Qt::AlignCenter | Qt::TextSingleLine, caption);
  }
}

// ---- kinds ------------------------------------------------------------------------------------

ChatPopupAlertWindow::ChatPopupAlertWindow()
    : DualButtonPopupAlertWindow(kAlertChat, L"IDS_POPUP_CHAT_BUTTON1", L"IDS_POPUP_CHAT_BUTTON2") {
  // Only a starting icon: SetLargeIcon may replace it, but it requests no repaint, so that belongs
  // before the window is shown.
  SetLargeIcon(kIconAlertChat);
}

ClickToCallPopupAlertWindow::ClickToCallPopupAlertWindow()
    : DualButtonPopupAlertWindow(kAlertClickToCall, L"IDS_POPUP_CLICKTOCALL_BUTTON1",
                                 L"IDS_POPUP_CLICKTOCALL_BUTTON2") {
  SetLargeIcon(kIconAlertPhone);
}

IncomingCallPopupAlertWindow::IncomingCallPopupAlertWindow()
    : DualButtonPopupAlertWindow(kAlertIncomingCall, L"IDS_POPUP_VOIP_BUTTON1",
                                 L"IDS_POPUP_VOIP_BUTTON2") {
  SetLargeIcon(kIconAlertPhone);
}

StaffInviteAlertWindow::StaffInviteAlertWindow()
    : DualButtonPopupAlertWindow(kAlertStaffInvite, L"IDS_POPUP_STAFFCHAT_BUTTON1",
                                 L"IDS_POPUP_STAFFCHAT_BUTTON2") {
  SetLargeIcon(kIconAlertStaffChat);
}

MessagePopupAlertWindow::MessagePopupAlertWindow() : InfoPopupAlertWindow(kAlertMessage) {
  // As an informing kind it has no buttons, so only the cross reacts to a press.
  SetLargeIcon(kIconAlertMessage);
}

StaffStatusPopupAlertWindow::StaffStatusPopupAlertWindow() : InfoPopupAlertWindow(kAlertStaff) {
  SetLargeIcon(kIconAlertStaff);
}

CustomPopupAlertWindow::CustomPopupAlertWindow() : InfoPopupAlertWindow(kAlertCustom) {
  SetLargeIcon(kIconAlertCustom);
}

VisitorPopupAlertWindow::VisitorPopupAlertWindow() : InfoPopupAlertWindow(kAlertVisitor) {
  SetLargeIcon(kIconAlertVisitor);
}

}  // namespace QN
