#include "cli/FirstLine.h"

#include <algorithm>
#include <functional>
#include <span>

#include "cli/CliError.h"
#include "platform/Console.h"
#include "platform/Interrupt.h"

namespace tavrelin::cli {
namespace {

constexpr std::size_t kBlock = 4096;

// Up to buf.size() bytes of the input, 0 at its end, -1 on an error (platform::LastError).
using ReadSome = std::function<long(std::span<char>)>;
// Hands bytes read past the line back to the input.
using GiveBack = std::function<void(std::size_t)>;

LineStatus ReadLine(SecretUtf8& line, std::size_t step, const ReadSome& read,
                    const GiveBack& giveBack) {
  // A "\r" may stand between the longest line and its "\n".
  constexpr std::size_t kMaxRaw = kMaxPassphraseBytes + 1;
  for (;;) {
    const std::size_t before = line.Size();
    const long n = read(std::span(line.Extend(step), step));
    line.Shrink(before + static_cast<std::size_t>(std::max<long>(n, 0)));
    if (n < 0) {
      if (platform::Interrupted()) throw CliError::Interrupted();
      if (platform::LastError().kind == platform::ErrorKind::Interrupted) continue;
      return LineStatus::Failed;
    }
    const std::string_view got = line.View().substr(before);
    const std::size_t end = got.find('\n');
    if (end != std::string_view::npos) {
      if (giveBack) giveBack(got.size() - end - 1);
      line.Shrink(before + end);
      if (line.View().ends_with('\r')) line.Shrink(line.Size() - 1);
      break;
    }
    if (line.Size() > kMaxRaw) return LineStatus::TooLong;
    if (n == 0) break;  // the end of the input ends the line
  }
  return line.Size() > kMaxPassphraseBytes ? LineStatus::TooLong : LineStatus::Read;
}

}  // namespace

LineStatus ReadFirstLine(platform::ReadEnd end, SecretUtf8& line, Reader reader) {
  platform::Io io;
  io.cancelled = [] { return platform::Interrupted(); };
  const ReadSome read = [&](std::span<char> buf) {
    return io.Read(end, {reinterpret_cast<uint8_t*>(buf.data()), buf.size()});
  };
  if (reader == Reader::Alone || platform::IsTerminal(end)) return ReadLine(line, kBlock, read, {});
  if (platform::Seekable(end))
    return ReadLine(line, kBlock, read,
                    [end](std::size_t extra) { (void)platform::MoveBack(end, extra); });
  return ReadLine(line, 1, read, {});
}

LineStatus ReadFirstLine(platform::TerminalPrompt& terminal, SecretUtf8& line) {
  return ReadLine(line, kBlock,
                  [&](std::span<char> buf) {
                    return terminal.Read(buf, [] { return platform::Interrupted(); });
                  },
                  {});
}

}  // namespace tavrelin::cli
