#include "PassphraseSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "CliError.h"
#include "CliTexts.h"
#include "Engine.h"
#include "Files.h"
#include "FirstLine.h"
#include "Interrupt.h"
#include "SecureWipe.h"
#include "TerminalPrompt.h"
#include "Utf8.h"

namespace tavrelin::cli {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Where the passphrase comes from, for the messages about it.
struct Source {
  enum class Kind { File, Descriptor, Terminal };
  Kind kind;
  std::string name;  // empty for the controlling terminal

  [[noreturn]] void Fail(std::string_view reason) const {
    throw CliError::Failure(name.empty() ? std::string(reason) : name + ": " + std::string(reason));
  }
  [[noreturn]] void FailWithErrno() const {
    if (Interrupted()) throw CliError::Interrupted();
    Fail(platform::ErrorText(errno));
  }
  void Check(LineStatus status) const {
    if (status == LineStatus::Failed) FailWithErrno();
    if (status == LineStatus::TooLong) Fail(texts::TooLong());
  }
};

// A descriptor that closes itself.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// A FIFO's open would block until a writer comes, deaf to Ctrl-C; opened without waiting, the
// wait happens in the read, which gives way to a signal.
void ReadFromFile(const Source& source, SecretUtf8& text) {
  const OwnedFd fd(::open(source.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) source.FailWithErrno();
  source.Check(ReadFirstLine(fd.get(), text, Reader::Alone));
}

// Editors on Windows put one before UTF-8 text; it is no part of the passphrase.
void DropByteOrderMark(SecretUtf8& text) {
  if (!text.View().starts_with(kByteOrderMark)) return;
  SecretUtf8 rest(text.View().substr(kByteOrderMark.size()));
  text = std::move(rest);
}

Passphrase Decode(const Source& source, const SecretUtf8& text) {
  if (text.Empty()) throw CliError::Failure(std::string(texts::kEmptyPassphrase));
  bool valid = false;
  std::u16string wide = Utf8ToStr(text.View(), &valid);
  Passphrase passphrase(wide);
  SecureWipe(wide);
  if (!valid) {
    switch (source.kind) {
      case Source::Kind::File:
        source.Fail(texts::kNotUtf8File);
      case Source::Kind::Descriptor:
        source.Fail(texts::kNotUtf8Descriptor);
      case Source::Kind::Terminal:
        source.Fail(texts::kNotUtf8Terminal);
    }
  }
  return passphrase;
}

}  // namespace

Passphrase ReadPassphrase(const CommandLine& line, bool encrypting) {
  SecretUtf8 text;
  std::optional<TerminalPrompt> terminal;
  std::optional<Source> source;
  if (line.passphraseFile) {
    source = Source{Source::Kind::File, *line.passphraseFile};
    ReadFromFile(*source, text);
  } else {
    const bool given = line.passphraseFd.has_value();
    if (given && !::isatty(*line.passphraseFd)) {
      source = Source{Source::Kind::Descriptor,
                      std::string(texts::kDescriptor) + std::to_string(*line.passphraseFd)};
      source->Check(ReadFirstLine(*line.passphraseFd, text, Reader::Shared));
    } else {
      // A terminal given as the descriptor is asked like the controlling one: nothing typed on it
      // may be shown.
      if (given)
        terminal.emplace(*line.passphraseFd);
      else
        terminal.emplace();
      source = Source{Source::Kind::Terminal, {}};
      source->Check(terminal->Ask(texts::kPrompt, text));
    }
  }

  DropByteOrderMark(text);
  Passphrase passphrase = Decode(*source, text);
  if (encrypting && !line.allowWeakPassphrase) {
    const engine::PassphraseWeakness weakness = engine::CheckPassphrase(passphrase.View());
    if (weakness.Weak()) throw CliError::Failure(texts::WeakPassphrase(weakness));
  }
  if (terminal && encrypting) {
    SecretUtf8 again;
    source->Check(terminal->Ask(texts::kRepeatPrompt, again));
    DropByteOrderMark(again);
    if (again.View() != text.View()) throw CliError::Failure(std::string(texts::kMismatch));
  }
  return passphrase;
}

}  // namespace tavrelin::cli
