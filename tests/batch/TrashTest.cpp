// The dialog keeps every file that an output replaces in the desktop's trash.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#endif

#include "platform/Trash.h"
#include "platform/TrashTesting.h"
#include "tests/batch/BatchFolderTest.h"
#include "tests/common/TestEnv.h"
#ifdef _WIN32
#include <windows.h>

#include "platform/win32/RecycleCount.h"
#else
#include "platform/posix/TrashFolders.h"
#endif

namespace tavrelin::engine {
namespace {

namespace fs = std::filesystem;
using platform::Error;
using platform::ErrorKind;
using S = FileStatus;

// The freedesktop.org trash is POSIX's; on Windows the second name goes to the Recycle Bin
// through the shell, which the Windows dialog's tests check.
#ifdef _WIN32
constexpr bool kEngineTrash = false;
#else
constexpr bool kEngineTrash = true;
#endif

// Larger than a file that a group holds in memory: the large-file path commits it alone.
constexpr std::size_t kLarge = 300 << 10;
// What a read-only file lacks.
constexpr fs::perms kWritable =
    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

class Trash : public BatchFolderTest {
 protected:
  void SetUp() override {
    BatchFolderTest::SetUp();
    dataHome_ = std::make_unique<testing::ScopedEnv>("XDG_DATA_HOME", Path("data"));
    // The Recycle Bin is the shell's: here it is the folder "bin", each entry in a folder of its
    // own, numbered in turn, under its own name (which may be as long as a name can be).
    if (!kEngineTrash) fs::create_directories(dir_ / "bin");
    platform::seams::RecycleWith([this](const std::string& path) {
      const fs::path from = testing::PathOf(path);
      const fs::path to = dir_ / "bin" / std::to_string(++recycled_);
      std::error_code e;
      fs::create_directory(to, e);
      if (!e) fs::rename(from, to / from.filename(), e);
      return !e;
    });
  }
  void TearDown() override {
    platform::seams::RecycleWith({});
    dataHome_.reset();
    BatchFolderTest::TearDown();
  }

  std::vector<FileOutcome> Keep(const std::vector<std::string>& names, RunOptions options = {}) {
    options.replace = Replace::ToTrash;
    return Run(names, u"pw", options);
  }

  // Encrypts name (as it is now) to name.cypher, so that decrypting it replaces name later.
  void Encrypt(const std::string& name) {
    RunOptions options;
    options.clock = [] { return 1000; };
    ASSERT_EQ(Statuses(Run({name}, u"pw", options)), (std::vector<S>{S::Written}));
  }

  static std::string Text(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // Every entry of the trash: its name and content, and the names of the .trashinfo files. On
  // Windows the names the Recycle Bin got, in any order.
  std::map<std::string, std::vector<uint8_t>> TrashFiles() const {
    std::map<std::string, std::vector<uint8_t>> files;
    if (!kEngineTrash) {
      for (const auto& number : fs::directory_iterator(dir_ / "bin"))
        for (const auto& e : fs::directory_iterator(number.path())) {
          const fs::path entry = fs::relative(e.path(), dir_);
          files[testing::Utf8Of(e.path().filename())] = Read(testing::Utf8Of(entry));
        }
      return files;
    }
    if (fs::exists(dir_ / "data/Trash/files"))
      for (const auto& e : fs::directory_iterator(dir_ / "data/Trash/files"))
        files[e.path().filename().string()] =
            Read("data/Trash/files/" + e.path().filename().string());
    return files;
  }
  std::set<std::string> TrashInfos() const {
    std::set<std::string> infos;
    if (fs::exists(dir_ / "data/Trash/info"))
      for (const auto& e : fs::directory_iterator(dir_ / "data/Trash/info"))
        infos.insert(e.path().filename().string());
    return infos;
  }

  // The Recycle Bin emptied.
  void ClearBin() const {
    if (kEngineTrash) return;
    fs::remove_all(dir_ / "bin");
    fs::create_directories(dir_ / "bin");
  }
  // An empty folder and bin, then "doc.cypher" of size bytes, and "doc" holding earlier, which the
  // next run replaces.
  void Fresh(std::size_t size, const std::vector<uint8_t>& earlier) {
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    ClearBin();
    Write("doc", Pattern(size, 1));
    Encrypt("doc");
    Write("doc", earlier);
  }
  // These names, with the trash's folder beside them (on Windows the bin's).
  std::set<std::string> Beside(std::set<std::string> names) const {
    const char* trash = kEngineTrash ? "data" : "bin";
    if (fs::exists(dir_ / trash)) names.insert(trash);
    return names;
  }

  std::unique_ptr<testing::ScopedEnv> dataHome_;
  std::atomic<int> recycled_{0};
};

TEST_F(Trash, AReplacedFileGoesToTheTrashUnderANameThatRestoresBesideTheNewFile) {
  if (!kEngineTrash) GTEST_SKIP() << "POSIX only: the freedesktop.org trash";
  Write("bericht 1.txt", Pattern(50, 1));
  Encrypt("bericht 1.txt");
  Write("bericht 1.txt", Pattern(60, 2));  // newer edits
  const auto outcomes = Keep({"bericht 1.txt.cypher"});
  ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Written}));
  EXPECT_FALSE(outcomes[0].replacedWithoutTrash);
  EXPECT_TRUE(outcomes[0].keptInTrash);
  EXPECT_EQ(Read("bericht 1.txt"), Pattern(50, 1));
  EXPECT_EQ(Read("data/Trash/files/bericht 1 (ersetzt).txt"), Pattern(60, 2));
  const std::string info = Text(dir_ / "data/Trash/info/bericht 1 (ersetzt).txt.trashinfo");
  EXPECT_TRUE(
      info.starts_with("[Trash Info]\nPath=" + (dir_ / "bericht%201%20%28ersetzt%29.txt").string() +
                       "\nDeletionDate="))
      << info;
  EXPECT_EQ(info.size(), info.find("DeletionDate=") + 13 + 19 + 1) << info;  // YYYY-MM-DDThh:mm:ss
  // Only the new file and its input beside it: nothing hidden stays.
  EXPECT_EQ(Names(), (std::set<std::string>{"bericht 1.txt", "bericht 1.txt.cypher", "data"}));

  // The next replaced version takes the next number; so does one whose name a file beside the
  // output already has, which restoring would replace.
  Write("bericht 1 (ersetzt 2).txt", {});
  ASSERT_EQ(Statuses(Keep({"bericht 1.txt.cypher"})), (std::vector<S>{S::Written}));
  EXPECT_EQ(Read("data/Trash/files/bericht 1 (ersetzt 3).txt"), Pattern(50, 1));
  EXPECT_EQ(TrashInfos(), (std::set<std::string>{"bericht 1 (ersetzt).txt.trashinfo",
                                                 "bericht 1 (ersetzt 3).txt.trashinfo"}));

  // A .trashinfo that another program left without its file claims its name all the same.
  Write("data/Trash/info/bericht 1 (ersetzt 4).txt.trashinfo", {});
  ASSERT_EQ(Statuses(Keep({"bericht 1.txt.cypher"})), (std::vector<S>{S::Written}));
  EXPECT_EQ(Read("data/Trash/files/bericht 1 (ersetzt 5).txt"), Pattern(50, 1));
  EXPECT_FALSE(fs::exists(dir_ / "data/Trash/files/bericht 1 (ersetzt 4).txt"));

  // A new output replaces nothing and says nothing about the trash.
  fs::remove(dir_ / "bericht 1.txt");
  const auto fresh = Keep({"bericht 1.txt.cypher"});
  EXPECT_FALSE(fresh[0].keptInTrash || fresh[0].replacedWithoutTrash);
}

// A file larger than a group goes its own way to its commit: its earlier version is kept in the
// trash and the outcome says so, as for a file of a group.
TEST_F(Trash, AFileOnItsOwnIsKeptInTheTrashAsOneOfAGroup) {
  if (!kEngineTrash) GTEST_SKIP() << "POSIX only: the freedesktop.org trash";
  for (const bool alone : {false, true}) {
    SCOPED_TRACE(alone ? "alone" : "in a group");
    fs::remove_all(dir_ / "data");
    Write("doc", Pattern(5000, 1));
    Write("doc.cypher", Pattern(70, 2));
    RunOptions options;
    if (alone) options.groupBytes = 1;
    const auto outcomes = Keep({"doc"}, options);
    ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Written}));
    EXPECT_TRUE(outcomes[0].keptInTrash);
    EXPECT_FALSE(outcomes[0].replacedWithoutTrash);
    EXPECT_EQ(
        TrashFiles(),
        (std::map<std::string, std::vector<uint8_t>>{{"doc (ersetzt).cypher", Pattern(70, 2)}}));
    EXPECT_EQ(TrashInfos(), (std::set<std::string>{"doc (ersetzt).cypher.trashinfo"}));
  }
}

