#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tavrelin {

// The passphrase verifier: eight words, stored W0 first, each little-endian.
using HashBlock = std::array<int32_t, 8>;

inline constexpr int32_t HeaderLen = 36;

// The first 36 bytes of every container: KeyHash (32 bytes), then TimeStamp (4 bytes,
// little-endian). There is no magic number, version, length or checksum.
struct ContainerHeader {
  HashBlock KeyHash{};
  int32_t TimeStamp = 0;

  using Bytes = std::array<uint8_t, HeaderLen>;

  [[nodiscard]] Bytes ToBytes() const noexcept {
    Bytes out{};
    for (std::size_t w = 0; w < 8; ++w) PutWord(out, w * 4, KeyHash[w]);
    PutWord(out, 32, TimeStamp);
    return out;
  }

  [[nodiscard]] static ContainerHeader FromBytes(std::span<const uint8_t, HeaderLen> in) noexcept {
    ContainerHeader h;
    for (std::size_t w = 0; w < 8; ++w) h.KeyHash[w] = GetWord(in, w * 4);
    h.TimeStamp = GetWord(in, 32);
    return h;
  }

  friend bool operator==(const ContainerHeader&, const ContainerHeader&) = default;

 private:
  static void PutWord(Bytes& out, std::size_t at, int32_t word) noexcept {
    const auto u = static_cast<uint32_t>(word);
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(u >> (8 * i));
  }
  static int32_t GetWord(std::span<const uint8_t, HeaderLen> in, std::size_t at) noexcept {
    uint32_t u = 0;
    for (std::size_t i = 0; i < 4; ++i) u |= static_cast<uint32_t>(in[at + i]) << (8 * i);
    return static_cast<int32_t>(u);
  }
};

}  // namespace tavrelin
