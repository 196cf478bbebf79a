#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/BatchOutcome.h"
#include "batch/include/Engine.h"

namespace tavrelin::dialog {

// The message a front end shows after a batch, if any.
struct Summary {
  enum class Tone { Information, Warning };
  Tone tone = Tone::Information;
  std::u16string title;
  std::u16string text;  // empty: nothing to show
};

// The German cause of a system error: the one place that maps errors to words. Empty where there
// is no German word for it.
[[nodiscard]] std::u16string_view ErrorReason(engine::ErrorKind Kind);

// Why a file was not processed, in German; for an error, the system's own text follows as a
// detail in parentheses. Empty for a file that was written or skipped.
[[nodiscard]] std::u16string Reason(const FileOutcome& Outcome);

// After a batch: every refused or failed file with its reason, and the files the batch did not
// reach after the failure that ended it, with what to do next (a warning); after the user's
// cancel, briefly what was not done (information); the outputs that were replaced without a copy
// in the trash; and the notices of the run.
[[nodiscard]] Summary Summarize(const std::vector<FileOutcome>& Outcomes,
                                const std::vector<Notice>& Notices = {});

// A notice in German: what it means for the user, then the file concerned.
[[nodiscard]] std::u16string NoticeText(const Notice& Notice);

// A byte count as the progress window shows it: "512 Byte", "1,50 MiB".
[[nodiscard]] std::u16string DataSize(uint64_t Bytes);

// The progress window's text: the file's number, its path as the window shows it (shortened to
// fit, by the toolkit), and its bytes done. Empty before the first report.
[[nodiscard]] std::u16string ProgressLabel(const Progress& Report, std::u16string_view ShownPath);

// How far the current file is, 0 to 1000.
[[nodiscard]] int ProgressPermille(const Progress& Report);

// The Yes/No question before encrypting with a weak passphrase: exactly what is weak about it, and
// exactly what avoids that.
[[nodiscard]] std::u16string WeakPassphraseQuestion(const engine::PassphraseWeakness& Weakness);

// The progress window's title: whether the batch over these entries (the system's bytes)
// encrypts, decrypts or both, by their names.
[[nodiscard]] std::u16string_view ProgressTitle(const std::vector<std::string>& Entries);

}  // namespace tavrelin::dialog
