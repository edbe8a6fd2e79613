/*
 * Builds a ribbon of two tabs plus an application menu out of Qt widgets and hands the main window
 * a handle to it. MakeRibbonBar creates the widget and calls CreateRibbonBar, which makes the
 * header, the menu and both pages; the build methods add groups, and AddGroupItem and AddPopupItem
 * add the controls. Each control has a record in controls_, and later calls find it there by id to
 * change its look or visibility. Controls with the same command id normally share one action from
 * the command registry, so a change to that action shows wherever it appears. Each resize goes
 * through FitToWidth, which drops captions step by step until a page fits.
 */
#include "console/shell/Ribbon.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLayout>
#include <QMenu>
#include <QProxyStyle>
#include <QStyle>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "common/AppSettings.h"
#include "common/ui/PersistentQueueComboBox.h"
#include "common/ui/ResourceFiles.h"
#include "console/connection/UserAgent.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/MainFrame.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

constexpr int kLargeIcon = 32, kSmallIcon = 16;
constexpr int kSmallPerColumn = 3;

// Group controls drawn as small buttons, stacked three to a column; the others are large.
const std::set<int> kSmallControls = {23848, 23849, 23847, 22786, 33201, 33203, 33204,
                                      45007, 32790, 32789, 32792, 33233, 32791};
// Marks a small button, so that FitToWidth can tell it from a large one long after it was made.
constexpr const char* kSmallProperty = "telvarSmallControl";
// Marks the frames that are groups. RibbonGroup has no meta-object of its own, so a search by type
// cannot tell it from the separators, which are plain frames too.
constexpr const char* kGroupProperty = "telvarRibbonGroup";

// With `translate` false the string is shown as it stands instead of being looked up as a language
// id.
QString Text(const std::wstring& id, bool translate = true) {
  return Platform::ToQString(translate ? LangString(id) : id);
}

// Menus whose icons are drawn at 32 pixels (the application menu).
class LargeIconMenuStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    // PM_SmallIconSize is the metric from which a menu takes the size of its item icons; every
    // other metric keeps the value of the base style.
    if (metric == PM_SmallIconSize) return kLargeIcon;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

// Large captions wider than this break into two lines at the blank nearest their middle.
constexpr int kWrapWidth = 64;

// Makes one break at most, so either line may still be wider than the limit. Text that fits, or
// has no blank, comes back unchanged. For example "Go online now" has 13 characters and its middle
// at 6; the blanks at 2 and 9 are 4 and 3 away, so the break replaces the one at 9.
QString TwoLines(const QString& text, const QFontMetrics& metrics) {
  if (metrics.horizontalAdvance(text) <= kWrapWidth) return text;
  qsizetype best = -1;
  // The strict comparison keeps the earlier of two blanks that are equally far from the middle.
  for (qsizetype i = 0; i < text.size(); ++i)
    if (text[i] == QLatin1Char(' ') &&
        (best < 0 || std::abs(i - text.size() / 2) < std::abs(best - text.size() / 2)))
      best = i;
  if (best < 0) return text;
  QString wrapped = text;
  wrapped[best] = QLatin1Char('\n');
  return wrapped;
}

// The menu arrow takes room beside a large caption: the caption is never elided for it.
void FitMenuButton(QToolButton* button) {
  // An earlier minimum is dropped first; otherwise a button that has just lost its caption would
  // stay as wide as it was with it.
  button->setMinimumWidth(0);
  if (button->menu() && button->toolButtonStyle() != Qt::ToolButtonIconOnly)
    button->setMinimumWidth(button->sizeHint().width() +
                            button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator));
}

// The width a widget asks for now, after changes deep inside it: the size hints its layouts
// keep of their items are dropped first (the posted layout requests would do so later).
int LayoutWidth(QWidget* widget) {
  // The order matters: children first, then the layouts that hold them, and only then is the size
  // hint read, so that it is computed afresh from the bottom up.
  for (QWidget* child : widget->findChildren<QWidget*>()) child->updateGeometry();
  for (QLayout* layout : widget->findChildren<QLayout*>()) layout->invalidate();
  if (widget->layout()) widget->layout()->invalidate();
  return widget->sizeHint().width();
}

// A large button shows its action as the action changes, its caption on up to two lines.
void BindLargeButton(QToolButton* button, QAction* action) {
  // Copies the whole state of the action each time, as QAction::changed does not say what changed.
  const auto sync = [button, action] {
    button->setText(TwoLines(action->text(), button->fontMetrics()));
    button->setIcon(action->icon());
    button->setToolTip(action->toolTip());
    button->setStatusTip(action->statusTip());
    button->setEnabled(action->isEnabled());
    // Checkable comes before checked: a button that is not checkable ignores setChecked.
    button->setCheckable(action->isCheckable());
    button->setChecked(action->isChecked());
    // Comes after the caption is set, because the minimum width is worked out from the size hint
    // of the new text.
    FitMenuButton(button);
  };
  // The first call fills the button at once; after that the signal keeps it up to date. The button
  // is the context of the connection, so the connection ends with it.
  sync();
  QObject::connect(action, &QAction::changed, button, sync);
  // The click is passed to the action, which does the work and, when its state changes, sets the
  // button again through `sync`. An action that carries a menu is not triggered.
  QObject::connect(button, &QToolButton::clicked, action, [action] {
    if (!action->menu()) action->trigger();
  });
}

// Has no parent yet: the layout it is added to gives it one, and with that an owner.
QFrame* Separator() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace

// A captioned group of a ribbon tab: columns of one large control or up to three small ones.
class RibbonGroup : public QFrame {
 public:
  // The caption also becomes the object name, which AddGroupItem copies as the place of its
  // controls. A centred group gets a stretch on each side of its columns; Insert and the test for
  // the first control in Add rely on exactly these two.
  RibbonGroup(const QString& caption, bool centred, QWidget* parent) : QFrame(parent) {
    setObjectName(caption);
    setProperty(kGroupProperty, true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 2, 4, 0);
    outer->setSpacing(0);
    columns_ = new QHBoxLayout;
    columns_->setSpacing(2);
    if (centred) columns_->addStretch(1);
    outer->addLayout(columns_, 1);
    auto* label = new QLabel(caption, this);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    label->setForegroundRole(QPalette::PlaceholderText);
    outer->addWidget(label);
    centred_ = centred;
    if (centred) columns_->addStretch(1);
  }

