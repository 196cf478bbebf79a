#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tavrelin::dialog {

// The passphrase box is one line: text that is put into it (pasted, dropped) keeps only what comes
// before its first line break. So a passphrase copied with its line end from a password manager
// is the passphrase, as the command-line tool reads it from a file.
struct TextCut {
  std::size_t From = 0;    // where the cut starts; the cursor goes there
  std::size_t Length = 0;  // how many code units go
};

// Text is the box's new content with the cursor just after the inserted part; the box held no
// line break before. The part to cut: from the first line break to the end of the inserted
// part. None when there is no line break. It works on a view so that the caller can cut the
// passphrase in place, without a copy.
[[nodiscard]] std::optional<TextCut> LineBreakCut(std::u16string_view Text,
                                                  std::size_t Cursor) noexcept;

}  // namespace tavrelin::dialog
