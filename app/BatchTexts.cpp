#include "BatchTexts.h"

#include <cerrno>
#include <system_error>

#include "DialogTexts.h"
#include "NativeName.h"

namespace tavrelin::dialog {
namespace {

std::u16string Number(uint64_t Value) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + Value % 10));
    Value /= 10;
  } while (Value != 0);
  return digits;
}

std::u16string Line(const std::string& Path, std::u16string_view Reason) {
  if (Path.empty()) return std::u16string(Reason);
  std::u16string line = DecodeNativeName(Path);
  if (!Reason.empty()) line.append(u": ").append(Reason);
  return line;
}

void AppendSection(std::u16string& Text, std::u16string_view Head,
                   const std::vector<std::u16string>& Lines) {
  if (Lines.empty()) return;
  if (!Text.empty()) Text += u"\n\n";
  Text += Head;
  for (const std::u16string& line : Lines) Text.append(u"\n").append(line);
}

bool Done(FileStatus Status) {
  return Status == FileStatus::Written || Status == FileStatus::Skipped;
}

}  // namespace

std::u16string_view ErrorReason(int Error) {
  namespace t = texts;
#ifdef EDQUOT
  if (Error == EDQUOT) return t::kQuotaExceeded;
#endif
  switch (static_cast<std::errc>(Error)) {
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
      return t::kNoPermission;
    case std::errc::no_such_file_or_directory:
      return t::kNotFound;
    case std::errc::no_space_on_device:
      return t::kDiskFull;
    case std::errc::read_only_file_system:
      return t::kReadOnly;
    case std::errc::is_a_directory:
      return t::kIsFolder;
    case std::errc::not_a_directory:
      return t::kNotFolder;
    case std::errc::filename_too_long:
      return t::kNameTooLong;
    case std::errc::file_too_large:
      return t::kTooLarge;
    case std::errc::io_error:
      return t::kDeviceError;
    case std::errc::not_enough_memory:
      return t::kNoMemory;
    case std::errc::device_or_resource_busy:
    case std::errc::text_file_busy:
      return t::kInUse;
    case std::errc::too_many_files_open:
    case std::errc::too_many_files_open_in_system:
      return t::kTooManyFiles;
    case std::errc::too_many_symbolic_link_levels:
      return t::kLinkLoop;
    case std::errc::file_exists:
      return t::kExists;
    case std::errc::cross_device_link:
      return t::kOtherFileSystem;
    case std::errc::interrupted:
      return t::kInterrupted;
    case std::errc::invalid_argument:
      return t::kNotPossible;
    default:
      return {};
  }
}

std::u16string Reason(const FileOutcome& Outcome) {
  switch (Outcome.status) {
    case FileStatus::WrongPassphrase:
      return std::u16string(texts::kWrongPassphrase);
    case FileStatus::NoContainer:
      return std::u16string(texts::kNoContainer);
    case FileStatus::Undecodable:
      return std::u16string(texts::kUndecodable);
    case FileStatus::OutputExists:
      return std::u16string(texts::kOutputExists);
    case FileStatus::Cancelled:
      return std::u16string(texts::kCancelled);
    case FileStatus::Failed:
      break;
    case FileStatus::Written:
    case FileStatus::Skipped:
    case FileStatus::NotProcessed:
      return {};
  }
  std::u16string reason;
  if (Outcome.error == 0) {
    reason = texts::kUnexpected;
  } else {
    reason = Outcome.outputFailed ? texts::kOutputFailed : texts::kInputFailed;
    const std::u16string_view cause = ErrorReason(Outcome.error);
    if (cause.empty())
      reason.append(texts::kSystemError).append(Number(static_cast<unsigned>(Outcome.error)));
    else
      reason += cause;
  }
  // The system's text is in the user's language, which need not be German: a detail only.
  const std::u16string detail = DecodeNativeName(Outcome.errorText);
  if (!detail.empty() && !reason.ends_with(detail)) reason.append(u" (").append(detail) += u')';
  return reason;
}

