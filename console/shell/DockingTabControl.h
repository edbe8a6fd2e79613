// The tab control of the central strip, the chat window's inner tabs and the visitor
// information view: a header of tabs over the page windows. When the control sits in a movable
// dock pane, a press on its header (outside a close button) moves the pane.
#pragma once

#include <QIcon>
#include <QMargins>
#include <QPointer>
#include <QTabBar>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class QDockWidget;
class QMainWindow;
class QStackedWidget;

namespace QN {

// The dock pane that hosts a tab control; filled by the main window when it shows the pane.
struct DockingInfo {
  QPointer<QMainWindow> paneManager;
  QPointer<QDockWidget> pane;
};

// How a tab control draws and measures its tabs.
class TabPaintManager {
 public:
  virtual ~TabPaintManager() = default;
  virtual QSize TabSizeHint(const QTabBar& bar, int index) const = 0;
  // Paints the whole tab at `index` (background, icon, text, close button).
  virtual void DrawTab(QPainter& painter, const QTabBar& bar, int index) const = 0;
  // Where the tab's close button is drawn and hit; empty for none.
  virtual QRect CloseButtonRect(const QTabBar& bar, int index) const = 0;
  virtual void DrawBackground(QPainter& painter, const QTabBar& bar) const = 0;
};

// The header of a DockingTabControl; paints through the control's paint manager when it has
// one, else in the style's own look.
class DockingTabBar : public QTabBar {
  Q_OBJECT

 public:
  explicit DockingTabBar(QWidget* parent = nullptr);
  void SetPaintManager(std::shared_ptr<const TabPaintManager> manager);
  const TabPaintManager* GetPaintManager() const { return paintManager_.get(); }
  // Tabs that carry their own close button.
  void SetCloseButtons(bool on);
  // The close button under `pos`, or -1.
  int CloseButtonAt(const QPoint& pos) const;
  QRect CloseButtonRect(int index) const;
  int HotCloseButton() const { return hotClose_; }
  int HotTab() const { return hotTab_; }
  // Scrolls the header until the tab is in view.
  void EnsureVisible(int index);
  int PressedCloseButton() const { return pressedClose_; }

 signals:
  void closeButtonClicked(int index);

 protected:
  QSize tabSizeHint(int index) const override;
  QSize minimumTabSizeHint(int index) const override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::shared_ptr<const TabPaintManager> paintManager_;
  void SetHotTab(int index);

  bool closeButtons_ = false;
  int hotTab_ = -1;
  int hotClose_ = -1;
  int pressedClose_ = -1;
};

class DockingTabControl : public QWidget, public DockingInfo {
  Q_OBJECT

 public:
  explicit DockingTabControl(QWidget* parent = nullptr);
  ~DockingTabControl() override;

  // Makes the control a shown child of `parent` with its control id.
  bool Create(QWidget* parent, int controlId);
  void SetPaintManager(std::shared_ptr<const TabPaintManager> manager);
  // The space kept free around the header and pages.
  void SetControlMargins(const QMargins& margins);
  void SetImageList(std::vector<QIcon> images);
  // Inserts a page; the index it got, or -1 (no page window). The page is shown only while its
  // tab is selected.
  int InsertItem(int index, const std::wstring& caption, QWidget* page, int imageIndex = -1);
  // Takes the page out of the control and hides it; the page itself is not deleted.
  void DeleteItem(int index);
  int GetItemCount() const;
  QWidget* GetItemWindow(int index) const;
  int GetSelectedIndex() const;
  // Selects the item and gives its window the keyboard focus.
  void SetSelectedItem(int index);
  void SetItemCaption(int index, const std::wstring& caption);
  DockingTabBar* Header() const { return header_; }
  bool IsMovingPane() const { return moving_; }

 protected:
  // A selection the user made in the header; the base shows the page and focuses it.
  virtual void OnUserSelect(int index);
  // A click on a tab's own close button; the base removes the item.
  virtual void OnCloseButton(int index);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowPage(int index, bool focus);
  bool PaneIsMovable() const;

  DockingTabBar* header_;
  QStackedWidget* pages_;
  std::vector<QIcon> images_;
  int syncing_ = 0;
  bool pressed_ = false;
  bool moving_ = false;
  QPoint pressGlobal_;
  QPoint grabOffset_;
};

}  // namespace QN
