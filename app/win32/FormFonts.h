#pragma once

#include <windows.h>

#include "app/PathElision.h"
#include "app/win32/FontHandle.h"

namespace tavrelin::win32 {

// The dialog's fonts for a screen of the given dpi.
struct FormFonts {
  // The system's message font at the form's 8.25 points, or smaller where the passphrase label's
  // caption would not fit the label's fixed width, so that no caption is cut off.
  FontHandle Form;
  // The passphrase box's: Marlett, in which the masking character "h" is a small round dot.
  FontHandle Passphrase;
  // The height of a line of the form's font, in pixels.
  int LineHeight = 0;

  [[nodiscard]] static FormFonts ForDpi(UINT Dpi, int LabelWidthPixels);
};

// The system's message font at a dpi (for the progress window, which has no designed size).
[[nodiscard]] FontHandle MessageFont(UINT Dpi);

// The height of a line of a font, in pixels.
[[nodiscard]] int LineHeightOf(HFONT Font);

// How wide texts are in the font selected into a device context, in pixels.
[[nodiscard]] dialog::TextWidth WidthIn(HDC Dc);

}  // namespace tavrelin::win32
