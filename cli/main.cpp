// tavrelin-cli: the file batch from a terminal, a script or a pipe.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "batch/include/Engine.h"
#include "cli/CliError.h"
#include "cli/CliTexts.h"
#include "cli/CommandLine.h"
#include "cli/PassphraseSource.h"
#include "cli/ProgressLine.h"
#include "common/SecureMemory.h"
#include "platform/Console.h"
#include "platform/Interrupt.h"

namespace tavrelin::cli {
namespace {

using engine::Direction;
using engine::FileOutcome;
using engine::FileStatus;
using platform::Interrupted;
using platform::InterruptExitStatus;

// A line on standard error, whole.
void Say(std::string_view line) {
  std::string text(line);
  text += '\n';
  (void)platform::WriteText(platform::ConsoleStream::Error, text);
}

std::string Prefixed(std::string_view text) {
  return std::string(texts::kProgram) + ": " + std::string(text);
}

// A name as ls shows it on a terminal: as it stands when it holds only printable characters,
// else in $'...' with escapes, so that a newline or an escape sequence in a name cannot forge a
// line or drive the terminal.
std::string Quoted(std::string_view name) {
  bool plain = true;
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) plain = false;
  if (plain) return std::string(name);
  std::string q = "$'";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      q += "\\n";
    } else if (c == '\t') {
      q += "\\t";
    } else if (c == '\'' || c == '\\') {
      q += '\\';
      q += c;
    } else if (u < 0x20 || u == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", u);
      q += esc;
    } else {
      q += c;
    }
  }
  return q + "'";
}

// The lines on stderr: one per refused or failed file, one per file done with -v, and the
// progress line, which every other line clears first.
class Reporter {
 public:
  explicit Reporter(const CommandLine& line)
      : progress_(!line.quiet), verbose_(line.verbose && !line.quiet) {}

  ProgressLine& progress() { return progress_; }
  [[nodiscard]] bool failed() const { return failed_; }

  void Problem(std::string_view path, std::string_view reason) {
    progress_.Clear();
    Say(Prefixed(Quoted(path) + ": " + std::string(reason)));
    failed_ = true;
  }

  // What the user should know that concerns no file and fails nothing.
  void Notice(const engine::Notice& notice) {
    progress_.Clear();
    const std::string line = Prefixed("warning: " + texts::NoticeText(notice));
    // On a terminal a long line breaks between words, not where the screen ends.
    Say(platform::IsTerminal(platform::ConsoleStream::Error)
            ? WrappedAtWords(line, platform::TerminalColumns() - 1)
            : line);
  }

  // labels stand in for the paths of a filter's input and output.
  void Outcome(const FileOutcome& o, std::string_view inputLabel = {},
               std::string_view outputLabel = {}) {
    const std::string_view input = o.path.empty() ? inputLabel : std::string_view(o.path);
    const std::string_view output = o.output.empty() ? outputLabel : std::string_view(o.output);
    progress_.Clear();
    if (o.status != FileStatus::Written) {
      Problem(engine::AboutOutput(o) ? output : input, texts::Reason(o));
      return;
    }
    if (verbose_) {
      const std::string_view done =
          o.direction == Direction::Decrypt ? texts::kDecryptedTo : texts::kEncryptedTo;
      Say(Quoted(input) + ": " + std::string(done) + Quoted(output));
    }
  }

 private:
  ProgressLine progress_;
  bool verbose_;
  bool failed_ = false;
};

engine::Options OptionsFor(const CommandLine& line, Reporter& report) {
  engine::Options options;
  options.replace = line.force ? engine::Replace::Yes : engine::Replace::No;
  options.stopOnFailure = false;
  if (line.passphraseFile) options.alsoReads.push_back(*line.passphraseFile);
  options.cancelled = [] { return Interrupted(); };
  options.onProgress = [&report](const engine::Progress& p) { report.progress().Update(p); };
  options.onNotice = [&report](const engine::Notice& notice) { report.Notice(notice); };
  return options;
}

int ExitStatus(const Reporter& report) {
  if (Interrupted()) return InterruptExitStatus();
  return report.failed() ? 1 : 0;
}

