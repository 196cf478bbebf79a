#include "PassphraseSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "CliError.h"
#include "CliTexts.h"
#include "Files.h"
#include "SecretBuffer.h"
#include "TerminalPrompt.h"

namespace tavrelin::cli {
namespace {

[[noreturn]] void ReadFailed(const std::string& source) {
  throw CliError::Failure(source + ": " + platform::ErrorText(errno));
}

void ReadFromFile(const std::string& path, SecretBuffer& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ReadFailed(path);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (!ReadFirstLine(fd, text)) ReadFailed(path);
}

}  // namespace

Passphrase ReadPassphrase(const CommandLine& line, bool confirm) {
  SecretBuffer text;
  if (line.passphraseFile) {
    ReadFromFile(*line.passphraseFile, text);
  } else if (line.passphraseFd) {
    if (!ReadFirstLine(*line.passphraseFd, text))
      ReadFailed(std::string(texts::kDescriptor) + std::to_string(*line.passphraseFd));
  } else {
    TerminalPrompt terminal;
    terminal.Ask(texts::kPrompt, text);
    if (confirm && text.size() > 0) {
      SecretBuffer again;
      terminal.Ask(texts::kRepeatPrompt, again);
      if (again.View() != text.View()) throw CliError::Failure(std::string(texts::kMismatch));
    }
  }
  if (text.size() == 0) throw CliError::Failure(std::string(texts::kEmptyPassphrase));
  return Passphrase(text.View());
}

}  // namespace tavrelin::cli