// A relative entry (the dialog started as `tavrelin doc` in a shell) is kept with the absolute path
// a file manager restores it to.
TEST_F(Trash, ARelativeEntryIsKeptUnderItsAbsolutePath) {
  if (!kEngineTrash) GTEST_SKIP() << "POSIX only: the freedesktop.org trash";
  Write("doc", Pattern(50, 1));
  Write("doc.cypher", Pattern(70, 2));
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  RunOptions options;
  options.replace = Replace::ToTrash;
  const auto outcomes = EncodeFiles(ExistingFiles({"doc"}), u"pw", options);
  fs::current_path(before);
  ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Written}));
  EXPECT_TRUE(outcomes[0].keptInTrash);
  const std::string info = Text(dir_ / "data/Trash/info/doc (ersetzt).cypher.trashinfo");
  EXPECT_TRUE(info.starts_with(
      "[Trash Info]\nPath=" + (dir_ / "doc%20%28ersetzt%29.cypher").string() + "\n"))
      << info;
}

TEST(TrashNames, TheMarkGoesBeforeTheExtensionAndALongNameIsCutToFit) {
  struct Case {
    std::string name;
    int number;
    std::size_t most;
    std::string replaced;
  };
  std::string umlauts;
  for (int i = 0; i < 120; ++i) umlauts += "\xC3\xBC";
  for (const Case& c : std::vector<Case>{
           {"bericht.txt", 1, std::string::npos, "bericht (ersetzt).txt"},
           {"bericht.txt", 12, std::string::npos, "bericht (ersetzt 12).txt"},
           {"archiv.tar.gz", 1, std::string::npos, "archiv.tar (ersetzt).gz"},
           {".bashrc", 1, std::string::npos, ".bashrc (ersetzt)"},
           {"Makefile", 2, std::string::npos, "Makefile (ersetzt 2)"},
           {"abcdefgh.txt", 1, 20, "abcdef (ersetzt).txt"},
           {"abcdefgh.txt", 2, 20, "abcd (ersetzt 2).txt"},
           // An extension that would leave the stem no room is cut with it.
           {"a." + std::string(30, 'x'), 1, 20, "a.xxxxxxxx (ersetzt)"},
           // A cut never splits a character.
           {umlauts + ".txt", 1, 245, umlauts.substr(0, 230) + " (ersetzt).txt"},
           {umlauts + ".txt", 1, 244, umlauts.substr(0, 230) + " (ersetzt).txt"},
           {umlauts + ".txt", 1, 243, umlauts.substr(0, 228) + " (ersetzt).txt"},
       }) {
    const std::string got = platform::ReplacedName(c.name, c.number, c.most);
    EXPECT_EQ(got, c.replaced) << c.name;
    if (c.most != std::string::npos) {
      EXPECT_LE(got.size(), c.most) << c.name;
    }
  }

  // In UTF-16 units (Windows), where a character of up to three UTF-8 bytes takes one unit and
  // one of four bytes two: never half of such a pair.
  const std::string face = "\xF0\x9F\x98\x80";  // U+1F600, two units
  std::string faces;
  for (int i = 0; i < 10; ++i) faces += face;
  for (const Case& c : std::vector<Case>{
           {umlauts + ".txt", 1, 255, umlauts + " (ersetzt).txt"},  // 134 units: no cut
           {umlauts + ".txt", 1, 100, umlauts.substr(0, 2 * 86) + " (ersetzt).txt"},
           {faces + ".txt", 1, 34, faces.substr(0, 4 * 10) + " (ersetzt).txt"},
           {faces + ".txt", 1, 33, faces.substr(0, 4 * 9) + " (ersetzt).txt"},
           {faces + ".txt", 1, 32, faces.substr(0, 4 * 9) + " (ersetzt).txt"},
           {std::string(248, 'n') + ".cypher", 1, 255, std::string(238, 'n') + " (ersetzt).cypher"},
       }) {
    const std::string got =
        platform::ReplacedName(c.name, c.number, c.most, platform::NameUnit::Utf16);
    EXPECT_EQ(got, c.replaced) << c.most;
  }
}

TEST_F(Trash, EveryLongNameGetsATrashCopyWhoseInfoNameFits) {
  if (!kEngineTrash) GTEST_SKIP() << "POSIX only: the freedesktop.org trash";
  for (const std::size_t length : {200, 235, 240, 246, 247, 248}) {  // + ".cypher": up to 255
    const std::string name = std::string(length - 4, 'n') + ".txt";
    Write(name, Pattern(30, 1));
    Encrypt(name);
    Write(name, Pattern(40, 2));
    const auto outcomes = Keep({name + ".cypher"});
    ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Written})) << length;
    EXPECT_TRUE(outcomes[0].keptInTrash) << length;
    EXPECT_FALSE(outcomes[0].replacedWithoutTrash) << length;
    const std::string kept = platform::ReplacedName(name, 1, 255 - 10);
    EXPECT_EQ(Read("data/Trash/files/" + kept), Pattern(40, 2)) << length;
    EXPECT_TRUE(fs::exists(dir_ / "data/Trash/info" / (kept + ".trashinfo"))) << length;
  }
}

TEST_F(Trash, WithoutAUsableTrashTheFileIsReplacedAndTheOutcomeSaysSo) {
  if (!kEngineTrash) GTEST_SKIP() << "POSIX only: the freedesktop.org trash";
  struct Case {
    const char* what;
    std::function<void(const fs::path& trash)> spoil;
  };
  for (const Case& c : std::vector<Case>{
           {"a file where the trash folder would be",
            [](const fs::path& t) { std::ofstream(t).put('x'); }},
           {"a trash that others may write",
            [](const fs::path& t) {
              fs::create_directories(t / "files");
              fs::create_directories(t / "info");
              fs::permissions(t, fs::perms::all);
            }},
           {"a trash whose files folder others may write",
            [](const fs::path& t) {
              fs::create_directories(t / "files");
              fs::create_directories(t / "info");
              fs::permissions(t / "files", fs::perms::all);
            }},
           {"a link where the trash folder would be",
            [](const fs::path& t) {
              fs::create_directories(t.parent_path() / "elsewhere/files");
              fs::create_directories(t.parent_path() / "elsewhere/info");
              fs::permissions(t.parent_path() / "elsewhere", fs::perms::owner_all);
              fs::create_directory_symlink("elsewhere", t);
            }},
       }) {
    fs::remove_all(dir_ / "data");
    Write("doc", Pattern(10, 1));
    Encrypt("doc");
    fs::create_directory(dir_ / "data");
    c.spoil(dir_ / "data/Trash");
    const auto outcomes = Keep({"doc.cypher"});
    ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Written})) << c.what;
    EXPECT_TRUE(outcomes[0].replacedWithoutTrash) << c.what;
    EXPECT_FALSE(outcomes[0].keptInTrash) << c.what;
    EXPECT_EQ(Read("doc"), Pattern(10, 1)) << c.what;
    EXPECT_FALSE(fs::exists(dir_ / "data/elsewhere/files/doc (ersetzt)")) << c.what;
    EXPECT_EQ(Names(), (std::set<std::string>{"data", "doc", "doc.cypher"})) << c.what;
  }
}

TEST_F(Trash, TheTrashFoldersItMakesAreTheUsersAlone) {
  if (!kEngineTrash) GTEST_SKIP() << "POSIX only: the freedesktop.org trash";
  Write("doc", Pattern(10, 1));
  Encrypt("doc");
  const auto outcomes = Keep({"doc.cypher"});
  ASSERT_TRUE(outcomes[0].keptInTrash);
  for (const char* folder : {"data", "data/Trash", "data/Trash/files", "data/Trash/info"})
    EXPECT_EQ(fs::status(dir_ / folder).permissions() & fs::perms::mask, fs::perms::owner_all)
        << folder;
}

