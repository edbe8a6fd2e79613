/*
 * Shows a web page that another process draws, by embedding that process's X11 window in the tab's
 * widget, and sends the tab's commands to it as IPC events carrying the browser's key. Once the
 * channel is dropped or the close has been sent or reported, further commands return false. The
 * loading state decides whether the tab shows an animation or the site's icon. A single
 * application-wide event filter, shared by the tabs, takes the keyboard focus back from embedded
 * pages.
 */
#include "console/shell/TabbedBrowser.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>
#include <QApplication>
#include <utility>

#include "console/shell/BrowserTabText.h"
#include "platform/qt/KeyboardFocus.h"
#include "shared/IpcTransport.h"

namespace QN {
namespace {

// The X windows of the hosts shown in tabs. A host's window takes the X keyboard focus when the
// user clicks into its page; a click on any of the console's own controls takes it back, or the
// keys would still go to the page.
class EmbeddedFocus : public QObject {
 public:
  // Created on first use, when the application object must already exist, and not deleted, so tab
  // destructors can still reach it.
  static EmbeddedFocus& Get() {
    static auto* focus = [] {
      auto* f = new EmbeddedFocus;
      qApp->installEventFilter(f);
      return f;
    }();
    return *focus;
  }
  void Add(uint64_t window) { windows_.push_back(window); }
  void Remove(uint64_t window) { std::erase(windows_, window); }

 protected:
  // Returns false on each path, so the click still reaches its widget. The focus is queried only
  // for mouse presses on widgets while pages are embedded, because this filter sees all the
  // application's events.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress || windows_.empty() || !watched->isWidgetType())
      return false;
    const uint64_t focus = Platform::KeyboardFocusWindow();
    if (std::find(windows_.begin(), windows_.end(), focus) == windows_.end()) return false;
    QWidget* top = static_cast<QWidget*>(watched)->window();
    // winId would create a native window for a top level that has none yet, hence the check of
    // windowHandle first.
    if (top && top->windowHandle()) Platform::SetKeyboardFocusWindow(top->winId());
    return false;
  }

 private:
  std::vector<uint64_t> windows_;
};

}  // namespace

