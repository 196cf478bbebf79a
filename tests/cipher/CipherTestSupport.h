#pragma once

#include <string>
#include <vector>

#include "AnsiCodePage.h"
#include "CCrypto.h"
#include "CRndAccu.h"
#include "Sha256Oracle.h"
#include "TestPattern.h"

namespace tavrelin::testing {

inline std::vector<uint8_t> Sha256Bytes(const std::vector<uint8_t>& message) {
  const Sha256Digest md = StandardSha256(message);
  return {md.begin(), md.end()};
}

// The byte the digest sees for a message byte: the low byte of its Windows-1252 character.
inline uint8_t DigestByte(uint8_t b) { return static_cast<uint8_t>(AnsiToChar(b) & 0xFF); }

// The keystream of a bank seeded with the given words, drawn the plain way.
inline std::vector<uint8_t> KeystreamOf(const DigestWords& seeds, std::size_t n) {
  CRndAccu bank;
  bank.Count(8);
  for (int32_t w : seeds) bank.Seed(w);
  std::vector<uint8_t> ks(n);
  for (auto& b : ks) b = static_cast<uint8_t>(bank.Random(0, 255));
  return ks;
}

inline ByteArray Bytes(std::vector<uint8_t> v, int32_t lb = 0) {
  return ByteArray::FromBytes(v, lb);
}

inline std::vector<uint8_t> Vec(const ByteArray& a) { return {a.Bytes().begin(), a.Bytes().end()}; }

}  // namespace tavrelin::testing
