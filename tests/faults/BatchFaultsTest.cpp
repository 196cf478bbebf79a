// Faults the batch must survive without losing a byte: a full disk, an input that changes or goes
// away under it, and a file system without anonymous temporary files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tests/batch/BatchFolderTest.h"

namespace {

// While set, the file system refuses anonymous temporary files as vfat does, so outputs take the
// way of a hidden named file beside them.
std::atomic<bool> refuseAnonymousFiles{false};
// While set, no new name fits in a folder, as in a full vfat root folder.
std::atomic<bool> folderFull{false};

}  // namespace

// Takes the place of the C library's open(2) for the whole test program, the batch included.
extern "C" int open(const char* path, int flags, ...) {
  const bool anonymous = (flags & O_TMPFILE) == O_TMPFILE;
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || anonymous) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (anonymous && refuseAnonymousFiles) {
    errno = EOPNOTSUPP;
    return -1;
  }
  if (folderFull && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
    errno = ENOSPC;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

namespace tavrelin::engine {
namespace {

namespace fs = std::filesystem;
using S = FileStatus;

class Faults : public BatchFolderTest {
 protected:
  // False where the folder's file system has no anonymous files (vfat, older overlayfs).
  bool HasAnonymousFiles() const {
    const int fd = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }
};

TEST_F(Faults, AFullDiskKeepsTheEarlierOutputAndLeavesNoTemporaryFile) {
  const auto plain = Pattern((3 << 20) + 11, 1);
  Write("sealed", plain);
  ASSERT_EQ(Statuses(Run({"sealed"}, u"pw")), (std::vector<S>{S::Written}));
  fs::rename(Path("sealed.cypher"), Path("container.cypher"));
  fs::remove(Path("sealed"));
  Write("plain", plain);
  Write("next", Pattern(10, 2));
  const auto earlier = Pattern(100, 9);

  struct Target {
    const char* input;
    const char* output;
  };
  const bool anonymousHere = HasAnonymousFiles();
  for (const Target t : {Target{"plain", "plain.cypher"}, Target{"container.cypher", "container"}})
    for (const bool named : {false, true})
      // Nothing fits; the disk fills inside the header; it fills after a megabyte and a half.
      for (const std::size_t room : {std::size_t{0}, std::size_t{20}, std::size_t{3} << 19}) {
        SCOPED_TRACE(std::string(t.input) + (named ? " named" : " anonymous") + " room " +
                     std::to_string(room));
        Write(t.output, earlier);
        const auto before = Names();
        std::set<std::string> whileWriting;
        std::size_t taken = 0;
        HookedIo io;
        io.write = [&](platform::WriteEnd e, std::span<const uint8_t> b) -> long {
          if (whileWriting.empty()) whileWriting = Names();
          if (taken == room) {
            errno = ENOSPC;
            return -1;
          }
          const long put = io.SystemWrite(e, b.first(std::min(b.size(), room - taken)));  // short
          if (put > 0) taken += static_cast<std::size_t>(put);
          return put;
        };
        RunOptions options;
        options.io = &io;
        refuseAnonymousFiles = named;
        const auto outcomes = Run({t.input, "next"}, u"pw", options);
        refuseAnonymousFiles = false;

        EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Failed, S::NotProcessed}));
        EXPECT_EQ(outcomes[0].error, ENOSPC);
        EXPECT_TRUE(outcomes[0].outputFailed);
        EXPECT_EQ(outcomes[0].errorText, std::strerror(ENOSPC));
        EXPECT_EQ(Read(t.output), earlier);
        EXPECT_EQ(Names(), before);
        // The temporary file had a name only where the file system asked for one.
        EXPECT_EQ(whileWriting.size(), before.size() + (named || !anonymousHere ? 1 : 0));
        std::string hidden = ".";
        hidden.append(t.output).append(".");
        for (const auto& name : whileWriting) {
          EXPECT_TRUE(before.contains(name) || name.starts_with(hidden)) << name;
        }
      }

  // With room to spare the named way ends like the anonymous one: the output and nothing else.
  fs::remove(Path("plain.cypher"));
  refuseAnonymousFiles = true;
  const auto outcomes = Run({"plain", "container.cypher"}, u"pw");
  refuseAnonymousFiles = false;
  EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Written, S::Written}));
  EXPECT_EQ(Read("container"), plain);
  EXPECT_EQ(Names(), (std::set<std::string>{"plain", "plain.cypher", "container.cypher",
                                            "container", "next"}));
}

// A hidden temporary file that cannot be made fails with the system's reason, for a file held in
// a group and for one on its own, and the earlier output stays.
TEST_F(Faults, AFolderWithoutRoomForANameFailsTheFileWithItsReason) {
  const auto earlier = Pattern(100, 9);
  for (const std::size_t size : {std::size_t{100}, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    Write("x", Pattern(size));
    Write("x.cypher", earlier);
    const auto before = Names();
    refuseAnonymousFiles = true;
    folderFull = true;
    const auto outcomes = Run({"x"}, u"pw");
    folderFull = false;
    refuseAnonymousFiles = false;
    EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Failed}));
    EXPECT_EQ(outcomes[0].error, ENOSPC);
    EXPECT_TRUE(outcomes[0].outputFailed);
    EXPECT_EQ(Read("x.cypher"), earlier);
    EXPECT_EQ(Names(), before);
  }
}

