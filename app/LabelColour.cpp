/*
 * Chooses a label colour by measured contrast, going from sRGB channels through linear light and
 * luminance to a ratio.
 */
#include "app/LabelColour.h"

#include <algorithm>
#include <cmath>

namespace tavrelin::dialog {
namespace {

double Linear(uint8_t Channel) {
  const double c = Channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(Rgb Colour) {
  return 0.2126 * Linear(Colour.Red) + 0.7152 * Linear(Colour.Green) + 0.0722 * Linear(Colour.Blue);
}

}  // namespace

double ContrastRatio(Rgb A, Rgb B) noexcept {
  const double a = Luminance(A), b = Luminance(B);
  // Lighter over darker makes the argument order irrelevant, and 0.05 keeps the divisor above
  // zero.
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

Rgb LabelColour(Rgb Background, Rgb Link, Rgb Text, bool HighContrast) noexcept {
  if (HighContrast) return Text;
  // Blue has luminance 0.0722: on white 1.05 / 0.1222 is about 8.6 and passes, on black 0.1222 /
  // 0.05 is about 2.4 and fails.
  if (ContrastRatio(kLabelBlue, Background) >= kReadableContrast) return kLabelBlue;
  if (ContrastRatio(Link, Background) >= kReadableContrast) return Link;
  return Text;
}

}  // namespace tavrelin::dialog
