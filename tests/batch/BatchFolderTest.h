#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batch/EngineInternals.h"
#include "tests/common/HookedIo.h"
#include "tests/common/TempFolder.h"
#include "tests/common/TestPattern.h"

namespace tavrelin::engine {

using testing::HookedIo;

// Bytes that differ from file to file (by seed) and from place to place.
inline std::vector<uint8_t> Pattern(std::size_t n, uint32_t seed = 7) {
  return testing::Pattern(n, seed);
}

// A batch over files in a temporary folder of its own.
class BatchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<testing::TempFolder>("tavrelin-batch");
    dir_ = folder_->path();
  }
  void TearDown() override { folder_.reset(); }

  // The path of a name in the folder, in UTF-8 as the engine takes it.
  std::string Path(const std::string& name) const {
    return testing::Utf8Of(dir_ / testing::PathOf(name));
  }

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream f(dir_ / testing::PathOf(name), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  }

  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream f(dir_ / testing::PathOf(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

  // Every name in the folder: a leftover temporary file shows up here.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      names.insert(testing::Utf8Of(e.path().filename()));
    return names;
  }

  std::vector<FileOutcome> Run(const std::vector<std::string>& names, std::u16string_view pass,
                               RunOptions options = {}) {
    std::vector<std::string> entries;
    for (const auto& n : names) entries.push_back(n.empty() ? n : Path(n));
    return EncodeFiles(ExistingFiles(entries), pass, options);
  }

  // The command line's options: replace an existing output or not, go on after a failure.
  static RunOptions CliOptions(bool replace) {
    RunOptions options;
    options.replace = replace ? Replace::Yes : Replace::No;
    options.stopOnFailure = false;
    return options;
  }

  static std::vector<FileStatus> Statuses(const std::vector<FileOutcome>& outcomes) {
    std::vector<FileStatus> s;
    for (const auto& o : outcomes) s.push_back(o.status);
    return s;
  }

  std::unique_ptr<testing::TempFolder> folder_;
  std::filesystem::path dir_;
};

}  // namespace tavrelin::engine