#ifndef _WIN32
// The trash at the top of another file system, by the rules that keep other users out of it.
TEST_F(Trash, AtTheTopOfAnotherFileSystemOnlyAFolderOfTheUsersOwnIsUsed) {
  const std::string uid = std::to_string(::getuid());
  const bool root = ::getuid() == 0;
  auto folder = [](const fs::path& p, fs::perms perms) {
    fs::create_directories(p);
    fs::permissions(p, perms);
  };
  auto own = [&](const fs::path& p) {
    folder(p, fs::perms::owner_all);
    folder(p / "files", fs::perms::owner_all);
    folder(p / "info", fs::perms::owner_all);
  };
  constexpr fs::perms kSticky = fs::perms::all | fs::perms::sticky_bit;
  struct Case {
    const char* what;
    std::function<void(const fs::path& top)> make;
    const char* trash;  // relative to the top, "" for none; UID stands for the user's id
    bool needsRoot = false;
  };
  for (const Case& c : std::vector<Case>{
           {"nothing there yet: .Trash-UID is made", [](const fs::path&) {}, ".Trash-UID"},
           {"a sticky .Trash: its folder UID is made",
            [&](const fs::path& t) { folder(t / ".Trash", kSticky); }, ".Trash/UID"},
           {"a sticky .Trash with the user's folder in it",
            [&](const fs::path& t) {
              folder(t / ".Trash", kSticky);
              own(t / ".Trash" / uid);
            },
            ".Trash/UID"},
           {".Trash without the sticky bit is not used",
            [&](const fs::path& t) { folder(t / ".Trash", fs::perms::all); }, ".Trash-UID"},
           {".Trash as a link to a sticky folder is not used",
            [&](const fs::path& t) {
              folder(t / "shared", kSticky);
              fs::create_directory_symlink("shared", t / ".Trash");
            },
            ".Trash-UID"},
           {"a user's folder in .Trash that others may write is not used",
            [&](const fs::path& t) {
              folder(t / ".Trash", kSticky);
              folder(t / ".Trash" / uid, fs::perms::all);
            },
            ".Trash-UID"},
           {".Trash-UID that others may write is not used",
            [&](const fs::path& t) { folder(t / (".Trash-" + uid), fs::perms::all); }, ""},
           {".Trash-UID that the group may write is not used",
            [&](const fs::path& t) {
              folder(t / (".Trash-" + uid),
                     fs::perms::owner_all | fs::perms::group_write | fs::perms::group_exec);
            },
            ""},
           {".Trash-UID as a link is not used",
            [&](const fs::path& t) {
              own(t / "mine");
              fs::create_directory_symlink("mine", t / (".Trash-" + uid));
            },
            ""},
           {".Trash-UID whose info folder others may write is not used",
            [&](const fs::path& t) {
              own(t / (".Trash-" + uid));
              fs::permissions(t / (".Trash-" + uid) / "info", fs::perms::all);
            },
            ""},
           {"a file where .Trash-UID/files would be",
            [&](const fs::path& t) {
              folder(t / (".Trash-" + uid), fs::perms::owner_all);
              std::ofstream(t / (".Trash-" + uid) / "files").put('x');
            },
            ""},
           {".Trash-UID of another user is not used",
            [&](const fs::path& t) {
              own(t / (".Trash-" + uid));
              ASSERT_EQ(::chown((t / (".Trash-" + uid)).c_str(), 4321, 4321), 0);
            },
            "", true},
           {"a user's folder in .Trash of another user is not used",
            [&](const fs::path& t) {
              folder(t / ".Trash", kSticky);
              own(t / ".Trash" / uid);
              ASSERT_EQ(::chown((t / ".Trash" / uid).c_str(), 4321, 4321), 0);
            },
            ".Trash-UID", true},
       }) {
    if (c.needsRoot && !root) continue;  // only root can give a folder to another user
    const fs::path top = dir_ / "top";
    fs::remove_all(top);
    fs::create_directory(top);
    c.make(top);
    std::string wanted = c.trash;
    if (const auto at = wanted.find("UID"); at != std::string::npos) wanted.replace(at, 3, uid);
    const std::string trash = platform::TopTrash(top.string());
    EXPECT_EQ(trash, wanted.empty() ? "" : (top / wanted).string()) << c.what;
    if (trash.empty()) continue;
    for (const char* sub : {"", "/files", "/info"}) {
      struct stat st {};
      ASSERT_EQ(::lstat((trash + sub).c_str(), &st), 0) << c.what << sub;
      EXPECT_EQ(st.st_mode & 07777, 0700u) << c.what << sub;
      EXPECT_EQ(st.st_uid, ::getuid()) << c.what << sub;
    }
  }
}

// A file system of the test's own (a tmpfs in a mount namespace of a child process): a file on it
// goes to the trash at its top, recorded relative to that top.
[[noreturn]] void KeepOnAnotherFileSystem(const fs::path& dir) {
  auto fail = [](const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    ::_exit(1);
  };
  if (::getuid() != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
  } else if (::unshare(CLONE_NEWNS) != 0) {
    ::_exit(77);
  }
  const fs::path mnt = dir / "mnt";
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tavrelin-test", mnt.c_str(), "tmpfs", 0, "size=4m") != 0)
    ::_exit(77);
  fs::create_directory(mnt / "sub");
  std::ofstream(mnt / "sub/doc.txt") << "old";
  {
    RunOptions encrypt;
    encrypt.clock = [] { return 1000; };
    if (EncodeFiles({(mnt / "sub/doc.txt").string()}, u"pw", encrypt)[0].status != S::Written)
      fail("not encrypted");
  }
  std::ofstream(mnt / "sub/doc.txt") << "newer";
  RunOptions keep;
  keep.replace = Replace::ToTrash;
  const FileOutcome o = EncodeFiles({(mnt / "sub/doc.txt.cypher").string()}, u"pw", keep)[0];
  if (o.status != S::Written || !o.keptInTrash) fail("not kept in the trash");
  const fs::path trash = mnt / (".Trash-" + std::to_string(::getuid()));
  std::ifstream kept(trash / "files/doc (ersetzt).txt");
  std::string content;
  kept >> content;
  if (content != "newer") fail("the trash holds \"" + content + "\"");
  std::ifstream info(trash / "info/doc (ersetzt).txt.trashinfo");
  std::string header, path;
  std::getline(info, header);
  std::getline(info, path);
  if (path != "Path=sub/doc%20%28ersetzt%29.txt") fail(path);
  struct stat st {};
  if (::lstat(trash.c_str(), &st) != 0 || (st.st_mode & 07777) != 0700) fail("mode");

  // Reached through a link to a folder on it, the file goes to the trash at the file system's
  // top all the same, recorded on its real path.
  fs::create_directories(mnt / "v/sub");
  fs::create_directory_symlink(mnt / "v", dir / "lnk");
  std::ofstream(dir / "lnk/sub/x.txt") << "old";
  {
    RunOptions encrypt;
    encrypt.clock = [] { return 1000; };
    if (EncodeFiles({(dir / "lnk/sub/x.txt").string()}, u"pw", encrypt)[0].status != S::Written)
      fail("not encrypted through the link");
  }
  std::ofstream(dir / "lnk/sub/x.txt") << "newer";
  const FileOutcome linked = EncodeFiles({(dir / "lnk/sub/x.txt.cypher").string()}, u"pw", keep)[0];
  if (linked.status != S::Written || !linked.keptInTrash) fail("not kept through the link");
  if (fs::exists(mnt / "v" / (".Trash-" + std::to_string(::getuid()))))
    fail("a trash below the top of the file system");
  std::ifstream keptLinked(trash / "files/x (ersetzt).txt");
  content.clear();
  keptLinked >> content;
  if (content != "newer") fail("the top's trash holds \"" + content + "\" through the link");
  std::ifstream infoLinked(trash / "info/x (ersetzt).txt.trashinfo");
  std::getline(infoLinked, header);
  std::getline(infoLinked, path);
  if (path != "Path=v/sub/x%20%28ersetzt%29.txt") fail(path);
  ::_exit(0);
}

TEST_F(Trash, OnAnotherFileSystemTheFileGoesToTheTrashAtItsTop) {
  fs::create_directory(dir_ / "mnt");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) KeepOnAnotherFileSystem(dir_);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a file system of our own";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Trash, ALinkAtTheOutputIsKeptAsALink) {
  Write("target", Pattern(10, 3));
  Write("doc", Pattern(10, 1));
  Encrypt("doc");
  fs::remove(dir_ / "doc");
  fs::create_symlink("target", dir_ / "doc");
  const auto outcomes = Keep({"doc.cypher"});
  ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Written}));
  EXPECT_TRUE(outcomes[0].keptInTrash);
  EXPECT_FALSE(outcomes[0].replacedWithoutTrash);
  EXPECT_EQ(Read("doc"), Pattern(10, 1));
  EXPECT_FALSE(fs::is_symlink(dir_ / "doc"));
  EXPECT_EQ(Read("target"), Pattern(10, 3));  // the link's file is not touched
  const fs::path kept = dir_ / "data/Trash/files/doc (ersetzt)";
  ASSERT_TRUE(fs::is_symlink(kept));
  EXPECT_EQ(fs::read_symlink(kept), "target");
}
#endif