TabbedBrowser::TabbedBrowser(pid_t pid, uint32_t key, Platform::IpcChannel* channel,
                             uint32_t userData)
    : pid_(pid), key_(key), channel_(channel), userData_(userData),
      widget_(std::make_unique<QWidget>()) {
  auto* layout = new QVBoxLayout(widget_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  // Added in the order of kWaitingAnimation (0) and kLoadingAnimation (1), the numbers later
  // passed to SetAnimation.
  AddImageList(AnimationStrip(kWaitingAnimation), 16, 16);
  AddImageList(AnimationStrip(kLoadingAnimation), 16, 16);
}

QImage TabbedBrowser::AnimationStrip(int animation) {
  // A turning arc: grey while waiting for the server, blue while the page loads.
  QImage strip(16 * kAnimationFrames, 16, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter painter(&strip);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor colour = animation == kWaitingAnimation ? QColor(130, 130, 130) : QColor(40, 110, 200);
  for (int frame = 0; frame < kAnimationFrames; ++frame) {
    // With the 2 pixel pen the ring covers 1.5 to 14.5 of its 16 pixel cell, so no frame paints
    // into the next.
    const QRectF box(frame * 16 + 2.5, 2.5, 11, 11);
    painter.setPen(QPen(QColor(colour.red(), colour.green(), colour.blue(), 60), 2));
    painter.drawEllipse(box);
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock. Frame 0
    // starts at 1440, the top; each frame steps back 5760 / 13 = 443, so frame 1 starts at 997 and
    // the arc turns clockwise.
    const int start = 90 * 16 - frame * (360 * 16 / kAnimationFrames);
    painter.drawArc(box, start, -100 * 16);
  }
  return strip;
}

void TabbedBrowser::SetLoading(bool loading) {
  if (loading == loading_) return;
  loading_ = loading;
  SetAnimation(loading, kWaitingAnimation, kAnimationPeriodMs);
  // Brings back the latest site icon, including one that arrived during loading, when SetSiteIcon
  // only stored it.
  if (!loading) SetIcon(siteIcon_);
}

void TabbedBrowser::SetSiteIcon(const QImage& icon) {
  siteIcon_ = icon;
  if (!loading_) SetIcon(icon);
}

void TabbedBrowser::OnPageAnswered() {
  // A repeated answer must not restart the loading animation that already runs.
  if (loading_ && GetAnimationList() != kLoadingAnimation) {
    SetAnimation(true, kLoadingAnimation, kAnimationPeriodMs);
  }
}

TabbedBrowser::~TabbedBrowser() {
  if (embedded_ != 0) EmbeddedFocus::Get().Remove(embedded_);
}

QWidget* TabbedBrowser::GetWindow() { return widget_.get(); }

void TabbedBrowser::OnClose() {
  Close();
  TabbedWindow::OnClose();
}

// The container takes ownership of the foreign QWindow and is itself a child of widget_. embedded_
// holds a single id, the one the destructor unregisters, so a tab embeds one window.
bool TabbedBrowser::Embed(uint32_t x11Window) {
  if (x11Window == 0) return false;
  QWindow* foreign = QWindow::fromWinId(x11Window);
  if (!foreign) return false;
  QWidget* container = QWidget::createWindowContainer(foreign, widget_.get());
  widget_->layout()->addWidget(container);
  embedded_ = x11Window;
  EmbeddedFocus::Get().Add(x11Window);
  return true;
}

std::wstring TabbedBrowser::GetCaption() const { return BrowserTabCaption(title_, loading_); }

std::wstring TabbedBrowser::GetToolTip() const {
  return title_.empty() ? BrowserTabCaption(title_, loading_) : title_;
}

// The id is cast unchecked and must be the value of an IPC::EventId.
bool TabbedBrowser::SendCommand(uint32_t id) {
  if (!channel_ || closeSent_) return false;
  IPC::BrowserEvent event(static_cast<IPC::EventId>(id), key_, 0, key_);
  return IPC::SendEvent(&event, channel_);
}

bool TabbedBrowser::Navigate(const std::wstring& url) {
  if (!channel_ || closeSent_) return false;
  IPC::UrlEvent event(IPC::EventId::Navigate, url, key_, 0, key_);
  return IPC::SendEvent(&event, channel_);
}

bool TabbedBrowser::NavigatePost(const std::wstring& url, const std::wstring& post) {
  if (!channel_ || closeSent_) return false;
  IPC::UrlPostEvent event(IPC::EventId::NavigatePost, url, post, key_);
  event.key = key_;
  return IPC::SendEvent(&event, channel_);
}

bool TabbedBrowser::GoBack() { return SendCommand(static_cast<uint32_t>(IPC::EventId::GoBack)); }
bool TabbedBrowser::GoForward() {
  return SendCommand(static_cast<uint32_t>(IPC::EventId::GoForward));
}
bool TabbedBrowser::Stop() { return SendCommand(static_cast<uint32_t>(IPC::EventId::Stop)); }
bool TabbedBrowser::Reload() { return SendCommand(static_cast<uint32_t>(IPC::EventId::Reload)); }
bool TabbedBrowser::ReloadIgnoreCache() {
  return SendCommand(static_cast<uint32_t>(IPC::EventId::ReloadIgnoreCache));
}

bool TabbedBrowser::Close() {
  if (!channel_ || closeSent_) return false;
  // Set before the callback, so a Close or command made from inside it returns false. It stays set
  // even if sending fails, so there is no second attempt.
  closeSent_ = true;
  if (auto closing = std::exchange(closing_, nullptr)) closing(this);
  IPC::BrowserEvent event(IPC::EventId::CloseBrowser, key_, 0, key_);
  return IPC::SendEvent(&event, channel_);
}

}  // namespace QN
