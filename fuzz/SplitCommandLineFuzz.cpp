// The dialog's command-line splitter on arbitrary text (UTF-16 little-endian input).

#include <string>

#include "app/SplitCommandLine.h"
#include "fuzz/FuzzInput.h"

using namespace tavrelin::fuzz;

namespace {

// What the arguments hold between them: the text without its quotes and without the blanks and
// tabs outside quotes.
std::u16string Kept(std::u16string_view Line) {
  std::u16string kept;
  bool quoted = false;
  for (char16_t c : Line) {
    if (c == u'"')
      quoted = !quoted;
    else if (quoted || (c != u' ' && c != u'\t'))
      kept.push_back(c);
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  FuzzInput in(Data, Size);
  const std::u16string line = in.Text(Size / 2);
  const std::vector<std::u16string> args = tavrelin::SplitCommandLine(line);
  std::u16string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    Require(!args[i].empty() || i + 1 == args.size(), "only the last argument may be empty");
    Require(args[i].find(u'"') == std::u16string::npos, "no argument holds a double quote");
    joined += args[i];
  }
  Require(joined == Kept(line), "the arguments hold the text less quotes and separators");
  return 0;
}
