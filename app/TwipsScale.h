#pragma once

#include <cstdint>

#include "app/FormLayout.h"

namespace tavrelin {

// Converts between the dialog's twips (1/1440 inch) and the pixels of the window system, for a
// screen of the given logical dots per inch: 15 twips per pixel at 96 dpi.
class TwipsScale {
 public:
  TwipsScale(double LogicalDpiX, double LogicalDpiY);

  [[nodiscard]] float TwipsPerPixelX() const noexcept { return TwipsPerPixelX_; }
  [[nodiscard]] float TwipsPerPixelY() const noexcept { return TwipsPerPixelY_; }

  [[nodiscard]] int PixelsX(float Twips) const noexcept;
  [[nodiscard]] int PixelsY(float Twips) const noexcept;

  // A size the window system reports, in whole twips. The window system counts whole pixels; read
  // back in whole twips, a minimum size that was just set reads as reached at any dpi, whereas
  // pixels times a fractional twips-per-pixel can fall a fraction short of it.
  [[nodiscard]] float TwipsX(int Pixels) const noexcept;
  [[nodiscard]] float TwipsY(int Pixels) const noexcept;

  struct PixelRect {
    int Left, Top, Width, Height;
  };
  [[nodiscard]] PixelRect Pixels(const TwipsRect& Place) const noexcept;

 private:
  float TwipsPerPixelX_;
  float TwipsPerPixelY_;
};

}  // namespace tavrelin
