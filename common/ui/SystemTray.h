// One icon in the desktop's notification area: tooltip, balloon messages, a menu, and hiding a
// window to the tray and bringing it back with its earlier state.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QMenu;
class QTimer;

namespace Telvar {

class SystemTray {
 public:
  // Texts longer than these are cut (in characters).
  static constexpr size_t kTooltipMax = 127, kBalloonTextMax = 255, kBalloonTitleMax = 63;
  // Balloon icons.
  enum InfoFlags : uint32_t { kInfoNone = 0, kInfoInfo = 1, kInfoWarning = 2, kInfoError = 3 };

  // Mouse events on the icon: the owner is told with the icon's id and callback message.
  using Callback = std::function<void(uint32_t id, uint32_t message,
                                      QSystemTrayIcon::ActivationReason reason)>;

  SystemTray(QWidget* owner, uint32_t id, const std::wstring& tooltip, const QIcon& icon,
             uint32_t callbackMessage, bool shellVersion4 = true);
  virtual ~SystemTray();
  SystemTray(const SystemTray&) = delete;
  SystemTray& operator=(const SystemTray&) = delete;

  // False when the desktop has no notification area; nothing is shown then.
  bool Install();
  bool Uninstall();
  // Shows the stored icon and tooltip; false while not installed.
  bool Update();
  bool IsInstalled() const { return installed_; }

  void SetIcon(const QIcon& icon);
  void SetTooltip(const std::wstring& tooltip);
  void SetCallbackMessage(uint32_t message) { callbackMessage_ = message; }
  void SetId(uint32_t id) { id_ = id; }
  void SetOwner(QWidget* owner) { owner_ = owner; }
  void SetCallback(Callback callback) { callback_ = std::move(callback); }
  // The icon's menu; the caller keeps it alive.
  void SetMenu(QMenu* menu);

  // Shows the balloon once; later updates do not repeat it. False while not installed.
  bool ShowBalloon(const std::wstring& title, const std::wstring& text, uint32_t timeoutMs,
                   uint32_t infoFlags);

  // How a shown balloon ended: clicked by the user, its time ran out, or it went without either
  // (replaced by the next balloon, or the icon left the tray).
  enum class BalloonEnd { kClicked, kTimedOut, kHidden };
  using BalloonCallback = std::function<void(uint32_t balloonId, BalloonEnd end)>;
  // Display time of a balloon shown with none (0).
  static constexpr uint32_t kDefaultBalloonMs = 10000;
  // Shows the balloon like ShowBalloon and names it: its end is reported once, with that id, to
  // the balloon callback. The tray shows one balloon at a time, so a balloon still shown is
  // reported hidden first. 0 while not installed.
  uint32_t ShowBalloonWithId(const std::wstring& title, const std::wstring& text,
                             uint32_t timeoutMs, uint32_t infoFlags);
  void SetBalloonCallback(BalloonCallback callback) { balloonCallback_ = std::move(callback); }
  // The balloon on show; 0 for none.
  uint32_t GetShownBalloon() const { return shownBalloon_; }

  // Hides the window to the tray, remembering its state. With no tray to bring it back from,
  // the window is minimised instead (and false returned), so it is never lost.
  bool HideWindow(QWidget* window = nullptr);
  // Shows the window again in the state it was hidden in and brings it to the front.
  bool RestoreWindow(QWidget* window = nullptr);

  std::wstring tooltip() const { return tooltip_; }
  std::wstring balloonTitle() const { return balloonTitle_; }
  std::wstring balloonText() const { return balloonText_; }
  QSystemTrayIcon* icon() const { return tray_.get(); }

 protected:
  bool ownsIcon_ = false;  // kept for derived classes that compose their own icons
  // Tooltips set later are cut at `max` characters; a derived icon whose desktop shows longer
  // tooltips may raise it.
  void SetTooltipLimit(size_t max) { tooltipMax_ = max; }

 private:
  QPointer<QWidget> owner_;
  uint32_t id_;
  uint32_t callbackMessage_;
  std::wstring tooltip_;
  size_t tooltipMax_ = kTooltipMax;
  std::wstring balloonTitle_;
  std::wstring balloonText_;
  QIcon icon_;
  Callback callback_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  bool installed_ = false;
  bool DoShowBalloon(const std::wstring& title, const std::wstring& text, uint32_t timeoutMs,
                     uint32_t infoFlags);
  // Reports the named balloon on show, if any, as ended.
  void EndBalloon(BalloonEnd end);
  BalloonCallback balloonCallback_;
  uint32_t shownBalloon_ = 0;
  uint32_t lastBalloonId_ = 0;
  std::unique_ptr<QTimer> balloonTimer_;
};

// Cuts a text to at most `max` characters.
std::wstring CutText(const std::wstring& text, size_t max);

}  // namespace Telvar