// The dialog's way of replacing, raced by another program that writes the output between the
// moment the run enters the file there in the trash and the moment the new file takes the name:
// the version the new file actually replaced is kept too.
TEST_F(Trash, TheVersionKeptIsTheOneTheCommitReplaced) {
  if (!kEngineTrash) GTEST_SKIP() << "Windows holds the output meanwhile (tests below)";
  for (const std::size_t size : {std::size_t{40}, kLarge}) {
    fs::remove_all(dir_ / "data");
    Write("doc", Pattern(size, 1));
    Encrypt("doc");
    Write("doc", Pattern(30, 2));
    HookedIo io;
    bool raced = false;
    io.exchange = [&](const std::string& a, const std::string& b) {
      if (!raced) {  // the other program's version arrives whole, by its own rename
        raced = true;
        Write("other", Pattern(33, 3));
        fs::rename(dir_ / "other", dir_ / "doc");
      }
      return io.Io::Exchange(a, b);
    };
    RunOptions options;
    options.io = &io;
    const auto outcomes = Keep({"doc.cypher"}, options);
    ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Written})) << size;
    EXPECT_TRUE(raced);
    EXPECT_TRUE(outcomes[0].keptInTrash) << size;
    EXPECT_EQ(Read("doc"), Pattern(size, 1)) << size;
    EXPECT_EQ(TrashFiles(),
              (std::map<std::string, std::vector<uint8_t>>{{"doc (ersetzt)", Pattern(30, 2)},
                                                           {"doc (ersetzt 2)", Pattern(33, 3)}}))
        << size;
    EXPECT_EQ(TrashInfos(),
              (std::set<std::string>{"doc (ersetzt).trashinfo", "doc (ersetzt 2).trashinfo"}))
        << size;
  }
}

// Another program saves its file at the output in the moment between the commit's look at the
// name and its rename: where nothing stood there, or in place of the file the commit just saw.
// The file it saved is the one the new file replaces, and it goes to the trash too; nothing is
// replaced unseen. With the swap of two names, and without it (FUSE, older kernels). Windows,
// which holds an output that was there, has no second name for a file that came where nothing
// was: the summary says it was replaced.
TEST_F(Trash, AFileSavedAtTheOutputJustBeforeTheCommitIsKept) {
  struct Case {
    const char* what;
    bool swaps;
    bool earlier;  // an output there before the run
  };
  std::vector<Case> cases{{"a new output, no swap", false, false}};
  if (kEngineTrash)
    cases.insert(cases.end(),
                 {{"a new output", true, false}, {"a replaced output, no swap", false, true}});
  const std::vector<uint8_t> earlier = Pattern(30, 2), others = Pattern(33, 3);
  for (const Case& c : cases)
    for (const std::size_t size : {std::size_t{40}, kLarge}) {
      const std::string what = std::string(c.what) + (size == kLarge ? ", alone" : ", a group");
      Fresh(size, earlier);
      if (!c.earlier) fs::remove(dir_ / "doc");
      auto save = [&] {  // the other program's version arrives whole, by its own rename
        Write("other", others);
        fs::rename(dir_ / "other", dir_ / "doc");
      };
      bool saved = false;
      HookedIo io;
      io.exchange = [&](const std::string& a, const std::string& b) {
        if (!c.swaps) return platform::ErrorOf(ErrorKind::NotSupported);
        const Error e = io.Io::Exchange(a, b);  // found nothing at the output: the look
        if (b == Path("doc") && e.kind == ErrorKind::NotFound && !std::exchange(saved, true))
          save();
        return e;
      };
      io.rename = [&](const std::string& from, const std::string& to, bool replace) {
        if (!c.swaps && !c.earlier && to == Path("doc") && !std::exchange(saved, true)) save();
        return io.Io::Rename(from, to, replace);
      };
      io.link = [&](const std::string& from, const std::string& to) {
        const Error e = io.Io::Link(from, to);
        // The commit's second name of the file it saw at the output (not the trash's entry).
        if (c.earlier && from == Path("doc") && platform::NameOf(to).starts_with(".doc.") &&
            !std::exchange(saved, true))
          save();
        return e;
      };
      RunOptions options;
      options.io = &io;
      const auto outcomes = Keep({"doc.cypher"}, options);
      ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Written})) << what;
      EXPECT_TRUE(saved) << what;
      EXPECT_EQ(Read("doc"), Pattern(size, 1)) << what;
      if (!kEngineTrash) {
        EXPECT_TRUE(outcomes[0].replacedWithoutTrash) << what;
        continue;
      }
      EXPECT_TRUE(outcomes[0].keptInTrash) << what;
      EXPECT_FALSE(outcomes[0].replacedWithoutTrash) << what;
      std::map<std::string, std::vector<uint8_t>> kept{{"doc (ersetzt)", others}};
      if (c.earlier) kept = {{"doc (ersetzt)", earlier}, {"doc (ersetzt 2)", others}};
      EXPECT_EQ(TrashFiles(), kept) << what;
      EXPECT_EQ(Names(), Beside({"doc", "doc.cypher"})) << what;
    }
}

#ifdef _WIN32
// Runs this test program again, with only the test named and these variables set; its exit code.
DWORD RunAlone(const char* test, const std::vector<std::pair<const char*, std::string>>& env) {
  std::vector<std::unique_ptr<testing::ScopedEnv>> set;
  for (const auto& [name, value] : env)
    set.push_back(std::make_unique<testing::ScopedEnv>(name, value));
  std::wstring program(MAX_PATH, L'\0');
  program.resize(::GetModuleFileNameW(nullptr, program.data(), MAX_PATH));
  std::wstring line = L"\"" + program + L"\" --gtest_filter=" + testing::PathOf(test).wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &child))
    return ~DWORD{0};
  ::WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = ~DWORD{0};
  ::GetExitCodeProcess(child.hProcess, &status);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  return status;
}

