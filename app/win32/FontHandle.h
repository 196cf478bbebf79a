/*
 * Owns at most one GDI font: a move hands the handle over and leaves the source null, so that two
 * owners never delete the same font.
 */
#pragma once

#include <windows.h>

#include <utility>

namespace tavrelin::win32 {

// A font of the program's own, deleted when it goes.
class FontHandle {
 public:
  FontHandle() = default;
  explicit FontHandle(HFONT Font) : font_(Font) {}
  ~FontHandle() { Reset(); }
  FontHandle(FontHandle&& Other) noexcept : font_(std::exchange(Other.font_, nullptr)) {}
  FontHandle& operator=(FontHandle&& Other) noexcept {
    // Moved onto itself, the handle would otherwise delete its font and end up null.
    if (this != &Other) {
      Reset();
      font_ = std::exchange(Other.font_, nullptr);
    }
    return *this;
  }
  FontHandle(const FontHandle&) = delete;
  FontHandle& operator=(const FontHandle&) = delete;

  [[nodiscard]] HFONT Get() const noexcept { return font_; }

 private:
  void Reset() noexcept {
    if (font_ != nullptr) ::DeleteObject(font_);
    font_ = nullptr;
  }
  HFONT font_ = nullptr;
};

}  // namespace tavrelin::win32