  // Adds a control; `small` stacks it under the small controls before it.
  void Add(QWidget* control, bool small, bool beginGroup) {
    // A centred group holds its two stretches before any control, another group nothing. The first
    // control never gets a separator, even when it asks for one, as 32874 does in its group.
    const bool first = columns_->count() == (centred_ ? 2 : 0);
    if (beginGroup && !first) {
      Insert(Separator());
      // Without this, a small control after the separator would still go into the column before
      // it.
      stack_ = nullptr;
    }
    if (small) {
      // The fourth small control in a row opens a new column: the first three fill one layout,
      // whose count is then 3, so the next gets its own.
      if (!stack_ || stack_->count() >= kSmallPerColumn) {
        auto* column = new QWidget;
        stack_ = new QVBoxLayout(column);
        stack_->setContentsMargins(0, 0, 0, 0);
        stack_->setSpacing(0);
        stack_->setAlignment(Qt::AlignTop);
        Insert(column);
      }
      stack_->addWidget(control);
    } else {
      // Ends the current column, so that small controls added later stand to the right of this
      // large one and not back in a column on its left.
      stack_ = nullptr;
      Insert(control);
    }
  }

 private:
  void Insert(QWidget* widget) {
    // The last item is the closing stretch, so inserting at count - 1 puts the widget just before
    // it and keeps the controls in the order they were added.
    if (centred_) columns_->insertWidget(columns_->count() - 1, widget, 0, Qt::AlignTop);
    else columns_->addWidget(widget, 0, Qt::AlignTop);
  }

  QHBoxLayout* columns_ = nullptr;
  // The column that small controls are filling now; null when the next one has to open a new
  // column.
  QVBoxLayout* stack_ = nullptr;
  bool centred_ = false;
};

// The order is the order of the pictures in the large strip: the position in this list times 32 is
// the left edge of the picture. 57610 is at index 6, so it is cut at x = 192. An id put in the
// middle shifts all those after it, so list and picture must change together.
const std::vector<int>& Ribbon::LargeStripIds() {
  static const std::vector<int> ids = {
      45012, 45013, 45014, 45015, 45016, 45011, 57610, 32874, 32875, 23847, 22786, 23848,
      23849, 45010, 23854, 32791, 32790, 32789, 32792, 33202, 33201, 33203, 33204, 32784,
      40141, 45007, 5076,  33233, 4009,  4010,  4011,  4012,  4014,  32864, 32824, 32203,
      32854, 32853, 32855, 32866, 32868, 33205, 33206, 33207, 33208};
  return ids;
}

// Works like the large list with pictures of 16 pixels: 33205 is at index 6, so it is cut at x =
// 96. An id may be in one list only, and its icon then has just that size.
const std::vector<int>& Ribbon::SmallStripIds() {
  static const std::vector<int> ids = {45012, 45013, 45014, 45015, 45016, 45011, 33205, 33206,
                                       33207, 33208, 32818, 32864, 32855, 45005, 32866, 33211,
                                       33213, 33215, 33214, 45004, 33230, 33231, 33232, 38235,
                                       38236, 40129, 40130, 40131, 40132};
  return ids;
}

// Gives an empty icon for an id that is in neither strip, so callers test isNull before they rely
// on it.
QIcon Ribbon::CommandIcon(int id) {
  // Cut once, on the UI thread.
  static const std::map<int, QIcon> icons = [] {
    std::map<int, QIcon> cut;
    // Cuts one strip into the icons of its ids. A strip too narrow for all its ids is left out as
    // a whole, so no id gets an empty or cut-off picture: the 45 large ids need 45 * 32 = 1440
    // pixels.
    const auto addStrip = [&cut](int resource, int size, const std::vector<int>& ids) {
      const QPixmap strip = Telvar::ResourcePixmap(resource);
      if (strip.width() < size * int(ids.size()) || strip.height() < size) return;
      // Adds to the icon instead of replacing it: an id in both strips ends up with a 32 and a 16
      // pixel picture in one icon, and Qt takes the one that suits the size asked for.
      for (size_t i = 0; i < ids.size(); ++i)
        cut[ids[i]].addPixmap(strip.copy(int(i) * size, 0, size, size));
    };
    addStrip(Telvar::IDB_RIBBON_LARGE, kLargeIcon, LargeStripIds());
    addStrip(Telvar::IDB_RIBBON_SMALL, kSmallIcon, SmallStripIds());
    return cut;
  }();
  const auto it = icons.find(id);
  return it == icons.end() ? QIcon() : it->second;
}

// Sets up the empty frame only. The tabs, pages and menus come from CreateRibbonBar, which can
// fail and says so by its result.
Ribbon::Ribbon(CommandRegistry& commands, QWidget* parent)
    : QFrame(parent), commands_(commands) {
  setObjectName(QStringLiteral("TheRibbon"));
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
}

// largeMenuStyle_ is a member and is destroyed as soon as this body ends, while the menu is a
// descendant widget that lives until the base class deletes its children. It must not point to the
// style in between.
Ribbon::~Ribbon() {
  // The application menu gives its style back before the style goes.
  if (appMenu_) appMenu_->setStyle(nullptr);
}

// Relies on tabs and pages being added in pairs, so that index i means the same tab in both. Null
// when no tab has the id or the bar has not been built.
QWidget* Ribbon::TabPage(int tabId) const {
  for (int i = 0; tabs_ && i < tabs_->count(); ++i)
    if (tabs_->tabData(i).toInt() == tabId) return pages_->widget(i);
  return nullptr;
}

// Call it once, on a new ribbon. The order of the steps counts: the button exists before the menu
// that it owns, and each tab has its page before its groups are built.
bool Ribbon::CreateRibbonBar() {
  // 45012 comes first in both lists, so its icon is empty only when neither strip could be cut.
  // The test runs before any widget is made, so a failure leaves nothing half built.
  if (CommandIcon(LargeStripIds().front()).isNull()) return false;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(4);
  layout->addLayout(header);
  pages_ = new QStackedWidget(this);
  layout->addWidget(pages_);

  // The button only opens the application menu: with InstantPopup, a press anywhere on it shows
  // the menu.
  appButton_ = new QToolButton(this);
  appButton_->setProperty("telvarControlId", kAppButtonId);
  appButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  appButton_->setPopupMode(QToolButton::InstantPopup);
  header->addWidget(appButton_);
  tabs_ = new QTabBar(this);
  tabs_->setProperty("telvarControlId", kRibbonTabsId);
  tabs_->setDrawBase(false);
  tabs_->setExpanding(false);
  header->addWidget(tabs_);
  header->addStretch(1);
  // A tab chosen by hand shows its page and changes nothing else.
  connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);

  // The menu takes appButton_ as its parent, and the lines below use appMenu_, so this call stands
  // between the two.
  CreateApplicationMenu();
  appMenu_->menuAction()->setText(Text(L"IDS_RIBBON_FILE"));
  appButton_->setText(appMenu_->menuAction()->text());
  appButton_->setMenu(appMenu_);

  const auto addTab = [this](int id, const wchar_t* caption) {
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    // The page goes in before its tab: adding the first tab already emits currentChanged, and the
    // stack needs a page at that index.
    pages_->addWidget(page);
    tabs_->setTabData(tabs_->addTab(Text(caption)), id);
  };
  // AddGroup finds the page by its tab id, so a tab must be added before its groups are built.
  addTab(kServerTab, L"IDS_RIBBON_SERVER");
  BuildServerTab();
  addTab(kWebTab, L"IDS_RIBBON_WEB");
  BuildWebTab();
  // The Server tab's groups sit at the left; the Web tab's one group fills the tab and centres
  // its controls.
  static_cast<QHBoxLayout*>(TabPage(kServerTab)->layout())->addStretch(1);
  SelectTab(kServerTab);
  return true;
}

