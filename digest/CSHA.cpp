/*
 * Turns a text into a SHA-256 digest in one call. The text is first laid out as a padded array of
 * 32-bit words, then each run of 16 words is folded into eight chaining words that start from the
 * fixed initial hash. The object holds no state between calls. Both the padded array and the
 * schedule built for a block hold message bytes, so each is wiped after its last use.
 */
#include "digest/CSHA.h"

#include <vector>

#include "common/SecureWipe.h"

namespace tavrelin {
namespace {

constexpr std::array<uint32_t, 64> RoundConstant = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<uint32_t, 8> InitialHash = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit value.
constexpr uint32_t ROTR(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }
constexpr uint32_t Ch(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (~x & z); }
// Where y and z differ, x decides the bit; where they agree, their common bit is the result.
constexpr uint32_t Maj(uint32_t x, uint32_t y, uint32_t z) { return (x & (y ^ z)) ^ (y & z); }
constexpr uint32_t BigSigma0(uint32_t x) { return ROTR(x, 2) ^ ROTR(x, 13) ^ ROTR(x, 22); }
constexpr uint32_t BigSigma1(uint32_t x) { return ROTR(x, 6) ^ ROTR(x, 11) ^ ROTR(x, 25); }
constexpr uint32_t SmallSigma0(uint32_t x) { return ROTR(x, 7) ^ ROTR(x, 18) ^ (x >> 3); }
constexpr uint32_t SmallSigma1(uint32_t x) { return ROTR(x, 17) ^ ROTR(x, 19) ^ (x >> 10); }

// Big-endian message words with the marker and the bit length. For 56 to 63 characters the
// message stays in one block and the length overwrites words 14 and 15, bytes 56 on and the
// marker with them: stored containers were made with exactly this value.
std::vector<uint32_t> MessageToWords(std::u16string_view Message) {
  const std::size_t n = Message.size();
  // From 64 characters on, the count has room for the marker and eight length bytes: 119
  // characters give (119 + 8) / 64 + 1 = 2 blocks, 120 give 3.
  const std::size_t count = n <= 63 ? 16 : 16 * ((n + 8) / 64 + 1);
  std::vector<uint32_t> words(count, 0);
  for (std::size_t p = 0; p < n; ++p)
    words[p / 4] |= static_cast<uint32_t>(Message[p] & 0xFFu) << ((3 - p % 4) * 8);
  words[n / 4] |= 0x80u << ((3 - n % 4) * 8);
  const uint64_t bits = static_cast<uint64_t>(n) * 8;
  // Assigned after the text and marker are in place, not OR-ed: any earlier bits in the last two
  // words must vanish, or digests for 56 to 63 characters would change.
  words[count - 1] = static_cast<uint32_t>(bits);
  words[count - 2] = static_cast<uint32_t>(bits >> 32);
  return words;
}

void Compress(std::array<uint32_t, 8>& H, const uint32_t* block) {
  std::array<uint32_t, 64> W;
  for (std::size_t j = 0; j < 16; ++j) W[j] = block[j];
  for (std::size_t j = 16; j < 64; ++j)
    W[j] = SmallSigma1(W[j - 2]) + W[j - 7] + SmallSigma0(W[j - 15]) + W[j - 16];
  uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4], f = H[5], g = H[6], h = H[7];
  for (std::size_t j = 0; j < 64; ++j) {
    const uint32_t T1 = h + BigSigma1(e) + Ch(e, f, g) + RoundConstant[j] + W[j];
    const uint32_t T2 = BigSigma0(a) + Maj(a, b, c);
    // Shifted from h upwards so that each line reads a value not yet overwritten; T1 and T2
    // already hold what is needed of the old ones.
    h = g;
    g = f;
    f = e;
    e = d + T1;
    d = c;
    c = b;
    b = a;
    a = T1 + T2;
  }
  H[0] += a;
  H[1] += b;
  H[2] += c;
  H[3] += d;
  H[4] += e;
  H[5] += f;
  H[6] += g;
  H[7] += h;
  SecureWipe(W.data(), sizeof W);  // the schedule holds the message, often a passphrase
}

}  // namespace

DigestWords CSHA::SHA256(std::u16string_view Message) const {
  std::array<uint32_t, 8> H = InitialHash;
  std::vector<uint32_t> M = MessageToWords(Message);
  // The word count is a multiple of 16 and at least 16, so an empty text still compresses one
  // block.
  for (std::size_t b = 0; b < M.size(); b += 16) Compress(H, M.data() + b);
  SecureWipe(M);
  DigestWords result;
  for (std::size_t k = 0; k < 8; ++k) result[k] = static_cast<int32_t>(H[k]);
  return result;
}

}  // namespace tavrelin
