// The dialog keeps every file that an output replaces in the desktop's trash.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "BatchFolderTest.h"
#include "TestEnv.h"

namespace tavrelin::engine {
namespace {

namespace fs = std::filesystem;
using S = FileStatus;

class Trash : public BatchFolderTest {
 protected:
  void SetUp() override {
    BatchFolderTest::SetUp();
    dataHome_ = std::make_unique<testing::ScopedEnv>("XDG_DATA_HOME", Path("data"));
  }
  void TearDown() override {
    dataHome_.reset();
    BatchFolderTest::TearDown();
  }

  std::vector<FileOutcome> Keep(const std::vector<std::string>& names, RunOptions options = {}) {
    options.replace = Replace::ToTrash;
    return Run(names, u"pw", options);
  }

  static std::string Text(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  std::unique_ptr<testing::ScopedEnv> dataHome_;
};

// The freedesktop.org trash is POSIX's; on Windows the second name goes to the Recycle Bin
// through the shell, which the Windows dialog's tests check.
#ifdef _WIN32
constexpr bool kEngineTrash = false;
#else
constexpr bool kEngineTrash = true;
#endif

TEST_F(Trash, AReplacedFileGoesToTheTrashWhereTheFileManagerFindsIt) {
  if (!kEngineTrash) GTEST_SKIP() << "POSIX only: the freedesktop.org trash";
  Write("bericht 1.txt", Pattern(50, 1));
  ASSERT_EQ(Statuses(Keep({"bericht 1.txt"})), (std::vector<S>{S::Written}));
  Write("bericht 1.txt", Pattern(60, 2));  // newer edits
  const auto outcomes = Keep({"bericht 1.txt.cypher"});
  ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Written}));
  EXPECT_FALSE(outcomes[0].replacedWithoutTrash);
  EXPECT_EQ(Read("bericht 1.txt"), Pattern(50, 1));
  const fs::path trash = Path("data/Trash");
  EXPECT_EQ(Read("data/Trash/files/bericht 1.txt"), Pattern(60, 2));
  const std::string info = Text(trash / "info/bericht 1.txt.trashinfo");
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + (dir_ / "bericht%201.txt").string() +
                               "\nDeletionDate="))
      << info;
  EXPECT_EQ(info.size(), info.find("DeletionDate=") + 13 + 19 + 1) << info;  // YYYY-MM-DDThh:mm:ss

  // A second replaced file of the same name takes a name of its own.
  ASSERT_EQ(Statuses(Keep({"bericht 1.txt.cypher"})), (std::vector<S>{S::Written}));
  EXPECT_EQ(Read("data/Trash/files/bericht 1.txt.2"), Pattern(50, 1));
  EXPECT_TRUE(fs::exists(trash / "info/bericht 1.txt.2.trashinfo"));
}

TEST_F(Trash, WithoutAUsableTrashTheFileIsReplacedAndTheOutcomeSaysSo) {
  if (!kEngineTrash) GTEST_SKIP() << "POSIX only: a file where the freedesktop.org trash would be";
  Write("doc", Pattern(10, 1));
  ASSERT_EQ(Statuses(Keep({"doc"})), (std::vector<S>{S::Written}));
  fs::create_directory(Path("data"));
  Write("data/Trash", {});  // a file where the trash folder would be
  const auto outcomes = Keep({"doc"});
  ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Written}));
  EXPECT_TRUE(outcomes[0].replacedWithoutTrash);
}

TEST_F(Trash, AFailedCommitTakesTheEntryOutOfTheTrashAgain) {
  Write("doc", Pattern(10, 1));
  Write("doc.cypher", Pattern(10, 2));
  HookedIo io;
  // Every way of putting the new file at the name fails.
  io.rename = [](const std::string&, const std::string&, bool) {
    return platform::ErrorOf(platform::ErrorKind::Io);
  };
  io.exchange = [](const std::string&, const std::string&) {
    return platform::ErrorOf(platform::ErrorKind::Io);
  };
  RunOptions options;
  options.io = &io;
  EXPECT_EQ(Statuses(Keep({"doc"}, options)), (std::vector<S>{S::Failed}));
  EXPECT_EQ(Read("doc.cypher"), Pattern(10, 2));
  if (kEngineTrash) {
    EXPECT_TRUE(fs::is_empty(dir_ / "data/Trash/files"));
    EXPECT_TRUE(fs::is_empty(dir_ / "data/Trash/info"));
  }
}

}  // namespace
}  // namespace tavrelin::engine
