#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/BatchOutcome.h"
#include "app/BatchTexts.h"
#include "common/SecretText.h"

namespace tavrelin::dialog {

// What a toolkit gives the batch controller: its user-interface thread, one timer, and the
// windows the batch shows. Everything but Post is called on the user-interface thread.
class BatchToolkit {
 public:
  enum class Event { Progress, Done };
  virtual ~BatchToolkit() = default;

  // From the worker thread: have the controller's Deliver(What) called on the user-interface
  // thread soon. False when the toolkit's queue did not take it.
  virtual bool Post(Event What) noexcept = 0;
  // One single-shot timer that calls the controller's TimerFired after Delay.
  virtual void StartTimer(std::chrono::milliseconds Delay) = 0;
  virtual void StopTimer() noexcept = 0;
  // A modal Yes/No question, No by default; true for Yes. Posted events go on meanwhile.
  virtual bool Ask(std::u16string_view Title, std::u16string_view Question) = 0;
  // The progress window with Abbrechen (which calls the controller's Cancel): shown at Report
  // (made the first time, with Title), kept up to date, hidden for a while, and closed for good.
  virtual void ShowProgress(std::u16string_view Title, const Progress& Report) = 0;
  virtual void UpdateProgress(const Progress& Report) = 0;
  virtual void HideProgress() noexcept = 0;
  virtual void CloseProgress() noexcept = 0;
  // The message after a batch (modal).
  virtual void ShowSummary(const Summary& Summary) = 0;
  // A batch is over and its summary was shown.
  virtual void Ended() {}
  // The window's close came while a question or the summary was open, which the window and the
  // controller must outlive: have it come again (MayClose, then the window closes) once the
  // toolkit's own event loop runs again. Posted, never called from here.
  virtual void PostClose() noexcept = 0;
};

// The Action command's batch, for every toolkit: the question before it, the work on a worker
// thread, cancel, when the progress window appears, Exit while it runs, and the summary after it.
//
// One batch at a time. Everything belongs to the user-interface thread except Cancel, which may
// come from any thread. Its destructor calls nothing of the toolkit: it stops the worker, so a
// toolkit holds the controller as its last member, and the worker's posts end before the rest
// of the toolkit goes.
class BatchController {
 public:
  explicit BatchController(BatchToolkit& Toolkit) : toolkit_(Toolkit) {}
  // A running batch is cancelled and waited for; nothing more is shown.
  ~BatchController();
  BatchController(const BatchController&) = delete;
  BatchController& operator=(const BatchController&) = delete;

  // The Action command with the list's entries in order and the passphrase box's text. Nothing
  // while a batch runs, is asked about or its summary shows, or without a passphrase or entries.
  // Before encrypting with a weak passphrase it asks (No: nothing changes); then the batch runs.
  // Keeps a copy of the passphrase, which is wiped when the batch ends or is declined.
  void Start(const std::vector<std::u16string>& Entries, std::u16string_view Passphrase);

  // Abbrechen: the running batch stops after its current chunk. The file it is on keeps its
  // earlier output; files done stay done, and the summary says what was not done.
  void Cancel() noexcept { cancel_ = true; }

  // Exit or the close box: true when the window may close. While a batch runs it asks first,
  // with the progress window out of the way; Yes cancels the batch and waits for it, without a
  // message, also when the batch ended while the question was open. No: the batch goes on, or
  // its end is shown now. While the weak-passphrase question or the summary is open (a modal
  // window of the toolkit, whose return the window and this controller must live to see) it is
  // false, and the close is posted again once that window has returned: the question then starts
  // no batch, whatever its answer. While the question on Exit is open, its answer decides.
  bool MayClose();

  // From the toolkit: a posted event, and the timer.
  void Deliver(BatchToolkit::Event What);
  void TimerFired();

  // From the start of the work to its end (before the summary shows).
  [[nodiscard]] bool Busy() const noexcept { return running_; }

 private:
  friend struct BatchControllerTesting;
  using Runner = std::function<std::vector<FileOutcome>(engine::Plan, std::u16string_view,
                                                        const engine::Options&)>;

  void Run(engine::Plan Plan);
  void Work() noexcept;
  void Report(const Progress& P) noexcept;
  void PostDone() noexcept;
  void OpenProgress();
  void Finish(std::vector<FileOutcome> Outcomes);
  void Abandon() noexcept;
  void Forget() noexcept;
  class ModalWindow;  // while a question or the summary is open

  BatchToolkit& toolkit_;
  Runner run_;  // the engine's run (tests put one with slowed or broken system calls)
  // Called just before the worker starts; tests throw from it as std::thread does where the
  // system gives no thread.
  std::function<void()> startingWorker_;
  std::chrono::milliseconds delay_{500};

  // The user-interface thread's.
  bool running_ = false;      // a batch runs, or its end is not shown yet
  bool modal_ = false;        // a question or the summary is open
  bool closing_ = false;      // the question is about Exit
  bool closeCame_ = false;    // the window's close came while modal_, to be posted again
  bool progress_ = false;     // the progress window is open (hidden while a question is)
  bool progressDue_ = false;  // its time came while a question was open
  bool ended_ = false;        // the worker is done while asking, its outcomes in endedOutcomes_
  std::vector<FileOutcome> endedOutcomes_;
  Progress last_;
  std::u16string_view progressTitle_;  // encrypting, decrypting or both

  // Shared with the worker.
  engine::Plan plan_;
  SecretText passphrase_;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> abandoned_{false};  // nobody waits for the worker's reports
  std::mutex mutex_;
  Progress reported_;
  bool reportPosted_ = false;
  std::vector<FileOutcome> outcomes_;
  std::vector<Notice> notices_;
};

}  // namespace tavrelin::dialog