TEST_F(Faults, AnInputThatGoesAfterTheListWasJudgedEndsTheBatchThere) {
  struct Change {
    const char* what;
    std::function<void(const std::string&)> apply;
    int error;
  };
  std::vector<Change> changes{
      {"removed", [](const std::string& p) { fs::remove(p); }, ENOENT},
      {"a folder now",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       EISDIR},
      // Opening a FIFO without a writer would wait for one for ever.
      {"a FIFO now",
       [](const std::string& p) {
         fs::remove(p);
         ::mkfifo(p.c_str(), 0600);
       },
       EINVAL},
  };
  changes.push_back({"unreadable", [](const std::string& p) { ::chmod(p.c_str(), 0); }, EACCES});

  const auto earlier = Pattern(100, 9);
  bool skipped = false;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    // Root reads a file whatever its permission bits say.
    if (c.error == EACCES && ::geteuid() == 0) {
      skipped = true;
      continue;
    }
    Write("first", Pattern(10, 1));
    Write("victim", Pattern(2 << 20, 2));
    Write("victim.cypher", earlier);
    Write("later", Pattern(10, 3));
    RunOptions options;
    bool changed = false;
    options.onProgress = [&](const Progress& p) {
      if (p.path != Path("first") || changed) return;
      c.apply(Path("victim"));
      changed = true;
    };
    const auto outcomes = Run({"first", "victim", "later"}, u"pw", options);
    EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Written, S::Failed, S::NotProcessed}));
    EXPECT_EQ(outcomes[1].error, c.error);
    EXPECT_FALSE(outcomes[1].outputFailed);
    EXPECT_EQ(Read("victim.cypher"), earlier);
    auto names = Names();
    names.erase("victim");
    EXPECT_EQ(names, (std::set<std::string>{"first", "first.cypher", "victim.cypher", "later"}));
    fs::remove_all(Path("victim"));
    fs::remove(Path("first.cypher"));
  }
  if (skipped)
    GTEST_SKIP() << "the unreadable case: root reads whatever the permission bits say (the CLI's "
                    "LockedFolder test covers permissions as nobody)";
}

TEST_F(Faults, AFileThatChangesLengthWhileReadFailsAndKeepsTheEarlierOutput) {
  // The container has no length field: what was read would be sealed as if it were the file.
  const std::size_t length = (3 << 20) + 5;
  const auto earlier = Pattern(100, 9);
  for (const std::size_t newLength :
       {std::size_t{3} << 19, std::size_t{100000}, std::size_t{0}, length + (1 << 20) + 3}) {
    SCOPED_TRACE(newLength);
    Write("in", Pattern(length, 4));
    Write("in.cypher", earlier);
    HookedIo io;
    RunOptions options;
    options.io = &io;
    bool truncated = false;
    io.read = [&](platform::ReadEnd e, std::span<uint8_t> b) -> long {
      const long got = io.SystemRead(e, b);
      if (!truncated && got > 0) {
        truncated = true;
        EXPECT_EQ(::truncate(Path("in").c_str(), static_cast<off_t>(newLength)), 0);
      }
      return got;
    };
    EXPECT_EQ(Statuses(Run({"in"}, u"pw", options)), (std::vector<S>{S::InputChanged}));
    EXPECT_EQ(Read("in.cypher"), earlier);
    EXPECT_EQ(Names(), (std::set<std::string>{"in", "in.cypher"}));
  }
}

TEST_F(Faults, AFileRewrittenInPlaceWhileReadFailsAndKeepsTheEarlierOutput) {
  // The same length, so only its modification time tells: on its own and in a group.
  for (const std::size_t length : {(std::size_t{3} << 20) + 5, std::size_t{1000}}) {
    SCOPED_TRACE(length);
    const auto earlier = Pattern(100, 9);
    Write("in", Pattern(length, 4));
    Write("in.cypher", earlier);
    // Last modified long ago, so that the rewrite's time differs however coarse the clock.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("in").c_str(), old, 0), 0);
    HookedIo io;
    RunOptions options;
    options.io = &io;
    bool rewritten = false;
    io.read = [&](platform::ReadEnd e, std::span<uint8_t> b) -> long {
      const long got = io.SystemRead(e, b);
      if (!rewritten && got > 0) {
        rewritten = true;
        const auto other = Pattern(length, 5);
        const int fd = ::open(Path("in").c_str(), O_WRONLY);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(length));
        ::close(fd);
      }
      return got;
    };
    EXPECT_EQ(Statuses(Run({"in"}, u"pw", options)), (std::vector<S>{S::InputChanged}));
    EXPECT_TRUE(rewritten);
    EXPECT_EQ(Read("in.cypher"), earlier);
    EXPECT_EQ(Names(), (std::set<std::string>{"in", "in.cypher"}));
    // Left alone, the same file is written.
    fs::remove(Path("in.cypher"));
    EXPECT_EQ(Statuses(Run({"in"}, u"pw")), (std::vector<S>{S::Written}));
    fs::remove(Path("in.cypher"));
  }
}

}  // namespace
}  // namespace tavrelin::engine
