/*
 * Shifts the colours of an image pixel by pixel: each pixel is converted to HSL, changed there and
 * converted back, while its alpha is carried over.
 */
#include "platform/qt/BitmapHsl.h"

#include <algorithm>
#include <cmath>

Hsl RgbToHsl(int red, int green, int blue) {
  const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
  const double high = std::max({r, g, b}), low = std::min({r, g, b});
  Hsl hsl{0, 0, (high + low) / 2};
  const double span = high - low;
  // A grey has no hue; returning here leaves hue and saturation 0 and avoids dividing by zero.
  if (span <= 0) return hsl;
  hsl.s = hsl.l > 0.5 ? span / (2 - high - low) : span / (high + low);
  // The strongest channel picks the sector of the colour circle. Magenta (255, 0, 255) gives -1 +
  // 6 = 5, and divided by 6 a hue of 5/6; without the 6 it would be negative.
  if (high == r)
    hsl.h = (g - b) / span + (g < b ? 6 : 0);
  else if (high == g)
    hsl.h = (b - r) / span + 2;
  else
    hsl.h = (r - g) / span + 4;
  hsl.h /= 6;
  return hsl;
}

namespace {

double HueToChannel(double p, double q, double t) {
  // The shifts by a third leave 0..1 by less than one turn, so one correction is enough.
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

int Channel(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

}  // namespace

void HslToRgb(const Hsl& hsl, int& red, int& green, int& blue) {
  if (hsl.s <= 0) {
    red = green = blue = Channel(hsl.l);
    return;
  }
  // `q` is the highest and `p` the lowest channel value. Magenta, with lightness 0.5 and
  // saturation 1, gives q = 1 and p = 0.
  const double q = hsl.l < 0.5 ? hsl.l * (1 + hsl.s) : hsl.l + hsl.s - hsl.l * hsl.s;
  const double p = 2 * hsl.l - q;
  red = Channel(HueToChannel(p, q, hsl.h + 1.0 / 3));
  green = Channel(HueToChannel(p, q, hsl.h));
  blue = Channel(HueToChannel(p, q, hsl.h - 1.0 / 3));
}

void ShiftBitmapHsl(QImage& image, double hue, double saturation, double lightness) {
  if (image.isNull()) return;
  // Straight (not premultiplied) 32-bit pixels, as the colour model needs them.
  if (image.format() != QImage::Format_ARGB32) image = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      Hsl hsl = RgbToHsl(qRed(line[x]), qGreen(line[x]), qBlue(line[x]));
      // Greys enter with hue 0, so a positive saturation delta colours them with the hue delta
      // itself.
      hsl.h += hue;
      if (hsl.h < 0) hsl.h = 0;
      if (hsl.h > 1) hsl.h -= 1;
      hsl.s = std::clamp(hsl.s + saturation, 0.0, 1.0);
      hsl.l = std::clamp(hsl.l + lightness, 0.0, 1.0);
      int r, g, b;
      HslToRgb(hsl, r, g, b);
      line[x] = qRgba(r, g, b, qAlpha(line[x]));
    }
  }
}
