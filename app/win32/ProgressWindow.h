#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "app/BatchOutcome.h"
#include "app/win32/FontHandle.h"
#include "app/win32/ObjectWindowProc.h"

namespace tavrelin::win32 {

// The window that a long batch shows: which file, how far, and Abbrechen (also Esc, Enter and the
// close box). It stays above the dialog, whose Exit and close box work meanwhile; Alt+X here is
// the dialog's Exit too (OnExit). Its width is bounded by the screen: the path in it is
// shortened in the middle to fit.
class ProgressWindow {
 public:
  ProgressWindow(HWND Owner, HINSTANCE Instance, std::u16string_view Title,
                 std::function<void()> OnCancel, std::function<void()> OnExit);
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  void Update(const dialog::Progress& Report);
  void Show();
  void Hide();

 private:
  template <typename T>
  friend LRESULT CALLBACK ObjectWindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L);
  void Attach(HWND Window) noexcept { window_ = Window; }
  LRESULT Handle(UINT Message, WPARAM W, LPARAM L);
  static LRESULT CALLBACK CancelProc(HWND Button, UINT Message, WPARAM W, LPARAM L, UINT_PTR Id,
                                     DWORD_PTR Self);
  void Layout(UINT Dpi);

  HWND owner_;
  HWND window_ = nullptr;
  HWND text_ = nullptr;
  HWND bar_ = nullptr;
  HWND cancel_ = nullptr;
  FontHandle font_;
  int pathWidth_ = 0;
  std::wstring shown_;
  std::function<void()> onCancel_;
  std::function<void()> onExit_;
};

}  // namespace tavrelin::win32
