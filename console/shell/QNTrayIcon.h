// The console's icon in the desktop's notification area. It shows whether any account is online
// and, for the tray account, how many visitors its sites have: the count is drawn in small
// digits over the online badge, whose colour turns towards red as the count passes a threshold.
#pragma once

#include <QImage>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/ui/SystemTray.h"
#include "console/connection/ConnectionManager.h"

namespace QN {

// The pictures the icon is composed from.
struct TrayIconPictures {
  QImage online;   // 16 x 16
  QImage offline;  // 16 x 16
  QImage large;    // digits 0-9, 6 x 6 each
  QImage small;    // digits 0-9, 5 x 6 each
  QImage many;     // one 12 x 6 sign
  // From the resources; a missing file leaves its picture null.
  static TrayIconPictures Load();
};

// The icon's modes.
inline constexpr int kTrayModeOffline = 0, kTrayModeCount = 1, kTrayModeOnline = 2;

// The composed 16 x 16 icon: mode 0 the offline picture; mode 2 the online one; mode 1 the online
// one tinted by the count's share of the threshold, with the count drawn on it. A threshold
// below 10 counts as 10.
QImage ComposeTrayIcon(const TrayIconPictures& pictures, int mode, int32_t count,
                       int32_t threshold);

// The mode for the accounts logged in (by GUID): none 0, the tray account among them 1, only
// others 2.
int TrayIconMode(const std::vector<std::wstring>& loggedIn, const std::wstring& trayAccount);

// The tooltip: "\n" before the first account's block and "\n\n" between blocks, in GUID order;
// the text for no accounts when there are none. `now` in seconds since 1970.
std::wstring FormatTrayTooltip(const std::map<std::wstring, ConnectionStatistics>& statistics,
                               int64_t now);

class QNTrayIcon : public Telvar::SystemTray {
 public:
  static constexpr int kIconSize = 16;
  static constexpr int32_t kDefaultThreshold = 500;
  static constexpr int32_t kMinThreshold = 10, kMaxThreshold = 10000;
  // Long enough for the statistics of many accounts.
  static constexpr size_t kTooltipLimit = 8192;

  QNTrayIcon(QWidget* owner, uint32_t id, const std::wstring& tooltip, uint32_t callbackMessage,
             bool shellVersion4 = true);

  void SetThreshold(int32_t threshold, bool updateShell);
  void SetVisitorCount(int32_t count, bool updateShell);
  // Always shows the result.
  void SetMode(int mode);
  // Composes the icon again and, when asked, shows it.
  void RefreshIcon(bool updateShell);

  int GetMode() const { return mode_; }
  int32_t GetVisitorCount() const { return count_; }
  int32_t GetThreshold() const { return threshold_; }
  const QImage& GetComposedImage() const { return composed_; }

 private:
  TrayIconPictures pictures_;
  int mode_ = kTrayModeOffline;
  int32_t count_ = 0;
  int32_t threshold_ = kDefaultThreshold;
  QImage composed_;
  bool iconSet_ = false;
};

}  // namespace QN
