#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "BatchOutcome.h"
#include "FontHandle.h"
#include "ObjectWindowProc.h"

namespace tavrelin::win32 {

// The window that a long batch shows: which file, how far, and Abbrechen (also Esc, Enter and the
// close box). While it is open, the dialog takes no input. Its width is bounded by the screen:
// the path in it is shortened in the middle to fit.
class ProgressWindow {
 public:
  ProgressWindow(HWND Owner, HINSTANCE Instance, std::u16string_view Title,
                 std::function<void()> OnCancel);
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  void Update(const dialog::Progress& Report);
  void Show();

 private:
  template <typename T>
  friend LRESULT CALLBACK ObjectWindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L);
  void Attach(HWND Window) noexcept { window_ = Window; }
  LRESULT Handle(UINT Message, WPARAM W, LPARAM L);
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
};

}  // namespace tavrelin::win32
