/*
 * Turns raw command-line text into arguments in a single pass per function, with one flag for the
 * quoted mode.
 */
#include "app/SplitCommandLine.h"

namespace tavrelin {

std::vector<std::u16string> SplitCommandLine(std::u16string_view Value) {
  std::vector<std::u16string> Arguments;  // once it has an element, the last one is current
  bool InQuotes = false;

  const auto Append = [&Arguments](char16_t c) {
    // The first argument is made only when a character arrives, so blanks or quotes alone leave
    // the list empty.
    if (Arguments.empty()) Arguments.emplace_back();
    Arguments.back() += c;
  };

  for (const char16_t c : Value) {
    if (c == u' ' || c == u'\t') {
      if (InQuotes) {
        Append(c);
      } else if (!Arguments.empty() && !Arguments.back().empty()) {
        // For a, two blanks, b: the first blank opens an empty argument, the second finds it empty
        // and adds nothing, b fills it.
        Arguments.emplace_back();
      }
    } else if (c == u'"') {
      InQuotes = !InQuotes;
    } else {
      Append(c);
    }
  }
  return Arguments;
}

std::u16string_view WithoutProgramName(std::u16string_view CommandLine) noexcept {
  bool InQuotes = false;
  std::size_t End = 0;
  for (; End < CommandLine.size(); ++End) {
    const char16_t c = CommandLine[End];
    if (c == u'"') InQuotes = !InQuotes;
    if (!InQuotes && (c == u' ' || c == u'\t')) break;
  }
  // Without a separator End equals the size, for which substr gives an empty view and does not
  // throw.
  return CommandLine.substr(End);
}

}  // namespace tavrelin
