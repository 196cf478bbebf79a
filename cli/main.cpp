// tavrelin-cli: the file batch from a terminal, a script or a pipe.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "AtomicOutput.h"
#include "CCrypto.h"
#include "CliError.h"
#include "CliTexts.h"
#include "CommandLine.h"
#include "FileBatch.h"
#include "Interrupt.h"
#include "PassphraseSource.h"
#include "ProgressLine.h"
#include "SecureMemory.h"

namespace tavrelin::cli {
namespace {

using batch::Direction;
using batch::FileOutcome;
using batch::FileStatus;

void Complain(std::string_view path, std::string_view reason) {
  std::fprintf(stderr, "%s: %.*s: %.*s\n", texts::kProgram.data(), static_cast<int>(path.size()),
               path.data(), static_cast<int>(reason.size()), reason.data());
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
    Complain(path, reason);
    failed_ = true;
  }

  void Outcome(const FileOutcome& o, Direction direction, std::string_view input,
               std::string_view output) {
    progress_.Clear();
    if (o.status == FileStatus::Written) {
      if (verbose_)
        std::fprintf(
            stderr, "%.*s: %s%.*s\n", static_cast<int>(input.size()), input.data(),
            (direction == Direction::Encrypt ? texts::kEncryptedTo : texts::kDecryptedTo).data(),
            static_cast<int>(output.size()), output.data());
      return;
    }
    // A wait given up for a signal (InterruptibleIo) is a cancellation too.
    if (o.status == FileStatus::Cancelled ||
        (o.status == FileStatus::Failed && o.error == ECANCELED && Interrupted()))
      Problem(input, texts::kCancelled);
    else
      Problem(o.status == FileStatus::OutputExists || o.outputFailed ? output : input,
              texts::Reason(o));
  }

