#include "tests/common/Sha256Recorded.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace tavrelin::testing {
namespace {

// A message is known by its length and its 64-bit FNV-1a hash: the table stays small, and a
// message that is not in it cannot match by accident in practice.
struct Recorded {
  std::size_t Length;
  uint64_t Fnv;
  std::string_view Hex;
};

constexpr Recorded kRecorded[] = {
#include "tests/common/Sha256Vectors.inc"
};

uint64_t Fnv1a(const std::vector<uint8_t>& Message) {
  uint64_t h = 0xcbf29ce484222325u;
  for (uint8_t b : Message) h = (h ^ b) * 0x100000001b3u;
  return h;
}

std::vector<uint8_t> FromHex(std::string_view Hex) {
  std::vector<uint8_t> d(Hex.size() / 2);
  const auto nibble = [](char c) {
    return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  };
  for (std::size_t i = 0; i < d.size() && 2 * i + 1 < Hex.size(); ++i)
    d[i] = static_cast<uint8_t>(nibble(Hex[2 * i]) << 4 | nibble(Hex[2 * i + 1]));
  return d;
}

}  // namespace

std::optional<std::vector<uint8_t>> RecordedSha256(const std::vector<uint8_t>& Message) {
  const uint64_t fnv = Fnv1a(Message);
  const auto* it = std::find_if(std::begin(kRecorded), std::end(kRecorded), [&](const Recorded& r) {
    return r.Length == Message.size() && r.Fnv == fnv;
  });
  if (it == std::end(kRecorded)) return std::nullopt;
  return FromHex(it->Hex);
}

std::string RecordLine(const std::vector<uint8_t>& Message, const std::vector<uint8_t>& Digest) {
  char head[64];
  std::snprintf(head, sizeof head, "{%zu, 0x%016llxu, \"", Message.size(),
                static_cast<unsigned long long>(Fnv1a(Message)));
  std::string line = head;
  for (uint8_t b : Digest) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    line += hex;
  }
  return line + "\"},";
}

}  // namespace tavrelin::testing
