#include "app/FormLayout.h"

#include <cmath>

namespace tavrelin {
namespace {

constexpr float kMinimumWidthPixels = 200;
constexpr float kMinimumHeightPixels = 240;

// Moves a control in one operation. A negative width or height is an invalid size: the move fails
// and the control keeps its place; the layout goes on with the next control all the same.
void Move(TwipsRect& Control, const TwipsRect& Place) {
  if (Place.Width < 0 || Place.Height < 0) return;
  Control = Place;
}

}  // namespace

int32_t MinimumFormWidth(float TwipsPerPixelX) {
  return static_cast<int32_t>(std::lrint(TwipsPerPixelX * kMinimumWidthPixels));
}

int32_t MinimumFormHeight(float TwipsPerPixelY) {
  return static_cast<int32_t>(std::lrint(TwipsPerPixelY * kMinimumHeightPixels));
}

ResizeOutcome ResizeForm(const FormSize& Form, const ControlPlaces& Current, float TwipsPerPixelX,
                         float TwipsPerPixelY) {
  const int32_t MinHeight = MinimumFormHeight(TwipsPerPixelY);
  const int32_t MinWidth = MinimumFormWidth(TwipsPerPixelX);
  if (Form.Width < static_cast<float>(MinWidth)) {
    return {ResizeOutcome::Step::SetWidth, MinWidth, Current};
  }
  if (Form.Height < static_cast<float>(MinHeight)) {
    return {ResizeOutcome::Step::SetHeight, MinHeight, Current};
  }

  ControlPlaces P = Current;
  // Every step reads the places that the steps before it have set.
  Move(P.cmdExit, {P.cmdExit.Left, Form.ScaleHeight - P.cmdExit.Height - P.cmdExit.Left,
                   P.cmdExit.Width, P.cmdExit.Height});
  Move(P.cmdAction, {P.cmdExit.Left, P.cmdExit.Top - P.cmdExit.Height - P.cmdExit.Left,
                     P.cmdAction.Width, P.cmdAction.Height});
  Move(P.txtPassword,
       {P.txtPassword.Left, P.cmdAction.Top - P.txtPassword.Height - 2 * P.lstFiles.Top,
        Form.ScaleWidth - P.lstFiles.Left - P.txtPassword.Left, P.txtPassword.Height});
  Move(P.lstFiles,
       {P.lstFiles.Left, P.lstFiles.Top, P.txtPassword.Width + P.txtPassword.Left - P.lstFiles.Left,
        P.txtPassword.Top - P.lstFiles.Top});
  Move(P.Label1, {P.lstFiles.Left, P.txtPassword.Top, P.Label1.Width, P.Label1.Height});
  return {ResizeOutcome::Step::Arrange, 0, P};
}

}  // namespace tavrelin
