#include "BatchController.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "DialogTexts.h"
#include "NativeName.h"

namespace tavrelin::dialog {
namespace {

// The outcomes when the engine threw. The file the engine was on (one whose bytes were not all
// done) failed; with none, the batch as a whole failed. The entries after it were not processed;
// an output that was being written is left as it was, since outputs are committed whole. The
// files before it were done (written or refused); what became of each is not known here, so
// they are not reported.
std::vector<FileOutcome> AfterException(const std::vector<std::string>& Entries,
                                        std::optional<std::size_t> At, bool AtDone,
                                        std::string What) {
  std::vector<FileOutcome> outcomes(1);
  outcomes[0].status = FileStatus::Failed;
  outcomes[0].errorText = std::move(What);
  if (At && !AtDone) outcomes[0].path = Entries[*At];
  for (std::size_t i = At ? *At + 1 : 0; i < Entries.size(); ++i)
    outcomes.emplace_back().path = Entries[i];  // NotProcessed
  return outcomes;
}

}  // namespace

BatchController::Next BatchController::Prepare(const std::vector<std::u16string>& Entries,
                                               std::u16string_view Passphrase) {
  if (busy_ || asking_ || Passphrase.empty() || Entries.empty()) return Next::Nothing;
  entries_.clear();
  for (const std::u16string& e : Entries) entries_.push_back(EncodeNativeName(e));
  passphrase_.Assign(Passphrase);
  const engine::PassphraseWeakness weakness = engine::CheckPassphrase(Passphrase);
  // Decryption takes every passphrase, since existing files depend on them: only encryption
  // warns, once per batch.
  if (weakness.Weak() && EncryptsAny(entries_)) {
    question_ = WeakPassphraseQuestion(weakness);
    asking_ = true;
    return Next::Ask;
  }
  return Confirm();
}

std::u16string_view BatchController::QuestionTitle() const noexcept { return texts::kWeakTitle; }

std::u16string_view BatchController::ProgressTitle() const {
  return dialog::ProgressTitle(entries_);
}

BatchController::Next BatchController::Confirm() noexcept {
  asking_ = false;
  question_.clear();
  cancel_ = false;
  busy_ = true;
  return Next::Run;
}

void BatchController::Decline() noexcept {
  asking_ = false;
  question_.clear();
  End();
}

bool BatchController::Begin(const std::vector<std::u16string>& Entries,
                            std::u16string_view Passphrase, const Asker& Ask) {
  switch (Prepare(Entries, Passphrase)) {
    case Next::Nothing:
      return false;
    case Next::Run:
      return true;
    case Next::Ask:
      break;
  }
  bool Yes = false;
  try {
    Yes = Ask(QuestionTitle(), Question());
  } catch (...) {
    Decline();
    throw;
  }
  if (!Yes) {
    Decline();
    return false;
  }
  return Confirm() == Next::Run;
}

std::vector<FileOutcome> BatchController::Work(
    const std::function<void(const Progress&)>& Report) noexcept {
  // The entry the engine is on. Files go in list order, so the next one lies further down; a
  // path listed twice is found at its next place.
  std::optional<std::size_t> at;
  std::size_t fileIndex = 0;
  bool atDone = false;
  const auto Track = [&](const Progress& p) {
    atDone = p.bytesDone >= p.bytesTotal;
    if (at && p.fileIndex == fileIndex) return;
    const auto from = entries_.begin() + static_cast<std::ptrdiff_t>(at ? *at + 1 : 0);
    const auto found = std::find(from, entries_.end(), p.path);
    if (found != entries_.end()) at = static_cast<std::size_t>(found - entries_.begin());
    fileIndex = p.fileIndex;
  };
  std::string what;
  try {
    EngineOptions options;
    options.io = io_;
    options.cancelled = [this] { return cancel_.load(); };
    options.onProgress = [&](const Progress& p) {
      Track(p);
      if (Report) Report(p);
    };
    return RunEngine(entries_, passphrase_.View(), options);
  } catch (const std::exception& e) {
    try {
      what = e.what();
    } catch (...) {
    }
  } catch (...) {
  }
  try {
    return AfterException(entries_, at, atDone, std::move(what));
  } catch (...) {
    return {};  // not even the outcomes fit into memory: the summary stays empty
  }
}

Summary BatchController::Finish(const std::vector<FileOutcome>& Outcomes) {
  End();
  return Summarize(Outcomes);
}

void BatchController::End() noexcept {
  busy_ = false;
  passphrase_.Clear();
  entries_.clear();
}

std::u16string_view BatchController::CloseTitle() noexcept { return texts::kCloseTitle; }
std::u16string_view BatchController::CloseQuestion() noexcept { return texts::kCloseQuestion; }

}  // namespace tavrelin::dialog
