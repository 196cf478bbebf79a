// What a port of the engine to another system gets wrong first, each seen on Windows: a file's
// identity that is always 0, paths split at one separator only, names outside the ANSI code page,
// and an input that others cannot rename or delete while it is read. (Binary ends and a commit
// over an existing name are checked in FileBatchTest.)

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/Utf8.h"
#include "tests/batch/BatchFolderTest.h"

namespace tavrelin::engine {
namespace {

namespace fs = std::filesystem;
using S = FileStatus;
using SystemTraps = BatchFolderTest;

platform::FileInfo InfoOf(const std::string& path) {
  platform::FileInfo info;
  EXPECT_FALSE(platform::Inspect(path, platform::Follow::Links, info)) << path;
  return info;
}

TEST_F(SystemTraps, AnExistingOutputIsNotTheInputButAnotherNameOfTheInputIs) {
  Write("x", Pattern(10, 1));
  Write("x.cypher", Pattern(46, 2));
  Write("y", Pattern(10, 1));  // the same bytes, another file
  EXPECT_NE(InfoOf(Path("x")).id, InfoOf(Path("x.cypher")).id);
  EXPECT_NE(InfoOf(Path("x")).id, InfoOf(Path("y")).id);
  EXPECT_EQ(InfoOf(Path("x")).id, InfoOf(Path("./x")).id);

  Request request;
  request.inputs = {Path("x")};
  Plan plan = PlanRun(request, CliOptions(true));
  EXPECT_TRUE(plan.Refused().empty());
  ASSERT_EQ(plan.Jobs().size(), 1u);
  EXPECT_EQ(Statuses(RunPlan(plan, u"pw", RunOptions())), (std::vector<S>{S::Written}));
  EXPECT_EQ(Read("x.cypher").size(), 46u);

  fs::create_hard_link(dir_ / "x", dir_ / "alias");
  request.output = Path("alias");
  plan = PlanRun(request, CliOptions(true));
  ASSERT_EQ(plan.Refused().size(), 1u);
  EXPECT_EQ(plan.Refused()[0].status, S::OutputIsInput);
  EXPECT_EQ(Read("x"), Pattern(10, 1));
}

// A pipe or device without an identity gets an empty id: two of them are not one file.
TEST(SystemIds, AnEmptyIdEqualsNothing) {
  using platform::FileId;
  EXPECT_FALSE(FileId{} == FileId{});
  EXPECT_TRUE(FileId{} != FileId{});
  EXPECT_NE((FileId{0, 7}), FileId{});
  EXPECT_NE(FileId{}, (FileId{0, 7}));
  EXPECT_EQ((FileId{0, 7}), (FileId{0, 7}));
  EXPECT_EQ((FileId{3, 0}), (FileId{3, 0}));
  EXPECT_NE((FileId{3, 7}), (FileId{4, 7}));
  EXPECT_NE((FileId{3, 7}), (FileId{3, 8}));
}

TEST(SystemPaths, FolderAndNameSplitAtTheSystemsSeparators) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  };
  const Case cases[] = {
      {"a/b/c", "a/b", "c"},
      {"c", ".", "c"},
      {"/c", "/", "c"},
#ifdef _WIN32
      {"a\\b\\c", "a\\b", "c"},
      {"a/b\\c", "a/b", "c"},
      {"a\\b/c", "a\\b", "c"},
      {"C:\\c", "C:\\", "c"},
      {"C:c", "C:", "c"},
      {"\\c", "\\", "c"},
      {"\\\\server\\share\\c", "\\\\server\\share", "c"},
#else
      {"a\\b/c", "a\\b", "c"}, {"a/b\\c", "a", "b\\c"},  // a backslash is a character of a name
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::FolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(platform::NameOf(c.path), c.name) << c.path;
  }
}

