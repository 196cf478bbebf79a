#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cipher/CCrypto.h"
#include "codepage/AnsiCodePage.h"
#include "random/CRndAccu.h"
#include "tests/common/SessionCalls.h"
#include "tests/common/TestPattern.h"

namespace tavrelin::testing {

// The byte the digest sees for a message byte: the low byte of its Windows-1252 character.
inline uint8_t DigestByte(uint8_t b) { return static_cast<uint8_t>(AnsiToChar(b) & 0xFF); }

// The salted message T0 T1 P 0x00 T2 T3 as the digest sees it, built independently.
inline std::vector<uint8_t> SaltedDigestInput(int32_t stamp, const std::vector<uint8_t>& pass) {
  const auto u = static_cast<uint32_t>(stamp);
  std::vector<uint8_t> m = {DigestByte(static_cast<uint8_t>(u)),
                            DigestByte(static_cast<uint8_t>(u >> 8))};
  for (uint8_t p : pass) m.push_back(DigestByte(p));
  m.push_back(0);
  m.push_back(DigestByte(static_cast<uint8_t>(u >> 16)));
  m.push_back(DigestByte(static_cast<uint8_t>(u >> 24)));
  return m;
}

// The keystream of a bank seeded with the given words, drawn the plain way.
inline std::vector<uint8_t> KeystreamOf(const DigestWords& seeds, std::size_t n) {
  CRndAccu bank;
  bank.Count(8);
  for (int32_t w : seeds) bank.Seed(w);
  std::vector<uint8_t> ks(n);
  for (auto& b : ks) b = static_cast<uint8_t>(bank.Random(0, 255));
  return ks;
}

}  // namespace tavrelin::testing