// A separator goes before every group but the first of the page. A centred group takes the
// stretch, and with it the spare width of the row; another group keeps the width it asks for.
RibbonGroup* Ribbon::AddGroup(int tabId, const std::wstring& caption, bool centred) {
  auto* row = static_cast<QHBoxLayout*>(TabPage(tabId)->layout());
  if (row->count() > 0) row->addWidget(Separator());
  auto* group = new RibbonGroup(Text(caption), centred, TabPage(tabId));
  row->addWidget(group, centred ? 1 : 0);
  return group;
}

// Makes the record only; action, menu, button and owner are filled in by the caller. Each record
// has its own allocation, so the returned pointer stays valid while controls_ grows.
RibbonControl* Ribbon::NewControl(RibbonKind kind, int id, const std::wstring& caption,
                                  const std::wstring& tooltip, int icon, bool beginGroup) {
  auto control = std::make_unique<RibbonControl>();
  control->id = id;
  control->kind = kind;
  control->caption = caption;
  control->tooltip = tooltip;
  control->icon = icon;
  control->beginGroup = beginGroup;
  controls_.push_back(std::move(control));
  return controls_.back().get();
}

// Controls with a command show the command's shared action; popups and menu holders have their
// own, which are always enabled.
QAction* Ribbon::ActionFor(RibbonControl& control, bool translate) {
  // Three cases get an action of their own: no command id, a plain popup, and a menu item that
  // opens a sub-menu. A split button in a group has no owner and so uses the command's action:
  // 23848 follows its command, while 40134, which sits in a menu, does not. The owner must
  // therefore be set before this call.
  const bool ownAction = control.id == 0 || control.kind == RibbonKind::Popup ||
                         (control.owner && control.kind != RibbonKind::Button);
  QAction* action = ownAction ? new QAction(this) : commands_.Action(control.id);
  // On a shared action this sets the text wherever the command is shown. 4014 is on both tabs, for
  // example, and passes the same caption each time.
  action->setText(Text(control.caption, translate));
  if (!control.tooltip.empty()) {
    action->setToolTip(Text(control.tooltip, translate));
    action->setStatusTip(action->toolTip());
  }
  // A negative icon means the picture of the control's own id; another number borrows that
  // command's picture, as 45018 does with 45012. When no picture is found, the action keeps the
  // icon it has.
  const QIcon icon = CommandIcon(control.icon >= 0 ? control.icon : control.id);
  if (!icon.isNull()) action->setIcon(icon);
  action->setProperty("telvarCommandId", control.id);
  control.action = action;
  return action;
}

// All ribbon menus are made here, so they behave alike when opened: the commands are updated
// first, and then menuAboutToShow lets its listeners work on the menu before it appears.
QMenu* Ribbon::NewMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setToolTipsVisible(true);
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    commands_.UpdateNow();
    emit menuAboutToShow(menu);
  });
  return menu;
}

// Makes the record, its action and a button, and puts the button into the group. The id alone
// decides, through kSmallControls, whether the button is small.
RibbonControl* Ribbon::AddGroupItem(RibbonGroup* group, RibbonKind kind, int id,
                                    const std::wstring& caption, const std::wstring& tooltip,
                                    int icon, bool beginGroup) {
  RibbonControl* control = NewControl(kind, id, caption, tooltip, icon, beginGroup);
  control->place = group->objectName();
  // Such a record has neither action nor button when it is returned, so the methods that look for
  // these pass it over.
  if (kind == RibbonKind::ComboBox) return control;  // the address box is made by its tab
  QAction* action = ActionFor(*control, true);
  auto* button = new QToolButton(group);
  button->setProperty("telvarControlId", id);
  button->setAutoRaise(true);
  if (kind != RibbonKind::Button) {
    control->menu = NewMenu(button);
    button->setMenu(control->menu);
    // A split button runs its command when pressed and opens the menu by its arrow only. The other
    // kinds with a menu open it wherever they are pressed.
    button->setPopupMode(kind == RibbonKind::SplitButton ? QToolButton::MenuButtonPopup
                                                         : QToolButton::InstantPopup);
  }
  const bool small = kSmallControls.count(id) != 0;
  button->setToolButtonStyle(small ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextUnderIcon);
  button->setIconSize(QSize(small ? kSmallIcon : kLargeIcon, small ? kSmallIcon : kLargeIcon));
  if (small) {
    // A small button follows its action through Qt itself, as its caption stays on one line.
    button->setDefaultAction(action);
    // Lets the buttons of a column all take the width of the widest.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setProperty(kSmallProperty, true);
  } else {
    // A default action would write its one-line text over the broken caption at each change, so
    // large buttons are kept up to date by hand. Menu and style are set above, because the width
    // is fitted at once.
    BindLargeButton(button, action);
  }
  control->button = button;
  group->Add(button, small, beginGroup);
  return control;
}

// Adds an item to the menu of `parent`. The result is null when there is no such menu, and null
// may be passed on as the parent of further items, which are then skipped too.
RibbonControl* Ribbon::AddPopupItem(RibbonControl* parent, RibbonKind kind, int id,
                                    const std::wstring& caption, const std::wstring& tooltip,
                                    int icon, bool beginGroup, bool translate) {
  // A popup without its menu: the item is skipped.
  if (!parent || !parent->menu) return nullptr;
  RibbonControl* control = NewControl(kind, id, caption, tooltip, icon, beginGroup);
  control->parent = parent;
  // A parent without a command id is named by its caption id. The place is thus a path: the item
  // 40135 gets the name of its group followed by ">33203>40134".
  const QString parentName =
      parent->id ? QString::number(parent->id) : Platform::ToQString(parent->caption);
  control->place = parent->place + QLatin1Char('>') + parentName;
  // Set before ActionFor, which needs the owner to decide whether the item gets an action of its
  // own.
  control->owner = parent->menu;
  QAction* action = ActionFor(*control, translate);
  // An item that begins a group at the top of the menu gets no line above it.
  if (beginGroup && !parent->menu->isEmpty()) parent->menu->addSeparator();
  if (kind != RibbonKind::Button) {
    // In a menu every kind with a menu of its own is a sub-menu.
    control->menu = NewMenu(parent->menu);
    // Here the menu belongs to the action, which turns the item into a sub-menu; in a group the
    // button holds it instead.
    action->setMenu(control->menu);
  }
  parent->menu->addAction(action);
  return control;
}

