#pragma once

#include <cstdint>

namespace tavrelin::dialog {

// A colour of the screen, 8 bits per channel (sRGB).
struct Rgb {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The passphrase label's designed colour: pure blue.
inline constexpr Rgb kLabelBlue{0, 0, 255};

// Text is readable where it contrasts with its background at least this much (WCAG 2, normal
// text).
inline constexpr double kReadableContrast = 4.5;

// The contrast ratio of two colours, 1 (the same luminance) to 21 (black on white).
[[nodiscard]] double ContrastRatio(Rgb A, Rgb B) noexcept;

// The label's colour on the given background: the designed blue where it reads, otherwise the
// theme's link colour where that reads, otherwise the theme's text colour. Under a high-contrast
// setting the text colour, which the user chose to read.
[[nodiscard]] Rgb LabelColour(Rgb Background, Rgb Link, Rgb Text,
                              bool HighContrast = false) noexcept;

}  // namespace tavrelin::dialog
