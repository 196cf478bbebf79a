#pragma once

#include <cstddef>

#include "common/SecretText.h"
#include "platform/Files.h"
#include "platform/TerminalPrompt.h"

namespace tavrelin::cli {

// The longest first line taken as a passphrase; a longer one is not a passphrase file.
inline constexpr std::size_t kMaxPassphraseBytes = 64 * 1024;

enum class LineStatus {
  Read,     // line holds the first line
  Failed,   // a read error; platform::LastError says which
  TooLong,  // the first line is longer than kMaxPassphraseBytes (no more is read)
};

// Who else may read the end after us.
enum class Reader {
  Alone,   // a file opened for this: what follows the line may be read and dropped
  Shared,  // a descriptor given to the tool: nothing after the line is taken from it
};

// The first line of end, without "\n" and a "\r" before it; the whole input if it has no line
// end. Reads in blocks where that takes nothing from whoever reads end next: always when alone,
// and from a terminal (one line per read) or a seekable file (the position is set back to just
// after the line). A shared pipe or socket is read byte by byte. Throws CliError::Interrupted on
// Ctrl-C or a termination request, also while end has nothing to give.
LineStatus ReadFirstLine(platform::ReadEnd end, SecretUtf8& line, Reader reader);

// The same from the terminal of a question, in blocks.
LineStatus ReadFirstLine(platform::TerminalPrompt& terminal, SecretUtf8& line);

}  // namespace tavrelin::cli