void Ribbon::CreateApplicationMenu() {
  appMenu_ = NewMenu(appButton_);
  largeMenuStyle_ = std::make_unique<LargeIconMenuStyle>();
  // setStyle does not take ownership, so largeMenuStyle_ keeps the style alive. It applies to this
  // menu alone: sub-menus keep the usual icon size.
  appMenu_->setStyle(largeMenuStyle_.get());
  // The application button is recorded by hand, with button, menu and action set here, so that
  // AddPopupItem can treat it as the parent of the items below.
  RibbonControl* app = NewControl(RibbonKind::Popup, kAppButtonId, L"IDS_RIBBON_FILE", {}, -1,
                                  false);
  app->place = QStringLiteral("app");
  app->button = appButton_;
  app->menu = appMenu_;
  app->action = appMenu_->menuAction();
  const auto item = [&](RibbonControl* parent, RibbonKind kind, int id, const wchar_t* caption,
                        const wchar_t* tooltip, int icon, bool begin) {
    // A null tooltip becomes an empty string, since a std::wstring must not be built from a null
    // pointer; ActionFor then sets no tooltip.
    return AddPopupItem(parent, kind, id, caption, tooltip ? tooltip : L"", icon, begin, true);
  };
  item(app, RibbonKind::Button, 32855, L"IDS_MENU_OPTIONS", L"IDS_MENU_OPTIONS_TT", 32855, true);
  RibbonControl* about = item(app, RibbonKind::Popup, 0, L"IDS_MENU_APP", nullptr, 32868, false);
  item(about, RibbonKind::Button, 5002, L"IDS_MENU_CHECK_FOR_UPDATES",
       L"IDS_MENU_CHECK_FOR_UPDATES_TT", -1, false);
  item(about, RibbonKind::Button, 5001, L"IDS_MENU_ABOUT", L"IDS_MENU_ABOUT_TT", -1, false);
  RibbonControl* import = item(app, RibbonKind::Popup, 0, L"IDS_MENU_IMPORT",
                               L"IDS_MENU_IMPORT_TT", 32824, true);
  item(import, RibbonKind::Button, 32823, L"IDS_MENU_IMPEX_ACCOUNTS",
       L"IDS_MENU_IMPORT_ACCOUNTS_TT", -1, false);
  item(import, RibbonKind::Button, 32821, L"IDS_MENU_IMPEX_SETTINGS",
       L"IDS_MENU_IMPORT_SETTINGS_TT", -1, false);
  RibbonControl* exportMenu = item(app, RibbonKind::Popup, 0, L"IDS_MENU_EXPORT",
                                   L"IDS_MENU_EXPORT_TT", 32203, false);
  item(exportMenu, RibbonKind::Button, 32822, L"IDS_MENU_IMPEX_ACCOUNTS",
       L"IDS_MENU_EXPORT_ACCOUNTS_TT", -1, false);
  item(exportMenu, RibbonKind::Button, 32820, L"IDS_MENU_IMPEX_SETTINGS",
       L"IDS_MENU_EXPORT_SETTINGS_TT", -1, false);
  item(app, RibbonKind::Button, 32854, L"IDS_MENU_ONTOP", L"IDS_MENU_ONTOP_TT", 32854, true);
  item(app, RibbonKind::Button, 32853, L"IDS_MENU_EVENTLOG", L"IDS_MENU_EVENTLOG_TT", 32853,
       false);
  item(app, RibbonKind::Button, 32866, L"IDS_MENU_EXIT", L"IDS_MENU_EXIT_TT", 32866, false);
}

// Runs once for each tab. The commands in the two menus are the same shared actions, while the
// popups and their menus are made anew. `links` receives the menu of `moreLinks` and is left alone
// when there is none.
void Ribbon::CreateLinksMenu(QMenu*& links, RibbonControl* moreLinks) {
  if (!moreLinks || !moreLinks->menu) return;
  RibbonControl* maker = AddPopupItem(moreLinks, RibbonKind::Popup, 0,
                                      L"IDS_RIBBON_SERVER_LINKS_TELVAR", {}, -1, true, true);
  AddPopupItem(maker, RibbonKind::Button, 23855, L"IDS_RIBBON_SERVER_LINKS_FORUMS", {}, -1, true,
               true);
  AddPopupItem(maker, RibbonKind::Button, 23856, L"IDS_RIBBON_SERVER_LINKS_SUPPORT", {}, -1,
               false, true);
  AddPopupItem(maker, RibbonKind::Button, 23858, L"IDS_RIBBON_SERVER_LINKS_PRODUCTMANUAL", {}, -1,
               false, true);
  AddPopupItem(moreLinks, RibbonKind::Button, 32826, L"IDS_RIBBON_SERVER_LINKS_CUSTOMLINKS", {},
               -1, true, true);
  AddPopupItem(moreLinks, RibbonKind::Button, 23859, L"IDS_RIBBON_SERVER_LINKS_ADDCURPAGE", {},
               -1, false, true);
  links = moreLinks->menu;
}

// Used by both tabs, so each of these four commands is one action in two menus. A null popup adds
// nothing.
void Ribbon::AddHelpdeskItems(RibbonControl* popup) {
  for (const auto& [id, caption] :
       {std::pair{33212, L"IDS_RIBBON_WEB_LINKS_ADMINCP"}, {23851, L"IDS_RIBBON_WEB_LINKS_STAFFCP"},
        {23852, L"IDS_RIBBON_WEB_LINKS_TICKETS"}, {32860, L"IDS_RIBBON_WEB_LINKS_KB"}})
    AddPopupItem(popup, RibbonKind::Button, id, caption, {}, -1, false, true);
}

