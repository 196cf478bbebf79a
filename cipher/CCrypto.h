#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cipher/ContainerHeader.h"
#include "common/ByteArray.h"
#include "common/SecretText.h"
#include "digest/CSHA.h"
#include "random/CRndAccu.h"

namespace tavrelin {

// What a decode made of a container.
enum class Verification {
  Accepted,         // the passphrase matched; the body was decoded
  WrongPassphrase,  // the verifier does not match the passphrase
  NoContainer,      // shorter than the 36-byte header
  Undecodable,  // the verifier matches, but the header's seed words cannot rebuild the keystream
};

// A cipher session: CreateSession, Key = passphrase, EncodeBytes or DecodeBytes, CloseSession.
// Besides the byte-array door there is a streaming door for files: BeginEncode or BeginDecode for
// the header, then Transform on consecutive chunks of any size, one keystream across them all.
class CCrypto {
 public:
  using TimeSource = std::function<int32_t()>;

  // Clock gives the session time stamps; tests hand in fixed ones.
  explicit CCrypto(TimeSource Clock = nullptr);
  ~CCrypto();  // closes an open session, so the passphrase is wiped
  CCrypto(const CCrypto&) = delete;
  CCrypto& operator=(const CCrypto&) = delete;

  // Stores the passphrase and runs the key schedule; dropped while no session is open.
  void Key(std::u16string_view Value);

  void CreateSession();
  void CloseSession();

  // The container: header, then InputArr XOR keystream; bounds lb to ub + 36. Unallocated while
  // no session is open. WipeClean has no effect on the result: the keystream is XORed in place and
  // never held in a buffer of its own.
  ByteArray EncodeBytes(const ByteArray& InputArr, bool WipeClean);

  // The body XOR keystream, bounds lb to ub - 36; or the refusal result (bounds 0 to 0 holding 0)
  // for anything but Accepted, whose reason goes to Outcome. Unallocated while no session is open.
  ByteArray DecodeBytes(const ByteArray& InputArr, bool WipeClean, Verification* Outcome = nullptr);

  std::u16string EncodeString(std::u16string_view InputStr, bool WipeClean);
  std::u16string DecodeString(std::u16string_view InputStr, bool WipeClean,
                              Verification* Outcome = nullptr);

  // Streaming door. BeginEncode returns the header to write first (false while no session is
  // open). BeginDecode reads the header from the first bytes of Header (fewer than 36 bytes: no
  // container, nothing is read); only after Accepted may Transform run.
  bool BeginEncode(ContainerHeader::Bytes& HeaderOut);
  Verification BeginDecode(std::span<const uint8_t> Header);
  void Transform(std::span<uint8_t> Chunk);
  // The state the next Transform starts from, where it is a seeded bank of eight generators
  // (see CRndAccu::KeystreamBank); false while no session is open.
  [[nodiscard]] bool KeystreamBank(KeystreamState& State) const noexcept;

  [[nodiscard]] bool SessionOpen() const noexcept { return SessionOpen_; }
  [[nodiscard]] ContainerHeader Header() const noexcept { return {KeyHash, TimeStamp}; }

 private:
  Verification ApplyKey(bool Verify);
  [[nodiscard]] DigestWords SaltedDigest(const ByteArray& PassBytes,
                                         const ByteArray& StampBytes) const;
  static HashBlock DigestToBlock(const DigestWords& Words) noexcept;
  static bool BlocksEqual(const HashBlock& BlockA, const HashBlock& BlockB) noexcept;
  void PrepareEncode();
  void FreshBank();

  HashBlock KeyHash{};
  int32_t TimeStamp = 0;
  SecretText Passphrase;
  std::unique_ptr<CSHA> Hasher;
  std::unique_ptr<CRndAccu> RndBank;
  bool SessionOpen_ = false;

  TimeSource Clock_;
  bool Keyed_ = false;      // Key was assigned in this session
  bool BankFresh_ = false;  // seeded for KeyHash/TimeStamp as they stand, nothing drawn since
  bool Drawn_ = false;      // some keystream of this session has been used
  int32_t LastDrawnStamp_ = 0;
  bool Encoded_ = false;  // this object has encoded before (in any session)
  int32_t LastEncodeStamp_ = 0;
};

}  // namespace tavrelin
