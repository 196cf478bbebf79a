#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "BatchOutcome.h"
#include "BatchTexts.h"
#include "EngineCall.h"
#include "SecretText.h"

namespace tavrelin::dialog {

// The Action command's batch, without a toolkit: what to ask before it, the work on a thread of
// the front end's, cancel, when the progress window appears, and the summary after it. The front
// end shows the questions and windows, runs Work on its worker thread and posts the progress
// reports back to its user-interface thread.
//
// One batch at a time. Prepare, Decline, Finish, Close and the progress decisions belong to the
// user-interface thread; Work runs on the worker while the batch is busy; Cancel may come from
// any thread.
class BatchController {
 public:
  BatchController() = default;
  BatchController(const BatchController&) = delete;
  BatchController& operator=(const BatchController&) = delete;

  enum class Next {
    Nothing,  // a batch is running already, or there is nothing to do
    Ask,      // ask Question() (Yes/No, No by default); Yes: Confirm, No: Decline
    Run,      // start the worker
  };

  // The Action command with the list's entries in order and the passphrase box's text. Keeps a
  // copy of the passphrase, which is wiped when the batch ends or is declined.
  Next Prepare(const std::vector<std::u16string>& Entries, std::u16string_view Passphrase);
  [[nodiscard]] std::u16string_view QuestionTitle() const noexcept;
  [[nodiscard]] const std::u16string& Question() const noexcept { return question_; }
  // The progress window's title for the batch last begun: encrypting, decrypting or both.
  [[nodiscard]] std::u16string_view ProgressTitle() const;
  // Yes: the batch runs. No: nothing changes.
  Next Confirm() noexcept;
  void Decline() noexcept;

  // Prepare, then the question where one is due, which Ask shows (Yes: true): true when the batch
  // is to run (Work next); false when there is nothing to do or the answer was No.
  using Asker = std::function<bool(std::u16string_view Title, std::u16string_view Question)>;
  bool Begin(const std::vector<std::u16string>& Entries, std::u16string_view Passphrase,
             const Asker& Ask);

  // On the worker thread: the batch, with a progress report before and during every file.
  // Anything the engine throws becomes a failed file: the file it was on, or the batch itself
  // when no file had begun; the files after it were not processed.
  std::vector<FileOutcome> Work(const std::function<void(const Progress&)>& Report) noexcept;

  // Asks the running batch to stop after its current chunk. The file it is on keeps its earlier
  // output; files done stay done.
  void Cancel() noexcept { cancel_ = true; }
  [[nodiscard]] bool CancelRequested() const noexcept { return cancel_; }

  // Back on the user-interface thread with Work's outcomes: the batch is over (the passphrase
  // copy is wiped) and this is what to show.
  Summary Finish(const std::vector<FileOutcome>& Outcomes);

  // Between Run and Finish.
  [[nodiscard]] bool Busy() const noexcept { return busy_; }

  // The progress window appears once the batch has run this long, and only while it runs.
  [[nodiscard]] std::chrono::milliseconds ProgressDelay() const noexcept { return delay_; }
  void SetProgressDelay(std::chrono::milliseconds Delay) noexcept { delay_ = Delay; }
  [[nodiscard]] bool ShowsProgress() const noexcept { return busy_; }

  // Exit or the close box: while a batch runs, ask CloseQuestion() first (Yes/No); on Yes,
  // Cancel and wait for the worker before the window goes. Otherwise close at once.
  [[nodiscard]] bool MustAskBeforeClosing() const noexcept { return busy_; }
  [[nodiscard]] static std::u16string_view CloseTitle() noexcept;
  [[nodiscard]] static std::u16string_view CloseQuestion() noexcept;

  // The reads and writes of later batches (tests slow them down, make them fail or throw).
  void SetIo(platform::Io* Io) { io_ = Io; }

  // The passphrase copy while a batch is prepared or runs (empty otherwise).
  [[nodiscard]] std::u16string_view PassphraseCopy() const noexcept { return passphrase_.View(); }

 private:
  void End() noexcept;

  std::vector<std::string> entries_;
  SecretText passphrase_;
  std::u16string question_;
  std::atomic<bool> cancel_{false};
  bool asking_ = false;
  bool busy_ = false;
  std::chrono::milliseconds delay_{500};
  platform::Io* io_ = nullptr;
};

}  // namespace tavrelin::dialog
