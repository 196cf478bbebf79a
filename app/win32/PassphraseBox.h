#pragma once

#include <windows.h>

#include "common/SecretText.h"

namespace tavrelin::win32 {

// The passphrase box: an edit control that masks every character with "h", which its font,
// Marlett, draws as a small round dot. It is one line: a paste keeps only the text up to its first
// line break.
class PassphraseBox {
 public:
  PassphraseBox() = default;
  PassphraseBox(const PassphraseBox&) = delete;
  PassphraseBox& operator=(const PassphraseBox&) = delete;

  void Create(HWND Parent, int Id, HINSTANCE Instance);
  [[nodiscard]] HWND Handle() const noexcept { return edit_; }
  void SetFont(HFONT Font);

  [[nodiscard]] bool Empty() const;
  // The box's text, into memory that is wiped when it goes.
  void Read(SecretText& Passphrase) const;

  // WM_PASTE, which every way of pasting (Ctrl+V, Shift+Insert, the context menu) sends.
  void Paste() const;

 private:
  HWND edit_ = nullptr;
};

}  // namespace tavrelin::win32
