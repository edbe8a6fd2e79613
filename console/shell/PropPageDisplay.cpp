/*
 * Shows the display settings as a page of groups and stores them on Apply. OnInitDialog builds the
 * controls, loads them under the category's lock and connects the signals afterwards. The grid's
 * column flags take a longer path: they are copied into columns_, OnEditColumns lets a dialog
 * change that copy, and OnApply writes it back with the rest. Until Apply, the stored settings
 * stay as they were.
 */
#include "console/shell/PropPageDisplay.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "common/AppSettings.h"
#include "common/ui/PageFilling.h"
#include "console/shell/PropPageDisplayColumns.h"
#include "shared/LangManager.h"

namespace QN {

// The default runner shows the dialog modally and returns its result code; SetColumnsRunner can
// replace it.
PropPageDisplay::PropPageDisplay()
    : ListPropPage(kTemplateId, LangString(L"IDS_PROPPAGE_DISPLAY")),
      runColumns_([](PropPageDisplayColumns& dialog) { return dialog.exec(); }) {}

void PropPageDisplay::OnInitDialog() {
  const Telvar::PageFilling filling(*this);
  const Telvar::DialogUnits du = Units();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
  outer->setSpacing(du.Y(5));
  // Makes a titled box with its own vertical layout and appends it to the page, so the order of
  // the group calls is the order on screen.
  const auto group = [&](int id) {
    auto* box = AddItem<QGroupBox>(id);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(du.X(7), du.Y(4), du.X(7), du.Y(5));
    inner->setSpacing(du.Y(3));
    outer->addWidget(box);
    return std::pair{box, inner};
  };
  // Returns the widget with its own type, so that creating it, setting its id, placing it and
  // storing it in a member fit in one statement.
  const auto add = [](auto* widget, int id, QBoxLayout* layout) {
    Platform::SetControlId(widget, id);
    layout->addWidget(widget);
    return widget;
  };

  auto [windows, windowsLayout] = group(kFrameWindows);
  autoHide_ = add(new QCheckBox(windows), kAutoHide, windowsLayout);
  autoHideInfo_ = add(new QCheckBox(windows), kAutoHideInfo, windowsLayout);

  auto [view, viewLayout] = group(kFrameView);
  // Both may be unchecked (a stored view of neither kind): no exclusive group forces one.
  auto* viewRow = new QHBoxLayout;
  viewLayout->addLayout(viewRow);
  viewGrid_ = add(new QRadioButton(view), kViewGrid, viewRow);
  viewMap_ = add(new QRadioButton(view), kViewMap, viewRow);
  viewRow->addStretch(1);
  // Radio buttons with the same parent exclude each other by default in Qt, unless they belong to
  // a button group. This group therefore switches that off, besides giving both buttons one click
  // signal.
  auto* views = new QButtonGroup(this);
  views->setExclusive(false);
  views->addButton(viewGrid_);
  views->addButton(viewMap_);
  connect(views, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* clicked) {
    // A click checks its button and unchecks the other, as a radio pair does.
    clicked->setChecked(true);
    (clicked == viewGrid_ ? viewMap_ : viewGrid_)->setChecked(false);
  });

  auto [grid, gridLayout] = group(kFrameGrid);
  auto* gridRow = new QHBoxLayout;
  gridLayout->addLayout(gridRow);
  groupVisitors_ = add(new QCheckBox(grid), kGroupVisitors, gridRow);
  gridRow->addStretch(1);
  auto* columnsButton = add(new QPushButton(grid), kEditColumns, gridRow);

  auto [map, mapLayout] = group(kFrameMap);
  auto* mapRow = new QHBoxLayout;
  mapLayout->addLayout(mapRow);
  add(new QLabel(map), kMapStyleLabel, mapRow);
  mapStyle_ = add(new QComboBox(map), kMapStyle, mapRow);
  mapRow->addStretch(1);
  saveMapState_ = add(new QCheckBox(map), kSaveMapState, mapLayout);
  outer->addStretch(1);

