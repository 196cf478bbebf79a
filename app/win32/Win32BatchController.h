#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/BatchController.h"
#include "app/win32/ObjectWindowProc.h"
#include "app/win32/ProgressWindow.h"

namespace tavrelin::win32 {

// The Action command's batch in Win32: dialog::BatchController's rules, with posted messages to a
// message-only window of this object's own, a window timer, message boxes and ProgressWindow.
class Win32BatchController : public dialog::BatchToolkit {
 public:
  Win32BatchController(HWND Owner, HINSTANCE Instance);
  ~Win32BatchController() override;
  Win32BatchController(const Win32BatchController&) = delete;
  Win32BatchController& operator=(const Win32BatchController&) = delete;

  [[nodiscard]] bool Busy() const noexcept { return logic_.Busy(); }

  // Does nothing while a batch runs, or without a passphrase or entries.
  void Start(const std::vector<std::u16string>& Entries, std::u16string_view Passphrase);

  // Exit or the close box: true when the window may close (see BatchController::MayClose).
  bool MayClose() { return logic_.MayClose(); }

  [[nodiscard]] dialog::BatchController& Logic() noexcept { return logic_; }

 private:
  template <typename T>
  friend LRESULT CALLBACK ObjectWindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L);
  void Attach(HWND Window) noexcept { messages_.window = Window; }
  LRESULT Handle(UINT Message, WPARAM W, LPARAM L);

  bool Post(Event What) noexcept override;
  void StartTimer(std::chrono::milliseconds Delay) override;
  void StopTimer() noexcept override;
  bool Ask(std::u16string_view Title, std::u16string_view Question) override;
  void ShowProgress(std::u16string_view Title, const dialog::Progress& Report) override;
  void UpdateProgress(const dialog::Progress& Report) override;
  void HideProgress() noexcept override;
  void CloseProgress() noexcept override;
  void ShowSummary(const dialog::Summary& Summary) override;
  void PostClose() noexcept override;

  // The message-only window, destroyed after the controller's worker has ended.
  struct MessageWindow {
    HWND window = nullptr;
    ~MessageWindow() {
      if (window != nullptr) ::DestroyWindow(window);
    }
  };

  HWND owner_;
  HINSTANCE instance_;
  MessageWindow messages_;
  std::unique_ptr<ProgressWindow> progress_;
  dialog::BatchController logic_{*this};  // last: its worker ends before the rest goes
};

}  // namespace tavrelin::win32