void Ribbon::BuildServerTab() {
  using K = RibbonKind;
  // Shows an item as the default of its menu, in bold, and records it. A press on the split button
  // is not redirected by this: 23848 still runs its own command and not that of its default item
  // 296. Null comes from a skipped item and is ignored.
  const auto markDefault = [](RibbonControl* item) {
    if (!item) return;
    item->defaultItem = true;
    QFont bold = item->action->font();
    bold.setBold(true);
    item->action->setFont(bold);
    item->owner->setDefaultAction(item->action);
  };
  const auto sub = [this](RibbonControl* parent, K kind, int id, const wchar_t* caption,
                          const wchar_t* tooltip, int icon, bool begin) {
    return AddPopupItem(parent, kind, id, caption, tooltip ? tooltip : L"", icon, begin, true);
  };

  RibbonGroup* status = AddGroup(kServerTab, L"IDS_RIBBON_SERVER_STATUS");
  goOnline = AddGroupItem(status, K::Button, 45018, L"IDS_RIBBON_SERVER_GO_ONLINE",
                          L"IDS_RIBBON_SERVER_GO_ONLINE_TT", 45012, false);
  goOnline->button->hide();  // shown while no account is online
  // Starts with the offline caption and picture. Its own id 23846 is in neither strip, so it
  // borrows the icon of 45011.
  statusPopup = AddGroupItem(status, K::Popup, 23846, L"IDS_STATUS_OFFLINE", {}, 45011, false);
  // Pairs each command with the status number that GetStatusText takes. The numbers do not follow
  // the order of the ids: 45016 stands for 7 and 45011 for 2. The command id also picks the icon.
  const struct {
    int id, status;
    const wchar_t* tooltip;
    bool begin;
  } statuses[] = {{45012, 1, L"IDS_STATUS_ONLINE_TT", false},
                  {45013, 3, L"IDS_STATUS_AWAY_TT", false},
                  {45014, 4, L"IDS_STATUS_BACKIN5_TT", false},
                  {45015, 5, L"IDS_STATUS_BUSY_TT", false},
                  {45016, 7, L"IDS_STATUS_INVISIBLE_TT", false},
                  {45011, 2, L"IDS_STATUS_OFFLINE_TT", true}};
  for (const auto& s : statuses)
    AddPopupItem(statusPopup, K::Button, s.id, GetStatusText(s.status), s.tooltip, s.id, s.begin,
                 true);
  voipStatus = AddGroupItem(status, K::Popup, 33209, L"IDS_VOIP_STATUS_OFFLINE", {}, 33208, true);
  // The same pairing for the phone states, whose captions come from GetVoIPStatusText.
  const struct {
    int id, status;
    const wchar_t* tooltip;
  } phone[] = {{33205, 1, L"IDS_VOIP_STATUS_AVAILABLE_TT"},
               {33206, 2, L"IDS_VOIP_STATUS_PRIVATE_TT"},
               {33207, 3, L"IDS_VOIP_STATUS_DND_TT"},
               {33208, 4, L"IDS_VOIP_STATUS_OFFLINE_TT"}};
  for (const auto& p : phone)
    AddPopupItem(voipStatus, K::Button, p.id, GetVoIPStatusText(p.status), p.tooltip, p.id, false,
                 true);

  RibbonGroup* vis = AddGroup(kServerTab, L"IDS_RIBBON_SERVER_VIS");
  AddGroupItem(vis, K::Button, 32874, L"IDS_RIBBON_SERVER_VIS_GRID",
               L"IDS_RIBBON_SERVER_VIS_GRID_TT", 32874, true);
  AddGroupItem(vis, K::Button, 32875, L"IDS_RIBBON_SERVER_VIS_GEOIP",
               L"IDS_RIBBON_SERVER_VIS_GEOIP_TT", 32875, false);
  refresh = AddGroupItem(vis, K::Button, 57610, L"IDS_RIBBON_SERVER_VIS_REFRESH",
                         L"IDS_RIBBON_SERVER_VIS_REFRESH_TT", 57610, true);
  // The button is shown only while STREAMINGUPDATE is 0. The call must come after AddGroupItem,
  // because the button is looked up by its id among the records made so far.
  SetRefreshVisible(GetAppSettings().general->STREAMINGUPDATE == 0);
  proactiveChat = AddGroupItem(vis, K::SplitButton, 23848, L"IDS_RIBBON_SERVER_VIS_PROACTIVECHAT",
                               L"IDS_RIBBON_SERVER_VIS_PROACTIVECHAT_TT", 23848, true);
  markDefault(sub(proactiveChat, K::Button, 296, L"IDS_SVR_CM_ENGAGE_ALERT",
                  L"IDS_RIBBON_SERVER_VIS_PROACTIVECHAT_ALERT_TT", -1, false));
  sub(proactiveChat, K::Button, 295, L"IDS_SVR_CM_ENGAGE_INLINE",
      L"IDS_RIBBON_SERVER_VIS_PROACTIVECHAT_INLINE_TT", -1, false);
  banVisitor = AddGroupItem(vis, K::SplitButton, 23849, L"IDS_RIBBON_SERVER_VIS_BANUSER",
                            L"IDS_RIBBON_SERVER_VIS_BANUSER_TT", 23849, false);
  markDefault(sub(banVisitor, K::Button, 291, L"IDS_RIBBON_SERVER_VIS_BANUSER_IP",
                  L"IDS_RIBBON_SERVER_VIS_BANUSER_IP_TT", -1, false));
  sub(banVisitor, K::Button, 294, L"IDS_RIBBON_SERVER_VIS_BANUSER_C",
      L"IDS_RIBBON_SERVER_VIS_BANUSER_C_TT", -1, false);
  sub(banVisitor, K::Button, 293, L"IDS_RIBBON_SERVER_VIS_BANUSER_B",
      L"IDS_RIBBON_SERVER_VIS_BANUSER_B_TT", -1, false);
  sub(banVisitor, K::Button, 292, L"IDS_RIBBON_SERVER_VIS_BANUSER_A",
      L"IDS_RIBBON_SERVER_VIS_BANUSER_A_TT", -1, false);
  // Asks for a new group, so this button and the next stand in a column of their own beyond a
  // separator, not below 23849.
  AddGroupItem(vis, K::Button, 23847, L"IDS_RIBBON_SERVER_VIS_ACCEPTALLCHATS",
               L"IDS_RIBBON_SERVER_VIS_ACCEPTALLCHATS_TT", 23847, true);
  AddGroupItem(vis, K::Button, 22786, L"IDS_RIBBON_SERVER_VIS_REJECTALLCHATS",
               L"IDS_RIBBON_SERVER_VIS_REJECTALLCHATS_TT", 22786, false);

  RibbonGroup* chat = AddGroup(kServerTab, L"IDS_RIBBON_SERVER_CHAT");
  canned = AddGroupItem(chat, K::Popup, 5076, L"IDS_RIBBON_SERVER_CHAT_CANNED",
                        L"IDS_RIBBON_SERVER_CHAT_CANNED_TT", 5076, true);
  remoteSupport = AddGroupItem(chat, K::SplitButton, 33201, L"IDS_RIBBON_SERVER_CHAT_FAROLY",
                               L"IDS_RIBBON_SERVER_CHAT_FAROLY_TT", 33201, false);
  markDefault(sub(remoteSupport, K::Button, 367, L"IDS_RIBBON_SERVER_CHAT_FAROLY_START",
                  L"IDS_RIBBON_SERVER_CHAT_FAROLY_START_TT", -1, false));
  sub(remoteSupport, K::Button, 297, L"IDS_RIBBON_SERVER_CHAT_FAROLY_REQUESTCODE",
      L"IDS_RIBBON_SERVER_CHAT_FAROLY_REQUESTCODE_TT", -1, false);
  RibbonControl* shot = AddGroupItem(chat, K::SplitButton, 33203,
                                     L"IDS_RIBBON_SERVER_CHAT_SCREENSHOT",
                                     L"IDS_RIBBON_SERVER_CHAT_SCREENSHOT_TT", 33203, false);
  markDefault(sub(shot, K::Button, 40133, L"IDS_RIBBON_SERVER_CHAT_SCREENSHOT_FULLSCREEN",
                  nullptr, -1, false));
  // A split button inside a menu is just a sub-menu, so its command id serves for lookup and its
  // action only opens the delays.
  RibbonControl* window = sub(shot, K::SplitButton, 40134,
                              L"IDS_RIBBON_SERVER_CHAT_SCREENSHOT_CURRENTWND", nullptr, -1, false);
  const wchar_t* delays[] = {L"IDS_RIBBON_SERVER_CHAT_SCREENSHOT_CURRENTWNDD1",
                             L"IDS_RIBBON_SERVER_CHAT_SCREENSHOT_CURRENTWNDD2",
                             L"IDS_RIBBON_SERVER_CHAT_SCREENSHOT_CURRENTWNDD3",
                             L"IDS_RIBBON_SERVER_CHAT_SCREENSHOT_CURRENTWNDD4",
                             L"IDS_RIBBON_SERVER_CHAT_SCREENSHOT_CURRENTWNDD5"};
  // The command ids follow on from one another: i = 0 to 4 gives 40135 to 40139, and 40140 is
  // already the next item. The middle one, 40137, is the default.
  for (int i = 0; i < 5; ++i) {
    RibbonControl* delay = sub(window, K::Button, 40135 + i, delays[i], nullptr, -1, false);
    if (i == 2) markDefault(delay);
  }
  // The result is used without a test: a split button in a group always gets its menu in
  // AddGroupItem, so the item is never skipped.
  sub(shot, K::Button, 40140, L"IDS_RIBBON_SERVER_CHAT_SCREENSHOT_HIDEQN", nullptr, -1, true)
      ->action->setCheckable(true);
  RibbonControl* push = AddGroupItem(chat, K::Popup, 33204, L"IDS_RIBBON_SERVER_CHAT_PUSH",
                                     L"IDS_RIBBON_SERVER_CHAT_PUSH_TT", 33204, false);
  sub(push, K::Button, 33213, L"IDS_RIBBON_SERVER_CHAT_PUSH_URL",
      L"IDS_RIBBON_SERVER_CHAT_PUSH_URL_TT", 33213, false);
  sub(push, K::Button, 33214, L"IDS_RIBBON_SERVER_CHAT_PUSH_IMG",
      L"IDS_RIBBON_SERVER_CHAT_PUSH_IMG_TT", 33214, false);
  sub(push, K::Button, 33215, L"IDS_RIBBON_SERVER_CHAT_PUSH_CODE",
      L"IDS_RIBBON_SERVER_CHAT_PUSH_CODE_TT", 33215, false);
  sub(push, K::Button, 45004, L"IDS_RIBBON_SERVER_CHAT_PUSH_FILE",
      L"IDS_RIBBON_SERVER_CHAT_PUSH_FILE_TT", 45004, false);
  // Opens its menu wherever it is pressed, and that menu holds only the four sub-menus added
  // below.
  RibbonControl* transfer = AddGroupItem(chat, K::ButtonPopup, 32784,
                                         L"IDS_RIBBON_SERVER_CHAT_TRANSFER",
                                         L"IDS_RIBBON_SERVER_CHAT_TRANSFER_TT", 32784, true);
  const struct {
    const wchar_t* caption;
    const wchar_t* tooltip;
    int icon;
  } transfers[] = {
      {L"IDS_RIBBON_SERVER_CHAT_TRANSFERINVITE_STAFF", L"IDS_RIBBON_SERVER_CHAT_TRANSFER_STAFF_TT",
       40129},
      {L"IDS_RIBBON_SERVER_CHAT_TRANSFERINVITE_STAFFGROUP",
       L"IDS_RIBBON_SERVER_CHAT_TRANSFER_STAFFGROUP_TT", 40130},
      {L"IDS_RIBBON_SERVER_CHAT_TRANSFERINVITE_DEPARTMENT",
       L"IDS_RIBBON_SERVER_CHAT_TRANSFER_DEPARTMENT_TT", 40131},
      {L"IDS_RIBBON_SERVER_CHAT_TRANSFERINVITE_SKILLSET",
       L"IDS_RIBBON_SERVER_CHAT_TRANSFER_SKILLSET_TT", 40132}};
  // The sub-menus have no command and start empty. Their index in transferMenus is the order of
  // the table: staff, staff group, department, skill set. The icons 40129 to 40132 are in the
  // small strip only.
  for (int i = 0; i < 4; ++i)
    if (RibbonControl* menu = sub(transfer, K::ButtonPopup, 0, transfers[i].caption,
                                  transfers[i].tooltip, transfers[i].icon, false))
      transferMenus[i] = menu->menu;
  invite = AddGroupItem(chat, K::ButtonPopup, 40141, L"IDS_RIBBON_SERVER_CHAT_INVITE",
                        L"IDS_RIBBON_SERVER_CHAT_INVITE_TT", 40141, false);
  const struct {
    int id;
    const wchar_t* caption;
    const wchar_t* tooltip;
    bool begin;
  } chatButtons[] = {
      {45007, L"IDS_RIBBON_SERVER_CHAT_CREATE_TICKET", L"IDS_RIBBON_SERVER_CHAT_CREATE_TICKET_TT",
       true},
      {32790, L"IDS_RIBBON_SERVER_CHAT_SAVE", L"IDS_RIBBON_SERVER_CHAT_SAVE_TT", false},
      {32789, L"IDS_RIBBON_SERVER_CHAT_PRINT", L"IDS_RIBBON_SERVER_CHAT_PRINT_TT", false},
      {32792, L"IDS_RIBBON_SERVER_CHAT_EMAIL", L"IDS_RIBBON_SERVER_CHAT_EMAIL_TT", false},
      {33233, L"IDS_RIBBON_SERVER_CHAT_SHOWROSTER", L"IDS_RIBBON_SERVER_CHAT_SHOWROSTER_TT",
       false},
      {32791, L"IDS_RIBBON_SERVER_CHAT_LEAVE", L"IDS_RIBBON_SERVER_CHAT_LEAVE_TT", false}};
  // All six ids are small controls and follow a large one, so they fill two columns of three:
  // 45007, 32790 and 32789, then 32792, 33233 and 32791. The one separator stands before the first
  // column.
  for (const auto& b : chatButtons)
    AddGroupItem(chat, K::Button, b.id, b.caption, b.tooltip, b.id, b.begin);
  // Set on the shared action, so the button can show whether the command is switched on.
  commands_.Action(33233)->setCheckable(true);

  RibbonGroup* links = AddGroup(kServerTab, L"IDS_RIBBON_SERVER_LINKS");
  AddHelpdeskItems(AddGroupItem(links, K::Popup, 0, L"IDS_RIBBON_WEB_NAV_HELPDESK",
                                L"IDS_RIBBON_WEB_NAV_HELPDESK_TT", 45010, false));
  CreateLinksMenu(serverLinks,
                  AddGroupItem(links, K::ButtonPopup, 0, L"IDS_RIBBON_SERVER_LINKS_MORE",
                               L"IDS_RIBBON_SERVER_LINKS_MORE_TT", 23854, false));
  AddGroupItem(links, K::Button, 4014, L"IDS_RIBBON_WEB_NAV_NEWTAB",
               L"IDS_RIBBON_WEB_NAV_NEWTAB_TT", 4014, true);
}