  SetItemTextById(kFrameWindows, L"IDS_DISPLAY_FRAME1");
  SetItemTextById(kAutoHide, L"IDS_DISPLAY_AUTOHIDESS");
  SetItemTextById(kAutoHideInfo, L"IDS_DISPLAY_AUTOHIDEINFO");
  SetItemTextById(kFrameView, L"IDS_DISPLAY_FRAME5");
  SetItemTextById(kViewGrid, L"IDS_DISPLAY_GRID");
  SetItemTextById(kViewMap, L"IDS_DISPLAY_MAP");
  SetItemTextById(kFrameGrid, L"IDS_DISPLAY_FRAME2");
  SetItemTextById(kGroupVisitors, L"IDS_DISPLAY_GROUPVISITORS");
  SetItemTextById(kEditColumns, L"IDS_DISPLAY_EDITCOLUMNS");
  SetItemTextById(kFrameMap, L"IDS_DISPLAY_FRAME4");
  SetItemTextById(kMapStyleLabel, L"IDS_DISPLAY_LABEL3");
  SetItemTextById(kSaveMapState, L"IDS_DISPLAY_SAVEMAPSTATE");
  // The order matters: the item at position 0 stands for stored style 1, the one at position 2 for
  // style 3.
  for (const wchar_t* id :
       {L"IDS_DISPLAY_MAPSTYLE1", L"IDS_DISPLAY_MAPSTYLE2", L"IDS_DISPLAY_MAPSTYLE3"})
    mapStyle_->addItem(Platform::ToQString(LangString(id)));

  {
    SettingsDisplay& display = *GetAppSettings().display;
    Telvar::SettingsCategoryLock lock(display);
    // The page works on its own copy, so an OK in the columns dialog reaches the settings only
    // through OnApply.
    columns_ = display.COLUMNS;
    autoHide_->setChecked(display.AUTOHIDEQN != 0);
    autoHideInfo_->setChecked(display.AUTOHIDEINFO != 0);
    saveMapState_->setChecked(display.GEOIP.rememberView != 0);
    groupVisitors_->setChecked(display.GROUPVISITORS != 0);
    // 1 selects the grid and 2 the map; another stored value leaves both buttons unchecked.
    viewGrid_->setChecked(display.DEFVIEW == 1);
    viewMap_->setChecked(display.DEFVIEW == 2);
    // Stored styles count from 1 and combo positions from 0. A stored 0 is raised to 1 and selects
    // position 0; a stored 7 is lowered to 3 and selects position 2.
    mapStyle_->setCurrentIndex(std::clamp(display.GEOIP.mapIndex, 1, kMapStyles) - 1);
  }

  // The signals used here, clicked and activated, come from the user's actions and not from
  // setChecked or setCurrentIndex. Choosing the same map style again still marks the page
  // modified.
  const auto changed = [this] { SetModified(true); };
  for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
           autoHide_, autoHideInfo_, groupVisitors_, saveMapState_, viewGrid_, viewMap_})
    connect(button, &QAbstractButton::clicked, this, changed);
  connect(mapStyle_, &QComboBox::activated, this, changed);
  connect(columnsButton, &QPushButton::clicked, this, &PropPageDisplay::OnEditColumns);
  initialised_ = true;
}

void PropPageDisplay::OnEditColumns() {
  PropPageDisplayColumns dialog(&columns_, this);
  // The dialog has already written the flags into columns_ when it returns kOk; after Cancel they
  // are untouched. OK marks the page modified even if no box changed.
  if (runColumns_(dialog) == PropPageDisplayColumns::kOk) SetModified(true);
}

bool PropPageDisplay::OnApply() {
  if (!initialised_) return true;  // never shown: nothing was edited
  SettingsDisplay& display = *GetAppSettings().display;
  Telvar::SettingsCategoryLock lock(display);
  display.AUTOHIDEQN = autoHide_->isChecked() ? 1 : 0;
  display.AUTOHIDEINFO = autoHideInfo_->isChecked() ? 1 : 0;
  display.DEFVIEW = viewGrid_->isChecked() ? 1 : 2;
  // Of the map's record only the style and whether its view is kept are this page's.
  display.GEOIP.mapIndex = mapStyle_->currentIndex() + 1;
  display.GEOIP.rememberView = saveMapState_->isChecked() ? 1 : 0;
  display.GROUPVISITORS = groupVisitors_->isChecked() ? 1 : 0;
  // The whole array goes back, including flag 0, which has no check box in the dialog and so keeps
  // the value loaded from the settings.
  display.COLUMNS = columns_;
  return true;
}

}  // namespace QN
