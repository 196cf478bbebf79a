/*
 * Holds the wording of the command-line tool: fixed texts as constants, and functions for texts
 * that depend on the platform, on a passphrase or on the outcome of a file. The help is kept in
 * pieces that Usage joins by the platform's command-line conventions, so each piece must end where
 * the next one can go on. WeakPassphrase builds its explanation from the length and character
 * findings it is given, and Reason turns a file's status into words, partly through the constants
 * defined before it.
 */
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "batch/include/Engine.h"
#include "cli/FirstLine.h"
#include "platform/Console.h"

namespace tavrelin::cli::texts {

// Every text the command-line tool shows.

inline constexpr std::string_view kProgram = "tavrelin-cli";

// The help: the same options everywhere but --passphrase-fd, which Windows does not offer (it
// hands no descriptors over by number); the passphrase's terminal is the console there.
inline constexpr std::string_view kUsageHead =
    R"(Usage: tavrelin-cli [OPTION]... FILE...
Encrypt FILE into FILE.cypher, or decrypt FILE.cypher into FILE, with a passphrase.
The suffix decides, in any letter case; the input is never changed.
With FILE -, read standard input and write standard output (needs -e or -d).

  -e, --encrypt              encrypt every FILE, whatever its name
  -d, --decrypt              decrypt every FILE (named *.cypher unless -o is given)
  -o, --output=OUT           write the result to OUT (only with one FILE)
  -f, --force                replace outputs that exist
      --passphrase-file=PF   read the passphrase from the first line of PF
)";
// A whole line with its own newline, so that Usage can leave it out without a gap among the
// options.
inline constexpr std::string_view kUsageDescriptor =
    "      --passphrase-fd=N      read the passphrase from the first line of descriptor N\n";
inline constexpr std::string_view kUsageOptions =
    R"(      --allow-weak-passphrase
                             encrypt even with a passphrase that the format weakens
  -q, --quiet                show no progress line and no -v lines
  -v, --verbose              name each file as it is done
  -h, --help                 show this help and exit
  -V, --version              show the version and exit

)";
// Neither this piece nor its Windows counterpart ends in a newline, because kUsageRules goes on in
// the same line.
inline constexpr std::string_view kUsagePassphrasePosix =
    R"(Without --passphrase-file or --passphrase-fd the passphrase is asked on the
terminal, twice when anything is to be encrypted.)";
inline constexpr std::string_view kUsagePassphraseWindows =
    R"(Without --passphrase-file the passphrase is asked on the console, twice when
anything is to be encrypted.)";
// Starts with a space because it continues the last line of the passphrase paragraph, and stops
// without a full stop because the platform's ending finishes the sentence.
inline constexpr std::string_view kUsageRules =
    R"( The passphrase must be UTF-8;
for encryption it is refused when the format weakens it (52 to 63 characters, or
characters outside Windows-1252) unless --allow-weak-passphrase is given. The
tool goes on with the next FILE after a failure.

Exit status: 0 when every FILE was done, 1 when any was refused or failed,
2 for a usage error, 130 when interrupted)";
inline constexpr std::string_view kUsageEndPosix = ".\n";
inline constexpr std::string_view kUsageEndWindows =
    R"( (Ctrl-C or Ctrl-Break), 129 when the
console is closed, 143 at logoff or shutdown.

On Windows, --passphrase-fd is not offered, names may hold any Unicode
character, and - reads and writes bytes as they are (no text mode).
)";

// Asks for the conventions once and picks every variable piece by that answer, so that the option
// list and the passphrase paragraph agree on whether --passphrase-fd exists.
inline std::string Usage() {
  const bool windows = platform::CommandLineConventions() == platform::Conventions::Windows;
  std::string text(kUsageHead);
  if (!windows) text += kUsageDescriptor;
  text += kUsageOptions;
  text += windows ? kUsagePassphraseWindows : kUsagePassphrasePosix;
  text += kUsageRules;
  text += windows ? kUsageEndWindows : kUsageEndPosix;
  return text;
}

inline std::string VersionLine() { return std::string(kProgram) + " " + TAVRELIN_VERSION; }