// Builds one centred group. Its address box is made here by hand, as AddGroupItem returns only a
// record for a combo box.
void Ribbon::BuildWebTab() {
  using K = RibbonKind;
  RibbonGroup* nav = AddGroup(kWebTab, L"IDS_RIBBON_WEB_NAV", true);
  const struct {
    int id;
    const wchar_t* caption;
    const wchar_t* tooltip;
  } buttons[] = {{4009, L"IDS_RIBBON_WEB_NAV_BACK", L"IDS_RIBBON_WEB_NAV_BACK_TT"},
                 {4010, L"IDS_RIBBON_WEB_NAV_FORWARD", L"IDS_RIBBON_WEB_NAV_FORWARD_TT"},
                 {4011, L"IDS_RIBBON_WEB_NAV_REFRESH", L"IDS_RIBBON_WEB_NAV_REFRESH_TT"},
                 {4012, L"IDS_RIBBON_WEB_NAV_STOP", L"IDS_RIBBON_WEB_NAV_STOP_TT"}};
  for (const auto& b : buttons)
    AddGroupItem(nav, K::Button, b.id, b.caption, b.tooltip, b.id, b.id == 4009);

  // The address box: its caption above it, the history of the last addresses below.
  RibbonControl* address = AddGroupItem(nav, K::ComboBox, 4015, L"IDS_RIBBON_WEB_NAV_ADDRESS", {},
                                        -1, true);
  auto* box = new QWidget(nav);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(4, 4, 4, 0);
  auto* label = new QLabel(Text(L"IDS_RIBBON_WEB_NAV_ADDRESS"), box);
  addressBox = new Telvar::PersistentQueueComboBox(kAddressKey, kAddressSubKey, kAddressHistory,
                                                    box);
  addressBox->setProperty("telvarControlId", 4015);
  // SetAddress uses the line edit of the box, which exists only while the box is editable.
  addressBox->setEditable(true);
  // Qt would otherwise add typed text to the list by itself on Enter.
  addressBox->setInsertPolicy(QComboBox::NoInsert);
  addressBox->setFixedWidth(kAddressWidth);
  // Reads the stored history; SaveAddressHistory is its counterpart.
  addressBox->Load();
  label->setBuddy(addressBox);
  column->addWidget(label);
  column->addWidget(addressBox);
  column->addStretch(1);
  // The record keeps the box as its widget and has no button, so SetControlVisible does not reach
  // it.
  address->widget = addressBox;
  // Added as a large control, so it takes a column of its own, with a separator before it.
  nav->Add(box, false, true);

  AddHelpdeskItems(AddGroupItem(nav, K::Popup, 0, L"IDS_RIBBON_WEB_NAV_HELPDESK",
                                L"IDS_RIBBON_WEB_NAV_HELPDESK_TT", 45010, true));
  CreateLinksMenu(webLinks, AddGroupItem(nav, K::ButtonPopup, 0, L"IDS_RIBBON_SERVER_LINKS_MORE",
                                         L"IDS_RIBBON_SERVER_LINKS_MORE_TT", 23854, false));
  AddGroupItem(nav, K::Button, 4014, L"IDS_RIBBON_WEB_NAV_NEWTAB",
               L"IDS_RIBBON_WEB_NAV_NEWTAB_TT", 4014, true);
}

