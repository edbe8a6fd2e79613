// Recolouring images in the HSL model (each component from 0 to 1); the console tints the
// images of an account's tab with the account's hue.
#pragma once

#include <QImage>

// Adds the deltas to every pixel's hue, saturation and lightness, keeping its alpha. A hue that
// falls below 0 becomes 0, one above 1 loses 1; saturation and lightness are clamped to 0..1.
// A null image is left alone.
void ShiftBitmapHsl(QImage& image, double hue, double saturation, double lightness);

struct Hsl {
  double h, s, l;
};
Hsl RgbToHsl(int red, int green, int blue);
void HslToRgb(const Hsl& hsl, int& red, int& green, int& blue);