engine::Mode ModeOf(const CommandLine& line) {
  switch (line.mode) {
    case CommandLine::Mode::Encrypt:
      return engine::Mode::Encrypt;
    case CommandLine::Mode::Decrypt:
      return engine::Mode::Decrypt;
    case CommandLine::Mode::BySuffix:
      break;
  }
  return engine::Mode::BySuffix;
}

int RunFiles(const CommandLine& line) {
  Reporter report(line);
  engine::Options options = OptionsFor(line, report);
  const engine::Plan plan = engine::PlanRun({line.inputs, ModeOf(line), line.output}, options);
  for (const FileOutcome& o : plan.Refused()) report.Outcome(o);
  if (plan.Jobs().empty()) return ExitStatus(report);
  const Passphrase passphrase = ReadPassphrase(line, plan.Encrypts());

  options.onOutcome = [&](const FileOutcome& o) { report.Outcome(o); };
  report.progress().Start();
  for (const FileOutcome& o : engine::RunPlan(plan, passphrase.View(), options))
    if (o.status == FileStatus::NotProcessed) report.Outcome(o);
  return ExitStatus(report);
}

// Standard input to standard output, or to -o, which then appears whole or not at all.
int RunFilter(const CommandLine& line) {
  Reporter report(line);
  const engine::Options options = OptionsFor(line, report);
  const engine::FilterRequest request{
      line.mode == CommandLine::Mode::Decrypt ? Direction::Decrypt : Direction::Encrypt,
      line.output};
  const std::string_view outputLabel = line.output ? *line.output : texts::kStandardOutput;
  if (const auto refusal = engine::CheckFilter(request, options)) {
    report.Outcome(*refusal, texts::kStandardInput, outputLabel);
    return ExitStatus(report);
  }
  const Passphrase passphrase = ReadPassphrase(line, request.direction == Direction::Encrypt);
  report.progress().Start();
  report.Outcome(engine::RunFilter(request, passphrase.View(), options), texts::kStandardInput,
                 outputLabel);
  return ExitStatus(report);
}

// Help and version go to standard output; failing to write them fails the program.
int Show(std::string_view text) {
  return platform::WriteText(platform::ConsoleStream::Output, text) ? 0 : 1;
}

int Run(const std::vector<std::string>& arguments) {
  const CommandLine line = ParseCommandLine(arguments);
  if (line.action == CommandLine::Action::Help) return Show(texts::Usage());
  if (line.action == CommandLine::Action::Version) return Show(texts::VersionLine() + "\n");
  platform::HandleInterrupts();
  KeepSecretsOutOfDumps();  // before any passphrase is in memory
  return line.Filter() ? RunFilter(line) : RunFiles(line);
}

// Where even an exception found no memory: the C++ runtime ends the program without one in flight
// (or with a bad_alloc that reached a noexcept function). Said in a line that needs no memory, as
// the failure it is; whatever else ends the program so is a fault, and aborts.
[[noreturn]] void OnTerminate() noexcept {
  bool memory = !std::current_exception();
  if (!memory) {
    try {
      std::rethrow_exception(std::current_exception());
    } catch (const std::bad_alloc&) {
      memory = true;
    } catch (...) {
    }
  }
  if (!memory) std::abort();
  std::fputs(texts::kOutOfMemoryLine, stderr);
  std::_Exit(1);
}

// Every way out of Run, as a message and an exit status.
int Main(const std::vector<std::string>& arguments) {
  try {
    return Run(arguments);
  } catch (const CliError& e) {
    switch (e.kind()) {
      case CliError::Kind::Usage:
        Say(Prefixed(e.what()));
        Say(texts::kTryHelp);
        return 2;
      case CliError::Kind::Failure:
        Say(Prefixed(e.what()));
        return 1;
      case CliError::Kind::Interrupted:
        break;
    }
    return InterruptExitStatus();
  } catch (const std::bad_alloc&) {  // before any file: a file's own is reported as its failure
    Say(Prefixed(texts::kNoMemory));
    return 1;
  } catch (const std::exception& e) {
    Say(Prefixed(e.what()));
    return 1;
  }
}

}  // namespace
}  // namespace tavrelin::cli

int main(int argc, char** argv) {
  std::set_terminate(tavrelin::cli::OnTerminate);
  return tavrelin::cli::Main(tavrelin::platform::Arguments(argc, argv));
}
