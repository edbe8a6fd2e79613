/*
 * Composes the tray picture from a mode, a visitor count and a threshold, and formats the tooltip
 * from the accounts' statistics. The free functions keep no state; QNTrayIcon holds the three
 * inputs, and each of its setters stores one and calls RefreshIcon. That composes the picture
 * again but replaces the icon only if the result differs from the last one.
 */
#include "console/shell/QNTrayIcon.h"

#include <QPainter>
#include <algorithm>
#include <string>

#include "common/TextForms.h"
#include "common/ui/ResourceFiles.h"
#include "console/connection/UserAgent.h"
#include "platform/qt/BitmapHsl.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// The 6 pixel high digits at row 5 leave five rows free above and below in the 16 pixel icon.
constexpr int kLargeWidth = 6, kSmallWidth = 5, kGlyphHeight = 6, kCountY = 5;
constexpr int kManyX = 2;

QImage Picture(int id) {
  QImage image(QString::fromStdWString(Telvar::ResourceFilePath(id)));
  return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

TrayIconPictures TrayIconPictures::Load() {
  TrayIconPictures pictures;
  pictures.online = Picture(Telvar::IDI_TRAY_ONLINE);
  pictures.offline = Picture(Telvar::IDI_TRAY_OFFLINE);
  pictures.large = Picture(Telvar::IDB_TRAY_DIGITS_LARGE);
  pictures.small = Picture(Telvar::IDB_TRAY_DIGITS_SMALL);
  pictures.many = Picture(Telvar::IDB_TRAY_DIGITS_MANY);
  return pictures;
}

QImage ComposeTrayIcon(const TrayIconPictures& pictures, int mode, int32_t count,
                       int32_t threshold) {
  const QSize size(QNTrayIcon::kIconSize, QNTrayIcon::kIconSize);
  if (mode == kTrayModeOffline) return pictures.offline.convertToFormat(QImage::Format_ARGB32);
  QImage image = pictures.online.convertToFormat(QImage::Format_ARGB32);
  // A missing online picture leaves here as a null image, before the scaling and the painter.
  if (mode != kTrayModeCount || image.isNull()) return image;
  if (image.size() != size) image = image.scaled(size);

  // Up to a quarter of the threshold the badge keeps its colours; from 1.25 times it is red.
  const double limit = std::max(threshold, QNTrayIcon::kMinThreshold);
  // With a threshold of 500, a count of 125 gives 0.25 - 0.25 = 0 and no shift, 300 gives -0.35,
  // and 625 reaches -1, where it stays for higher counts. A negative count is treated as 0.
  const double hue = std::clamp(0.25 - std::max(count, 0) / limit, -1.0, 0.0);
  ShiftBitmapHsl(image, hue, 0, 0);

  QPainter painter(&image);
  if (count >= 1000) {
    painter.drawImage(kManyX, kCountY, pictures.many);
    return image;
  }
  const std::string digits = std::to_string(std::max(count, 0));
  // Three digits need the narrow strip: 3 * 5 = 15 pixels fit into 16, 3 * 6 = 18 would not.
  const bool small = digits.size() == 3;
  const QImage& strip = small ? pictures.small : pictures.large;
  const int width = small ? kSmallWidth : kLargeWidth;
  // Centres the number: one digit starts at 8 - 3 = 5, two at 8 - 6 = 2, three at 8 - 7 = 1, as 15
  // / 2 rounds down.
  int x = QNTrayIcon::kIconSize / 2 - width * static_cast<int>(digits.size()) / 2;
  for (const char digit : digits) {
    // The digits lie side by side from 0, so a 7 in the large strip starts at pixel 42.
    painter.drawImage(QPoint(x, kCountY), strip, QRect((digit - '0') * width, 0, width, kGlyphHeight));
    x += width;
  }
  return image;
}

int TrayIconMode(const std::vector<std::wstring>& loggedIn, const std::wstring& trayAccount) {
  if (loggedIn.empty()) return kTrayModeOffline;
  return std::find(loggedIn.begin(), loggedIn.end(), trayAccount) != loggedIn.end()
             ? kTrayModeCount
             : kTrayModeOnline;
}

std::wstring FormatTrayTooltip(const std::map<std::wstring, ConnectionStatistics>& statistics,
                               int64_t now) {
  if (statistics.empty()) return LangString(L"IDS_TRAYICON_NOCONNS_VISTAPLUS");
  std::wstring text;
  for (const auto& [guid, s] : statistics) {
    text += text.empty() ? L"\n" : L"\n\n";
    // A login time ahead of `now` counts as 0 seconds, and the upper bound keeps the cast below
    // from wrapping.
    const int64_t online = std::clamp<int64_t>(now - s.loginTime, 0, UINT32_MAX);
    text += LangFormat(L"IDS_TRAYICON_CONN_FMT_VISTAPLUS", s.accountName, GetStatusText(s.status),
                       s.userName, FormatDuration(static_cast<uint32_t>(online)), s.visitors,
                       s.pendingChats, s.activeChats);
  }
  return text;
}

QNTrayIcon::QNTrayIcon(QWidget* owner, uint32_t id, const std::wstring& tooltip,
                       uint32_t callbackMessage, bool shellVersion4)
    : Telvar::SystemTray(owner, id, tooltip, QIcon(), callbackMessage, shellVersion4),
      pictures_(TrayIconPictures::Load()) {
  SetTooltipLimit(kTooltipLimit);
  ownsIcon_ = true;
  // The base class was given an empty icon; this sets the first picture, the offline one, without
  // calling Update.
  RefreshIcon(false);
}

void QNTrayIcon::SetThreshold(int32_t threshold, bool updateShell) {
  threshold_ = threshold;
  RefreshIcon(updateShell);
}

void QNTrayIcon::SetVisitorCount(int32_t count, bool updateShell) {
  count_ = count;
  RefreshIcon(updateShell);
}

void QNTrayIcon::SetMode(int mode) {
  mode_ = mode;
  RefreshIcon(true);
}

void QNTrayIcon::RefreshIcon(bool updateShell) {
  QImage composed = ComposeTrayIcon(pictures_, mode_, count_, threshold_);
  // The same picture keeps its icon, which the tray then is not handed again.
  if (!iconSet_ || composed != composed_) {
    composed_ = std::move(composed);
    SetIcon(composed_.isNull() ? QIcon() : QIcon(QPixmap::fromImage(composed_)));
    // Without this flag, a null picture on the first call would equal the still empty composed_
    // and SetIcon would be skipped.
    iconSet_ = true;
  }
  // Runs even when the picture is unchanged.
  if (updateShell) Update();
}

}  // namespace QN
