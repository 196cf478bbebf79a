#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Engine.h"
#include "HookedIo.h"
#include "TestPattern.h"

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
    char tmpl[] = "/tmp/tavrelin-batch-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& e : fs::recursive_directory_iterator(dir_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream f(Path(name), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  }

  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream f(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

  // Every name in the folder: a leftover temporary file shows up here.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      names.insert(e.path().filename().string());
    return names;
  }

  std::vector<FileOutcome> Run(const std::vector<std::string>& names, std::u16string_view pass,
                               Options options = {}) {
    std::vector<std::string> entries;
    for (const auto& n : names) entries.push_back(n.empty() ? n : Path(n));
    return EncodeFiles(ExistingFiles(entries), pass, options);
  }

  static std::vector<FileStatus> Statuses(const std::vector<FileOutcome>& outcomes) {
    std::vector<FileStatus> s;
    for (const auto& o : outcomes) s.push_back(o.status);
    return s;
  }

  std::filesystem::path dir_;
};

}  // namespace tavrelin::engine