TEST_F(SystemTraps, TheTemporaryIsMadeBesideTheOutputWhicheverSeparatorTheFolderHas) {
  fs::create_directory(dir_ / "sub");
  fs::create_directory(dir_ / "elsewhere");
  Write("sub/in", Pattern(3 << 20));
  const fs::path before = fs::current_path();
  fs::current_path(dir_ / "elsewhere");
#ifdef _WIN32
  const std::vector<std::string> forms = {Path("sub") + "\\in", Path("sub") + "/in"};
#else
  const std::vector<std::string> forms = {Path("sub") + "/in"};
#endif
  for (const std::string& input : forms) {
    SCOPED_TRACE(input);
    HookedIo io;
    bool emptyMeanwhile = false;
    io.syncData = [&](platform::WriteEnd e) {
      emptyMeanwhile = fs::is_empty(dir_ / "elsewhere");
      return io.SystemSyncData(e);
    };
    std::vector<std::string> renamedFrom;
    io.rename = [&](const std::string& from, const std::string& to, bool replace) {
      renamedFrom.push_back(from);
      return io.Io::Rename(from, to, replace);
    };
    RunOptions options;
    options.io = &io;
    EXPECT_EQ(Statuses(EncodeFiles({input}, u"pw", options)), (std::vector<S>{S::Written}));
    EXPECT_TRUE(emptyMeanwhile);
    for (const std::string& from : renamedFrom)
      EXPECT_EQ(fs::canonical(testing::PathOf(platform::FolderOf(from))),
                fs::canonical(dir_ / "sub"));
    EXPECT_EQ(Read("sub/in.cypher").size(), (3u << 20) + 36);
  }
  fs::current_path(before);
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

// Windows takes any sequence of UTF-16 code units as a name, a surrogate without its partner
// included. Such a name and the one with U+FFFD in its place are two files: the file named is the
// one processed, and its output is its own name with the suffix.
TEST_F(SystemTraps, ANameWithALoneSurrogateIsTheFileItNames) {
  const std::u16string lone = u"s\xD800x.txt", alsoLone = u"s\xDC00", replaced = u"s\xFFFDx.txt";
  for (const std::u16string& name : {lone, alsoLone, replaced, std::u16string(u"\xD83D\xDD11")})
    EXPECT_EQ(Utf8ToName(NameToUtf8(name)), name);
  EXPECT_NE(NameToUtf8(lone), NameToUtf8(replaced));
  EXPECT_EQ(NameToUtf8(u"\xD83D\xDD11"), StrToUtf8(u"\xD83D\xDD11"));  // a pair is UTF-8's own
#ifdef _WIN32
  auto pathOf = [&](const std::u16string& name) {
    return dir_ / std::wstring(name.begin(), name.end());
  };
  {
    std::ofstream f(pathOf(lone), std::ios::binary);
    if (!f) GTEST_SKIP() << "this file system takes no lone surrogate in a name";
    f << "the named file";
  }
  std::ofstream(pathOf(replaced), std::ios::binary) << "another file";
  const std::string input = testing::Utf8Of(dir_) + "\\" + NameToUtf8(lone);
  ASSERT_EQ(Statuses(EncodeFiles({input}, u"pw", {})), (std::vector<S>{S::Written}));
  EXPECT_TRUE(fs::exists(pathOf(lone + u".cypher")));
  EXPECT_FALSE(fs::exists(pathOf(replaced + u".cypher")));
  fs::remove(pathOf(lone));
  ASSERT_EQ(Statuses(EncodeFiles({input + ".cypher"}, u"pw", {})), (std::vector<S>{S::Written}));
  std::ifstream back(pathOf(lone), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), "the named file");
#endif
}

TEST_F(SystemTraps, NamesOutsideTheAnsiCodePageGoBothWays) {
  // Cyrillic, Japanese and a character beyond 16 bits: none is in Windows-1252.
  const std::string name =
      "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xE6\x97\xA5\xE6\x9C\xAC "
      "\xF0\x9F\x94\x91.txt";
  Write(name, Pattern(1000));
  ASSERT_EQ(Statuses(Run({name}, u"pw")), (std::vector<S>{S::Written}));
  fs::rename(dir_ / testing::PathOf(name), dir_ / "original");
  ASSERT_EQ(Statuses(Run({name + ".cypher"}, u"pw")), (std::vector<S>{S::Written}));
  EXPECT_EQ(Read(name), Pattern(1000));
  EXPECT_EQ(Names(), (std::set<std::string>{name, name + ".cypher", "original"}));
}

TEST_F(SystemTraps, OthersMayRenameAndDeleteAnInputWhileItIsRead) {
  const auto data = Pattern(3 << 20);
  Write("in", data);
  HookedIo io;
  std::error_code renamed, removed;
  bool done = false;
  io.read = [&](platform::ReadEnd e, std::span<uint8_t> b) {
    if (!done) {
      done = true;
      fs::rename(dir_ / "in", dir_ / "moved", renamed);
      fs::remove(dir_ / "moved", removed);
    }
    return io.SystemRead(e, b);
  };
  RunOptions options;
  options.io = &io;
  EXPECT_EQ(Statuses(EncodeFiles({Path("in")}, u"pw", options)), (std::vector<S>{S::Written}));
  EXPECT_FALSE(renamed) << renamed.message();
  EXPECT_FALSE(removed) << removed.message();
  ASSERT_EQ(Statuses(Run({"in.cypher"}, u"pw")), (std::vector<S>{S::Written}));
  EXPECT_EQ(Read("in"), data);
}

}  // namespace
}  // namespace tavrelin::engine
