/*
 * Keeps one status line on the terminal during long work, and supplies the size and word-wrapping
 * helpers for console text. Update may be called as often as progress is made: it drops calls that
 * come too early or too close together, then fits the path between the file count and the amounts.
 * shown_ links it to Clear, which erases only a line that is really there. Widths are counted in
 * characters, with each UTF-8 character taken as one column.
 */
#include "cli/ProgressLine.h"

#include <algorithm>
#include <cstdio>

#include "cli/CliTexts.h"
#include "platform/Console.h"

namespace tavrelin::cli {
namespace {

constexpr auto kDelay = std::chrono::milliseconds(500);
constexpr auto kInterval = std::chrono::milliseconds(100);

// Characters, not bytes, of UTF-8 text (a continuation byte starts no character).
std::size_t Characters(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The end of path that fits in width characters, "..." in front of it when something went.
std::string Fitted(std::string_view path, std::size_t width) {
  if (Characters(path) <= width) return std::string(path);
  // No room for the dots and at least one character, so the path is left out.
  if (width <= 3) return {};
  std::size_t keep = width - 3, start = path.size();
  while (start > 0 && keep > 0) {
    --start;
    // Only the first byte of a character is counted, so the cut never splits one. Width 10 turns
    // "backup/photos.tar" into "...tos.tar".
    if ((static_cast<unsigned char>(path[start]) & 0xC0) != 0x80) --keep;
  }
  std::string fitted = "...";
  fitted.append(path.substr(start));
  return fitted;
}

}  // namespace

ProgressLine::ProgressLine(bool enabled)
    : enabled_(enabled && platform::IsTerminal(platform::ConsoleStream::Error)),
      start_(Clock::now()) {}

void ProgressLine::Update(const engine::Progress& p) {
  if (!enabled_) return;
  const auto now = Clock::now();
  // Work that ends within the first half second shows no line. After Clear, shown_ is false and
  // the next call draws without waiting for the interval.
  if (now - start_ < kDelay || (shown_ && now - last_ < kInterval)) return;
  last_ = now;

  char counts[48] = "";
  if (p.fileCount > 1)
    std::snprintf(counts, sizeof counts, "[%zu/%zu] ", p.fileIndex + 1, p.fileCount);
  char amount[64];
  // A total of 0 gives no percentage, which also keeps the division below from dividing by zero.
  if (p.bytesTotal > 0) {
    // Rounds down, so 999 of 1000 is 99% and 100% appears only once everything is done.
    const uint64_t percent = p.bytesDone >= p.bytesTotal ? 100 : p.bytesDone * 100 / p.bytesTotal;
    std::snprintf(amount, sizeof amount, "  %s / %s  %u%%", SizeText(p.bytesDone).c_str(),
                  SizeText(p.bytesTotal).c_str(), static_cast<unsigned>(percent));
  } else {
    std::snprintf(amount, sizeof amount, "  %s", SizeText(p.bytesDone).c_str());
  }
  const std::string_view path = p.path.empty() ? texts::kStandardInput : p.path;
  const std::size_t fixed = Characters(counts) + Characters(amount);
  const std::size_t columns = platform::TerminalColumns() - 1;  // the last would wrap the line
  // The comparison keeps the unsigned subtraction from wrapping. On 80 columns, 6 characters of
  // count and 24 of amount leave 79 - 30 = 49 for the path.
  const std::string fitted = Fitted(path, columns > fixed ? columns - fixed : 0);
  platform::ShowStatusLine(std::string(counts) + fitted + amount);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  platform::ClearStatusLine();
  shown_ = false;
}

std::string WrappedAtWords(std::string_view text, std::size_t width) {
  constexpr std::string_view kIndent = "  ";
  // From width 4 on, an indented line holds at least two characters, so the cutting loop below
  // always moves forward.
  if (width <= kIndent.size() + 1) return std::string(text);
  std::string out;
  std::size_t used = 0;   // characters on the current line
  std::size_t start = 0;  // where the current line's words begin: 0, or after the indent
  auto newLine = [&] {
    out += '\n';
    out += kIndent;
    used = start = kIndent.size();
  };
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    std::string_view word = text.substr(at, end - at);
    at = end + 1;
    // Runs of spaces give empty words, so they shrink to one space.
    if (word.empty()) continue;
    std::size_t chars = Characters(word);
    // The 1 is the space between words: at width 20 with 15 used, a word of 4 still fits and one
    // of 5 starts a new line.
    if (used > start && used + 1 + chars > width) newLine();
    if (used > start) {
      out += ' ';
      ++used;
    }
    // A word longer than a whole line is cut where the line ends.
    while (used + chars > width) {
      std::size_t cut = 0;
      // Stops at the first byte of the character that no longer fits, so multi-byte characters
      // stay whole.
      for (std::size_t n = 0; cut < word.size(); ++cut)
        if ((static_cast<unsigned char>(word[cut]) & 0xC0) != 0x80 && n++ == width - used) break;
      out.append(word.substr(0, cut));
      word.remove_prefix(cut);
      chars = Characters(word);
      newLine();
    }
    out.append(word);
    used += chars;
  }
  return out;
}

std::string SizeText(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // The last unit takes whatever is left, so the largest 64-bit count prints as "16384.0 PiB";
  // 1536 bytes print as "1.5 KiB".
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

}  // namespace tavrelin::cli
