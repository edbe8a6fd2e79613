// What every window shown as a tab of the central strip is: server tabs, chats, browser tabs and
// phone-call tabs derive from TabbedWindow. It is no widget itself: GetWindow gives the widget
// the strip shows, so a window can also derive from the connection's interfaces.
#pragma once

#include <QImage>
#include <QRect>
#include <memory>
#include <vector>

class QPainter;
class QWidget;

namespace QN {

class TabGroupBase;
class TabStripModel;
class TabbedWindow;

inline constexpr int kTabKindServer = 0;
inline constexpr int kTabKindChat = 1;
inline constexpr int kTabKindPhoneCall = 2;
inline constexpr int kTabKindBrowser = 3;

// One tab of a strip. Redraw requests and lookups go by the item, never by an index: indexes
// move when tabs close.
class TabItem {
 public:
  TabItem(TabStripModel* strip, TabbedWindow* window) : strip_(strip), window_(window) {}
  TabbedWindow* GetWindow() const { return window_; }
  // Null once the tab has left its strip.
  TabStripModel* GetStrip() const { return strip_; }
  bool IsSelected() const;
  // Repaints the tab's own rectangle (nothing once it has left the strip).
  void Redraw() const;

 private:
  friend class TabStripModel;
  TabStripModel* strip_;
  TabbedWindow* window_;
};

class TabbedWindow {
 public:
  TabbedWindow();
  // The strip takes its widget out before the last owner lets go; windows owned by a shared
  // pointer that may be released off the UI thread must delete their widget on the UI thread.
  virtual ~TabbedWindow();
  TabbedWindow(const TabbedWindow&) = delete;
  TabbedWindow& operator=(const TabbedWindow&) = delete;

  virtual QWidget* GetWindow() = 0;
  virtual int GetTabKind() const = 0;
  // Whether the tab may close now; a server tab or chat may ask the user.
  virtual bool QueryClose() = 0;
  // The main window made this the active tab; the base clears the closed flag.
  virtual void OnActivate(bool active);
  // Called once as the tab leaves the strip; overrides end by calling the base, which stops
  // the icon animation and marks the tab closed.
  virtual void OnClose();
  // Paints the tab's background; false lets the strip draw its plain look. The base paints the
  // picture of the tab's coloured group in the tab's state.
  virtual bool DrawTab(QPainter& painter, const QRect& rect);

  TabGroupBase* GetGroup() const { return group_; }
  void SetGroup(TabGroupBase* group) { group_ = group; }
  // The tab's item in the strip; null while not shown. UI thread.
  TabItem* GetTabItem() const;
  bool IsTabSelected() const;

  // Replaces the tab's icon (a null image: none) and has the tab redrawn. Any thread: the change
  // itself always happens on the UI thread.
  void SetIcon(const QImage& icon);
  QImage GetIcon() const;  // UI thread

  bool IsHighlighted() const { return highlighted_; }
  void SetHighlighted(bool on) { highlighted_ = on; }
  bool GetBlinkPhase() const { return blinkPhase_; }
  void SetBlinkPhase(bool on) { blinkPhase_ = on; }
  bool IsClosed() const { return closed_; }

  // Cuts `bitmap` into frames of width x height, left to right, as one more animation list;
  // false when no frame fits. UI thread.
  bool AddImageList(const QImage& bitmap, int width, int height);
  // Starts (every `periodMs`, first frame at once) or stops the icon animation on the UI
  // thread's timer; after a stop no further frame is shown.
  void SetAnimation(bool on, int listIndex, int periodMs);
  // The running animation list, -1 for none.
  int GetAnimationList() const;

 private:
  friend class TabStripModel;
  struct State;
  void SetTabItem(const std::shared_ptr<TabItem>& item);

  std::shared_ptr<State> state_;
  TabGroupBase* group_ = nullptr;
  bool highlighted_ = false;
  bool blinkPhase_ = false;
  bool closed_ = false;
};

using TabbedWindowPtr = std::shared_ptr<TabbedWindow>;

}  // namespace QN