// Usage errors.
inline constexpr std::string_view kTryHelp = "Try 'tavrelin-cli --help' for more information.";
// The quote stays open, as in kMissingArgument and kBadDescriptor, so that the offending text and
// then kQuoteEnd can follow.
inline constexpr std::string_view kUnknownOption = "unrecognized option '";
inline constexpr std::string_view kMissingArgument = "missing argument for option '";
inline constexpr std::string_view kQuoteEnd = "'";
inline constexpr std::string_view kBadDescriptor = "not a file descriptor: '";
inline constexpr std::string_view kNoInput = "no input file";
inline constexpr std::string_view kBothDirections = "-e and -d exclude each other";
inline constexpr std::string_view kOutputNeedsOneInput = "-o needs exactly one input file";
inline constexpr std::string_view kDashAlone = "- must be the only input";
inline constexpr std::string_view kDashNeedsDirection = "- needs -e or -d";
inline constexpr std::string_view kTwoPassphraseSources =
    "--passphrase-file and --passphrase-fd exclude each other";
inline constexpr std::string_view kNoDescriptorsHere =
    "--passphrase-fd is not offered on Windows (use --passphrase-file)";

// The passphrase.
inline constexpr std::string_view kPrompt = "Passphrase: ";
inline constexpr std::string_view kRepeatPrompt = "Repeat passphrase: ";
inline constexpr std::string_view kMismatch = "the passphrases do not match";
inline constexpr std::string_view kEmptyPassphrase = "empty passphrase";
inline std::string NoTerminal() {
  return platform::CommandLineConventions() == platform::Conventions::Windows
             ? "no console to ask for the passphrase (use --passphrase-file)"
             : "no terminal to ask for the passphrase (use --passphrase-file or --passphrase-fd)";
}
inline constexpr std::string_view kNoEchoOff = "cannot hide the passphrase on the terminal";
inline constexpr std::string_view kPassphraseFile = "passphrase file ";
inline constexpr std::string_view kDescriptor = "descriptor ";
inline constexpr std::string_view kNotUtf8File = "not UTF-8 text (save it as UTF-8)";
inline constexpr std::string_view kNotUtf8Descriptor =
    "not UTF-8 text (give the passphrase as UTF-8)";
inline constexpr std::string_view kNotUtf8Terminal =
    "the passphrase typed is not UTF-8 (set the terminal to UTF-8)";

inline std::string TooLong() {
  // The division drops a remainder, so the limit reads exactly only while kMaxPassphraseBytes is a
  // multiple of 1024.
  return "the first line is longer than " + std::to_string(kMaxPassphraseBytes / 1024) +
         " KiB, which no passphrase is";
}

// Why encryption refuses a passphrase, as exactly as its length and characters allow.
inline std::string WeakPassphrase(const engine::PassphraseWeakness& w) {
  // Counted in code-page bytes, one for each UTF-16 code unit, which the message calls characters.
  const std::size_t n = w.ansiLength;
  std::string text = "a weak passphrase, refused for encryption:";
  if (w.lengthInGap) {
    text += "\n  its length of " + std::to_string(n) + " characters lies in the range " +
            std::to_string(engine::kStrongShortLength + 1) + " to " +
            std::to_string(engine::kStrongLongLength - 1) + ", where the file format";
    // Empty until a clause has been written, then a comma, so that whichever clause comes first
    // follows the introduction directly. With 60 characters only the last clause applies, and it
    // gets no comma.
    const char* joint = "";
    // The salted message is two stamp bytes, the n passphrase bytes, a zero and the other two
    // stamp bytes: n + 5 in all. When that is 56 to 63 bytes, only the first 56 count. With n = 52
    // there are 57 and the top stamp byte is lost, so stamps 2^24 apart act alike; from 53 to 58
    // both upper bytes fall out, which leaves 2^16. At 59 the message has 64 bytes and the rule no
    // longer applies.
    if (n <= 58) {
      text += n == 52
                  ? " drops the top byte of the time stamp (files encrypted 16,777,216 seconds"
                  : " drops the top two bytes of the time stamp (files encrypted 65,536 seconds";
      text += " apart";
      text += " can share their keystream)";
      joint = ",";
    }
    // Two stamp bytes stand before the passphrase, so 54 of its characters fit into the 56 bytes
    // that count. At n = 55 one is left out, at n = 58 four.
    if (n >= 55 && n <= 58) {
      text += std::string(joint) + " leaves the last " +
              (n == 55 ? std::string("character") : std::to_string(n - 54) + " characters") +
              " out of the keystream";
      joint = ",";
    }
    // This clause is about the verifier, a digest of the passphrase alone, so the cut comes after
    // 56 characters and applies up to the end of the range. At 57 and 58 all three clauses appear.
    if (n >= 57)
      text += std::string(joint) +
              " does not check the characters after the 56th (a typo there decrypts to garbage"
              " without a word)";
  }
  if (w.lossyCharacters)
    text +=
        "\n  it has characters outside Windows-1252, which all become '?' or a look-alike, so"
        " other words of the same shape open the file";
  // Added whatever the findings were, so callers should pass a passphrase with at least one
  // finding; otherwise the text refuses it without giving a reason.
  text += "\nA passphrase of up to " + std::to_string(engine::kStrongShortLength) + ", or of " +
          std::to_string(engine::kStrongLongLength) +
          " or more, characters of Windows-1252 (ASCII, umlauts, accented letters) avoids this;"
          " --allow-weak-passphrase encrypts with this one anyway.";
  return text;
}

