#include "app/BatchController.h"

#include <exception>
#include <utility>

#include "app/DialogTexts.h"
#include "app/EngineCall.h"
#include "app/NativeName.h"

namespace tavrelin::dialog {
namespace {

// The end of a batch is never dropped for a full queue: it is tried again, 10 ms apart, for 2 s.
constexpr int kPostAttempts = 200;
constexpr auto kPostRetry = std::chrono::milliseconds(10);

// The plan's outcomes when no batch could start: the first file failed for what, the rest were
// not processed.
std::vector<FileOutcome> NotStarted(const engine::Plan& Plan, std::string What) {
  std::vector<FileOutcome> outcomes = Plan.Refused();
  for (const engine::Job& job : Plan.Jobs()) {
    FileOutcome& o = outcomes.emplace_back();
    o.path = job.input;
    o.output = job.output;
    o.direction = job.direction;
    if (&job == &Plan.Jobs().front()) {
      o.status = FileStatus::Failed;
      o.errorKind = engine::ErrorKind::Other;
      o.errorText = std::move(What);
    }
  }
  return outcomes;
}

}  // namespace

BatchController::~BatchController() {
  abandoned_ = true;
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

// While one of the toolkit's modal windows is open: the window's close waits for it (MayClose),
// and once it has returned, on every way out, a close that came meanwhile is posted again.
class BatchController::ModalWindow {
 public:
  explicit ModalWindow(BatchController& Controller) : controller_(Controller) {
    controller_.modal_ = true;
  }
  ~ModalWindow() {
    controller_.modal_ = false;
    if (std::exchange(controller_.closeCame_, false)) controller_.toolkit_.PostClose();
  }
  ModalWindow(const ModalWindow&) = delete;
  ModalWindow& operator=(const ModalWindow&) = delete;

 private:
  BatchController& controller_;
};

void BatchController::Start(const std::vector<std::u16string>& Entries,
                            std::u16string_view Passphrase) {
  if (running_ || modal_ || Passphrase.empty() || Entries.empty()) return;
  std::vector<std::string> entries;
  entries.reserve(Entries.size());
  for (const std::u16string& e : Entries) entries.push_back(EncodeNativeName(e));
  engine::Plan plan = PlanBatch(entries);
  progressTitle_ = ProgressTitle(entries);
  passphrase_.Assign(Passphrase);
  // Decryption takes every passphrase, since existing files depend on them: only encryption
  // warns, once per batch.
  const engine::PassphraseWeakness weakness = engine::CheckPassphrase(Passphrase);
  if (weakness.Weak() && plan.Encrypts()) {
    bool yes = false;
    try {
      const ModalWindow open(*this);
      yes = toolkit_.Ask(texts::kWeakTitle, WeakPassphraseQuestion(weakness));
      // The program ends: no batch to ask about on the way.
      if (closeCame_) yes = false;
    } catch (...) {
      passphrase_.Clear();
      throw;
    }
    if (!yes) {
      passphrase_.Clear();
      return;
    }
  }
  Run(std::move(plan));
}

void BatchController::Run(engine::Plan Plan) {
  plan_ = std::move(Plan);
  cancel_ = false;
  abandoned_ = false;
  running_ = true;
  progress_ = progressDue_ = ended_ = false;
  last_ = {};
  reportPosted_ = false;
  notices_.clear();
  toolkit_.StartTimer(delay_);
  try {
    if (startingWorker_) startingWorker_();
    // The worker captures nothing but this: no copy of the passphrase goes into its state.
    worker_ = std::thread([this] { Work(); });
  } catch (const std::exception& e) {
    // No thread for the batch: nothing was processed, and the summary says so.
    toolkit_.StopTimer();
    Finish(NotStarted(plan_, e.what()));
  }
}

void BatchController::Work() noexcept {
  std::vector<FileOutcome> outcomes;
  try {
    engine::Options options = BatchOptions();
    options.cancelled = [this] { return cancel_.load(); };
    options.onProgress = [this](const Progress& P) { Report(P); };
    options.onNotice = [this](const Notice& N) {
      const std::lock_guard lock(mutex_);
      notices_.push_back(N);
    };
    outcomes = run_ ? run_(std::move(plan_), passphrase_.View(), options)
                    : RunBatch(std::move(plan_), passphrase_.View(), options);
  } catch (...) {
    // Not even the batch's options fit into memory: nothing was processed, nothing is said.
  }
  {
    const std::lock_guard lock(mutex_);
    outcomes_ = std::move(outcomes);
  }
  PostDone();
}

void BatchController::Report(const Progress& P) noexcept {
  {
    const std::lock_guard lock(mutex_);
    reported_ = P;
    if (reportPosted_) return;  // the one waiting in the queue shows the newest report
    reportPosted_ = true;
  }
  if (abandoned_ || !toolkit_.Post(BatchToolkit::Event::Progress)) {
    const std::lock_guard lock(mutex_);
    reportPosted_ = false;  // the next report tries again
  }
}

void BatchController::PostDone() noexcept {
  for (int attempt = 0; attempt < kPostAttempts && !abandoned_; ++attempt) {
    if (toolkit_.Post(BatchToolkit::Event::Done)) return;
    std::this_thread::sleep_for(kPostRetry);
  }
}

void BatchController::Deliver(BatchToolkit::Event What) {
  if (!running_ || ended_) return;  // a report of a batch that is over
  if (What == BatchToolkit::Event::Progress) {
    {
      const std::lock_guard lock(mutex_);
      last_ = reported_;
      reportPosted_ = false;
    }
    if (progress_ && !modal_) toolkit_.UpdateProgress(last_);
    return;
  }
  if (worker_.joinable()) worker_.join();
  toolkit_.StopTimer();
  std::vector<FileOutcome> outcomes;
  {
    const std::lock_guard lock(mutex_);
    outcomes = std::move(outcomes_);
    outcomes_.clear();
  }
  if (closing_) {
    // The answer decides: Yes ends the program all the same, No shows this end.
    ended_ = true;
    endedOutcomes_ = std::move(outcomes);
    return;
  }
  Finish(std::move(outcomes));
}

void BatchController::TimerFired() {
  if (!running_ || ended_ || progress_) return;
  if (modal_) {
    progressDue_ = true;
    return;
  }
  OpenProgress();
}

void BatchController::OpenProgress() {
  progress_ = true;
  progressDue_ = false;
  toolkit_.ShowProgress(progressTitle_, last_);
}

bool BatchController::MayClose() {
  if (modal_) {
    // Asked already when it is the question on Exit; otherwise the close comes again later.
    if (!closing_) closeCame_ = true;
    return false;
  }
  if (!running_) return true;
  closing_ = true;
  // The progress window would cover the question, and answers nothing of it.
  if (progress_) toolkit_.HideProgress();
  bool yes = false;
  try {
    const ModalWindow open(*this);
    yes = toolkit_.Ask(texts::kCloseTitle, texts::kCloseQuestion);
  } catch (...) {
    closing_ = false;
    throw;
  }
  closing_ = false;
  if (yes) {
    Abandon();
    return true;
  }
  if (ended_) {
    ended_ = false;
    Finish(std::move(endedOutcomes_));
  } else if (progress_ || progressDue_) {
    OpenProgress();
  }
  return false;
}

void BatchController::Finish(std::vector<FileOutcome> Outcomes) {
  std::vector<Notice> notices;
  {
    const std::lock_guard lock(mutex_);
    notices = std::move(notices_);
    notices_.clear();
  }
  if (progress_) toolkit_.CloseProgress();
  Forget();
  running_ = false;
  const Summary summary = Summarize(Outcomes, notices);
  if (!summary.text.empty()) {
    const ModalWindow open(*this);
    toolkit_.ShowSummary(summary);
  }
  toolkit_.Ended();
}

void BatchController::Abandon() noexcept {
  abandoned_ = true;
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
  if (!running_) return;
  toolkit_.StopTimer();
  if (progress_) toolkit_.CloseProgress();
  Forget();
  running_ = false;
}

void BatchController::Forget() noexcept {
  progress_ = progressDue_ = ended_ = false;
  passphrase_.Clear();
  endedOutcomes_.clear();
  plan_ = {};
}

}  // namespace tavrelin::dialog
