// The main window's ribbon, made of Qt Widgets: an application button opening the application
// menu, and tabs of captioned groups of tool buttons (large 32-pixel and small 16-pixel ones).
// The five control kinds map onto the buttons' popup modes and menus; every control with a
// command id shows that command's shared action, so its text, icon and state are the command's.
//
// The ribbon cannot be closed, moved or customised and has no quick-access bar: it is the main
// window's menu widget, below the desktop's own window frame.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "console/shell/MainFrameParts.h"

class QAction;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QProxyStyle;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace Telvar {
class PersistentQueueComboBox;
}

namespace QN {

class CommandRegistry;

enum class RibbonKind { Button = 1, Popup = 2, ButtonPopup = 3, SplitButton = 4, ComboBox = 5 };

// One control as built from the tables.
struct RibbonControl {
  int id = 0;
  RibbonKind kind = RibbonKind::Button;
  std::wstring caption;  // the text id, or the text itself when it was not translated
  std::wstring tooltip;  // empty: none
  int icon = -1;         // -1: none set (the command's own icon, where a strip has one)
  bool beginGroup = false;
  bool defaultItem = false;
  // Where it sits: its group's caption id, or the parent's place, ">" and the parent's id
  // (its caption when the parent has none).
  QString place;
  RibbonControl* parent = nullptr;
  QToolButton* button = nullptr;  // a control of a group
  QAction* action = nullptr;      // the action the button or the menu shows
  QMenu* owner = nullptr;         // the menu holding `action`, for menu items
  QMenu* menu = nullptr;          // its own menu: popups, button popups, split buttons
  QWidget* widget = nullptr;      // the combo box
};

class RibbonGroup;

class Ribbon : public QFrame, public IRibbonBar {
  Q_OBJECT

 public:
  static constexpr int kServerTab = 1, kWebTab = 2;
  static constexpr int kAppButtonId = 32780;
  static constexpr int kRibbonTabsId = 9604;
  static constexpr int kAddressHistory = 20;
  static constexpr int kAddressWidth = 400;
  static constexpr const wchar_t* kAddressKey = L"Software\\Telvar\\TelvarDesktop\\";
  static constexpr const wchar_t* kAddressSubKey = L"BrowserBar";
  // The two icon strips: one icon per command, in this order.
  static const std::vector<int>& LargeStripIds();
  static const std::vector<int>& SmallStripIds();
  // The command's icon from the strips (both sizes where both have it); null when neither has.
  static QIcon CommandIcon(int id);

  Ribbon(CommandRegistry& commands, QWidget* parent = nullptr);
  ~Ribbon() override;

  // Builds the application menu, both tabs and their groups; false when the strips are missing.
  bool CreateRibbonBar();
  RibbonControl* AddGroupItem(RibbonGroup* group, RibbonKind kind, int id,
                              const std::wstring& caption, const std::wstring& tooltip, int icon,
                              bool beginGroup);
  RibbonControl* AddPopupItem(RibbonControl* parent, RibbonKind kind, int id,
                              const std::wstring& caption, const std::wstring& tooltip, int icon,
                              bool beginGroup, bool translate);
  void CreateApplicationMenu();
  // Fills the menu of a more-links control and hands back that menu, where custom links go.
  void CreateLinksMenu(QMenu*& links, RibbonControl* moreLinks);

  // Selects the tab with that id; false when there is none.
  bool SelectTab(int tabId) override;
  int CurrentTab() const;
  // The main window's side: the ribbon's widget, the controls it shows and hides by their
  // command id (45018 go online, 23846 status, 33209 phone, 57610 refresh), the address box.
  QWidget* GetWindow() override { return this; }
  void SetControlVisible(int id, bool visible) override;
  bool IsControlVisible(int id) const override;
  void SetControlLook(int id, const std::wstring& caption, int iconCommand) override;
  // The active browser tab's address in the address box, focused when asked.
  void SetAddress(const std::wstring& url, bool focus) override;
  void SaveAddressHistory() override;
  // How far the tab is narrowed to fit the ribbon's width: 0 all captions shown, 1 the small
  // buttons without theirs, 2 and up also the large buttons of one group more.
  int CompactLevel(int tabId) const;
  // The refresh button follows the streaming-update setting.
  void SetRefreshVisible(bool visible);

  const std::vector<std::unique_ptr<RibbonControl>>& Controls() const { return controls_; }
  QToolButton* AppButton() const { return appButton_; }
  QMenu* ApplicationMenu() const { return appMenu_; }
  QTabBar* Tabs() const { return tabs_; }
  QWidget* TabPage(int tabId) const;

  // The controls the main window and the state rules change later.
  RibbonControl* goOnline = nullptr;       // 45018
  RibbonControl* statusPopup = nullptr;    // 23846
  RibbonControl* voipStatus = nullptr;     // 33209
  RibbonControl* proactiveChat = nullptr;  // 23848
  RibbonControl* banVisitor = nullptr;     // 23849
  RibbonControl* refresh = nullptr;        // 57610
  RibbonControl* canned = nullptr;         // 5076
  RibbonControl* invite = nullptr;         // 40141
  RibbonControl* remoteSupport = nullptr;  // 33201
  RibbonControl* accountsItem = nullptr;   // the application menu's accounts item, once made
  QMenu* transferMenus[4] = {};            // staff, staff group, department, skill set
  QMenu* serverLinks = nullptr;            // the more-links menus, where custom links go
  QMenu* webLinks = nullptr;
  Telvar::PersistentQueueComboBox* addressBox = nullptr;  // 4015

 signals:
  // A menu of the ribbon is about to open: the command states should be fresh.
  void menuAboutToShow(QMenu* menu);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FitToWidth(int available);
  RibbonGroup* AddGroup(int tabId, const std::wstring& caption, bool centred = false);
  RibbonControl* NewControl(RibbonKind kind, int id, const std::wstring& caption,
                            const std::wstring& tooltip, int icon, bool beginGroup);
  QAction* ActionFor(RibbonControl& control, bool translate);
  QMenu* NewMenu(QWidget* parent);
  void AddHelpdeskItems(RibbonControl* popup);
  void BuildServerTab();
  void BuildWebTab();

  CommandRegistry& commands_;
  std::vector<std::unique_ptr<RibbonControl>> controls_;
  QToolButton* appButton_ = nullptr;
  QMenu* appMenu_ = nullptr;
  QTabBar* tabs_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  std::unique_ptr<QProxyStyle> largeMenuStyle_;
};

// A ribbon made and filled for the main window `window`, as the window holds it: the window owns
// the widget (its menu widget), so the handle only refers to it. Null when it cannot be built.
std::unique_ptr<IRibbonBar> MakeRibbonBar(CommandRegistry& commands, QWidget* window);

}  // namespace QN
