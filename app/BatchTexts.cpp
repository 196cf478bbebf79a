/*
 * Turns a batch's outcomes, notices and progress numbers into the German text the windows show.
 * Summarize walks the outcomes in list order and takes each problem's words from Reason, which
 * asks ErrorReason for the cause of a system error; sections and notices are then appended to one
 * string. The progress texts and the question before encrypting are built on their own, from the
 * same Number helper and text constants. No state is kept between calls, so they may come in any
 * order.
 */
#include "app/BatchTexts.h"

#include <cerrno>
#include <system_error>

#include "app/DialogTexts.h"
#include "app/NativeName.h"

namespace tavrelin::dialog {
namespace {

// Digits come out lowest first and each goes to the front: 407 grows as 7, 07, 407. The loop tests
// at its end, so that 0 gives "0" and not an empty string.
std::u16string Number(uint64_t Value) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + Value % 10));
    Value /= 10;
  } while (Value != 0);
  return digits;
}

// The colon appears only between two parts: without a path the reason stands alone, without a
// reason the path does.
std::u16string Line(const std::string& Path, std::u16string_view Reason) {
  if (Path.empty()) return std::u16string(Reason);
  std::u16string line = DecodeNativeName(Path);
  if (!Reason.empty()) line.append(u": ").append(Reason);
  return line;
}

// A heading without lines is left out altogether. The blank line depends on what Text already
// holds, so the order of the calls is the order of the sections.
void AppendSection(std::u16string& Text, std::u16string_view Head,
                   const std::vector<std::u16string>& Lines) {
  if (Lines.empty()) return;
  if (!Text.empty()) Text += u"\n\n";
  Text += Head;
  for (const std::u16string& line : Lines) Text.append(u"\n").append(line);
}

// A skipped file counts as done, which keeps it out of the lists of problems.
bool Done(FileStatus Status) {
  return Status == FileStatus::Written || Status == FileStatus::Skipped;
}

// What ends a batch that stops at a failure: an input or output error, an output that cannot be
// written.
bool EndsBatch(FileStatus Status) {
  return Status == FileStatus::Failed || Status == FileStatus::OutputNotFile ||
         Status == FileStatus::NoOutputName;
}

}  // namespace

std::u16string_view ErrorReason(engine::ErrorKind Kind) {
  namespace t = texts;
  using K = engine::ErrorKind;
  switch (Kind) {
    case K::NoAccess:
      return t::kNoPermission;
    case K::NotFound:
      return t::kNotFound;
    case K::NoSpace:
      return t::kDiskFull;
    case K::QuotaExceeded:
      return t::kQuotaExceeded;
    case K::ReadOnly:
      return t::kReadOnly;
    case K::IsDirectory:
      return t::kIsFolder;
    case K::NotDirectory:
      return t::kNotFolder;
    case K::NameTooLong:
      return t::kNameTooLong;
    case K::TooLarge:
      return t::kTooLarge;
    case K::Io:
      return t::kDeviceError;
    case K::NoMemory:
      return t::kNoMemory;
    case K::InUse:
      return t::kInUse;
    case K::TooManyFiles:
      return t::kTooManyFiles;
    case K::LinkLoop:
      return t::kLinkLoop;
    case K::Exists:
      return t::kExists;
    case K::OtherFileSystem:
      return t::kOtherFileSystem;
    case K::Interrupted:
      return t::kInterrupted;
    case K::Invalid:
    case K::SpecialFile:
    case K::NotSupported:
      return t::kNotPossible;
    // These leave the result empty, on which Reason falls back to the error number and the
    // system's own text.
    case K::None:
    case K::Cancelled:
    case K::Other:
      break;
  }
  return {};
}

// Statuses with a fixed text return from the switch; only Failed goes on to the part below, which
// puts the reason together from the error's details.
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
    case FileStatus::OutputNotFile:
      return std::u16string(texts::kOutputNotFile);
    case FileStatus::NoOutputName:
      return std::u16string(texts::kNoOutputName);
    case FileStatus::OutputIsInput:
    case FileStatus::OutputReadLater:
    case FileStatus::OutputLinked:
      return std::u16string(texts::kOutputIsInput);
    case FileStatus::OutputTwice:
      return std::u16string(texts::kOutputTwice);
    case FileStatus::NotRegular:
    case FileStatus::NotFound:
    case FileStatus::NeedsSuffix:
      return std::u16string(texts::kNotAFile);
    case FileStatus::InputChanged:
      return std::u16string(texts::kInputChanged);
    case FileStatus::Failed:
      break;
    case FileStatus::Written:
    case FileStatus::Skipped:
    case FileStatus::NotProcessed:
      return {};
  }
  // Memory that ran out is no fault of the file's.
  if (Outcome.errorKind == engine::ErrorKind::NoMemory) return std::u16string(texts::kNoMemory);
  std::u16string reason;
  std::u16string_view cause;
  // Without an error number there is no cause to look up. The cause stays empty, so errorText, if
  // there is one, still follows in parentheses.
  if (Outcome.error == 0) {
    reason = texts::kUnexpected;
  } else {
    // Both heads end in a colon and a space, so the cause can follow directly: "Zieldatei nicht
    // schreibbar: Kein Platz mehr auf dem Datenträger".
    reason = Outcome.outputFailed ? texts::kOutputFailed : texts::kInputFailed;
    cause = ErrorReason(Outcome.errorKind);
    if (cause.empty())
      reason.append(texts::kSystemError).append(Number(static_cast<unsigned>(Outcome.error)));
    else
      reason += cause;
  }
  // The system's text is in the system's language, which need not be German (under the C locale
  // it is English): it is added only where there is no German cause to give.
  const std::u16string detail = DecodeNativeName(Outcome.errorText);
  if (cause.empty() && !detail.empty()) reason.append(u" (").append(detail) += u')';
  if (!Outcome.secondNameLeft.empty())
    reason.append(texts::kSecondNameLeftHead)
        .append(DecodeNativeName(Outcome.secondNameLeft))
        .append(texts::kSecondNameLeftTail);
  return reason;
}