Summary Summarize(const std::vector<FileOutcome>& Outcomes) {
  bool cancelled = false;
  std::vector<std::u16string> problems, notReached, notDone, noTrash;
  for (const FileOutcome& o : Outcomes) {
    if (o.status == FileStatus::Cancelled) cancelled = true;
    if (o.status == FileStatus::Written && o.replacedWithoutTrash)
      noTrash.push_back(DecodeNativeName(o.output));
    if (Done(o.status)) continue;
    if (o.status == FileStatus::NotProcessed) {
      notReached.push_back(Line(o.path, {}));
      notDone.push_back(notReached.back());
    } else {
      problems.push_back(Line(o.path, Reason(o)));
      notDone.push_back(o.status == FileStatus::Cancelled ? Line(o.path, {}) : problems.back());
    }
  }

  Summary summary;
  if (cancelled) {
    // The user asked for it: say briefly what is not done, in list order, without alarm.
    summary.title = texts::kCancelledTitle;
    AppendSection(summary.text, texts::kCancelledHead, notDone);
  } else if (!problems.empty() || !notReached.empty()) {
    summary.tone = Summary::Tone::Warning;
    summary.title = texts::kProblemsTitle;
    AppendSection(summary.text, texts::kProblemsHead, problems);
    AppendSection(summary.text, texts::kNotReachedHead, notReached);
  } else if (!noTrash.empty()) {
    summary.title = texts::kNoticeTitle;
  }
  AppendSection(summary.text, texts::kNoTrashHead, noTrash);
  return summary;
}

std::u16string DataSize(uint64_t Bytes) {
  constexpr std::u16string_view kUnits[] = {texts::kKibibyte, texts::kMebibyte, texts::kGibibyte,
                                            texts::kTebibyte};
  if (Bytes < 1024) return Number(Bytes).append(u" ").append(texts::kByte);
  std::size_t power = 0;
  uint64_t divisor = 1024;
  while (power + 1 < std::size(kUnits) && Bytes / divisor >= 1024) divisor *= 1024, ++power;
  // Two decimals, rounded, in whole numbers: the remainder times 100 cannot overflow.
  uint64_t whole = Bytes / divisor;
  uint64_t hundredths = (Bytes % divisor * 100 + divisor / 2) / divisor;
  if (hundredths == 100) ++whole, hundredths = 0;
  std::u16string text = Number(whole);
  text += u',';
  text += static_cast<char16_t>(u'0' + hundredths / 10);
  text += static_cast<char16_t>(u'0' + hundredths % 10);
  return text.append(u" ").append(kUnits[power]);
}

std::u16string ProgressLabel(const Progress& Report, std::u16string_view ShownPath) {
  if (Report.fileCount == 0) return {};  // no file has begun yet
  std::u16string text(texts::kProgressFile);
  text.append(Number(Report.fileIndex + 1)).append(texts::kProgressOf);
  text.append(Number(Report.fileCount)).append(u":\n").append(ShownPath).append(u"\n\n");
  text.append(DataSize(Report.bytesDone)).append(texts::kProgressOf);
  return text.append(DataSize(Report.bytesTotal));
}

int ProgressPermille(const Progress& Report) {
  if (Report.bytesTotal == 0 || Report.bytesDone >= Report.bytesTotal) return 1000;
  return static_cast<int>(static_cast<long double>(Report.bytesDone) * 1000 /
                          static_cast<long double>(Report.bytesTotal));
}

std::u16string WeakPassphraseQuestion(const PassphraseWeakness& Weakness) {
  std::u16string text;
  if (Weakness.lengthInGap) {
    text.append(texts::kWeakLengthHead).append(Number(Weakness.ansiLength));
    text.append(texts::kWeakLengthTail);
  }
  if (Weakness.lossyCharacters) {
    if (!text.empty()) text += u' ';
    text += texts::kWeakCharacters;
  }
  text.append(u"\n\n").append(texts::kWeakAdvice).append(u"\n\n");
  return text.append(texts::kWeakQuestion);
}

}  // namespace tavrelin::dialog
