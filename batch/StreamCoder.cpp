/*
 * Ciphers one stream in memory, chunk by chunk, and picks the time stamp for a new one.
 * BeginEncrypt or BeginDecrypt sets up a session keyed with the passphrase, Transform then runs
 * the chunks through it in place, and End closes it. A refused header ends the session at once, so
 * only an accepted one leaves Transform something to work with.
 */
#include "batch/include/StreamCoder.h"

#include "cipher/CCrypto.h"
#include "cipher/modCrypto.h"

namespace tavrelin::engine {

int32_t NextStamp(std::optional<int32_t> last, int32_t now) noexcept {
  if (!last) return now;
  // Unsigned addition wraps where signed overflow would be undefined. With last 100, a now of 100
  // or 90 gives 101, and 105 gives 105.
  const int32_t after = static_cast<int32_t>(static_cast<uint32_t>(*last) + 1u);
  // now comes after last on a clock that wraps.
  const bool clockAhead =
      static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(*last)) > 0;
  return clockAhead ? now : after;
}

int32_t StampNow() { return GetTimeStamp(); }

struct StreamCoder::Session {
  explicit Session(int32_t stamp) : crypto([stamp] { return stamp; }) {}
  CCrypto crypto;
};

StreamCoder::StreamCoder() = default;
StreamCoder::~StreamCoder() { End(); }

StreamCoder::Header StreamCoder::BeginEncrypt(std::u16string_view passphrase, int32_t stamp) {
  session_ = std::make_unique<Session>(stamp);
  CCrypto& crypto = session_->crypto;
  crypto.CreateSession();
  crypto.Key(passphrase);
  ContainerHeader::Bytes header{};
  crypto.BeginEncode(header);
  // Read back from the header, because CCrypto may have moved the requested stamp on.
  stamp_ = crypto.Header().TimeStamp;
  return header;
}

StreamStart StreamCoder::BeginDecrypt(std::u16string_view passphrase,
                                      std::span<const uint8_t> header) {
  session_ = std::make_unique<Session>(0);
  CCrypto& crypto = session_->crypto;
  crypto.CreateSession();
  crypto.Key(passphrase);
  const Verification outcome = crypto.BeginDecode(header);
  switch (outcome) {
    case Verification::Accepted:
      stamp_ = crypto.Header().TimeStamp;
      return StreamStart::Accepted;
    case Verification::WrongPassphrase:
      break;
    case Verification::NoContainer:
      End();
      return StreamStart::NoContainer;
    case Verification::Undecodable:
      End();
      return StreamStart::Undecodable;
  }
  // Reached by WrongPassphrase through its break.
  End();
  return StreamStart::WrongPassphrase;
}

void StreamCoder::Transform(std::span<uint8_t> chunk) {
  if (session_) session_->crypto.Transform(chunk);
}

bool StreamCoder::KeystreamBank(KeystreamState& state) const noexcept {
  return session_ && session_->crypto.KeystreamBank(state);
}

void StreamCoder::End() noexcept {
  // Makes a repeated End harmless, as when the destructor follows a refused header.
  if (!session_) return;
  session_->crypto.CloseSession();
  session_.reset();
}

}  // namespace tavrelin::engine