// Another program, as the test below starts it: does to the output what it is told, and ends
// with 0 when that worked, else with the system's error.
TEST(TrashOtherProgram, ActsOnTheOutput) {
  const char* act = std::getenv("TAVRELIN_TEST_OTHER_ACT");
  const char* output = std::getenv("TAVRELIN_TEST_OTHER_OUTPUT");
  const char* file = std::getenv("TAVRELIN_TEST_OTHER_FILE");
  if (act == nullptr || output == nullptr || file == nullptr)
    GTEST_SKIP() << "started by the test below alone";
  const std::wstring doc = testing::PathOf(output).wstring();
  const std::wstring other = testing::PathOf(file).wstring();
  const std::string what = act;
  bool done = false;
  if (what == "replace") {  // as an editor saves: its new version renamed over the file
    done = ::MoveFileExW(other.c_str(), doc.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  } else if (what == "rename") {  // the file moved away, to put another one there
    done = ::MoveFileExW(doc.c_str(), other.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  } else if (what == "delete") {
    done = ::DeleteFileW(doc.c_str()) != 0;
  } else if (what == "write") {  // written in place: the very file changes
    const HANDLE h = ::CreateFileW(doc.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD put = 0;
    done = h != INVALID_HANDLE_VALUE && ::WriteFile(h, "written", 7, &put, nullptr) && put == 7;
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  const DWORD error = done ? 0 : ::GetLastError();
  ::TerminateProcess(::GetCurrentProcess(), done ? 0 : (error != 0 ? error : 1));
}

// From the moment the second name is made until just before the commit's rename, the run holds
// the output open without sharing deletion: another program that would put its own file there
// (a rename over it, or moving it away first), or delete it, gets an error, and its version is
// still its own; one that writes the file in place changes the very file that the trash keeps.
TEST_F(Trash, WhileTheRunHoldsTheOutputNoOtherProgramPutsAnotherFileThere) {
  struct Case {
    const char* act;
    bool done;  // what the other program's call did
  };
  for (const Case& c : std::vector<Case>{
           {"replace", false}, {"rename", false}, {"delete", false}, {"write", true}}) {
    for (const bool alone : {false, true}) {  // a file committed on its own, or in a group
      const std::string what = std::string(c.act) + (alone ? ", alone" : ", in a group");
      const std::vector<uint8_t> earlier = Pattern(30, 2), others = Pattern(33, 3);
      Fresh(2000, earlier);
      if (std::string(c.act) == "replace") Write("other", others);
      HookedIo io;
      DWORD status = ~DWORD{0};
      io.link = [&](const std::string& from, const std::string& to) {
        const Error e = io.Io::Link(from, to);
        if (status == ~DWORD{0} && to.find(" (ersetzt") != std::string::npos)
          status = RunAlone("TrashOtherProgram.ActsOnTheOutput",
                            {{"TAVRELIN_TEST_OTHER_ACT", c.act},
                             {"TAVRELIN_TEST_OTHER_OUTPUT", Path("doc")},
                             {"TAVRELIN_TEST_OTHER_FILE", Path("other")}});
        return e;
      };
      RunOptions options;
      options.io = &io;
      options.groupBytes = alone ? 1000 : 0;
      const auto outcomes = Keep({"doc.cypher"}, options);
      ASSERT_NE(status, ~DWORD{0}) << what;
      EXPECT_EQ(status == 0, c.done) << what << ": " << status;
      ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Written})) << what;
      EXPECT_TRUE(outcomes[0].keptInTrash) << what;
      EXPECT_EQ(Read("doc"), Pattern(2000, 1)) << what;
      std::vector<uint8_t> kept = earlier;
      if (c.done) std::copy_n("written", 7, kept.begin());
      EXPECT_EQ(TrashFiles(),
                (std::map<std::string, std::vector<uint8_t>>{{"doc (ersetzt)", kept}}))
          << what;
      if (std::string(c.act) == "replace") {
        EXPECT_EQ(Read("other"), others) << what;  // told it failed, it has its version yet
        EXPECT_EQ(Names(), Beside({"doc", "doc.cypher", "other"})) << what;
      } else {
        EXPECT_EQ(Names(), Beside({"doc", "doc.cypher"})) << what;
      }
    }
  }
}

// An output that another program has open without sharing deletion is not replaced: the commit's
// rename would fail, and the second name could not go again while it is open. The file fails,
// and nothing changes, even where the other program lets the output go a moment later (the commit
// would then replace it unkept).
TEST_F(Trash, AnOutputThatAnotherProgramHasOpenIsNotReplaced) {
  struct Case {
    const char* what;
    DWORD sharing;
    bool closedBeforeTheRename;
  };
  for (const Case& c : std::vector<Case>{
           {"shared with nobody", 0, false},
           {"shared with nobody, let go before the rename", 0, true},
           {"shared for reading", FILE_SHARE_READ, false},
           {"shared for reading and writing, let go before the rename",
            FILE_SHARE_READ | FILE_SHARE_WRITE, true},
           // Wine refuses a rename over any open file; Windows, depending on the file system and
           // its version, may replace a file open with delete sharing (the test's second branch).
           {"shared for everything", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
       }) {
    for (const bool alone : {false, true}) {  // a file committed on its own, or in a group
      const std::string what = std::string(c.what) + (alone ? ", alone" : ", in a group");
      const std::vector<uint8_t> earlier = Pattern(20, 2);
      Fresh(2000, earlier);
      HANDLE other =
          ::CreateFileW(testing::PathOf(Path("doc")).c_str(), GENERIC_READ | GENERIC_WRITE,
                        c.sharing, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(other, INVALID_HANDLE_VALUE) << what;
      auto letGo = [&] {
        if (other != INVALID_HANDLE_VALUE)
          ::CloseHandle(std::exchange(other, INVALID_HANDLE_VALUE));
      };
      HookedIo io;
      io.rename = [&](const std::string& from, const std::string& to, bool replace) {
        if (c.closedBeforeTheRename && to == Path("doc")) letGo();
        return io.Io::Rename(from, to, replace);
      };
      RunOptions options;
      options.io = &io;
      options.groupBytes = alone ? 1000 : 0;
      const auto outcomes = Keep({"doc.cypher"}, options);
      letGo();
      if ((c.sharing & FILE_SHARE_DELETE) != 0 && outcomes[0].status == S::Written) {
        EXPECT_TRUE(outcomes[0].keptInTrash) << what;
        EXPECT_EQ(TrashFiles(),
                  (std::map<std::string, std::vector<uint8_t>>{{"doc (ersetzt)", earlier}}))
            << what;
        continue;
      }
      ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Failed})) << what;
      EXPECT_TRUE(outcomes[0].outputFailed) << what;
      EXPECT_EQ(outcomes[0].errorKind, ErrorKind::InUse) << what;
      EXPECT_EQ(Read("doc"), earlier) << what;
      EXPECT_TRUE(TrashFiles().empty()) << what;
      EXPECT_EQ(Names(), Beside({"doc", "doc.cypher"})) << what;
    }
  }
}

// Another program, as the tests below start it: opens the output for reading, sharing it for
// reading alone (not for deletion), says so, and holds it until it is told to let go. Ends with 0
// when it could open the file, else with the system's error.
TEST(TrashOtherProgram, HoldsTheOutput) {
  const char* output = std::getenv("TAVRELIN_TEST_HOLD_OUTPUT");
  const char* events = std::getenv("TAVRELIN_TEST_HOLD_EVENTS");
  if (output == nullptr || events == nullptr) GTEST_SKIP() << "started by the tests below alone";
  const std::wstring base = testing::PathOf(events).wstring();
  const HANDLE opened = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, (base + L"-opened").c_str());
  const HANDLE release = ::OpenEventW(SYNCHRONIZE, FALSE, (base + L"-release").c_str());
  const HANDLE h = ::CreateFileW(testing::PathOf(output).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  const DWORD error = h == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
  ::SetEvent(opened);
  if (h != INVALID_HANDLE_VALUE) {
    ::WaitForSingleObject(release, INFINITE);
    ::CloseHandle(h);
  }
  ::TerminateProcess(::GetCurrentProcess(), error);
}

// That program, started and stopped.
class HoldingProgram {
 public:
  explicit HoldingProgram(const std::string& output) {
    const std::wstring base =
        L"Local\\tavrelin-test-hold-" + std::to_wstring(::GetCurrentProcessId());
    opened_ = ::CreateEventW(nullptr, TRUE, FALSE, (base + L"-opened").c_str());
    release_ = ::CreateEventW(nullptr, TRUE, FALSE, (base + L"-release").c_str());
    testing::ScopedEnv file("TAVRELIN_TEST_HOLD_OUTPUT", output);
    testing::ScopedEnv events("TAVRELIN_TEST_HOLD_EVENTS", testing::Utf8Of(fs::path(base)));
    std::wstring program(MAX_PATH, L'\0');
    program.resize(::GetModuleFileNameW(nullptr, program.data(), MAX_PATH));
    std::wstring line = L"\"" + program + L"\" --gtest_filter=TrashOtherProgram.HoldsTheOutput";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                         &startup, &child)) {
      ::CloseHandle(child.hThread);
      process_ = child.hProcess;
      const HANDLE both[] = {opened_, process_};
      ::WaitForMultipleObjects(2, both, FALSE, INFINITE);
    }
  }
  ~HoldingProgram() {
    (void)LetGo();
    ::CloseHandle(opened_);
    ::CloseHandle(release_);
  }
  HoldingProgram(const HoldingProgram&) = delete;
  HoldingProgram& operator=(const HoldingProgram&) = delete;

  // Lets the file go and waits for the program's end: its exit code.
  DWORD LetGo() {
    if (process_ == nullptr) return status_;
    ::SetEvent(release_);
    ::WaitForSingleObject(process_, INFINITE);
    ::GetExitCodeProcess(process_, &status_);
    ::CloseHandle(std::exchange(process_, nullptr));
    return status_;
  }

 private:
  HANDLE opened_ = nullptr, release_ = nullptr, process_ = nullptr;
  DWORD status_ = ~DWORD{0};
};