// The base class handles the event first; after that every page is fitted to the new width.
void Ribbon::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  FitToWidth(width());
}

// A tab wider than the ribbon first shows its small buttons without their captions, then the
// large buttons of its groups without theirs, widest group first, until it fits (the tooltips
// still name them). Step 0 shows every caption; the tab's width at each step is measured once.
void Ribbon::FitToWidth(int available) {
  // Handles all pages and not just the one on show, so a page already fits when its tab is chosen.
  for (int i = 0; pages_ && i < pages_->count(); ++i) {
    QWidget* page = pages_->widget(i);
    QList<RibbonGroup*> groups;
    // The separators between the groups are direct child frames as well; the property sorts them
    // out.
    for (QFrame* frame : page->findChildren<QFrame*>(Qt::FindDirectChildrenOnly))
      if (frame->property(kGroupProperty).toBool()) groups.append(static_cast<RibbonGroup*>(frame));
    // Puts the page into the given step whatever step it was in before. It reads `groups` by
    // reference, so the order in that list at the time of the call decides which groups lose their
    // captions first.
    const auto apply = [page, &groups](int step) {
      for (qsizetype g = 0; g < groups.size(); ++g) {
        // Group g goes bare from step 2 + g on. At step 3, groups 0 and 1 are bare and group 2,
        // which needs step 4, still has its captions.
        const bool bare = step >= 2 + g;
        for (QToolButton* button : groups[g]->findChildren<QToolButton*>()) {
          if (button->property(kSmallProperty).toBool()) {
            button->setToolButtonStyle(step >= 1 ? Qt::ToolButtonIconOnly
                                                 : Qt::ToolButtonTextBesideIcon);
          } else {
            button->setToolButtonStyle(bare ? Qt::ToolButtonIconOnly
                                            : Qt::ToolButtonTextUnderIcon);
            // Must follow the change of style: the room for the arrow is given to buttons with a
            // caption only.
            FitMenuButton(button);
          }
        }
      }
      page->setProperty("telvarCompactLevel", step);
    };
    QVariantList widths = page->property("telvarStepWidths").toList();
    if (widths.isEmpty()) {
      // The groups are compared with the small captions already gone, since that is their state
      // when the large captions start to go. The stable sort keeps groups of equal width in their
      // order on the page.
      apply(1);
      std::stable_sort(groups.begin(), groups.end(), [](RibbonGroup* a, RibbonGroup* b) {
        return LayoutWidth(a) > LayoutWidth(b);
      });
      // Until the measuring is done, `widths` holds the sorted groups and not numbers; it is
      // stored as the group order below.
      for (RibbonGroup* group : groups) widths.append(QVariant::fromValue<QObject*>(group));
      QVariantList measured;
      // One step with every caption, one for the small buttons and one for each group: a page with
      // four groups is measured at steps 0 to 5, which gives six widths.
      for (int step = 0; step <= 1 + groups.size(); ++step) {
        apply(step);
        measured.append(LayoutWidth(page));
      }
      page->setProperty("telvarGroupOrder", widths);
      page->setProperty("telvarStepWidths", measured);
      widths = measured;
      // Measuring leaves the page in its last and barest step. Clearing the level makes the test
      // at the end apply the chosen step in any case.
      page->setProperty("telvarCompactLevel", QVariant());
    } else {
      // The steps were measured for the sorted order, so that order is restored here; the search
      // above gives the groups in the order they were created.
      groups.clear();
      for (const QVariant& group : page->property("telvarGroupOrder").toList())
        groups.append(static_cast<RibbonGroup*>(group.value<QObject*>()));
    }
    // Takes the first step that fits. With widths 900, 800 and 700 and 750 available, steps 0 and
    // 1 are too wide and step 2 is chosen. When none fits, the last step is kept, as there is
    // nothing more to drop.
    int step = 0;
    while (step + 1 < widths.size() && widths[step].toInt() > available) ++step;
    // Most resizes stay within a step, and the buttons are then left untouched.
    const QVariant current = page->property("telvarCompactLevel");
    if (!current.isValid() || current.toInt() != step) apply(step);
  }
}

