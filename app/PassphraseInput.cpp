#include "app/PassphraseInput.h"

#include <algorithm>

namespace tavrelin::dialog {
namespace {

// The characters that end a line: LF, VT, FF, CR, NEL, line and paragraph separator.
constexpr std::u16string_view kLineBreaks = u"\n\v\f\r\u0085\u2028\u2029";

}  // namespace

std::optional<TextCut> LineBreakCut(std::u16string_view Text, std::size_t Cursor) noexcept {
  const std::size_t Break = Text.find_first_of(kLineBreaks);
  if (Break == std::u16string_view::npos) return std::nullopt;
  // Normally the break lies in the inserted part, before the cursor; otherwise the rest of the
  // text goes with it.
  const std::size_t End = Cursor > Break ? std::min(Cursor, Text.size()) : Text.size();
  return TextCut{Break, End - Break};
}

}  // namespace tavrelin::dialog
