// The commit of an output, on its own and in a group: a folder's sync that fails, the sync after
// hidden names go, two runs on one output, and a link at the output that leads to the input.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/FilesTesting.h"
#include "tests/batch/BatchFolderTest.h"

namespace tavrelin::engine {
namespace {

namespace fs = std::filesystem;
using platform::Error;
using platform::ErrorKind;
using S = FileStatus;

constexpr char16_t kPass[] = u"commit passphrase";

class CommitTest : public BatchFolderTest {
 protected:
  void TearDown() override {
    platform::seams::UseNamedFiles(false);
    BatchFolderTest::TearDown();
  }

  // The command line's way with --force: every input judged, then run.
  std::vector<FileOutcome> RunForced(const std::vector<std::string>& names, RunOptions options,
                                     std::optional<std::string> output = std::nullopt) {
    Request request;
    for (const auto& n : names) request.inputs.push_back(Path(n));
    if (output) request.output = Path(*output);
    const Plan plan = PlanRun(request, CliOptions(true));
    EXPECT_TRUE(plan.Refused().empty());
    options.replace = Replace::Yes;
    options.stopOnFailure = false;
    return RunPlan(plan, kPass, options);
  }

  // name.cypher of name's content, and name removed.
  void Seal(const std::string& name, const std::vector<uint8_t>& plain) {
    Write(name, plain);
    ASSERT_EQ(Statuses(Run({name}, kPass)), (std::vector<S>{S::Written}));
    fs::remove(Path(name));
  }

  // A file system without a swap of two names (vfat, NFS, older kernels): an earlier file gets
  // its hidden name by a link instead.
  static void NoSwapUnless(bool swaps, HookedIo& io) {
    if (!swaps)
      io.exchange = [](const std::string&, const std::string&) {
        return platform::ErrorOf(ErrorKind::NotSupported);
      };
  }

