/*
 * Keeps the icon, tooltip and balloon texts as its own copies and passes them to a QSystemTrayIcon
 * while installed. SetIcon and SetTooltip only store, so a change appears with the next Install,
 * Update or balloon. A balloon shown with an id ends through EndBalloon, whether by click, timer,
 * replacement or removal of the icon, and that is where the callback is told. Hiding a window
 * needs an installed icon and leaves the show state in a property on the window itself, from which
 * RestoreWindow reads it.
 */
#include "common/ui/SystemTray.h"

#include <QMenu>
#include <algorithm>
#include <climits>
#include <utility>
#include <QTimer>

#include "platform/qt/QtUiServices.h"

namespace Telvar {

namespace {

// The window property that keeps the show state of a window hidden to the tray.
constexpr char kShowStateProperty[] = "st_ws";
enum ShowState { kNormal = 0, kMinimised = 1, kMaximised = 2 };

}  // namespace

std::wstring CutText(const std::wstring& text, size_t max) {
  return text.size() > max ? text.substr(0, max) : text;
}

SystemTray::SystemTray(QWidget* owner, uint32_t id, const std::wstring& tooltip,
                       const QIcon& icon, uint32_t callbackMessage, bool)
    : owner_(owner),
      id_(id),
      callbackMessage_(callbackMessage),
      tooltip_(CutText(tooltip, kTooltipMax)),
      icon_(icon),
      tray_(std::make_unique<QSystemTrayIcon>()),
      balloonTimer_(std::make_unique<QTimer>()) {
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     // The members are read when the event arrives, so a later SetId,
                     // SetCallbackMessage or SetCallback takes effect without connecting again.
                     if (callback_) callback_(id_, callbackMessage_, reason);
                   });
  // The tray reports a click on the balloon it shows, never its expiry: the balloon's own timer
  // does.
  QObject::connect(tray_.get(), &QSystemTrayIcon::messageClicked,
                   [this] { EndBalloon(BalloonEnd::kClicked); });
  balloonTimer_->setSingleShot(true);
  QObject::connect(balloonTimer_.get(), &QTimer::timeout,
                   [this] { EndBalloon(BalloonEnd::kTimedOut); });
}

SystemTray::~SystemTray() {
  // Nobody is told any more: the owner goes with the tray.
  balloonCallback_ = nullptr;
  // Uninstall ends a balloon still on show as hidden, so the callback has to be cleared before
  // this call.
  Uninstall();
}

bool SystemTray::Install() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  tray_->setIcon(icon_);
  tray_->setToolTip(Platform::ToQString(tooltip_));
  tray_->show();
  // Takes the tray icon's own word for whether it is shown; the other methods go by this flag.
  installed_ = tray_->isVisible();
  return installed_;
}

bool SystemTray::Uninstall() {
  if (!installed_) return false;
  EndBalloon(BalloonEnd::kHidden);
  tray_->hide();
  installed_ = false;
  return true;
}

bool SystemTray::Update() {
  if (!installed_) return false;
  // The desktop redraws the icon for each one it is handed: only what changed goes.
  if (tray_->icon().cacheKey() != icon_.cacheKey()) tray_->setIcon(icon_);
  const QString tooltip = Platform::ToQString(tooltip_);
  if (tray_->toolTip() != tooltip) tray_->setToolTip(tooltip);
  return true;
}

void SystemTray::SetIcon(const QIcon& icon) { icon_ = icon; }

// The constructor cuts at kTooltipMax instead, since a derived class can raise the limit only once
// this base is built.
void SystemTray::SetTooltip(const std::wstring& tooltip) {
  tooltip_ = CutText(tooltip, tooltipMax_);
}

void SystemTray::SetMenu(QMenu* menu) { tray_->setContextMenu(menu); }

bool SystemTray::ShowBalloon(const std::wstring& title, const std::wstring& text,
                             uint32_t timeoutMs, uint32_t infoFlags) {
  // It takes the place of a named balloon still on show.
  EndBalloon(BalloonEnd::kHidden);
  // No id is given out here, so shownBalloon_ stays 0 and a click on this balloon is not reported.
  return DoShowBalloon(title, text, timeoutMs, infoFlags);
}