// Another program that opens the output once the run holds it, sharing it for reading alone,
// keeps the commit's rename from replacing it, and the second name from going again while it
// holds the file. The file fails as in use; the second name is tried again later in the run (once
// a later file or group is done, and at its end), and goes once the program has let the file go,
// but only while it is still a name of the file at the output (also of a read-only file, which
// keeps the attribute). Where it stays, the file's outcome names it; one removed by hand meanwhile
// it names nowhere.
TEST_F(Trash, ASecondNameThatCannotGoAtOnceGoesOnceTheOtherProgramLetsGo) {
  struct Case {
    const char* what;
    bool letsGo;    // when the failure is reported
    bool replaced;  // the output replaced by another file then: the name is the earlier version's
    bool removed;   // the second name removed by hand then: nothing is left to name
    bool readOnly;  // the earlier file, whose names Windows deletes none of
  };
  for (const Case& c :
       std::vector<Case>{{"lets go during the run", true, false, false, false},
                         {"holds it on", false, false, false, false},
                         {"lets go, another file put at the output", true, true, false, false},
                         {"lets go, the second name removed by hand", true, false, true, false},
                         {"lets go during the run, read-only", true, false, false, true}}) {
    for (const bool alone : {false, true}) {  // a file committed on its own, or in a group
      const std::string what = std::string(c.what) + (alone ? ", alone" : ", in a group");
      const std::vector<uint8_t> earlier = Pattern(30, 2), others = Pattern(40, 3);
      Fresh(2000, earlier);
      if (c.readOnly) fs::permissions(dir_ / "doc", kWritable, fs::perm_options::remove);
      Write("later", Pattern(10, 4));
      std::unique_ptr<HoldingProgram> other;
      HookedIo io;
      io.link = [&](const std::string& from, const std::string& to) {
        const Error e = io.Io::Link(from, to);
        if (!other && to.find(" (ersetzt") != std::string::npos)
          other = std::make_unique<HoldingProgram>(Path("doc"));
        return e;
      };
      RunOptions options;
      options.io = &io;
      options.groupBytes = alone ? 1000 : 0;
      options.stopOnFailure = false;
      // The file is reported as soon as it fails: the other program lets go then. A file on its
      // own is done before the later one's group, which tries the second name again.
      bool leftAfterTheLaterFile = false;
      options.onOutcome = [&](const FileOutcome& o) {
        if (c.letsGo && other && o.output == Path("doc")) {
          EXPECT_EQ(other->LetGo(), 0u) << what;
          if (c.replaced) {
            Write("other", others);
            fs::rename(dir_ / "other", dir_ / "doc");
          }
          if (c.removed) fs::remove(dir_ / "doc (ersetzt)");
        }
        if (o.output == Path("later.cypher"))
          leftAfterTheLaterFile = fs::exists(dir_ / "doc (ersetzt)");
      };
      const auto outcomes = Keep({"doc.cypher", "later"}, options);
      ASSERT_TRUE(other) << what;
      ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Failed, S::Written})) << what;
      EXPECT_TRUE(outcomes[0].outputFailed) << what;
      EXPECT_EQ(outcomes[0].errorKind, ErrorKind::InUse) << what;
      EXPECT_FALSE(outcomes[0].keptInTrash) << what;
      EXPECT_EQ(Read("doc"), c.replaced ? others : earlier) << what;
      EXPECT_TRUE(TrashFiles().empty()) << what;
      const std::set<std::string> besides{"doc", "doc.cypher", "later", "later.cypher"};
      if (c.letsGo && !c.replaced) {
        EXPECT_TRUE(outcomes[0].secondNameLeft.empty()) << what;
        EXPECT_EQ(Names(), Beside(besides)) << what;
        if (alone) {
          EXPECT_FALSE(leftAfterTheLaterFile) << what;
        }
      } else {
        EXPECT_EQ(outcomes[0].secondNameLeft, Path("doc (ersetzt)")) << what;
        std::set<std::string> names = besides;
        names.insert("doc (ersetzt)");
        EXPECT_EQ(Names(), Beside(names)) << what;
        EXPECT_EQ(Read("doc (ersetzt)"), earlier) << what;
      }
      EXPECT_EQ(other->LetGo(), 0u) << what;
      const fs::perms mode = fs::status(dir_ / "doc").permissions();
      EXPECT_EQ((mode & kWritable) == fs::perms::none, c.readOnly) << what;
      fs::permissions(dir_ / "doc", kWritable, fs::perm_options::add);
      fs::remove(dir_ / "doc (ersetzt)");
    }
  }
}

// The second name beside a replaced file fits the folder's longest name, 255 UTF-16 units, its
// stem cut where the mark would not fit; and it is named after the name the file really has
// (Windows drops the trailing dots and spaces of a name), so that it keeps its extension.
TEST_F(Trash, TheSecondNameFitsAndKeepsTheRealNamesExtension) {
  struct Case {
    std::string entry;   // encrypted (plain) or decrypted (a container) over output
    std::string output;  // the name the file at the output has
    std::string kept;    // the second name that reaches the Recycle Bin
  };
  std::vector<Case> cases;
  for (const std::size_t units : {240, 244, 245, 246, 250, 254, 255}) {
    const std::string stem(units - 7, 'n');  // the output is stem.cypher, of units
    const std::string mark = " (ersetzt).cypher";
    cases.push_back(
        {stem, stem + ".cypher", stem.substr(0, std::min(stem.size(), 255 - mark.size())) + mark});
  }
  cases.push_back({"x.cypher..cypher", "x.cypher", "x (ersetzt).cypher"});
  cases.push_back({"x.cypher .cypher", "x.cypher", "x (ersetzt).cypher"});
  for (const Case& c : cases) {
    const std::string what = c.entry.substr(0, 20) + ", " + std::to_string(c.output.size());
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    ClearBin();
    const std::vector<uint8_t> earlier = Pattern(30, 2);
    Write("p", Pattern(40, 1));
    if (c.entry.ends_with(".cypher")) {
      Encrypt("p");
      fs::rename(dir_ / "p.cypher", dir_ / testing::PathOf(c.entry));
      fs::remove(dir_ / "p");
    } else {
      fs::rename(dir_ / "p", dir_ / testing::PathOf(c.entry));
    }
    Write(c.output, earlier);
    const auto outcomes = Keep({c.entry});
    ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Written})) << what;
    EXPECT_TRUE(outcomes[0].keptInTrash) << what;
    EXPECT_FALSE(outcomes[0].replacedWithoutTrash) << what;
    EXPECT_EQ(TrashFiles(), (std::map<std::string, std::vector<uint8_t>>{{c.kept, earlier}}))
        << what;
    EXPECT_EQ(Names(), Beside({c.entry, c.output})) << what;
  }
}

// The second name must be one of the file held: where it turns out to be another (the file
// system gave the name to something else), it goes again and no copy is claimed.
TEST_F(Trash, ASecondNameOfAnotherFileThanTheOneHeldIsNoCopy) {
  Write("doc", Pattern(10, 1));
  Encrypt("doc");
  Write("doc", Pattern(20, 2));
  Write("elsewhere", Pattern(15, 3));
  HookedIo io;
  io.link = [&](const std::string& from, const std::string& to) {
    return io.Io::Link(to.find(" (ersetzt") != std::string::npos ? Path("elsewhere") : from, to);
  };
  RunOptions options;
  options.io = &io;
  const auto outcomes = Keep({"doc.cypher"}, options);
  ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Written}));
  EXPECT_FALSE(outcomes[0].keptInTrash);
  EXPECT_TRUE(outcomes[0].replacedWithoutTrash);
  EXPECT_EQ(Read("doc"), Pattern(10, 1));
  EXPECT_EQ(Read("elsewhere"), Pattern(15, 3));
  EXPECT_TRUE(TrashFiles().empty());
  EXPECT_EQ(Names(), Beside({"doc", "doc.cypher", "elsewhere"}));
}

// The run that the kill test starts in a process of its own: it ends its process at the step it
// is told (0: the second name made, the output held; 1: the output let go, just before the rename;
// 2: the new file in place).
TEST(TrashKilled, RunEndedAtAStep) {
  const char* output = std::getenv("TAVRELIN_TEST_KILL_OUTPUT");
  const char* step = std::getenv("TAVRELIN_TEST_KILL_STEP");
  if (output == nullptr || step == nullptr) GTEST_SKIP() << "started by the kill test alone";
  const std::string doc = output;
  const int at = std::atoi(step);
  auto end = [] { ::TerminateProcess(::GetCurrentProcess(), 0); };
  HookedIo io;
  io.link = [&](const std::string& from, const std::string& to) {
    const Error e = io.Io::Link(from, to);
    if (at == 0 && to.find(" (ersetzt") != std::string::npos) end();
    return e;
  };
  io.rename = [&](const std::string& from, const std::string& to, bool replace) {
    if (at == 1 && to == doc) end();
    const Error e = io.Io::Rename(from, to, replace);
    if (at == 2 && to == doc) end();
    return e;
  };
  RunOptions options;
  options.io = &io;
  options.replace = Replace::ToTrash;
  (void)EncodeFiles({doc + ".cypher"}, u"pw", options);
  ::TerminateProcess(::GetCurrentProcess(), 3);  // the step never came
}

