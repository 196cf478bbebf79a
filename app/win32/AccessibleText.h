#pragma once

#include <windows.h>

#include <string_view>

namespace tavrelin::win32 {

// What assistive technology announces for a window of the dialog. The window system's own
// accessible object for the window gives everything else (state, value, place, children).
struct AccessibleText {
  std::u16string_view Name;
  std::u16string_view Description;
  LONG Role = 0;  // a ROLE_SYSTEM_* value; 0 keeps the window system's
};

// Answers WM_GETOBJECT for the window's client object: the window system's object, with the
// name, description and role replaced. False for any other object (the caller passes the
// message on) and where no object can be made.
[[nodiscard]] bool AnswerGetObject(HWND Window, WPARAM W, LPARAM L, const AccessibleText& Text,
                                   LRESULT& Result);

}  // namespace tavrelin::win32
