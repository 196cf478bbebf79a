#include "platform/Trash.h"

#include <algorithm>

namespace tavrelin::platform {
namespace {

// The bytes of the character that starts with byte lead (a stray continuation byte counts alone),
// and its units.
std::size_t CharBytes(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}
std::size_t CharUnits(unsigned char lead, NameUnit unit) {
  return unit == NameUnit::Byte ? CharBytes(lead) : lead >= 0xF0 ? 2 : 1;
}

// The bytes of the longest start of text of whole characters that fits units; its units, where
// asked.
std::size_t Fit(std::string_view text, std::size_t room, NameUnit unit,
                std::size_t* units = nullptr) {
  std::size_t bytes = 0, used = 0;
  while (bytes < text.size()) {
    const auto lead = static_cast<unsigned char>(text[bytes]);
    const std::size_t size = std::min(CharBytes(lead), text.size() - bytes);
    if (used + CharUnits(lead, unit) > room) break;
    used += CharUnits(lead, unit);
    bytes += size;
  }
  if (units != nullptr) *units = used;
  return bytes;
}

std::size_t Units(std::string_view text, NameUnit unit) {
  std::size_t units = 0;
  (void)Fit(text, std::string::npos, unit, &units);
  return units;
}

}  // namespace

std::string ReplacedName(std::string_view name, int number, std::size_t most, NameUnit unit) {
  std::string mark(kReplacedMark);
  if (number > 1) mark.append(" ").append(std::to_string(number));
  mark.append(")");
  const auto dot = name.find_last_of('.');
  std::size_t stemEnd = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
  std::string_view stem = name.substr(0, stemEnd), extension = name.substr(stemEnd);
  if (most != std::string::npos) {
    const std::size_t room = most > mark.size() ? most - mark.size() : 0;
    // An extension that leaves the stem no room is no extension to keep.
    if (Units(extension, unit) > room / 2) stem = name, extension = {};
    stem = stem.substr(0, Fit(stem, room - Units(extension, unit), unit));
  }
  return std::string(stem).append(mark).append(extension);
}

}  // namespace tavrelin::platform
