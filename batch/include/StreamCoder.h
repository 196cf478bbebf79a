#pragma once

// The engine's door for a front end that reads and writes the bytes itself (the browser page):
// one file at a time, its bytes pushed through in chunks of any size, with the same header,
// keystream and stamp rule as a file that the engine runs. No file system and no state file: the
// caller keeps the last stamp it handed out, under its own lock.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace tavrelin {
struct KeystreamState;  // Keystream.h
}

namespace tavrelin::engine {

// How the start of a decryption went.
enum class StreamStart {
  Accepted,         // the passphrase matches; Transform gives the plain bytes
  WrongPassphrase,  // a wrong passphrase, or not an encrypted file at all
  NoContainer,      // shorter than the 36-byte header
  Undecodable,      // the header's keystream cannot be rebuilt
};

// The stamp for the next encryption: the clock's, or one after `last` when the clock has not
// passed it (clocks wrap at 32 bits, as the header's stamp does).
[[nodiscard]] int32_t NextStamp(std::optional<int32_t> last, int32_t now) noexcept;

// The local wall clock in the header's form.
[[nodiscard]] int32_t StampNow();

class StreamCoder {
 public:
  static constexpr std::size_t kHeaderSize = 36;
  using Header = std::array<uint8_t, kHeaderSize>;

  StreamCoder();
  ~StreamCoder();  // ends an open session: the passphrase and the keystream state are wiped
  StreamCoder(const StreamCoder&) = delete;
  StreamCoder& operator=(const StreamCoder&) = delete;

  // The header to write before the cipher bytes, for `stamp` or, when the passphrase cannot be
  // seeded at that second, a later one: Stamp() says which, and that is the one to keep.
  Header BeginEncrypt(std::u16string_view passphrase, int32_t stamp);
  // Judges the first bytes of a container (fewer than kHeaderSize: no container). Only after
  // Accepted may Transform run.
  StreamStart BeginDecrypt(std::u16string_view passphrase, std::span<const uint8_t> header);
  // XORs the next keystream bytes into chunk: one keystream across every call.
  void Transform(std::span<uint8_t> chunk);
  void End() noexcept;
  // The keystream state the next Transform starts from, for a front end that spreads the chains
  // over threads (KeystreamDraws); false when there is none of eight chains.
  [[nodiscard]] bool KeystreamBank(KeystreamState& state) const noexcept;

  [[nodiscard]] int32_t Stamp() const noexcept { return stamp_; }

 private:
  struct Session;
  std::unique_ptr<Session> session_;
  int32_t stamp_ = 0;
};

}  // namespace tavrelin::engine
