#pragma once

#include <cstdint>

namespace tavrelin {

// A control's place in the client area, in twips.
struct TwipsRect {
  float Left = 0;
  float Top = 0;
  float Width = 0;
  float Height = 0;
  friend bool operator==(const TwipsRect&, const TwipsRect&) = default;
};

// The form's outer size (border and title bar included) and its client size, in twips.
struct FormSize {
  float Width = 0;
  float Height = 0;
  float ScaleWidth = 0;
  float ScaleHeight = 0;
};

struct ControlPlaces {
  TwipsRect lstFiles;
  TwipsRect Label1;
  TwipsRect txtPassword;
  TwipsRect cmdAction;
  TwipsRect cmdExit;
  friend bool operator==(const ControlPlaces&, const ControlPlaces&) = default;
};

// The form designer's client area and the places of the controls in it.
inline constexpr float kDesignScaleWidth = 6105;
inline constexpr float kDesignScaleHeight = 3780;
inline constexpr ControlPlaces kDesignPlaces{
    .lstFiles = {60, 60, 5595, 1815},
    .Label1 = {60, 2400, 975, 255},
    .txtPassword = {1080, 1920, 4575, 255},
    .cmdAction = {60, 2820, 1455, 375},
    .cmdExit = {60, 3240, 1455, 375},
};

// The smallest outer size of the form: 200 x 240 pixels, in whole twips.
[[nodiscard]] int32_t MinimumFormWidth(float TwipsPerPixelX);
[[nodiscard]] int32_t MinimumFormHeight(float TwipsPerPixelY);

// What one run of the resize handler does. Below the minimum width it asks for that outer width
// and stops; else below the minimum height, likewise for the height. The window system then
// reports the new size, and the handler runs again from the start. Otherwise it arranges the
// controls: buttons stacked at the bottom left, the passphrase box above them to the right edge,
// its label beside it, the list filling the rest.
struct ResizeOutcome {
  enum class Step { SetWidth, SetHeight, Arrange };
  Step What = Step::Arrange;
  int32_t OuterSize = 0;  // for SetWidth and SetHeight
  ControlPlaces Places;   // for Arrange
};

[[nodiscard]] ResizeOutcome ResizeForm(const FormSize& Form, const ControlPlaces& Current,
                                       float TwipsPerPixelX, float TwipsPerPixelY);

}  // namespace tavrelin
