/*
 * Paints the tab pictures pixel by pixel from a small colour table and draws them stretched to the
 * size of a tab. A picture is one image with its states stacked vertically, each kStateHeight rows
 * high. The constructor, Calls and Plain fill such a stack through PaintState; GetState cuts one
 * state out again by its row offset, and DrawState passes that slice to DrawStretched. An empty
 * picture has a null image and no states, and drawing it reports false, so a caller can fall back
 * to something else.
 */
#include "console/shell/TabImage.h"

#include <QPainter>
#include <array>

namespace QN {
namespace {

struct HueEntry {
  const char* name;
  // Written as 0xRRGGBB without alpha; QColor's constructor from QRgb ignores alpha and makes the
  // colour opaque.
  QRgb colour;
};

// The position in this table is the hue number, so reordering the entries would recolour hues
// already chosen.
constexpr std::array<HueEntry, TabImage::kHueCount> kHues = {{
    {"TABDEFAULT", 0xA9BCD4},
    {"TABGREEN", 0x4FAE48},
    {"TABBLUE", 0x3F7FD6},
    {"TABCYAN", 0x2EAFC4},
    {"TABPURPLE", 0x8E5CC8},
    {"TABRED", 0xD6453F},
    {"TABGREY", 0x878E97},
}};

constexpr QRgb kAttention = 0xF39A1E;  // every group blinks in one warm colour
constexpr QRgb kCallActive = 0x3FA34D;
constexpr QRgb kCallHeld = 0xE0A21B;
constexpr QRgb kCallNone = 0x8F959C;

// Moves each channel from `colour` towards `with` by `share`, which must stay within 0 to 1 to
// keep channels in range. The added 0.5 makes the cut to int round to nearest: red 169 mixed with
// white at 0.55 is 216.3, plus 0.5 is 216.8, giving 216.
QColor Mix(const QColor& colour, const QColor& with, double share) {
  auto channel = [share](int a, int b) { return int(a + (b - a) * share + 0.5); };
  return QColor(channel(colour.red(), with.red()), channel(colour.green(), with.green()),
                channel(colour.blue(), with.blue()));
}

// One state of a tab picture: a vertical gradient between rounded top corners with a 1-pixel
// border in a darker shade; `accent` rows of the group colour along the top.
void PaintState(QImage& image, int top, int width, QColor upper, QColor lower, QColor border,
                QColor accent, int accentRows, bool openBottom) {
  const int h = TabImage::kStateHeight;
  for (int y = 0; y < h; ++y) {
    const double t = h > 1 ? double(y) / (h - 1) : 0;
    const QColor fill = y < accentRows ? accent : Mix(upper, lower, t);
    for (int x = 0; x < width; ++x) {
      // Row 0 leaves two pixels clear at each end and row 1 leaves one. At width 13 that is x 0,
      // 1, 11 and 12 in row 0, and x 0 and 12 in row 1.
      const bool corner = y < 2 && (x < 2 - y || x > width - 3 + y);
      QColor c = fill;
      if (corner) {
        image.setPixel(x, top + y, qRgba(0, 0, 0, 0));
        continue;
      }
      // The border overrides the accent, so three accent rows show as two, rows 1 and 2. An open
      // bottom omits the closing line, so the picture has no edge there.
      if (x == 0 || x == width - 1 || y == 0 || (y == h - 1 && !openBottom)) c = border;
      if (y == 1 && (x == 1 || x == width - 2)) c = border;  // round the corner off
      image.setPixel(x, top + y, c.rgba());
    }
  }
}

// Fills three consecutive states in the order of the kState constants: selected, normal,
// attention. With firstState 0 they start at rows 0, 23 and 46, and the image must be tall enough
// for all three.
void PaintTabStates(QImage& image, int firstState, int width, const QColor& base) {
  const QColor white(Qt::white);
  const QColor border = base.darker(160);
  const int top = firstState * TabImage::kStateHeight;
  PaintState(image, top, width, Mix(base, white, 0.88), Mix(base, white, 0.55), border, base, 3,
             true);
  PaintState(image, top + TabImage::kStateHeight, width, Mix(base, white, 0.55),
             Mix(base, white, 0.2), border, base, 0, false);
  const QColor attention(kAttention);
  // The accent stays in the group's own colour, so a blinking tab can still be matched to its
  // group.
  PaintState(image, top + 2 * TabImage::kStateHeight, width, Mix(attention, white, 0.55), attention,
             attention.darker(150), base, 3, false);
}

QImage NewPicture(int width, int states) {
  QImage image(width, states * TabImage::kStateHeight, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so it is cleared before anything is painted.
  image.fill(Qt::transparent);
  return image;
}

}  // namespace

TabImage::TabImage(int hue) {
  // Leaves image_ null and states_ 0, which is what IsEmpty and GetState test for.
  if (hue < 0 || hue >= kHueCount) return;
  image_ = NewPicture(kWidth, 3);
  states_ = 3;
  PaintTabStates(image_, 0, kWidth, QColor(kHues[hue].colour));
}

TabImage TabImage::Calls() {
  QImage image = NewPicture(kCallsWidth, kCallsStates);
  const QColor white(Qt::white);
  const QRgb colours[3] = {kCallActive, kCallHeld, kCallNone};
  // Each call colour fills two states three apart: the held colour, i = 1, goes to state 1 from
  // row 23 and to state 4 from row 92.
  for (int i = 0; i < 3; ++i) {
    const QColor base(colours[i]);
    const QColor border = base.darker(160);
    PaintState(image, i * kStateHeight, kCallsWidth, Mix(base, white, 0.85), Mix(base, white, 0.5),
               border, base, 3, true);
    PaintState(image, (i + 3) * kStateHeight, kCallsWidth, Mix(base, white, 0.55),
               Mix(base, white, 0.2), border, base, 0, false);
  }
  return TabImage(std::move(image), kCallsStates);
}

TabImage TabImage::Plain() {
  QImage image = NewPicture(kWidth, 3);
  PaintTabStates(image, 0, kWidth, QColor(0xC2C8D1));
  return TabImage(std::move(image), 3);
}

const char* TabImage::PictureName(int hue) {
  return hue >= 0 && hue < kHueCount ? kHues[hue].name : nullptr;
}

QColor TabImage::HueColour(int hue) {
  return hue >= 0 && hue < kHueCount ? QColor(kHues[hue].colour) : QColor();
}

QImage TabImage::GetState(int state) const {
  // Also keeps the division below from running with zero states.
  if (IsEmpty() || state < 0 || state >= states_) return {};
  const int height = image_.height() / states_;
  return image_.copy(0, state * height, image_.width(), height);
}

bool TabImage::DrawState(QPainter& painter, const QRect& target, int state) const {
  const QImage slice = GetState(state);
  if (slice.isNull()) return false;
  DrawStretched(painter, target, slice,
                QMargins(kSizingMargin, kSizingMargin, kSizingMargin, kSizingMargin));
  return true;
}

void DrawStretched(QPainter& painter, const QRect& target, const QImage& source,
                   const QMargins& m) {
  if (source.isNull() || target.isEmpty()) return;
  // Margins larger than the target shrink so that the corners never overlap.
  const int left = std::min(m.left(), target.width() / 2);
  // With 5-pixel margins, a target 8 pixels wide gets 4 left and 4 right; its centre column is
  // empty and is skipped below.
  const int right = std::min(m.right(), target.width() - left);
  const int top = std::min(m.top(), target.height() / 2);
  const int bottom = std::min(m.bottom(), target.height() - top);
  const int sw = source.width(), sh = source.height();
  // Source cuts use the full margins and target cuts the shrunken ones, so corners are squeezed
  // rather than cropped in a tiny target. A 13-pixel source is cut at 0, 5, 8 and 13; a target 100
  // wide starting at 10 is cut at 10, 15, 105 and 110.
  const int xs[4] = {0, m.left(), sw - m.right(), sw};
  const int ys[4] = {0, m.top(), sh - m.bottom(), sh};
  const int xt[4] = {target.left(), target.left() + left, target.right() + 1 - right,
                     target.right() + 1};
  const int yt[4] = {target.top(), target.top() + top, target.bottom() + 1 - bottom,
                     target.bottom() + 1};
  // Smoothing would blur the one-pixel border when a slice is stretched, so it is off while the
  // slices are drawn and the caller's setting is put back at the end.
  const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const QRect from(xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]);
      const QRect to(xt[col], yt[row], xt[col + 1] - xt[col], yt[row + 1] - yt[row]);
      if (from.isEmpty() || to.isEmpty()) continue;
      painter.drawImage(to, source, from);
    }
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

}  // namespace QN
