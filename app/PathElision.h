#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tavrelin::dialog {

// How wide a text is on screen, in pixels or any other unit.
using TextWidth = std::function<int(std::u16string_view)>;

// A path shortened to fit a width, for a toolkit that cannot do so itself: the file name stays
// whole with as much of the start of the path as fits before an ellipsis
// ("C:\Users\…\bericht.txt"); a file name that does not fit alone loses its middle instead, keeping
// its start and its end. A path that fits stays as it is.
[[nodiscard]] std::u16string ElidePath(std::u16string_view Path, int Width,
                                       const TextWidth& WidthOf);

}  // namespace tavrelin::dialog