// A kill at each step of keeping a replaced file: the output holds the earlier file or the new
// one, whole, and the earlier version is at the output or beside it under the name that restores
// it; it stays there once the next run has cleaned up what the killed one left.
TEST_F(Trash, AKillAtAnyStepLeavesTheEarlierVersionAtTheOutputOrBesideIt) {
  for (const std::size_t size : {std::size_t{10}, kLarge}) {
    for (const int step : {0, 1, 2}) {
      const std::string what = std::to_string(size) + " bytes, step " + std::to_string(step);
      const std::vector<uint8_t> earlier = Pattern(20, 2);
      Fresh(size, earlier);
      ASSERT_EQ(RunAlone("TrashKilled.RunEndedAtAStep",
                         {{"TAVRELIN_TEST_KILL_OUTPUT", Path("doc")},
                          {"TAVRELIN_TEST_KILL_STEP", std::to_string(step)}}),
                0u)
          << what;
      EXPECT_EQ(Read("doc"), step == 2 ? Pattern(size, 1) : earlier) << what;
      EXPECT_EQ(Read("doc (ersetzt)"), earlier) << what;

      ASSERT_EQ(Statuses(Keep({"doc.cypher"})), (std::vector<S>{S::Written})) << what;
      EXPECT_EQ(Read("doc"), Pattern(size, 1)) << what;
      EXPECT_EQ(Read("doc (ersetzt)"), earlier) << what;
      // Killed just before its rename, the run leaves its new file shown already (it is never
      // hidden at the output's name), which no clean-up takes for a leftover.
      std::set<std::string> names = Names();
      std::erase_if(names, [&](const std::string& name) {
        return step == 1 && name.find(".tavrelin-") != std::string::npos &&
               Read(name) == Pattern(size, 1);
      });
      EXPECT_EQ(names, Beside({"doc", "doc (ersetzt)", "doc.cypher"})) << what;
    }
  }
}
#endif

// A kill at each step of keeping a replaced file (the hook ends the process there): the earlier
// version is at the output or in the trash, and still in the trash once the next run has cleaned
// up what the killed one left; every file in the trash has its .trashinfo, and every .trashinfo
// its file.
#ifndef _WIN32
TEST_F(Trash, AKillAtAnyStepLeavesTheEarlierVersionAtTheOutputOrInTheTrash) {
  enum class Step { BeforeTrashLink, AfterTrashLink, AfterExchange };
  for (const std::size_t size : {std::size_t{10}, kLarge}) {
    for (const Step step : {Step::BeforeTrashLink, Step::AfterTrashLink, Step::AfterExchange}) {
      const std::string what =
          std::to_string(size) + " bytes, step " + std::to_string(static_cast<int>(step));
      fs::remove_all(dir_ / "data");
      Write("doc", Pattern(size, 1));
      Encrypt("doc");
      const std::vector<uint8_t> earlier = Pattern(20, 2);
      Write("doc", earlier);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        HookedIo io;
        io.link = [&](const std::string& from, const std::string& to) {
          const bool trash = to.find("/data/Trash/files/") != std::string::npos;
          if (trash && step == Step::BeforeTrashLink) ::_exit(0);
          const Error e = io.Io::Link(from, to);
          if (trash && step == Step::AfterTrashLink) ::_exit(0);
          return e;
        };
        io.exchange = [&](const std::string& a, const std::string& b) {
          const Error e = io.Io::Exchange(a, b);
          if (step == Step::AfterExchange) ::_exit(0);
          return e;
        };
        RunOptions options;
        options.io = &io;
        options.replace = Replace::ToTrash;
        (void)EncodeFiles({Path("doc.cypher")}, u"pw", options);
        ::_exit(3);  // the step never came
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status)) << what;
      ASSERT_EQ(WEXITSTATUS(status), 0) << what;
      auto inTrash = [&] {
        for (const auto& [name, content] : TrashFiles())
          if (content == earlier) return true;
        return false;
      };
      EXPECT_TRUE(Read("doc") == earlier || inTrash()) << what;

      ASSERT_EQ(Statuses(Keep({"doc.cypher"})), (std::vector<S>{S::Written})) << what;
      EXPECT_EQ(Read("doc"), Pattern(size, 1)) << what;
      EXPECT_TRUE(inTrash()) << what;
      std::set<std::string> files;
      for (const auto& [name, content] : TrashFiles()) files.insert(name + ".trashinfo");
      EXPECT_EQ(files, TrashInfos()) << what;
      EXPECT_EQ(Names(), (std::set<std::string>{"data", "doc", "doc.cypher"})) << what;
    }
  }
}
#endif

// Two dialogs decrypt onto the same outputs at once, round after round: every version that was
// ever at an output is still there or in the trash.
TEST_F(Trash, TwoBatchesOnTheSameOutputsLoseNoVersion) {
  // On Windows a batch finds its output held by the other one, and fails for that file (losing
  // nothing); and one can put its file there between the other's letting go and its rename.
  if (!kEngineTrash) GTEST_SKIP() << "Windows holds the output: the tests above";
  constexpr int kFiles = 30, kRounds = 4;
  auto text = [](const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
  };
  std::set<std::string> versions;
  std::vector<std::string> names, lower, upper;
  for (int f = 0; f < kFiles; ++f) {
    char name[16];
    std::snprintf(name, sizeof name, "f%d", f);
    names.emplace_back(name);
    Write(names.back(), Pattern(64, static_cast<uint32_t>(1000 + f)));
    versions.insert(text(Pattern(64, static_cast<uint32_t>(1000 + f))));
    lower.push_back(Path(names.back()) + ".cypher");
    upper.push_back(Path(names.back()) + ".CYPHER");
  }
  RunOptions encrypt;
  encrypt.clock = [] { return 1000; };
  RunOptions keep;
  keep.replace = Replace::ToTrash;
  for (int round = 0; round < kRounds; ++round) {
    // Containers of new versions, made beside the outputs and renamed to both input names.
    for (int f = 0; f < kFiles; ++f)
      for (int side = 0; side < 2; ++side) {
        const auto content = Pattern(64, static_cast<uint32_t>(round * 100000 + side * 1000 + f));
        versions.insert(text(content));
        Write("new", content);
        ASSERT_EQ(EncodeFiles({Path("new")}, u"pw", encrypt)[0].status, S::Written);
        fs::rename(dir_ / "new.cypher", side == 0 ? lower[f] : upper[f]);
      }
    std::atomic<int> ready{0};
    auto batch = [&](const std::vector<std::string>& inputs) {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      return EncodeFiles(inputs, u"pw", keep);
    };
    std::vector<FileOutcome> a, b;
    {
      std::jthread first([&] { a = batch(lower); });
      std::jthread second([&] { b = batch(upper); });
    }
    for (const auto& outcomes : {a, b})
      for (const FileOutcome& o : outcomes) {
        EXPECT_EQ(o.status, S::Written) << o.output;
        EXPECT_TRUE(o.keptInTrash) << o.output;
      }
  }
  std::set<std::string> kept;
  for (const std::string& name : names) kept.insert(text(Read(name)));
  for (const auto& [name, content] : TrashFiles()) kept.insert(text(content));
  std::size_t lost = 0;
  for (const auto& v : versions) lost += !kept.contains(v);
  EXPECT_EQ(lost, 0u) << "of " << versions.size() << " versions";
  EXPECT_EQ(TrashFiles().size(), TrashInfos().size());
}

