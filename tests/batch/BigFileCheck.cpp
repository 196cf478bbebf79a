// Round trip of a file larger than any 32-bit length through the file batch, with the process's
// peak memory checked against a bound. Slow (it writes about 9 GiB), so it runs only when
// TAVRELIN_BIG_FILE_TEST=1 asks for it; otherwise it reports itself skipped.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, whose types it takes.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include "batch/EngineInternals.h"
#include "tests/common/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrelin;

constexpr int kSkipped = 77;
constexpr uint64_t kSize = (uint64_t{3} << 30) + 12345;  // 3 GiB and an odd tail
constexpr std::size_t kBlock = 1 << 20;
constexpr long kPeakLimitKiB = 64 * 1024;

// The content at a given offset: cheap to regenerate for the comparison.
void Fill(std::vector<uint8_t>& block, uint64_t offset) {
  for (std::size_t i = 0; i < block.size(); i += 8) {
    uint64_t v = (offset + i) * 0x9E3779B97F4A7C15ull;
    for (std::size_t k = 0; k < 8 && i + k < block.size(); ++k)
      block[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
}

bool WritePattern(const std::string& path) {
  std::ofstream out(testing::PathOf(path), std::ios::binary);
  std::vector<uint8_t> block(kBlock);
  for (uint64_t at = 0; at < kSize; at += kBlock) {
    block.resize(static_cast<std::size_t>(std::min<uint64_t>(kBlock, kSize - at)));
    Fill(block, at);
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size()));
  }
  return static_cast<bool>(out.flush());
}

bool MatchesPattern(const std::string& path) {
  if (fs::file_size(testing::PathOf(path)) != kSize) return false;
  std::ifstream in(testing::PathOf(path), std::ios::binary);
  std::vector<uint8_t> expected(kBlock), got(kBlock);
  for (uint64_t at = 0; at < kSize; at += kBlock) {
    const auto n = static_cast<std::size_t>(std::min<uint64_t>(kBlock, kSize - at));
    expected.resize(n);
    got.resize(n);
    Fill(expected, at);
    in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(n));
    if (!in || got != expected) return false;
  }
  return true;
}

// The most memory the process has held in RAM so far.
long PeakResidentKiB() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return -1;
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
#endif
}

bool AllWritten(const std::vector<engine::FileOutcome>& outcomes) {
  for (const auto& o : outcomes)
    if (o.status != engine::FileStatus::Written) {
      std::fprintf(stderr, "%s: status %d %s\n", o.path.c_str(), static_cast<int>(o.status),
                   o.errorText.c_str());
      return false;
    }
  return true;
}

}  // namespace

int main() {
  const char* wanted = std::getenv("TAVRELIN_BIG_FILE_TEST");
  if (!wanted || std::string(wanted) != "1") {
    std::puts("skipped: set TAVRELIN_BIG_FILE_TEST=1 to run the 3 GiB round trip");
    return kSkipped;
  }
  const fs::path base = fs::temp_directory_path();
  std::error_code ec;
  if (fs::space(base, ec).available < 2 * kSize + (1u << 30)) {
    std::fprintf(stderr, "not enough free space in %s for the 3 GiB round trip\n",
                 testing::Utf8Of(base).c_str());
    return 1;
  }
  const testing::TempFolder folder("tavrelin-big");
  const std::string plain = testing::Utf8Of(folder.path() / "big.bin");

  bool ok = WritePattern(plain);
  ok = ok && AllWritten(engine::EncodeFiles({plain}, u"gro\u00DF", {}));
  ok = ok && fs::file_size(testing::PathOf(plain + ".cypher")) == kSize + 36;
  fs::remove(testing::PathOf(plain));
  ok = ok && AllWritten(engine::EncodeFiles({plain + ".cypher"}, u"gro\u00DF", {}));
  ok = ok && MatchesPattern(plain);

  const long peak = PeakResidentKiB();
  std::printf("3 GiB round trip %s; peak resident memory %ld KiB (limit %ld KiB)\n",
              ok ? "matched" : "FAILED", peak, kPeakLimitKiB);
  return ok && peak >= 0 && peak < kPeakLimitKiB ? 0 : 1;
}
