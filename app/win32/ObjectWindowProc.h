#pragma once

#include <windows.h>

namespace tavrelin::win32 {

// The window procedure of a class whose object handles the messages of a window of its own. The
// object is CreateWindowExW's last parameter and stays in the window's user data until the window
// is gone: T::Attach(HWND) learns the window at its creation and null at its end, and
// T::Handle(UINT, WPARAM, LPARAM) handles every message in between.
template <typename T>
LRESULT CALLBACK ObjectWindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
  if (Message == WM_NCCREATE) {
    auto* Self = static_cast<T*>(reinterpret_cast<const CREATESTRUCTW*>(L)->lpCreateParams);
    ::SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Self));
    Self->Attach(Window);
  }
  auto* Self = reinterpret_cast<T*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
  if (Self == nullptr) return ::DefWindowProcW(Window, Message, W, L);
  if (Message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
    Self->Attach(nullptr);
    return ::DefWindowProcW(Window, Message, W, L);
  }
  return Self->Handle(Message, W, L);
}

}  // namespace tavrelin::win32
