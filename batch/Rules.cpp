#include "batch/include/Engine.h"
#include "cipher/PassphraseCheck.h"

// The rules of a run that need no file system, so that a front end without one (the browser
// page) has them too.

namespace tavrelin::engine {

Direction DirectionOf(std::string_view path) noexcept {
  // ".cypher" is ASCII, so comparing the last seven bytes case-insensitively is the same as
  // comparing the last seven characters lower-cased.
  if (path.size() < kSuffix.size()) return Direction::Encrypt;
  const std::string_view tail = path.substr(path.size() - kSuffix.size());
  for (std::size_t i = 0; i < kSuffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i]) return Direction::Encrypt;
  }
  return Direction::Decrypt;
}

std::string OutputPathFor(std::string_view path, Direction direction) {
  if (direction == Direction::Encrypt) return std::string(path) + std::string(kSuffix);
  return std::string(path.substr(0, path.size() - kSuffix.size()));
}

PassphraseWeakness CheckPassphrase(std::u16string_view Passphrase) noexcept {
  const tavrelin::PassphraseWeakness w = tavrelin::CheckPassphrase(Passphrase);
  return {w.ansiLength, w.lengthInGap, w.lossyCharacters, w.lossyCount};
}

}  // namespace tavrelin::engine
