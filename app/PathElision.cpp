#include "app/PathElision.h"

namespace tavrelin::dialog {
namespace {

constexpr std::u16string_view kEllipsis = u"\u2026";

std::u16string Joined(std::u16string_view Head, std::u16string_view Tail) {
  std::u16string Text(Head);
  return Text.append(kEllipsis).append(Tail);
}

// The largest n in [0, Most] for which Fits(n) holds, Fits growing false from some n on; -1 when
// not even Fits(0) holds.
template <typename Predicate>
long Largest(std::size_t Most, const Predicate& Fits) {
  if (!Fits(0)) return -1;
  std::size_t Low = 0, High = Most;
  while (Low < High) {
    const std::size_t Middle = Low + (High - Low + 1) / 2;
    if (Fits(Middle))
      Low = Middle;
    else
      High = Middle - 1;
  }
  return static_cast<long>(Low);
}

}  // namespace

std::u16string ElidePath(std::u16string_view Path, int Width, const TextWidth& WidthOf) {
  if (WidthOf(Path) <= Width) return std::u16string(Path);
  const std::size_t Slash = Path.find_last_of(u"\\/");
  const std::size_t NameStart = Slash == std::u16string_view::npos ? 0 : Slash + 1;
  const std::u16string_view Name = Path.substr(NameStart);
  // The whole name, and as much of the folders before it as fits.
  if (NameStart > 0) {
    const long Head = Largest(NameStart, [&](std::size_t n) {
      return WidthOf(Joined(Path.substr(0, n), Path.substr(NameStart - 1))) <= Width;
    });
    if (Head >= 0)
      return Joined(Path.substr(0, static_cast<std::size_t>(Head)), Path.substr(NameStart - 1));
  }
  // The name alone is too long: its start and its end, about alike.
  const long Kept = Largest(Name.size(), [&](std::size_t n) {
    return WidthOf(Joined(Name.substr(0, n / 2), Name.substr(Name.size() - (n - n / 2)))) <= Width;
  });
  const std::size_t n = Kept < 0 ? 0 : static_cast<std::size_t>(Kept);
  return Joined(Name.substr(0, n / 2), Name.substr(Name.size() - (n - n / 2)));
}

}  // namespace tavrelin::dialog