  // Every hidden name below the folder.
  std::vector<std::string> Hidden() const {
    std::vector<std::string> hidden;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      if (testing::Utf8Of(e.path().filename()).starts_with("."))
        hidden.push_back(e.path().string());
    return hidden;
  }
};

// Both files of the group in the folder whose sync fails go back: the replaced one to its earlier
// content, the new one to nothing; the files elsewhere are written. A file on its own the same.
TEST_F(CommitTest, AFailedFolderSyncTakesBackEveryFileInThatFolder) {
  fs::create_directory(Path("lone"));
  const auto earlier = Pattern(50, 9);
  for (const bool named : {false, true})
    for (const bool alone : {false, true})
      for (const bool swaps : {true, false}) {
        SCOPED_TRACE(std::string(named ? "named" : "anonymous") +
                     (alone ? ", alone" : ", a group") + (swaps ? "" : ", no swap of names"));
        platform::seams::UseNamedFiles(named);
        const std::vector<std::string> names{"f1", "lone/a", "lone/b", "f4"};
        for (const auto& n : names) Write(n, Pattern(3000, n.back()));
        Write("f1.cypher", earlier);
        Write("lone/a.cypher", earlier);
        fs::remove(Path("lone/b.cypher"));
        fs::remove(Path("f4.cypher"));
        HookedIo io;
        io.syncFolder = [&](const std::string& folder) {
          if (folder == Path("lone")) return platform::ErrorOf(ErrorKind::Io);
          return io.SystemSyncFolder(folder);
        };
        NoSwapUnless(swaps, io);
        RunOptions options;
        options.io = &io;
        options.groupBytes = alone ? 1000 : 0;
        const auto outcomes = RunForced(names, options);
        EXPECT_EQ(Statuses(outcomes),
                  (std::vector<S>{S::Written, S::Failed, S::Failed, S::Written}));
        EXPECT_EQ(outcomes[1].errorKind, ErrorKind::Io);
        EXPECT_EQ(outcomes[2].errorKind, ErrorKind::Io);
#ifndef _WIN32  // Windows keeps no second name of a replaced file: it cannot be put back
        EXPECT_EQ(Read("lone/a.cypher"), earlier);
#endif
        EXPECT_FALSE(fs::exists(Path("lone/b.cypher")));
        EXPECT_EQ(Read("f4.cypher").size(), 3036u);
        EXPECT_EQ(Hidden(), std::vector<std::string>{});
      }
}

// Without replacing, a new output whose folder's sync fails is gone again.
TEST_F(CommitTest, AFailedFolderSyncLeavesNoNewOutputWithoutReplacing) {
  for (const bool alone : {false, true}) {
    SCOPED_TRACE(alone ? "alone" : "a group");
    Write("x", Pattern(3000));
    HookedIo io;
    io.syncFolder = [&](const std::string&) { return platform::ErrorOf(ErrorKind::Io); };
    RunOptions options;
    options.io = &io;
    options.groupBytes = alone ? 1000 : 0;
    options.stopOnFailure = false;
    Request request;
    request.inputs = {Path("x")};
    EXPECT_EQ(Statuses(RunPlan(PlanRun(request, options), kPass, options)),
              (std::vector<S>{S::Failed}));
    EXPECT_EQ(Names(), (std::set<std::string>{"x"}));
  }
}

#ifndef _WIN32  // Windows keeps no second name of a replaced file
// A replaced file's hidden name goes after the folder's sync, and the folder is synced again
// after that, so that a crash later brings no hidden copy back.
TEST_F(CommitTest, TheFolderIsSyncedAgainAfterTheHiddenNamesGo) {
  for (const bool named : {false, true})
    for (const bool alone : {false, true})
      for (const bool swaps : {true, false}) {
        SCOPED_TRACE(std::string(named ? "named" : "anonymous") +
                     (alone ? ", alone" : ", a group") + (swaps ? "" : ", no swap of names"));
        platform::seams::UseNamedFiles(named);
        const std::vector<std::string> names{"f1", "f2", "f3"};
        for (const auto& n : names) {
          Write(n, Pattern(3000, n.back()));
          Write(n + ".cypher", Pattern(40));
        }
        std::mutex mutex;
        int removed = 0;  // hidden names removed since the folder's last sync
        int removedInAll = 0;
        HookedIo io;
        io.remove = [&](const std::string& path) {
          {
            std::lock_guard lock(mutex);
            if (platform::NameOf(path).starts_with(".")) ++removed, ++removedInAll;
          }
          return io.Io::Remove(path);
        };
        io.syncFolder = [&](const std::string& folder) {
          const Error e = io.SystemSyncFolder(folder);
          std::lock_guard lock(mutex);
          if (!e) removed = 0;
          return e;
        };
        NoSwapUnless(swaps, io);
        RunOptions options;
        options.io = &io;
        options.groupBytes = alone ? 1000 : 0;
        EXPECT_EQ(Statuses(RunForced(names, options)), std::vector<S>(3, S::Written));
        EXPECT_EQ(removedInAll, 3);  // each earlier file had its hidden name
        EXPECT_EQ(removed, 0);
        EXPECT_EQ(Hidden(), std::vector<std::string>{});
      }
}
#endif

#ifndef _WIN32  // Windows gives every temporary its name when it makes it, and keeps no second one
// A hidden name that another file took meanwhile is not given up: the next random one is tried,
// both for a new file's name and for the earlier file's.
TEST_F(CommitTest, ATakenHiddenNameIsTriedAgain) {
  const auto earlier = Pattern(50, 9);
  for (const bool syncs : {true, false}) {
    SCOPED_TRACE(syncs ? "the folder's sync works" : "the folder's sync fails");
    Write("x", Pattern(3000));
    Write("x.cypher", earlier);
    int linkTaken = 0, linkOpenTaken = 0;
    HookedIo io;
    NoSwapUnless(false, io);
    io.link = [&](const std::string& from, const std::string& to) {
      if (platform::NameOf(to).starts_with(".") && linkTaken++ == 0)
        return platform::ErrorOf(ErrorKind::Exists);
      return io.Io::Link(from, to);
    };
    io.linkOpen = [&](platform::WriteEnd e, const std::string& to) {
      if (platform::NameOf(to).starts_with(".") && linkOpenTaken++ == 0)
        return platform::ErrorOf(ErrorKind::Exists);
      return io.Io::LinkOpen(e, to);
    };
    io.syncFolder = [&](const std::string& folder) {
      return syncs ? io.SystemSyncFolder(folder) : platform::ErrorOf(ErrorKind::Io);
    };
    RunOptions options;
    options.io = &io;
    EXPECT_EQ(Statuses(RunForced({"x"}, options)),
              (std::vector<S>{syncs ? S::Written : S::Failed}));
    EXPECT_EQ(linkTaken, 2);      // the earlier file's second name, at the second try
    EXPECT_EQ(linkOpenTaken, 2);  // the new file's hidden name, at the second try
    if (syncs)
      EXPECT_EQ(Read("x.cypher").size(), 3036u);
    else
      EXPECT_EQ(Read("x.cypher"), earlier);  // put back from its second name
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
  }
}
#endif

// A temporary file whose commit fails is gone at once, not when its owner lets it go: a group's
// failed file lives on until the group's end, and a kill meanwhile would leave it behind.
TEST_F(CommitTest, ATemporaryFileWhoseCommitFailsIsGoneAtOnce) {
  const auto earlier = Pattern(50, 9);
  for (const bool named : {false, true})
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(std::string(named ? "named" : "anonymous") + (replace ? " replacing" : ""));
      platform::seams::UseNamedFiles(named);
      if (replace)
        Write("out", earlier);
      else
        fs::remove(Path("out"));
      HookedIo io;
      const Error fault = platform::ErrorOf(ErrorKind::Io);
      io.rename = [&](const std::string&, const std::string&, bool) { return fault; };
      io.exchange = [&](const std::string&, const std::string&) { return fault; };
      io.linkOpen = [&](platform::WriteEnd e, const std::string& to) {
        return to == Path("out") ? fault : io.Io::LinkOpen(e, to);
      };
      platform::TempFile temp(io);
      ASSERT_FALSE(temp.Create(Path("out")));
      ASSERT_FALSE(platform::WriteFully(io, temp.end(), Pattern(100)));
      ASSERT_FALSE(temp.Sync());
      EXPECT_EQ(temp.Place(replace).kind, ErrorKind::Io);
      EXPECT_EQ(Hidden(), std::vector<std::string>{});
      if (replace)
        EXPECT_EQ(Read("out"), earlier);
      else
        EXPECT_FALSE(fs::exists(Path("out")));
    }
}

#ifndef _WIN32  // the swap of two names, which Windows does not have
// A folder or a FIFO that another program puts at the output between the checks and the commit's
// swap goes back untouched, and the file fails with what stood there.
TEST_F(CommitTest, AFolderOrFifoThatComesBeforeTheSwapGoesBackUntouched) {
  struct Row {
    const char* what;
    std::function<void(const fs::path&)> make;
    ErrorKind kind;
  };
  const Row rows[] = {
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, ErrorKind::IsDirectory},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       ErrorKind::SpecialFile},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Write("in", Pattern(100));
    Write("in.cypher", Pattern(40, 3));
    HookedIo io;
    bool came = false;
    io.exchange = [&](const std::string& a, const std::string& b) {
      if (b == Path("in.cypher") && !std::exchange(came, true)) {
        fs::remove(b);
        row.make(b);
      }
      return io.Io::Exchange(a, b);
    };
    RunOptions options;
    options.io = &io;
    const auto outcomes = RunForced({"in"}, options);
    ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Failed}));
    EXPECT_EQ(outcomes[0].errorKind, row.kind);
    EXPECT_TRUE(fs::is_directory(Path("in.cypher")) || fs::is_fifo(Path("in.cypher")));
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
    fs::remove(Path("in.cypher"));
  }
}
#endif

