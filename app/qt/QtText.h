#pragma once

#include <QString>
#include <string_view>

namespace tavrelin {

// The dialog's rules speak UTF-16 in standard strings, as Qt does in its own.
[[nodiscard]] inline QString ToQString(std::u16string_view Text) {
  return QString::fromUtf16(Text.data(), static_cast<qsizetype>(Text.size()));
}

// A view of a QString's code units, valid while the QString lives unchanged; no copy is made.
[[nodiscard]] inline std::u16string_view ViewOf(const QString& Text) {
  return {reinterpret_cast<const char16_t*>(Text.utf16()), static_cast<std::size_t>(Text.size())};
}

}  // namespace tavrelin
