#pragma once

#include <string>
#include <string_view>

namespace tavrelin::cli {

// The passphrase as CCrypto::Key takes it (UTF-16 from the UTF-8 the user typed or a file held;
// Key turns it into the container's code page as it does for the dialog's text). Locked in memory
// where allowed, overwritten when it goes; neither copied nor moved.
class Passphrase {
 public:
  explicit Passphrase(std::string_view utf8);
  ~Passphrase();
  Passphrase(const Passphrase&) = delete;
  Passphrase& operator=(const Passphrase&) = delete;

  [[nodiscard]] std::u16string_view View() const noexcept { return text_; }

 private:
  std::u16string text_;
};

}  // namespace tavrelin::cli