// Inputs and outputs.
inline constexpr std::string_view kStandardInput = "standard input";
inline constexpr std::string_view kStandardOutput = "standard output";
inline constexpr std::string_view kNotRegular = "not a regular file";
inline constexpr std::string_view kNeedsSuffix = "not a .cypher file (use -o to name the output)";
inline constexpr std::string_view kSameFile = "the output is the input file";
inline constexpr std::string_view kNoOutputName = "no file name for the output";
inline constexpr std::string_view kEncryptedTo = "encrypted to ";
inline constexpr std::string_view kDecryptedTo = "decrypted to ";
inline constexpr std::string_view kCancelled = "cancelled";
inline constexpr std::string_view kOutputExists = "output exists (use --force)";
inline constexpr std::string_view kChanged =
    "changed while being read (not written; an existing output is unchanged)";
inline constexpr std::string_view kNoMemory = "not enough memory to begin; nothing was done";
inline constexpr std::string_view kFileNoMemory = "not enough memory";
// The whole line, for where not even it may take memory.
inline constexpr const char* kOutOfMemoryLine = "tavrelin-cli: not enough memory\n";
inline constexpr std::string_view kNotProcessed = "not processed (cancelled before it)";

// A notice in English: the engine's words for it, which say what it means.
inline std::string NoticeText(const engine::Notice& notice) {
  return notice.errorText.empty() ? notice.path : notice.errorText;
}

// The view may point into o.errorText, so the outcome must outlive it. The result is empty for a
// written file, and also for a failed one that carries no error text.
inline std::string_view Reason(const engine::FileOutcome& o) {
  using engine::FileStatus;
  // There is no default, so a compiler that warns about unhandled enumerators can point out a new
  // status; without a case it would end in the empty view below.
  switch (o.status) {
    case FileStatus::WrongPassphrase:
      return "wrong passphrase, or not an encrypted file";
    case FileStatus::NoContainer:
      return "not an encrypted file (shorter than the 36-byte header)";
    case FileStatus::Undecodable:
      return "cannot be decrypted (unusable key stream)";
    case FileStatus::OutputExists:
      return kOutputExists;
    case FileStatus::OutputNotFile:
      return "exists and is not a regular file (not replaced, not even with --force)";
    case FileStatus::OutputIsInput:
      return kSameFile;
    case FileStatus::OutputReadLater:
      return "is also an input of this run, read later (not replaced; run the two apart)";
    case FileStatus::OutputLinked:
      return "has other hard links, which would keep the old content (not replaced)";
    case FileStatus::OutputTwice:
      return "is also the output of an earlier input of this run (not written twice; run the two "
             "apart)";
    case FileStatus::NoOutputName:
      return kNoOutputName;
    case FileStatus::NeedsSuffix:
      return kNeedsSuffix;
    case FileStatus::Cancelled:
      return kCancelled;
    case FileStatus::NotProcessed:
      return kNotProcessed;
    case FileStatus::InputChanged:
      return kChanged;
    case FileStatus::Failed:
    case FileStatus::NotFound:
      // Lack of memory is told by its kind and gets a constant text, whatever errorText holds.
      if (o.errorKind == engine::ErrorKind::NoMemory) return kFileNoMemory;
      return o.errorText;
    case FileStatus::Skipped:
    case FileStatus::NotRegular:
      return kNotRegular;
    case FileStatus::Written:
      break;
  }
  return {};
}

}  // namespace tavrelin::cli::texts
