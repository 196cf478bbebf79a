/*
 * Stores one twips-per-pixel factor for each axis, then divides by it to get pixels and multiplies
 * by it to get twips.
 */
#include "app/TwipsScale.h"

#include <cmath>

namespace tavrelin {
namespace {

constexpr double kTwipsPerInch = 1440.0;

float TwipsPerPixel(double LogicalDpi) {
  // A dpi of zero or less counts as 96, which gives 15 and keeps the later divisions from dividing
  // by zero.
  return static_cast<float>(kTwipsPerInch / (LogicalDpi > 0 ? LogicalDpi : 96.0));
}

// In the default rounding mode a half goes to the even neighbour: 37.5 twips at 15 per pixel are
// 2.5, so 2.
int Nearest(float Value) { return static_cast<int>(std::lrint(Value)); }

}  // namespace

TwipsScale::TwipsScale(double LogicalDpiX, double LogicalDpiY)
    : TwipsPerPixelX_(TwipsPerPixel(LogicalDpiX)), TwipsPerPixelY_(TwipsPerPixel(LogicalDpiY)) {}

int TwipsScale::PixelsX(float Twips) const noexcept { return Nearest(Twips / TwipsPerPixelX_); }
int TwipsScale::PixelsY(float Twips) const noexcept { return Nearest(Twips / TwipsPerPixelY_); }

float TwipsScale::TwipsX(int Pixels) const noexcept {
  // At 110 dpi, 100 pixels are 1309.09 twips, returned as 1309; PixelsX turns that back into 100.
  return std::nearbyint(static_cast<float>(Pixels) * TwipsPerPixelX_);
}
float TwipsScale::TwipsY(int Pixels) const noexcept {
  return std::nearbyint(static_cast<float>(Pixels) * TwipsPerPixelY_);
}

TwipsScale::PixelRect TwipsScale::Pixels(const TwipsRect& Place) const noexcept {
  // Width is rounded apart from Left: at 15 twips per pixel, 22 and 22 give 1 and 1, though the
  // right edge at 44 alone would round to 3.
  return {PixelsX(Place.Left), PixelsY(Place.Top), PixelsX(Place.Width), PixelsY(Place.Height)};
}

}  // namespace tavrelin