// A second run that writes the same output while the first one's file has its hidden name takes
// it for no leftover: the first run's file is open and locked, and the first run ends written.
TEST_F(CommitTest, TwoRunsOnOneOutputLeaveEachOthersFilesAlone) {
  Seal("a", Pattern(700, 1));
  Seal("b", Pattern(800, 2));
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "anonymous");
    platform::seams::UseNamedFiles(named);
    Write("out", Pattern(10, 3));
    std::atomic<bool> second{false};
    std::vector<FileOutcome> secondOutcomes;
    auto runSecond = [&] {
      if (second.exchange(true)) return;
      const auto hidden = Hidden();
      ASSERT_EQ(hidden.size(), 1u);  // the first run's file has its hidden name now
#ifndef _WIN32
      // Locked, for file systems without leases: a killed run's file is not.
      const int fd = ::open(hidden[0].c_str(), O_RDONLY);
      EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
      ::close(fd);
#endif
      secondOutcomes = RunForced({"b.cypher"}, {}, "out");
    };
    HookedIo io;
    // A named temporary has its name from the start; an anonymous one gets it just before it
    // replaces the output.
    io.syncData = [&](platform::WriteEnd e) {
      if (named) runSecond();
      return io.SystemSyncData(e);
    };
    io.exchange = [&](const std::string& a, const std::string& b) {
      runSecond();
      return io.Io::Exchange(a, b);
    };
    io.rename = [&](const std::string& a, const std::string& b, bool replace) {
      runSecond();
      return io.Io::Rename(a, b, replace);
    };
    RunOptions options;
    options.io = &io;
    EXPECT_EQ(Statuses(RunForced({"a.cypher"}, options, "out")), (std::vector<S>{S::Written}));
    EXPECT_EQ(Statuses(secondOutcomes), (std::vector<S>{S::Written}));
    EXPECT_EQ(Read("out"), Pattern(700, 1));  // the first run's, which was put in place last
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
  }
}

// A link at the output that leads to the input: the command line refuses it, as it would the
// input itself; the dialog replaces the link, and the input stays as it was.
TEST_F(CommitTest, ALinkAtTheOutputThatLeadsToTheInputNeverChangesTheInput) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: making a symbolic link on Windows takes a privilege";
#else
  for (const bool decrypt : {false, true}) {
    SCOPED_TRACE(decrypt ? "decrypt" : "encrypt");
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    const auto plain = Pattern(500, 4);
    if (decrypt) Seal("x", plain);
    const std::string input = decrypt ? "x.cypher" : "x";
    const std::string output = decrypt ? "x" : "x.cypher";
    if (!decrypt) Write(input, plain);
    const auto before = Read(input);
    fs::create_symlink(Path(input), Path(output));

    Request request;
    request.inputs = {Path(input)};
    const Plan plan = PlanRun(request, CliOptions(true));
    ASSERT_EQ(plan.Refused().size(), 1u);
    EXPECT_EQ(plan.Refused()[0].status, S::OutputIsInput);

    EXPECT_EQ(Statuses(Run({input}, kPass)), (std::vector<S>{S::Written}));
    EXPECT_EQ(Read(input), before);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Path(output))));
    if (decrypt) {
      EXPECT_EQ(Read(output), plain);
    }
  }
#endif
}

}  // namespace
}  // namespace tavrelin::engine
