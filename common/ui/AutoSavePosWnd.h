// Keeps a window's placement in the registry: saved when it closes, restored when it opens.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "common/RegistryKey.h"

// The 44-byte window-placement record as the registry value holds it.
struct WINDOWPLACEMENT {
  uint32_t length = 44;
  uint32_t flags = 0;
  uint32_t showCmd = 0;  // 1 normal, 2 minimised, 3 maximised
  int32_t ptMinPosition[2] = {0, 0};
  int32_t ptMaxPosition[2] = {0, 0};
  int32_t rcNormalPosition[4] = {0, 0, 0, 0};  // left, top, right, bottom
};
static_assert(sizeof(WINDOWPLACEMENT) == 44);

namespace Telvar {

class AutoSavePosWnd {
 public:
  AutoSavePosWnd(std::wstring keyPath, std::wstring valueName, int defaultWidth,
                 int defaultHeight, HKEY root = HKEY_CURRENT_USER);
  virtual ~AutoSavePosWnd() = default;

  // Stores the record unless it describes a minimised window (showCmd & 6 == 6).
  void SavePlacement(const WINDOWPLACEMENT& placement);
  // True when a stored record was read; otherwise, with centreDefault, only the normal position
  // is set to the default size centred on the desktop.
  bool LoadPlacement(WINDOWPLACEMENT& placement, bool centreDefault);

  // The same for a Qt window.
  void SaveWidgetPlacement(const QWidget& widget);
  void RestoreWidgetPlacement(QWidget& widget);

 private:
  std::wstring keyPath_;
  std::wstring valueName_;
  int defaultWidth_;
  int defaultHeight_;
  HKEY root_;
};

}  // namespace Telvar
