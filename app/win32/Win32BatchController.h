#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BatchController.h"
#include "ObjectWindowProc.h"
#include "ProgressWindow.h"

namespace tavrelin::win32 {

// Runs the Action command's batch on a worker thread, with the rules of dialog::BatchController:
// asks first about a weak passphrase, shows the progress window with Abbrechen after a moment,
// and one message at the end about whatever was not done. The worker's reports come back to the
// user-interface thread as posted messages, to a message-only window of this object's own.
class Win32BatchController {
 public:
  Win32BatchController(HWND Owner, HINSTANCE Instance);
  ~Win32BatchController();
  Win32BatchController(const Win32BatchController&) = delete;
  Win32BatchController& operator=(const Win32BatchController&) = delete;

  [[nodiscard]] bool Busy() const noexcept { return logic_.Busy(); }

  // Does nothing while a batch runs, or without a passphrase or entries.
  void Start(const std::vector<std::u16string>& Entries, std::u16string_view Passphrase);

  // Exit or the close box: true when the window may close. While a batch runs, asks first; Yes
  // cancels the batch and waits for it, without a message.
  bool MayClose();

  void SetProgressDelay(std::chrono::milliseconds Delay) { logic_.SetProgressDelay(Delay); }
  void SetIo(platform::Io* Io) { logic_.SetIo(Io); }

 private:
  template <typename T>
  friend LRESULT CALLBACK ObjectWindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L);
  void Attach(HWND Window) noexcept;
  LRESULT Handle(UINT Message, WPARAM W, LPARAM L);
  void Post(UINT Message);
  void CancelAndWait();
  bool Ask(std::u16string_view Title, std::u16string_view Question);
  void EndQuestion();
  void ShowProgress();
  void OnProgress();
  void OnDone();
  void ShowSummary(const dialog::Summary& Summary);

  HWND owner_;
  HINSTANCE instance_;
  HWND messages_ = nullptr;
  dialog::BatchController logic_;
  std::thread worker_;
  std::unique_ptr<ProgressWindow> progress_;
  dialog::Progress last_;
  bool asking_ = false;       // a question is open
  bool progressDue_ = false;  // the progress window's time came while a question was open

  // Between the worker and the user-interface thread.
  std::mutex mutex_;
  dialog::Progress reported_;
  bool reportPosted_ = false;
  std::vector<dialog::FileOutcome> outcomes_;
};

}  // namespace tavrelin::win32
