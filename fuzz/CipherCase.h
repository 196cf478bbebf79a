#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cipher/CCrypto.h"
#include "fuzz/FuzzInput.h"
#include "tests/common/SessionCalls.h"

namespace tavrelin::fuzz {

// The fields both cipher targets start with:
//   byte 0  bits 0-4: passphrase length in UTF-16 code units; bit 5: the session gets no Key
//           (it decodes with the empty passphrase); bit 6: a lower bound follows; bit 7: the
//           container gets the header its passphrase and time stamp give, so that the decoder
//           accepts it and the body is reached, which a mutated verifier almost never allows
//   then    the passphrase, UTF-16 little-endian
//   then    the lower bound of the container array, signed 32-bit little-endian (bit 6)
struct CipherCase {
  static constexpr uint8_t kNoKey = 0x20;
  static constexpr uint8_t kLowerBound = 0x40;
  static constexpr uint8_t kForge = 0x80;

  std::u16string Passphrase;
  uint8_t Flags = 0;
  int32_t LowerBound = 0;

  static CipherCase Read(FuzzInput& In) {
    CipherCase c;
    const uint8_t head = In.Byte();
    c.Flags = head & 0xE0;
    c.Passphrase = In.Text(head & 0x1F);
    if (c.Flags & kLowerBound) c.LowerBound = In.Word();
    return c;
  }

  // The bytes Read takes this case from.
  [[nodiscard]] std::string Prefix() const {
    std::string bytes(1, static_cast<char>(Flags | Passphrase.size()));
    bytes += Utf16Bytes(Passphrase);
    for (unsigned i = 0; (Flags & kLowerBound) && i < 4; ++i)
      bytes.push_back(static_cast<char>(static_cast<uint32_t>(LowerBound) >> (8 * i)));
    return bytes;
  }

  [[nodiscard]] bool Keyed() const { return !(Flags & kNoKey); }

  // The passphrase the session works with.
  [[nodiscard]] std::u16string_view Effective() const {
    return Keyed() ? std::u16string_view(Passphrase) : std::u16string_view();
  }

  void Open(CCrypto& Crypto) const {
    Crypto.CreateSession();
    if (Keyed()) Crypto.Key(Passphrase);
  }

  // Gives the container the accepted header when the case asks for it.
  void Prepare(std::vector<uint8_t>& Container) const {
    if (!(Flags & kForge) || Container.size() < static_cast<std::size_t>(HeaderLen)) return;
    const ContainerHeader::Bytes header = testing::HeaderWith(Effective(), StampOf(Container));
    std::copy(header.begin(), header.end(), Container.begin());
  }

  // The lower bound, moved to where both bounds of an array of Size bytes are indices.
  [[nodiscard]] int32_t Bound(std::size_t Size) const {
    const int64_t highest = int64_t{INT32_MAX} - static_cast<int64_t>(Size) + 1;
    const int64_t lowest = int64_t{INT32_MIN} + (Size == 0 ? 1 : 0);
    return static_cast<int32_t>(std::clamp<int64_t>(LowerBound, lowest, highest));
  }

  static int32_t StampOf(std::span<const uint8_t> Container) {
    uint32_t u = 0;
    for (unsigned i = 0; i < 4; ++i) u |= static_cast<uint32_t>(Container[32 + i]) << (8 * i);
    return static_cast<int32_t>(u);
  }
};

}  // namespace tavrelin::fuzz
