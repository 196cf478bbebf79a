// After a run, nothing of a finished file's plain text is left in memory the program owns: not on
// a thread's stack (the run's, a writer's, a sync's, the cipher's), not in a buffer it still holds
// or gave back. The whole writable memory of the process is searched, as a dump would show it.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/EngineInternals.h"
#include "common/SecureWipe.h"
#include "random/Keystream.h"
#include "tests/common/TempFolder.h"

namespace tavrelin {
namespace {

namespace fs = std::filesystem;

// The content of file `seed`: byte at of a 64-bit mix of the seed and at / 8. Unlike a 32-bit
// generator's stream, no two files share a run of bytes, so a piece found belongs to its file.
uint8_t ContentAt(uint32_t seed, std::size_t at) {
  uint64_t z = (uint64_t{seed} << 40) + at / 8 + 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  return static_cast<uint8_t>(z >> (8 * (at % 8)));
}

template <std::size_t n>
void PieceOf(uint32_t seed, std::size_t at, std::array<uint8_t, n>& piece) {
  for (std::size_t i = 0; i < n; ++i) piece[i] = ContentAt(seed, at + i);
}

constexpr char16_t kPassphrase[] = u"Speichertest-Kennwort 4711";

struct Region {
  uintptr_t begin, end;
  std::string name;
};

// The private writable mappings: heap, stacks (of threads that ended too), anonymous memory.
std::vector<Region> WritableRegions() {
  std::vector<Region> regions;
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return regions;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long begin = 0, end = 0;
    char perms[8] = {};
    int at = 0;
    if (std::sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &begin, &end, perms, &at) < 3) continue;
    if (perms[0] != 'r' || perms[1] != 'w') continue;
    // What a sanitizer reserves for its shadow and its allocator, far beyond any heap of a run.
    if (end - begin > (1ul << 30)) continue;
    std::string name = line + at;
    if (!name.empty() && name.back() == '\n') name.pop_back();
    regions.push_back({begin, end, name});
  }
  std::fclose(maps);
  return regions;
}

// The search reads every byte of the memory, including what a sanitizer keeps poisoned.
#if defined(__SANITIZE_ADDRESS__)
#define TAVRELIN_READS_ALL_MEMORY __attribute__((no_sanitize("address")))
#else
#define TAVRELIN_READS_ALL_MEMORY
#endif

// Where the piece lies in writable memory, other than at skip (the caller's own copy).
TAVRELIN_READS_ALL_MEMORY std::vector<std::string> Places(const std::vector<Region>& regions,
                                                          const uint8_t* piece, std::size_t n,
                                                          const void* skip) {
  std::vector<std::string> places;
  for (const Region& r : regions) {
    const auto* to = reinterpret_cast<const uint8_t*>(r.end);
    for (const auto* p = reinterpret_cast<const uint8_t*>(r.begin); p + n <= to; ++p) {
      std::size_t i = 0;
      while (i < n && p[i] == piece[i]) ++i;
      if (i == n && p != skip) places.push_back(r.name.empty() ? "anonymous memory" : r.name);
    }
  }
  return places;
}

// Many pieces of one length at once, in one pass over the memory: each place is first looked up
// by its first two bytes. The pieces' own storage is not searched.
class PieceSearch {
 public:
  static constexpr std::size_t kLength = 24;

  // Room for all pieces at once: a copy left behind by a growing buffer would be found.
  explicit PieceSearch(std::size_t count) { pieces_.reserve(count * kLength); }

  void Add(std::string label, const std::array<uint8_t, kLength>& piece) {
    if (pieces_.size() == pieces_.capacity()) return;
    labels_.push_back(std::move(label));
    pieces_.insert(pieces_.end(), piece.begin(), piece.end());
  }

  // "label in region" for every copy found.
  TAVRELIN_READS_ALL_MEMORY std::vector<std::string> Run(const std::vector<Region>& regions) {
    std::vector<std::vector<std::size_t>> byStart(1 << 16);
    for (std::size_t i = 0; i < labels_.size(); ++i)
      byStart[StartOf(&pieces_[i * kLength])].push_back(i);
    const auto* own = pieces_.data();
    const auto* ownEnd = own + pieces_.size();
    std::vector<std::string> found;
    for (const Region& r : regions) {
      const auto* from = reinterpret_cast<const uint8_t*>(r.begin);
      const auto* to = reinterpret_cast<const uint8_t*>(r.end);
      for (const uint8_t* p = from; p + kLength <= to; ++p) {
        const auto& candidates = byStart[StartOf(p)];
        if (candidates.empty() || (p >= own && p < ownEnd)) continue;
        for (const std::size_t i : candidates)
          if (Same(p, &pieces_[i * kLength]))
            found.push_back(labels_[i] + " in " + (r.name.empty() ? "anonymous memory" : r.name));
      }
    }
    SecureWipe(pieces_);
    labels_.clear();
    return found;
  }

 private:
  TAVRELIN_READS_ALL_MEMORY static std::size_t StartOf(const uint8_t* p) {
    return p[0] | std::size_t{p[1]} << 8;
  }
  TAVRELIN_READS_ALL_MEMORY static bool Same(const uint8_t* a, const uint8_t* b) {
    std::size_t i = 0;
    while (i < kLength && a[i] == b[i]) ++i;
    return i == kLength;
  }

