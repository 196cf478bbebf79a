// Checks the fast step forms against ParkMillerStep on every state 1 .. 2^31 - 2, on all cores.
// Takes seconds; run by hand after touching the arithmetic. Exit status 0 when all agree.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "random/Keystream.h"
#include "random/KeystreamKernels.h"

namespace {

using namespace tavrelin;

// The modulus itself is congruent to 0, so the largest usable state is one below it.
constexpr uint32_t kLast = kParkMillerModulus - 1;  // 2^31 - 2
constexpr uint32_t kSlice = 1u << 16;

// Shared by the workers, which count locally and add their sums once per slice to keep contention
// low.
struct Tally {
  std::atomic<uint64_t> scalarWrong{0}, vectorWrong{0}, vectorFlagged{0};
};

void CheckSlice(uint32_t first, Tally& tally, bool avx2) {
  std::vector<uint32_t> in(kSlice), out(kSlice);
  uint64_t scalarWrong = 0, vectorWrong = 0, flagged = 0;
  // Cuts the last slice at kLast: it starts at 2147418113 and holds 65534 states instead of 65536.
  const uint32_t n = std::min<uint32_t>(kSlice, kLast - first + 1);
  for (uint32_t i = 0; i < n; ++i) {
    in[i] = first + i;
    if (keystream::ParkMillerStepFast(in[i]) != ParkMillerStep(in[i])) ++scalarWrong;
  }
  if (avx2) {
    // 1 is a valid state, and the results for the padding are not compared.
    for (uint32_t i = n; i < kSlice; ++i) in[i] = 1;  // pad to whole vectors
    keystream::SpeculativeStepsAvx2(in.data(), out.data(), kSlice);
    for (uint32_t i = 0; i < n; ++i) {
      // A zero is the kernel's mark for "use the exact step", not a wrong answer: with a prime
      // modulus no valid state steps to 0.
      if (out[i] == 0) {
        ++flagged;
      } else if (out[i] != ParkMillerStep(in[i])) {
        ++vectorWrong;
      }
    }
  }
  tally.scalarWrong += scalarWrong;
  tally.vectorWrong += vectorWrong;
  tally.vectorFlagged += flagged;
}

}  // namespace

int main() {
  const bool avx2 = KeystreamHasAvx2();
  // hardware_concurrency may return 0 when the count is unknown.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<uint32_t> nextSlice{0};
  const uint32_t slices = (kLast + kSlice - 1) / kSlice;  // states 1 .. kLast in slices from 1
  Tally tally;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      // The atomic increment gives each slice to exactly one thread; the counter ends above
      // slices, once per thread.
      for (uint32_t s = nextSlice++; s < slices; s = nextSlice++)
        CheckSlice(1 + s * kSlice, tally, avx2);
    });
  }
  // The tallies are complete only after every worker has been joined.
  for (std::thread& t : pool) t.join();
  std::printf("states 1..%u, %u threads\n", kLast, threads);
  std::printf("scalar fast step: %llu wrong\n",
              static_cast<unsigned long long>(tally.scalarWrong.load()));
  if (avx2) {
    std::printf("AVX2 step: %llu wrong, %llu flagged for the exact step (%.2e of all)\n",
                static_cast<unsigned long long>(tally.vectorWrong.load()),
                static_cast<unsigned long long>(tally.vectorFlagged.load()),
                static_cast<double>(tally.vectorFlagged.load()) / kLast);
  } else {
    std::printf("AVX2 step: not available here\n");
  }
  // Flagged states do not count as failures.
  return tally.scalarWrong == 0 && tally.vectorWrong == 0 ? 0 : 1;
}