bool SystemTray::DoShowBalloon(const std::wstring& title, const std::wstring& text,
                               uint32_t timeoutMs, uint32_t infoFlags) {
  // The cut texts are stored even when no icon is installed, so the getters return the last
  // balloon asked for, shown or not.
  balloonTitle_ = CutText(title, kBalloonTitleMax);
  balloonText_ = CutText(text, kBalloonTextMax);
  if (!installed_) return false;
  static constexpr QSystemTrayIcon::MessageIcon kIcons[] = {
      QSystemTrayIcon::NoIcon, QSystemTrayIcon::Information, QSystemTrayIcon::Warning,
      QSystemTrayIcon::Critical};
  // The mask keeps the index within the four icons: flags of 0x12 give 2, the warning icon.
  const auto icon = kIcons[(infoFlags & 3)];
  tray_->showMessage(Platform::ToQString(balloonTitle_), Platform::ToQString(balloonText_), icon,
                     int(timeoutMs));
  // Also brings a changed icon or tooltip to the tray; it returns true here, as installed_ was
  // tested above.
  return Update();
}

uint32_t SystemTray::ShowBalloonWithId(const std::wstring& title, const std::wstring& text,
                                       uint32_t timeoutMs, uint32_t infoFlags) {
  EndBalloon(BalloonEnd::kHidden);
  // Resolved before showing, so the tray and the balloon timer both get 10000 for a timeout of 0.
  const uint32_t shownFor = timeoutMs ? timeoutMs : kDefaultBalloonMs;
  if (!DoShowBalloon(title, text, shownFor, infoFlags)) return 0;
  // 0 means no balloon, so it is skipped on overflow: after 4294967295 the next id is 1.
  if (++lastBalloonId_ == 0) ++lastBalloonId_;
  shownBalloon_ = lastBalloonId_;
  // QTimer takes an int: a time of 3000000000 ms is held to 2147483647 instead of turning
  // negative.
  balloonTimer_->start(int(std::min<uint32_t>(shownFor, INT32_MAX)));
  return shownBalloon_;
}

void SystemTray::EndBalloon(BalloonEnd end) {
  // The id is taken and cleared before the callback runs, so GetShownBalloon already returns 0
  // inside it and a second end for the same balloon reports nothing.
  const uint32_t id = std::exchange(shownBalloon_, 0);
  balloonTimer_->stop();
  if (id != 0 && balloonCallback_) balloonCallback_(id, end);
}

bool SystemTray::HideWindow(QWidget* window) {
  if (!window) window = owner_;
  if (!window) return false;
  if (!installed_) {
    // Nothing would bring it back: keep it reachable from the task bar.
    window->showMinimized();
    return false;
  }
  const Qt::WindowStates state = window->windowState();
  // Minimised is tested first, so a window that is both minimised and maximised is remembered as
  // minimised and comes back through showNormal.
  const int remembered = state & Qt::WindowMinimized   ? kMinimised
                         : state & Qt::WindowMaximized ? kMaximised
                                                       : kNormal;
  window->setProperty(kShowStateProperty, remembered);
  window->hide();
  return true;
}

bool SystemTray::RestoreWindow(QWidget* window) {
  if (!window) window = owner_;
  if (!window) return false;
  const QVariant stored = window->property(kShowStateProperty);
  // A window that was never hidden here has no such property and is treated as normal; an unknown
  // value returns false without showing anything.
  switch (stored.isValid() ? stored.toInt() : kNormal) {
    case kNormal:
      window->showNormal();
      window->repaint();
      break;
    case kMinimised: window->showNormal(); break;
    case kMaximised: window->showMaximized(); break;
    default: return false;
  }
  window->raise();
  window->activateWindow();
  // The remembered state serves one restore: another one without a hide in between uses
  // showNormal.
  window->setProperty(kShowStateProperty, int(kNormal));
  return true;
}

}  // namespace Telvar
