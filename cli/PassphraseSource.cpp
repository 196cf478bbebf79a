/*
 * Gets the passphrase from a file, a descriptor or the terminal and checks it before handing it
 * out. The chosen source fills a UTF-8 buffer, which loses a leading byte-order mark and is then
 * decoded to UTF-16. When encrypting, the weakness check comes before the repeat question, so a
 * refused passphrase is not asked for twice. A Source goes along with the text so that a failure
 * can name where it came from.
 */
#include "cli/PassphraseSource.h"

#include <optional>
#include <string>

#include "batch/include/Engine.h"
#include "cli/CliError.h"
#include "cli/CliTexts.h"
#include "cli/FirstLine.h"
#include "common/SecureWipe.h"
#include "common/Utf8.h"
#include "platform/Files.h"
#include "platform/Interrupt.h"
#include "platform/TerminalPrompt.h"

namespace tavrelin::cli {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Where the passphrase comes from, for the messages about it.
struct Source {
  enum class Kind { File, Descriptor, Terminal };
  Kind kind;
  std::string name;       // for the messages; empty for the controlling terminal
  std::string path = {};  // a file's

  [[noreturn]] void Fail(std::string_view reason) const {
    throw CliError::Failure(name.empty() ? std::string(reason) : name + ": " + std::string(reason));
  }
  [[noreturn]] void Fail(const platform::Error& error) const {
    // Looked at first because a read or open cut short by a signal also arrives as an error, and
    // that must end as an interruption, not as a failure message.
    if (platform::Interrupted()) throw CliError::Interrupted();
    Fail(platform::ErrorText(error.code));
  }
  // Returns only for LineStatus::Read, so callers may use the text right after it.
  void Check(LineStatus status) const {
    if (status == LineStatus::Failed) Fail(platform::LastError());
    if (status == LineStatus::TooLong) Fail(texts::TooLong());
  }
};

// A FIFO's writer, a terminal or a device is waited for in the reads, which give way to Ctrl-C.
void ReadFromFile(const Source& source, SecretUtf8& text) {
  platform::InputFile file;
  if (const platform::Error e = file.Open(source.path, true)) source.Fail(e);
  // The file was opened here and nobody reads on from it, so whatever a block read takes past the
  // first line can be dropped.
  source.Check(ReadFirstLine(file.end(), text, Reader::Alone));
}

// Echo stays off, and the question stands, exactly as long as this lives.
class Question {
 public:
  Question(platform::TerminalPrompt& terminal, std::string_view text) : terminal_(terminal) {
    if (const platform::Error e = terminal_.Begin(text)) {
      // The destructor does not run when a constructor throws, so the terminal is restored here.
      // The error was already saved in e, so End cannot disturb the message.
      terminal_.End();
      throw CliError::Failure(std::string(texts::kNoEchoOff) + ": " + platform::ErrorText(e.code));
    }
  }
  ~Question() { terminal_.End(); }
  Question(const Question&) = delete;
  Question& operator=(const Question&) = delete;

 private:
  platform::TerminalPrompt& terminal_;
};

LineStatus Ask(platform::TerminalPrompt& terminal, std::string_view text, SecretUtf8& answer) {
  // Destroyed only after the answer has been read, and also when the read throws on Ctrl-C, so
  // echo comes back on every way out.
  const Question question(terminal, text);
  return ReadFirstLine(terminal, answer);
}

// Editors on Windows put one before UTF-8 text; it is no part of the passphrase.
void DropByteOrderMark(SecretUtf8& text) {
  if (!text.View().starts_with(kByteOrderMark)) return;
  // Built as a separate object first, because the view points into text, which the next line
  // replaces.
  SecretUtf8 rest(text.View().substr(kByteOrderMark.size()));
  text = std::move(rest);
}

Passphrase Decode(const Source& source, const SecretUtf8& text) {
  // Tested after the mark is dropped, so a file with only a byte-order mark or an empty first line
  // counts as empty.
  if (text.Empty()) throw CliError::Failure(std::string(texts::kEmptyPassphrase));
  bool valid = false;
  std::u16string wide = Utf8ToStr(text.View(), &valid);
  Passphrase passphrase(wide);
  // wide is an ordinary string that does not clean up after itself. It is wiped before validity is
  // looked at, so the throwing path leaves no copy in it either.
  SecureWipe(wide);
  if (!valid) {
    // Fail never returns, so the cases need no break.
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
  // Lives beyond the first question so that the repeat is asked on the same terminal; it stays
  // empty for a file or a pipe.
  std::optional<platform::TerminalPrompt> terminal;
  std::optional<Source> source;
  if (line.passphraseFile) {
    source = Source{Source::Kind::File, std::string(texts::kPassphraseFile) + *line.passphraseFile,
                    *line.passphraseFile};
    ReadFromFile(*source, text);
  } else {
    platform::ReadEnd given;
    if (line.passphraseFd) {
      const std::string name = std::string(texts::kDescriptor) + std::to_string(*line.passphraseFd);
      if (const platform::Error e = platform::InheritedInput(*line.passphraseFd, given))
        Source{Source::Kind::Descriptor, name}.Fail(e);
      if (!platform::IsTerminal(given)) {
        source = Source{Source::Kind::Descriptor, name};
        source->Check(ReadFirstLine(given, text, Reader::Shared));
      }
    }
    // Still unset when neither option was given or when the descriptor turned out to be a
    // terminal.
    if (!source) {
      // A terminal given as the descriptor is asked like the controlling one: nothing typed on it
      // may be shown.
      terminal.emplace();
      const platform::Error e = line.passphraseFd ? terminal->Adopt(given) : terminal->Open();
      if (e) throw CliError::Failure(texts::NoTerminal());
      source = Source{Source::Kind::Terminal, {}};
      source->Check(Ask(*terminal, texts::kPrompt, text));
    }
  }

  DropByteOrderMark(text);
  Passphrase passphrase = Decode(*source, text);
  // Decryption skips this, since a container that already exists needs its passphrase however weak
  // it is.
  if (encrypting && !line.allowWeakPassphrase) {
    const engine::PassphraseWeakness weakness = engine::CheckPassphrase(passphrase.View());
    if (weakness.Weak()) throw CliError::Failure(texts::WeakPassphrase(weakness));
  }
  if (terminal && encrypting) {
    SecretUtf8 again;
    source->Check(Ask(*terminal, texts::kRepeatPrompt, again));
    DropByteOrderMark(again);
    // text is kept until here for this comparison of the UTF-8 bytes. An empty second answer is a
    // mismatch too, as Decode has already refused an empty first one.
    if (again.View() != text.View()) throw CliError::Failure(std::string(texts::kMismatch));
  }
  return passphrase;
}

}  // namespace tavrelin::cli
