// Runs a fuzz target once on every file of the folders (or files) named on the command line,
// without libFuzzer: the seed corpus becomes a plain test of every build, Windows included. A
// broken property aborts, as it does under the fuzzer.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<fs::path> seeds;
  for (int i = 1; i < argc; ++i) {
    const fs::path named = argv[i];
    if (!fs::is_directory(named)) {
      seeds.push_back(named);
      continue;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(named))
      if (entry.is_regular_file()) seeds.push_back(entry.path());
  }
  if (seeds.empty()) {
    // A wrong folder must not pass as a clean run.
    std::fprintf(stderr, "usage: %s SEED-FOLDER-OR-FILE...: no seed found\n", argv[0]);
    return 2;
  }
  std::sort(seeds.begin(), seeds.end());
  for (const fs::path& seed : seeds) {
    std::ifstream in(seed, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "cannot read %s\n", seed.string().c_str());
      return 1;
    }
    std::printf("%s (%zu bytes)\n", seed.filename().string().c_str(), bytes.size());
    std::fflush(stdout);  // the last name printed is the seed that broke a property
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("%zu seeds, every property held\n", seeds.size());
  return 0;
}
