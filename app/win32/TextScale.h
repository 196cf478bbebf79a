#pragma once

#include <windows.h>

#include <algorithm>

namespace tavrelin::win32 {

// The dpi at which the form is laid out and its fonts are made: the screen's, grown by the
// desktop's text size (Settings > Accessibility > Text size, 100 to 225 %) as it would be on a
// screen of that much higher dpi. The twips stay; only their pixels change.
[[nodiscard]] inline UINT TextScaledDpi(UINT Dpi) {
  DWORD Percent = 100;
  DWORD Size = sizeof Percent;
  if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", L"TextScaleFactor",
                     RRF_RT_REG_DWORD, nullptr, &Percent, &Size) != ERROR_SUCCESS)
    Percent = 100;
  Percent = std::clamp<DWORD>(Percent, 100, 225);
  return static_cast<UINT>(::MulDiv(static_cast<int>(Dpi), static_cast<int>(Percent), 100));
}

}  // namespace tavrelin::win32
