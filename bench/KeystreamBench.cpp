/*
 * Measures the throughput of four keystream XOR routines with Google Benchmark. Each benchmark
 * passes its routine to one shared runner, which XORs a buffer of 1 or 64 MiB over and over and
 * reports bytes per second. The starting state comes from a fixed seed, so the routines all work
 * on the same input.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "random/Keystream.h"

namespace {

using tavrelin::KeystreamState;

constexpr int64_t kMiB = 1 << 20;

KeystreamState SomeBank() {
  std::mt19937 rng(7);
  // Zero is left out because a multiplicative generator never leaves it, and the modulus because
  // it is congruent to zero.
  std::uniform_int_distribution<uint32_t> state(1, tavrelin::kParkMillerModulus - 1);
  KeystreamState ks;
  for (uint32_t& c : ks.chains) c = state(rng);
  return ks;
}

template <typename Xor>
void Run(benchmark::State& st, Xor xorKeystream) {
  std::vector<uint8_t> buf(static_cast<std::size_t>(st.range(0)), uint8_t{0x5A});
  // Made once, outside the timed loop, so the cost of seeding stays out of the result.
  KeystreamState ks = SomeBank();
  for (auto _ : st) {
    xorKeystream(ks, std::span<uint8_t>(buf));
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(st.iterations() * st.range(0));
}

void BM_Reference(benchmark::State& st) { Run(st, tavrelin::KeystreamXorReference); }
void BM_Portable(benchmark::State& st) { Run(st, tavrelin::KeystreamXorPortable); }
void BM_Avx2(benchmark::State& st) {
  // Checked before Run, since AVX2 instructions would fault on a processor without them.
  if (!tavrelin::KeystreamHasAvx2()) {
    st.SkipWithError("no AVX2 on this processor");
    return;
  }
  Run(st, tavrelin::KeystreamXorAvx2);
}
void BM_Dispatch(benchmark::State& st) { Run(st, tavrelin::KeystreamXor); }
BENCHMARK(BM_Reference)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Portable)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Avx2)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dispatch)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