TEST_F(Trash, AFailedCommitTakesTheEntryOutOfTheTrashAgain) {
  struct Case {
    const char* what;
    bool large;
    bool placeFails;  // else the folder's flush after the rename fails
  };
  for (const Case& c : std::vector<Case>{{"a small file that cannot be put in place", false, true},
                                         {"a large file that cannot be put in place", true, true},
                                         {"a small file whose folder flush fails", false, false},
                                         {"a large file whose folder flush fails", true, false}}) {
    // Windows flushes nothing after the rename, which it cannot take back.
    if (!c.placeFails && !kEngineTrash) continue;
    // Windows deletes no name of a read-only file: its second name goes all the same, and the
    // file keeps the attribute.
    for (const bool readOnly : {false, true}) {
      const std::string what = std::string(c.what) + (readOnly ? ", read-only" : "");
      fs::remove_all(dir_ / "data");
      const std::size_t size = c.large ? kLarge : 10;
      Write("doc", Pattern(size, 1));
      Encrypt("doc");
      Write("doc", Pattern(10, 2));
      if (readOnly) fs::permissions(dir_ / "doc", kWritable, fs::perm_options::remove);
      HookedIo io;
      auto fails = [](auto&&...) { return platform::ErrorOf(ErrorKind::Io); };
      if (c.placeFails) {
        io.rename = fails;
        io.exchange = fails;
      } else {
        io.syncFolder = [&](const std::string& folder) {
          return folder == Path("") || folder + "/" == Path("") || fs::path(folder) == dir_
                     ? platform::ErrorOf(ErrorKind::Io)
                     : io.SystemSyncFolder(folder);
        };
      }
      RunOptions options;
      options.io = &io;
      const auto outcomes = Keep({"doc.cypher"}, options);
      const fs::perms mode = fs::status(dir_ / "doc").permissions();
      fs::permissions(dir_ / "doc", kWritable, fs::perm_options::add);
      EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Failed})) << what;
      EXPECT_TRUE(outcomes[0].outputFailed) << what;
      EXPECT_FALSE(outcomes[0].keptInTrash) << what;
      EXPECT_TRUE(outcomes[0].secondNameLeft.empty()) << what;
      EXPECT_EQ((mode & kWritable) == fs::perms::none, readOnly) << what;
      EXPECT_EQ(Read("doc"), Pattern(10, 2)) << what;
      EXPECT_TRUE(TrashFiles().empty()) << what;
      EXPECT_TRUE(TrashInfos().empty()) << what;
      std::set<std::string> names = Names();
      names.erase("data");
      names.erase("bin");
      EXPECT_EQ(names, (std::set<std::string>{"doc", "doc.cypher"})) << what;
    }
  }
}

// The .trashinfo is written before the kept file gets its name in the trash, so that a kill
// between the two never leaves a file in the trash that no file manager shows; a name that fails
// to come takes its .trashinfo with it.
TEST_F(Trash, NoTrashFileWithoutItsInfo) {
  if (!kEngineTrash) GTEST_SKIP() << "POSIX only: the freedesktop.org trash";
  for (const std::size_t size : {std::size_t{10}, kLarge}) {
    for (const auto failure : {ErrorKind::None, ErrorKind::Io, ErrorKind::Exists}) {
      fs::remove_all(dir_ / "data");
      Write("doc", Pattern(size, 1));
      Encrypt("doc");
      Write("doc", Pattern(10, 2));
      HookedIo io;
      int trashLinks = 0;
      io.link = [&](const std::string& from, const std::string& to) {
        if (to.find("/data/Trash/files/") == std::string::npos) return io.Io::Link(from, to);
        ++trashLinks;
        EXPECT_TRUE(TrashInfos().contains(fs::path(to).filename().string() + ".trashinfo"))
            << "a file in the trash before its .trashinfo";
        // A name taken in the trash meanwhile: the next number is tried.
        if (failure == ErrorKind::Exists && trashLinks == 1) return platform::ErrorOf(failure);
        if (failure == ErrorKind::Io) return platform::ErrorOf(failure);
        return io.Io::Link(from, to);
      };
      RunOptions options;
      options.io = &io;
      const auto outcomes = Keep({"doc.cypher"}, options);
      ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Written}));
      EXPECT_EQ(Read("doc"), Pattern(size, 1));
      EXPECT_GE(trashLinks, 1);
      EXPECT_EQ(TrashFiles().size(), TrashInfos().size());
      if (failure == ErrorKind::Io) {
        EXPECT_TRUE(outcomes[0].replacedWithoutTrash);
        EXPECT_TRUE(TrashInfos().empty());
      } else {
        EXPECT_TRUE(outcomes[0].keptInTrash);
        const std::string name = failure == ErrorKind::Exists ? "doc (ersetzt 2)" : "doc (ersetzt)";
        EXPECT_EQ(TrashInfos(), (std::set<std::string>{name + ".trashinfo"}));
        EXPECT_EQ(TrashFiles()[name], Pattern(10, 2));
      }
      EXPECT_EQ(Names(), (std::set<std::string>{"data", "doc", "doc.cypher"}));
    }
  }
}

#ifndef _WIN32
// A .trashinfo of the program's own without its file, as a run killed between the two steps
// leaves it: the next use of its name removes it and takes the name, unless a running one holds
// it (it is writing that entry now), whose name is left alone.
TEST_F(Trash, AnOwnTrashInfoWithoutItsFileGoesUnlessARunHoldsIt) {
  for (const bool held : {false, true}) {
    fs::remove_all(dir_ / "data");
    Write("doc", Pattern(10, 1));
    Encrypt("doc");
    Write("doc", Pattern(10, 2));
    fs::create_directories(dir_ / "data/Trash/files");
    fs::create_directories(dir_ / "data/Trash/info");
    const std::string orphan = "[Trash Info]\nPath=/elsewhere/doc%20%28ersetzt%29\n";
    Write("data/Trash/info/doc (ersetzt).trashinfo", {orphan.begin(), orphan.end()});
    int fd = -1;
    if (held) {
      fd = ::open(Path("data/Trash/info/doc (ersetzt).trashinfo").c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    }
    const auto outcomes = Keep({"doc.cypher"});
    if (fd >= 0) ::close(fd);
    ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Written})) << held;
    EXPECT_TRUE(outcomes[0].keptInTrash) << held;
    const std::string name = held ? "doc (ersetzt 2)" : "doc (ersetzt)";
    EXPECT_EQ(TrashFiles(), (std::map<std::string, std::vector<uint8_t>>{{name, Pattern(10, 2)}}))
        << held;
    const std::string info = Text(dir_ / "data/Trash/info/doc (ersetzt).trashinfo");
    EXPECT_EQ(info == orphan, held) << info;
    EXPECT_EQ(TrashInfos().size(), held ? 2u : 1u);
  }
}
#endif

#ifdef _WIN32
// A second name that the Recycle Bin does not take goes: the outcome says that the file was
// replaced without a copy, and no copy stays beside it unsaid.
TEST_F(Trash, ASecondNameThatTheBinRefusesGoesAndTheFileCountsAsReplaced) {
  platform::seams::RecycleWith([](const std::string&) { return false; });
  for (const bool alone : {false, true}) {  // a file committed on its own, or in a group
    const std::string what = alone ? "alone" : "in a group";
    Fresh(2000, Pattern(20, 2));
    RunOptions options;
    options.groupBytes = alone ? 1000 : 0;
    const auto outcomes = Keep({"doc.cypher"}, options);
    ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Written})) << what;
    EXPECT_FALSE(outcomes[0].keptInTrash) << what;
    EXPECT_TRUE(outcomes[0].replacedWithoutTrash) << what;
    EXPECT_EQ(Read("doc"), Pattern(2000, 1)) << what;
    EXPECT_EQ(Names(), Beside({"doc", "doc.cypher"})) << what;
  }
}

// The older shell call says nothing when it deletes a file for good: only the bin's count tells.
TEST(RecycleBin, AFileCountsAsRecycledOnlyWhenTheBinHoldsMoreAfterwards) {
  struct Case {
    const char* what;
    long long before, after;
    bool deleted;
    bool recycled;
  };
  for (const Case& c : std::vector<Case>{
           {"one more item", 4, 5, true, true},
           {"the first item", 0, 1, true, true},
           {"deleted for good", 4, 4, true, false},
           {"the bin emptied meanwhile", 4, 0, true, false},
           {"a bin that cannot be counted", -1, -1, true, false},
           {"counted only afterwards", -1, 1, true, false},
           {"the call failed", 4, 5, false, false},
       }) {
    int counts = 0;
    std::wstring deleted;
    const platform::RecycleCalls calls{
        [&](const std::wstring&) { return counts++ == 0 ? c.before : c.after; },
        [&](const std::wstring& path) {
          deleted = path;
          return c.deleted;
        }};
    EXPECT_EQ(platform::RecycledByCount(L"C:\\d\\x (ersetzt).txt", calls), c.recycled) << c.what;
    EXPECT_EQ(deleted, L"C:\\d\\x (ersetzt).txt") << c.what;
    EXPECT_EQ(counts, c.deleted && c.before >= 0 ? 2 : 1) << c.what;  // before and after
  }
}
#endif

}  // namespace
}  // namespace tavrelin::engine
