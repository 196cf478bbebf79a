#include "Keystream.h"

namespace tavrelin {

void KeystreamXorReference(KeystreamState& state, std::span<uint8_t> buf) noexcept {
  unsigned lane = state.next;
  for (uint8_t& byte : buf) {
    const uint32_t t = ParkMillerStep(state.chains[lane]);
    state.chains[lane] = t;
    byte ^= static_cast<uint8_t>(t - 1u);
    lane = (lane + 1u) & 7u;
  }
  state.next = lane;
}

void KeystreamXor(KeystreamState& state, std::span<uint8_t> buf) noexcept {
  KeystreamXorReference(state, buf);
}

}  // namespace tavrelin