std::u16string NoticeText(const Notice& Notice) {
  std::u16string text;
  switch (Notice.kind) {
    case Notice::Kind::StampsMayRepeat:
      text = texts::kStampsMayRepeat;
      break;
    case Notice::Kind::StampFileRepaired:
      text = texts::kStampFileRepaired;
      break;
  }
  // The engine's own words are English: the file is the detail.
  if (!Notice.path.empty()) text.append(u"\n").append(DecodeNativeName(Notice.path));
  return text;
}

// One pass sorts the outcomes into lists, then one of three cases sets the title: a cancel goes
// before problems, and problems before mere notices. If none applies, title and text stay empty
// and nothing is shown.
Summary Summarize(const std::vector<FileOutcome>& Outcomes, const std::vector<Notice>& Notices) {
  bool cancelled = false;
  // Points into Outcomes and keeps the first such failure; it only supplies the name for the
  // heading of the files not reached.
  const FileOutcome* ending = nullptr;  // the failure that ended the batch
  bool keptInTrash = false;
  std::vector<std::u16string> problems, notReached, notDone, noTrash;
  for (const FileOutcome& o : Outcomes) {
    if (o.status == FileStatus::Cancelled) cancelled = true;
    if (o.status == FileStatus::Written && o.keptInTrash) keptInTrash = true;
    if (o.status == FileStatus::Written && o.replacedWithoutTrash)
      noTrash.push_back(DecodeNativeName(o.output));
    // Written files leave the loop here, so what is to be said about their trash has to be
    // collected above.
    if (Done(o.status)) continue;
    if (!ending && EndsBatch(o.status)) ending = &o;
    // Such a file goes into two lists: notReached for the warning, and notDone, which keeps
    // unreached and failed files together in list order for the cancelled case.
    if (o.status == FileStatus::NotProcessed) {
      notReached.push_back(Line(o.path, {}));
      notDone.push_back(notReached.back());
    } else {
      problems.push_back(Line(o.path, Reason(o)));
      // After a cancel the heading already says why, so the cancelled file is listed by its path
      // alone; other files keep their reasons.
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
    // With a, b and c in the list and b failing, b stands under the problems and c here, under a
    // heading that names b. The heading without a name serves when no such failure, or no path for
    // it, is known.
    if (!notReached.empty()) {
      std::u16string head(texts::kNotReachedNoFile);
      if (ending && !ending->path.empty())
        head = std::u16string(texts::kNotReachedHead)
                   .append(DecodeNativeName(ending->path))
                   .append(texts::kNotReachedTail);
      AppendSection(summary.text, head, notReached);
      summary.text.append(u"\n\n").append(texts::kNotReachedAdvice);
    }
  } else if (!noTrash.empty() || !Notices.empty() || keptInTrash) {
    // Only the title is set here; the text comes from the steps below, which run in all cases,
    // also after a cancel or problems.
    summary.title = texts::kNoticeTitle;
  }
  AppendSection(summary.text, texts::kNoTrashHead, noTrash);
  if (keptInTrash) {
    if (!summary.text.empty()) summary.text += u"\n\n";
    summary.text += texts::kKeptInTrash;
  }
  for (const Notice& n : Notices) {
    // A notice raises the tone to a warning even after a cancel, while the title chosen above
    // stays.
    summary.tone = Summary::Tone::Warning;
    if (!summary.text.empty()) summary.text += u"\n\n";
    summary.text += NoticeText(n);
  }
  return summary;
}

// Takes the largest unit that the count fills at least once, up to TiB, beyond which the number
// just grows. 1536 gives whole 1 and remainder 512, hence (51200 + 512) / 1024 = 50 and "1,50
// KiB".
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
  // Rounding can reach a full unit: 2047 bytes give 1 and 100 hundredths, which must become "2,00
  // KiB", since the two digits below have no room for 100.
  if (hundredths == 100) ++whole, hundredths = 0;
  std::u16string text = Number(whole);
  text += u',';
  // The digits are written one by one to keep a leading zero: 5 hundredths show as "05".
  text += static_cast<char16_t>(u'0' + hundredths / 10);
  text += static_cast<char16_t>(u'0' + hundredths % 10);
  return text.append(u" ").append(kUnits[power]);
}

