// The Display option page: hiding the window and the visitor information, the server tab's
// first view, the visitor grid's grouping and columns, and the world map's style and memory.
#pragma once

#include <functional>

#include "common/SettingsDisplay.h"
#include "common/ui/ListPropPage.h"

class QCheckBox;
class QComboBox;
class QRadioButton;

namespace QN {

class PropPageDisplayColumns;

class PropPageDisplay : public Telvar::ListPropPage {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 135;
  enum Control {
    kFrameWindows = 3001, kAutoHide = 1028, kAutoHideInfo = 1038,
    kFrameView = 3005, kViewGrid = 1149, kViewMap = 1150,
    kFrameGrid = 3002, kGroupVisitors = 5094, kEditColumns = 5095,
    kFrameMap = 3004, kMapStyleLabel = 2002, kMapStyle = 1148, kSaveMapState = 1087,
  };
  static constexpr int kMapStyles = 3;
  // Runs the columns dialog; its result (1 OK). Tests script it.
  using ColumnsRunner = std::function<int(PropPageDisplayColumns& dialog)>;

  PropPageDisplay();

  void OnInitDialog() override;
  bool OnApply() override;
  // The columns dialog on the page's copy of the flags; OK marks the page modified.
  void OnEditColumns();

  void SetColumnsRunner(ColumnsRunner runner) { runColumns_ = std::move(runner); }
  const SettingsDisplay::Columns& columns() const { return columns_; }

 private:
  bool initialised_ = false;
  SettingsDisplay::Columns columns_ = SettingsDisplay::kDefaultColumns;
  ColumnsRunner runColumns_;
  QCheckBox* autoHide_ = nullptr;
  QCheckBox* autoHideInfo_ = nullptr;
  QRadioButton* viewGrid_ = nullptr;
  QRadioButton* viewMap_ = nullptr;
  QCheckBox* groupVisitors_ = nullptr;
  QComboBox* mapStyle_ = nullptr;
  QCheckBox* saveMapState_ = nullptr;
};

}  // namespace QN
