#include "platform/Trash.h"

namespace tavrelin::platform {

std::string ReplacedName(std::string_view name, int number, std::size_t most) {
  std::string mark(kReplacedMark);
  if (number > 1) mark.append(" ").append(std::to_string(number));
  mark.append(")");
  const auto dot = name.find_last_of('.');
  std::size_t stemEnd = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
  std::string_view stem = name.substr(0, stemEnd), extension = name.substr(stemEnd);
  if (most != std::string::npos) {
    const std::size_t room = most > mark.size() ? most - mark.size() : 0;
    // An extension that leaves the stem no room is no extension to keep.
    if (extension.size() > room / 2) stem = name, extension = {};
    std::size_t keep = std::min(stem.size(), room - extension.size());
    while (keep > 0 && keep < stem.size() &&
           (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
      --keep;
    stem = stem.substr(0, keep);
  }
  return std::string(stem).append(mark).append(extension);
}

}  // namespace tavrelin::platform