std::u16string ProgressLabel(const Progress& Report, std::u16string_view ShownPath) {
  if (Report.fileCount == 0) return {};  // no file has begun yet
  std::u16string text(texts::kProgressFile);
  // fileIndex counts from zero, the label from one.
  text.append(Number(Report.fileIndex + 1)).append(texts::kProgressOf);
  text.append(Number(Report.fileCount)).append(u":\n").append(ShownPath).append(u"\n\n");
  text.append(DataSize(Report.bytesDone)).append(texts::kProgressOf);
  return text.append(DataSize(Report.bytesTotal));
}

int ProgressPermille(const Progress& Report) {
  // An empty file counts as complete, which also keeps the division below from a zero divisor; a
  // count past the total is held at 1000.
  if (Report.bytesTotal == 0 || Report.bytesDone >= Report.bytesTotal) return 1000;
  // In uint64_t the product would overflow from about 1.8e16 bytes on. The cast cuts off the
  // fraction: 2 of 3 bytes give 666.
  return static_cast<int>(static_cast<long double>(Report.bytesDone) * 1000 /
                          static_cast<long double>(Report.bytesTotal));
}

// Builds up to three paragraphs: the length, the characters the code page lacks, and the question
// itself. Both weaknesses can hold at once, and each brings its own advice.
std::u16string WeakPassphraseQuestion(const engine::PassphraseWeakness& Weakness) {
  namespace t = texts;
  std::u16string text;
  const auto Paragraph = [&text](std::u16string_view Part) {
    if (!text.empty()) text += u"\n\n";
    text += Part;
  };
  const auto Point = [&text](std::u16string_view Part) { text.append(u"\n\u2022 ").append(Part); };
  const std::size_t n = Weakness.ansiLength;
  if (Weakness.lengthInGap) {
    // 52 to 63 code-page characters: the digest drops what follows the salted message's 56th
    // byte, so from the stamp's top byte (52) to the verifier's last characters (63).
    Paragraph(std::u16string(t::kWeakLengthHead).append(Number(n)).append(t::kWeakLengthTail));
    if (n <= 58) {
      Point(t::kWeakSameKeyHead);
      // 52 gets the 194 days, 53 to 58 the 18 hours.
      text.append(n == 52 ? t::kWeak194Days : t::kWeak18Hours).append(t::kWeakSameKeyTail);
    }
    if (n == 55) Point(std::u16string(t::kWeakLastCharacter).append(t::kWeakNotCounted));
    if (n >= 56 && n <= 58) {
      Point(t::kWeakLastCharactersHead);
      // Gives 2, 3 and 4 for lengths 56, 57 and 58; 55 has a sentence of its own above because one
      // character needs the singular.
      text.append(Number(n - 54)).append(t::kWeakLastCharactersTail).append(t::kWeakNotCounted);
    }
    if (n >= 59) Point(t::kWeakUnchecked);
    // A length of 55 is told 4 fewer or 9 more, just outside the range. Both differences are
    // unsigned, so n must lie between the two strong lengths.
    text.append(u"\n").append(t::kWeakShorterHead).append(Number(n - engine::kStrongShortLength));
    text.append(t::kWeakShorterTail).append(Number(engine::kStrongLongLength - n));
    text += t::kWeakLongerTail;
  }
  if (Weakness.lossyCharacters) {
    // Tested first, so a passphrase of a single such character gets the singular sentence too, not
    // the one for all characters.
    if (Weakness.lossyCount == 1) {
      Paragraph(t::kWeakOneCharacter);
    } else if (Weakness.lossyCount < n) {
      Paragraph(Number(Weakness.lossyCount).append(t::kWeakSomeCharactersMiddle).append(Number(n)));
      text += t::kWeakSomeCharactersTail;
    } else {
      Paragraph(std::u16string(t::kWeakAllCharactersHead).append(Number(n)));
      text += t::kWeakAllCharactersTail;
    }
    text.append(u"\n").append(t::kWeakCharactersAdvice);
  }
  Paragraph(t::kWeakQuestion);
  return text;
}

// Returns a view of a constant, so the controller may keep it for the whole batch. An empty list
// would get the title for encrypting.
std::u16string_view ProgressTitle(const std::vector<std::string>& Entries) {
  bool encrypts = false, decrypts = false;
  // The conditional picks one of the two flags itself, and the assignment sets that one.
  for (const std::string& Entry : Entries)
    (engine::DirectionOf(Entry) == engine::Direction::Encrypt ? encrypts : decrypts) = true;
  if (encrypts && decrypts) return texts::kProgressBoth;
  return decrypts ? texts::kProgressDecrypting : texts::kProgressEncrypting;
}

}  // namespace tavrelin::dialog