// Also gives 0, the step with all captions, for an unknown tab and for a page that has not been
// fitted yet.
int Ribbon::CompactLevel(int tabId) const {
  const QWidget* page = TabPage(tabId);
  return page ? page->property("telvarCompactLevel").toInt() : 0;
}

bool Ribbon::SelectTab(int tabId) {
  for (int i = 0; tabs_ && i < tabs_->count(); ++i)
    if (tabs_->tabData(i).toInt() == tabId) {
      // The page follows through the currentChanged connection made in CreateRibbonBar.
      tabs_->setCurrentIndex(i);
      return true;
    }
  return false;
}

// Switches every button with the id: 4014 has one on each tab. Menu items have no button and are
// passed over.
void Ribbon::SetControlVisible(int id, bool visible) {
  for (const auto& control : controls_)
    if (control->id == id && control->button) control->button->setVisible(visible);
}

bool Ribbon::IsControlVisible(int id) const {
  // The first button with the id answers for all. It asks isHidden and not isVisible, because a
  // button on the tab that is not on show is never visible, although nobody has hidden it.
  for (const auto& control : controls_)
    if (control->id == id && control->button) return !control->button->isHidden();
  return false;
}

// Shows the caption as given, without a lookup. Needs a real id: 0 would match every popup made
// without a command.
void Ribbon::SetControlLook(int id, const std::wstring& caption, int iconCommand) {
  for (const auto& control : controls_) {
    if (control->id != id || !control->action) continue;
    control->caption = caption;
    control->icon = iconCommand;
    // A large button takes the new text through its `sync`, which also breaks the lines and fits
    // the width again.
    control->action->setText(QString::fromStdWString(caption));
    // There is no fallback as in ActionFor: a number without a picture leaves the action with no
    // icon.
    control->action->setIcon(CommandIcon(iconCommand));
  }
}

// Only the edit field changes; the history does not. With `focus` the whole address is selected,
// so typing replaces it.
void Ribbon::SetAddress(const std::wstring& url, bool focus) {
  if (!addressBox) return;
  addressBox->setEditText(Platform::ToQString(url));
  if (focus) {
    addressBox->setFocus();
    addressBox->lineEdit()->selectAll();
  }
}

void Ribbon::SaveAddressHistory() {
  if (addressBox) addressBox->Save();
}

// 0 stands for a ribbon whose tabs have not been built.
int Ribbon::CurrentTab() const { return tabs_ ? tabs_->tabData(tabs_->currentIndex()).toInt() : 0; }

void Ribbon::SetRefreshVisible(bool visible) { SetControlVisible(57610, visible); }

namespace {

// The main window's handle on its ribbon; the widget itself belongs to the window.
class RibbonHandle : public IRibbonBar {
 public:
  // Takes no ownership. The handle may outlive the ribbon, so every method tests the pointer
  // before it uses it.
  explicit RibbonHandle(Ribbon* ribbon) : ribbon_(ribbon) {}
  QWidget* GetWindow() override { return ribbon_.data(); }
  bool SelectTab(int id) override { return ribbon_ && ribbon_->SelectTab(id); }
  void SetControlVisible(int id, bool visible) override {
    if (ribbon_) ribbon_->SetControlVisible(id, visible);
  }
  bool IsControlVisible(int id) const override { return ribbon_ && ribbon_->IsControlVisible(id); }
  void SetControlLook(int id, const std::wstring& caption, int iconCommand) override {
    if (ribbon_) ribbon_->SetControlLook(id, caption, iconCommand);
  }
  void SetAddress(const std::wstring& url, bool focus) override {
    if (ribbon_) ribbon_->SetAddress(url, focus);
  }
  void SaveAddressHistory() override {
    if (ribbon_) ribbon_->SaveAddressHistory();
  }

 private:
  // Becomes null by itself when Qt deletes the widget; the calls then do nothing or return false,
  // and GetWindow returns null.
  QPointer<Ribbon> ribbon_;
};

}  // namespace

// Returns null when the bar could not be built, and the unfinished ribbon is then deleted here. On
// success the pointer is released, because `window`, as the Qt parent, deletes the ribbon; the
// caller owns only the handle.
std::unique_ptr<IRibbonBar> MakeRibbonBar(CommandRegistry& commands, QWidget* window) {
  auto ribbon = std::make_unique<Ribbon>(commands, window);
  if (!ribbon->CreateRibbonBar()) return nullptr;
  return std::make_unique<RibbonHandle>(ribbon.release());
}

}  // namespace QN
