#include "common/ui/SystemTray.h"

#include <QMenu>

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
      tray_(std::make_unique<QSystemTrayIcon>()) {
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (callback_) callback_(id_, callbackMessage_, reason);
                   });
}

SystemTray::~SystemTray() { Uninstall(); }

bool SystemTray::Install() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  tray_->setIcon(icon_);
  tray_->setToolTip(Platform::ToQString(tooltip_));
  tray_->show();
  installed_ = tray_->isVisible();
  return installed_;
}

bool SystemTray::Uninstall() {
  if (!installed_) return false;
  tray_->hide();
  installed_ = false;
  return true;
}

bool SystemTray::Update() {
  if (!installed_) return false;
  tray_->setIcon(icon_);
  tray_->setToolTip(Platform::ToQString(tooltip_));
  return true;
}

void SystemTray::SetIcon(const QIcon& icon) { icon_ = icon; }

void SystemTray::SetTooltip(const std::wstring& tooltip) {
  tooltip_ = CutText(tooltip, kTooltipMax);
}

void SystemTray::SetMenu(QMenu* menu) { tray_->setContextMenu(menu); }

bool SystemTray::ShowBalloon(const std::wstring& title, const std::wstring& text,
                             uint32_t timeoutMs, uint32_t infoFlags) {
  balloonTitle_ = CutText(title, kBalloonTitleMax);
  balloonText_ = CutText(text, kBalloonTextMax);
  if (!installed_) return false;
  static constexpr QSystemTrayIcon::MessageIcon kIcons[] = {
      QSystemTrayIcon::NoIcon, QSystemTrayIcon::Information, QSystemTrayIcon::Warning,
      QSystemTrayIcon::Critical};
  const auto icon = kIcons[(infoFlags & 3)];
  tray_->showMessage(Platform::ToQString(balloonTitle_), Platform::ToQString(balloonText_), icon,
                     int(timeoutMs));
  return Update();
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
  window->setProperty(kShowStateProperty, int(kNormal));
  return true;
}

}  // namespace Telvar