  std::vector<std::string> labels_;
  std::vector<uint8_t> pieces_;
};

void WriteUnbuffered(const fs::path& path, std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  SecureWipe(bytes.data(), bytes.size());
}

// Searched while a run goes on (once file 296 is in hand: the files reported done by then) and
// after it, encrypting and decrypting.
TEST(ProcessMemory, NoPlainTextOfAFinishedFileIsLeftAnywhere) {
  const testing::TempFolder folder("tavrelin-memory");
  // Many small files (groups held in memory and written by threads), one streamed through the
  // cipher's thread, and last one for a group that is not held: no later file's work overwrites
  // what the run's own thread left of it.
  struct File {
    std::string name;
    std::size_t size;
    uint32_t seed;
  };
  std::vector<File> files;
  for (uint32_t i = 0; i < 300; ++i) files.push_back({std::to_string(i) + ".s", 680, 0x51000 + i});
  // Ends on a whole block of the vector kernel, whose last registers hold its last 32 bytes.
  files.push_back({"large", 2161120, 0x53000});
  files.push_back({"mid", 300 << 10, 0x52000});
  std::vector<std::string> plain, containers;
  for (const File& f : files) {
    std::vector<uint8_t> bytes(f.size);
    for (std::size_t i = 0; i < f.size; ++i) bytes[i] = ContentAt(f.seed, i);
    WriteUnbuffered(folder.path() / f.name, bytes);
    plain.push_back(testing::Utf8Of(folder.path() / f.name));
    containers.push_back(plain.back() + ".cypher");
  }

  // Pieces of the files done (by index) at the start, in the middle and at the end.
  auto expectNoneOf = [&](const std::vector<bool>& done, const char* when) {
    SCOPED_TRACE(when);
    PieceSearch search(3 * files.size());
    std::array<uint8_t, PieceSearch::kLength> piece{};
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!done[i]) continue;
      const File& f = files[i];
      for (const std::size_t at : {std::size_t{0}, f.size / 2, f.size - piece.size()}) {
        PieceOf(f.seed, at, piece);
        search.Add(f.name + " at " + std::to_string(at), piece);
      }
    }
    SecureWipe(piece.data(), piece.size());
    const std::vector<Region> regions = WritableRegions();
    ASSERT_FALSE(regions.empty());
    EXPECT_EQ(search.Run(regions), std::vector<std::string>{});
  };
  // Nor a passphrase, in the caller's form, as the cipher's code-page bytes, or as the digest's
  // words hold them (each group of four bytes reversed). The caller's own copy is in read-only
  // memory.
  auto expectNoPassphrase = [](std::u16string_view wide) {
    std::string ansi(wide.begin(), wide.end());
    std::string words = ansi.substr(0, ansi.size() / 4 * 4);
    for (std::size_t i = 0; i < words.size(); i += 4) std::reverse(&words[i], &words[i + 4]);
    for (const std::string_view form :
         {std::string_view(ansi), std::string_view(words),
          std::string_view(reinterpret_cast<const char*>(wide.data()), wide.size() * 2)}) {
      const auto places = Places(WritableRegions(), reinterpret_cast<const uint8_t*>(form.data()),
                                 form.size(), form.data());
      EXPECT_TRUE(places.empty()) << "the passphrase (" << form.size() << " bytes), in "
                                  << places.front();
    }
    // The search's own copies go too: a sanitizer keeps freed memory as it was for a while.
    SecureWipe(ansi);
    SecureWipe(words);
  };
  for (const bool portable : {false, true})
    for (const bool decrypt : {false, true}) {
      SCOPED_TRACE(std::string(decrypt ? "decrypting" : "encrypting") +
                   (portable ? ", portable kernel" : ""));
      KeystreamForcePortable(portable);
      const std::vector<std::string>& inputs = decrypt ? containers : plain;
      std::vector<bool> done(files.size());
      bool searched = false;
      engine::RunOptions options;
      options.onOutcome = [&](const engine::FileOutcome& o) {
        EXPECT_EQ(o.status, engine::FileStatus::Written) << o.path;
        for (std::size_t i = 0; i < inputs.size(); ++i) done[i] = done[i] || inputs[i] == o.path;
      };
      options.onProgress = [&](const engine::Progress& p) {
        if (searched || p.path != inputs[296]) return;
        searched = true;
        expectNoneOf(done, "while the run goes on");
      };
      (void)engine::EncodeFiles(inputs, kPassphrase, options);
      EXPECT_TRUE(searched);
      EXPECT_GT(std::count(done.begin(), done.end(), true), 100);
      expectNoneOf(std::vector<bool>(files.size(), true), "after the run");
      expectNoPassphrase(kPassphrase);
      KeystreamForcePortable(false);
      if (!decrypt)
        for (const std::string& p : plain) fs::remove(testing::PathOf(p));
      else
        for (const std::string& p : containers) fs::remove(testing::PathOf(p));
    }
}

}  // namespace
}  // namespace tavrelin
#endif