 private:
  ProgressLine progress_;
  bool verbose_;
  bool failed_ = false;
};

Direction DirectionFor(const CommandLine& line, const std::string& input) {
  switch (line.mode) {
    case CommandLine::Mode::Encrypt:
      return Direction::Encrypt;
    case CommandLine::Mode::Decrypt:
      return Direction::Decrypt;
    case CommandLine::Mode::BySuffix:
      break;
  }
  return batch::DirectionOf(input);
}

// False (and reported) when the output may not be written: no name, the input itself (also
// through another name or a link), or an existing file without --force.
bool OutputAllowed(const std::string& output, const struct stat* input, bool force,
                   std::string_view label, Reporter& report) {
  if (output.empty() || output.back() == '/') {
    report.Problem(label, texts::kNoOutputName);
    return false;
  }
  struct stat existing {};
  if (::lstat(output.c_str(), &existing) != 0) return true;
  struct stat target {};
  if (input != nullptr && ::stat(output.c_str(), &target) == 0 && target.st_dev == input->st_dev &&
      target.st_ino == input->st_ino) {
    report.Problem(label, texts::kSameFile);
    return false;
  }
  if (!force) {
    report.Problem(output, texts::kOutputExists);
    return false;
  }
  return true;
}

// Every input is judged before the first is processed; the refused ones are reported here.
std::vector<batch::Job> PlanJobs(const CommandLine& line, Reporter& report) {
  std::vector<batch::Job> jobs;
  for (const std::string& input : line.inputs) {
    struct stat st {};
    if (::stat(input.c_str(), &st) != 0) {
      report.Problem(input, texts::SystemText(errno));
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      report.Problem(input, texts::kNotRegular);
      continue;
    }
    const Direction direction = DirectionFor(line, input);
    std::string output;
    if (line.output) {
      output = *line.output;
    } else if (direction == Direction::Decrypt && batch::DirectionOf(input) != Direction::Decrypt) {
      report.Problem(input, texts::kNeedsSuffix);
      continue;
    } else {
      output = batch::OutputPathFor(input, direction);
    }
    if (OutputAllowed(output, &st, line.force, input, report))
      jobs.push_back({input, output, direction});
  }
  return jobs;
}

batch::BatchOptions OptionsFor(const CommandLine& line, Reporter& report) {
  batch::BatchOptions options;
  options.replaceExisting = line.force;
  options.stopOnFailure = false;
  options.cancelled = [] { return Interrupted(); };
  // Reads and writes of regular files never wait for long, and the cancel check between chunks
  // sees Ctrl-C; only pipes and terminals need waits that give up on a signal.
  if (line.Filter()) options.io = InterruptibleIo();
  options.onProgress = [&report](const batch::Progress& p) { report.progress().Update(p); };
  return options;
}

int ExitStatus(const Reporter& report) {
  if (Interrupted()) return InterruptExitStatus();
  return report.failed() ? 1 : 0;
}

int RunFiles(const CommandLine& line) {
  Reporter report(line);
  const std::vector<batch::Job> jobs = PlanJobs(line, report);
  if (jobs.empty()) return ExitStatus(report);
  const bool encrypts = std::any_of(jobs.begin(), jobs.end(), [](const batch::Job& j) {
    return j.direction == Direction::Encrypt;
  });
  const Passphrase passphrase = ReadPassphrase(line, encrypts);

  CCrypto crypto;
  const batch::BatchOptions options = OptionsFor(line, report);
  report.progress().Start();
  for (std::size_t i = 0; i < jobs.size() && !Interrupted(); ++i) {
    const batch::Job& job = jobs[i];
    try {
      report.Outcome(batch::ProcessFile(crypto, passphrase.View(), job, options, i, jobs.size()),
                     job.direction, job.input, job.output);
    } catch (const std::exception& e) {
      report.Problem(job.input, e.what());
    }
  }
  return ExitStatus(report);
}

FileOutcome OutputFailure(int error) {
  FileOutcome o;
  o.status = FileStatus::Failed;
  o.error = error;
  o.errorText = texts::SystemText(error);
  o.outputFailed = true;
  return o;
}

// What a new file gets, as a shell's redirection would give it.
mode_t CreationMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Standard input to standard output, or to -o, which then appears whole or not at all.
int RunFilter(const CommandLine& line) {
  Reporter report(line);
  const Direction direction =
      line.mode == CommandLine::Mode::Decrypt ? Direction::Decrypt : Direction::Encrypt;
  struct stat in {};
  const bool inKnown = ::fstat(STDIN_FILENO, &in) == 0;
  if (line.output && !OutputAllowed(*line.output, inKnown ? &in : nullptr, line.force,
                                    texts::kStandardInput, report))
    return ExitStatus(report);
  const Passphrase passphrase = ReadPassphrase(line, direction == Direction::Encrypt);

  CCrypto crypto;
  const batch::BatchOptions options = OptionsFor(line, report);
  report.progress().Start();
  FileOutcome outcome;
  if (line.output) {
    batch::AtomicOutput out;
    if (!out.Open(*line.output)) {
      outcome = OutputFailure(errno);
    } else {
      outcome = batch::ProcessStream(crypto, passphrase.View(), STDIN_FILENO, out.fd(), direction,
                                     options);
      if (outcome.status == FileStatus::Written && !out.Commit(CreationMode()))
        outcome = OutputFailure(errno);
    }
  } else {
    outcome = batch::ProcessStream(crypto, passphrase.View(), STDIN_FILENO, STDOUT_FILENO,
                                   direction, options);
  }
  report.Outcome(outcome, direction, texts::kStandardInput,
                 line.output ? std::string_view(*line.output) : texts::kStandardOutput);
  return ExitStatus(report);
}

int Run(int argc, char** argv) {
  const CommandLine line = ParseCommandLine(argc, argv);
  if (line.action == CommandLine::Action::Help) {
    std::fputs(texts::kUsage.data(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (line.action == CommandLine::Action::Version) {
    std::puts(texts::VersionLine().c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  InstallInterruptHandlers();
  // Past a file size limit a write should fail with EFBIG, reported like any write error and with
  // the temporary output removed, rather than end the process.
  std::signal(SIGXFSZ, SIG_IGN);
  KeepSecretsOutOfDumps();  // before any passphrase is in memory
  return line.Filter() ? RunFilter(line) : RunFiles(line);
}

}  // namespace
}  // namespace tavrelin::cli

int main(int argc, char** argv) {
  using tavrelin::cli::CliError;
  namespace texts = tavrelin::cli::texts;
  try {
    return tavrelin::cli::Run(argc, argv);
  } catch (const CliError& e) {
    switch (e.kind()) {
      case CliError::Kind::Usage:
        std::fprintf(stderr, "%s: %s\n%s\n", texts::kProgram.data(), e.what(),
                     texts::kTryHelp.data());
        return 2;
      case CliError::Kind::Failure:
        std::fprintf(stderr, "%s: %s\n", texts::kProgram.data(), e.what());
        return 1;
      case CliError::Kind::Interrupted:
        break;
    }
    return tavrelin::cli::InterruptExitStatus();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", texts::kProgram.data(), e.what());
    return 1;
  }
}
