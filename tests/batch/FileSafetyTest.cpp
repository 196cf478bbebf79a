// What a hostile user tried against the engine: names that appear late, special files and inputs
// at the output, a cancel during the flush, long names, no /proc, leftovers of killed runs, the
// creation mask.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "platform/FilesTesting.h"
#include "tests/batch/BatchFolderTest.h"
#include "tests/common/TestEnv.h"

namespace tavrelin::engine {
namespace {

namespace fs = std::filesystem;
using S = FileStatus;

class FileSafety : public BatchFolderTest {
 protected:
  void TearDown() override {
    platform::seams::UseNamedFiles(false);
    platform::seams::HideProc(false);
    BatchFolderTest::TearDown();
  }

  // The command line's way: plan, then run.
  Plan PlanOf(const std::vector<std::string>& names, bool replace) const {
    Request request;
    for (const auto& n : names) request.inputs.push_back(Path(n));
    return PlanRun(request, CliOptions(replace));
  }

  std::vector<FileOutcome> RunCli(const std::vector<std::string>& names, bool replace,
                                  RunOptions options = {}) const {
    options.replace = replace ? Replace::Yes : Replace::No;
    options.stopOnFailure = false;
    return RunPlan(PlanOf(names, replace), u"pw", options);
  }

  std::vector<uint8_t> Bytes(std::string_view text) const { return {text.begin(), text.end()}; }

  // A run that replaces, the dialog's way or the command line's.
  static RunOptions Replacing(bool dialog) {
    RunOptions options;
    options.replace = Replace::Yes;
    options.skipNonFiles = dialog;
    options.judgeOutputsFirst = !dialog;
    return options;
  }
};

TEST_F(FileSafety, ANameThatAppearsBeforeTheCommitIsNotReplacedWithoutBeingAsked) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "anonymous temporary");
    platform::seams::UseNamedFiles(named);
    fs::remove(Path("big.cypher"));
    Write("big", Pattern(3 << 20));
    HookedIo io;
    io.syncData = [&](platform::WriteEnd e) {
      Write("big.cypher", Bytes("made meanwhile"));
      return io.SystemSyncData(e);
    };
    RunOptions options;
    options.io = &io;
    const auto outcomes = RunCli({"big"}, false, options);
    EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::OutputExists}));
    EXPECT_EQ(Read("big.cypher"), Bytes("made meanwhile"));
    EXPECT_EQ(Names(), (std::set<std::string>{"big", "big.cypher"}));
  }
}

TEST_F(FileSafety, TwoInputsWithOneOutputWriteItOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: names that differ only in letter case are one file on Windows";
#endif
  Write("plain", Pattern(40, 1));
  ASSERT_EQ(Statuses(Run({"plain"}, u"pw")), (std::vector<S>{S::Written}));
  fs::copy_file(Path("plain.cypher"), Path("a.CYPHER"));
  Write("plain", Pattern(40, 2));
  ASSERT_EQ(Statuses(Run({"plain"}, u"pw")), (std::vector<S>{S::Written}));
  fs::copy_file(Path("plain.cypher"), Path("a.cypher"));

  // Not even when asked: the second result would replace the first, and both be reported written.
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "keep");
    fs::remove(Path("a"));
    EXPECT_EQ(Statuses(RunCli({"a.CYPHER", "a.cypher"}, replace)),
              (std::vector<S>{S::Written, S::OutputTwice}));
    EXPECT_EQ(Read("a"), Pattern(40, 1));
  }
}

TEST_F(FileSafety, SpecialFilesAtTheOutputAreRefusedInEveryMode) {
  Write("in", Pattern(10));
  const std::string out = Path("in.cypher");
  struct Kind {
    const char* what;
    std::function<void()> make;
    std::function<bool(const fs::file_status&)> still;
  };
  const Kind kinds[] = {
#ifndef _WIN32  // no FIFOs or sockets in a folder on Windows
      {"FIFO", [&] { ::mkfifo(out.c_str(), 0600); }, [](auto s) { return fs::is_fifo(s); }},
      {"socket",
       [&] {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         out.copy(addr.sun_path, sizeof addr.sun_path - 1);
         ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
         ::close(fd);
       },
       [](auto s) { return fs::is_socket(s); }},
#endif
      {"folder", [&] { fs::create_directory(out); }, [](auto s) { return fs::is_directory(s); }},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    k.make();
    ASSERT_TRUE(k.still(fs::symlink_status(out)));
    for (const bool replace : {false, true}) {
      const Plan plan = PlanOf({"in"}, replace);
      ASSERT_EQ(plan.Refused().size(), 1u);
      EXPECT_EQ(plan.Refused()[0].status, S::OutputNotFile);
    }
    EXPECT_EQ(Statuses(Run({"in"}, u"pw")), (std::vector<S>{S::OutputNotFile}));
    EXPECT_TRUE(k.still(fs::symlink_status(out)));
    fs::remove(out);
  }

  // A device named as the output.
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  for (const bool replace : {false, true}) {
    Request request;
    request.inputs = {Path("in")};
    request.output = device;
    const Plan plan = PlanRun(request, CliOptions(replace));
    ASSERT_EQ(plan.Refused().size(), 1u);
    EXPECT_EQ(plan.Refused()[0].status, S::OutputNotFile);
  }
}

TEST_F(FileSafety, AnOutputThatALaterEntryStillReadsIsRefused) {
  Write("x", Bytes("OLD\n"));
  ASSERT_EQ(Statuses(Run({"x"}, u"pw")), (std::vector<S>{S::Written}));
  Write("x", Bytes("NEW\n"));
  const Plan plan = PlanOf({"x.cypher", "x"}, true);
  ASSERT_EQ(plan.Refused().size(), 1u);
  EXPECT_EQ(plan.Refused()[0].path, Path("x.cypher"));
  EXPECT_EQ(plan.Refused()[0].status, S::OutputReadLater);
  RunOptions options;
  options.stopOnFailure = false;
  EXPECT_EQ(Statuses(RunPlan(plan, u"pw", options)),
            (std::vector<S>{S::OutputReadLater, S::Written}));
  EXPECT_EQ(Read("x"), Bytes("NEW\n"));  // the edits are kept
  fs::remove(Path("x"));
  EXPECT_EQ(Statuses(Run({"x.cypher"}, u"pw")), (std::vector<S>{S::Written}));
  EXPECT_EQ(Read("x"), Bytes("NEW\n"));

  // The same file under another name is the same input; a hard link elsewhere would be cut off.
  fs::create_hard_link(Path("x"), Path("alias"));
  const Plan aliased = PlanOf({"x.cypher", "alias"}, true);
  ASSERT_EQ(aliased.Refused().size(), 1u);
  EXPECT_EQ(aliased.Refused()[0].status, S::OutputReadLater);
  const Plan linked = PlanOf({"x.cypher"}, true);
  ASSERT_EQ(linked.Refused().size(), 1u);
  EXPECT_EQ(linked.Refused()[0].status, S::OutputLinked);
}

TEST_F(FileSafety, OneOutputIsOneWhateverItsNameOrSpelling) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: names that differ only in letter case are one file on Windows";
#endif
  Write("one", Bytes("FIRST\n"));
  Write("two", Bytes("SECOND\n"));
  ASSERT_EQ(Statuses(Run({"one"}, u"pw")), (std::vector<S>{S::Written}));
  ASSERT_EQ(Statuses(Run({"two"}, u"pw")), (std::vector<S>{S::Written}));
  fs::rename(Path("one.cypher"), Path("x.cypher"));
  fs::rename(Path("two.cypher"), Path("x.CYPHER"));
  // Whether x exists or not, and whatever the spelling: the first entry writes it, the later one
  // is refused.
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "x exists" : "no x");
    fs::remove(Path("x"));
    if (exists) Write("x", Bytes("OLD\n"));
    const auto outcomes = RunCli({"x.cypher", "./x.CYPHER"}, true);
    EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Written, S::OutputTwice}));
    EXPECT_TRUE(AboutOutput(outcomes[1]));
    EXPECT_EQ(Read("x"), Bytes("FIRST\n"));
  }
  // Another name of the same existing file is the same output.
  fs::remove(Path("x"));
  Write("x", Bytes("OLD\n"));
  fs::create_symlink("x", Path("y"));
  fs::rename(Path("x.CYPHER"), Path("y.cypher"));
  EXPECT_EQ(Statuses(RunCli({"x.cypher", "y.cypher"}, true)),
            (std::vector<S>{S::Written, S::OutputTwice}));
  EXPECT_EQ(Read("x"), Bytes("FIRST\n"));
}

// Two entries of the dialog's list that would write one output: the first writes it and the later
// is refused, as on the command line, whatever the output's spelling and whether it exists; the
// same path listed twice is processed twice, the second result replacing the first (the same
// file's), where the command line refuses it too. Names that differ in letter case only are two
// files here and one on Windows (the same path listed twice, or one output spelt two ways before
// it exists, as are names with trailing dots or spaces, which Windows drops).
TEST_F(FileSafety, TwoEntriesNeverWriteOneOutput) {
  fs::create_directory(Path("real"));
  const bool links = [&] {
    std::error_code e;
    fs::create_directory_symlink("real", Path("link"), e);
    return !e;
  }();
  // Containers of FIRST and SECOND under the names each case needs.
  auto containerOf = [&](const std::string& text, const std::string& name) {
    Write("plain", Bytes(text));
    ASSERT_EQ(Statuses(Run({"plain"}, u"pw")), (std::vector<S>{S::Written}));
    fs::rename(Path("plain.cypher"), Path(name));
    fs::remove(Path("plain"));
  };
  struct Case {
    const char* what;
    std::vector<std::string> list;  // the first entry's input is FIRST's, the second SECOND's
    const char* output;
    bool sameInput;
  };
  std::vector<Case> cases{
      {"an encryption and a decryption",
       {"real/x", "real/x.cypher.cypher"},
       "real/x.cypher",
       false},
      {"the same path twice", {"real/x.cypher", "real/x.cypher"}, "real/x", true},
      {"the same path, spelt otherwise",
       {"real/x.cypher", "real/../real/x.cypher"},
       "real/x",
       true},
  };
#ifndef _WIN32
  cases.push_back({"letter case", {"real/x.cypher", "real/x.CYPHER"}, "real/x", false});
#else
  // Two spellings of one name to Windows, which takes names in any letter case and drops the
  // trailing dots and spaces of a name.
  cases.push_back({"letter case", {"real/a", "real/A.CYPHER.cypher"}, "real/a.cypher", false});
  cases.push_back({"a trailing dot", {"real/x", "real/x.cypher..cypher"}, "real/x.cypher", false});
  cases.push_back(
      {"a trailing space", {"real/x", "real/x.cypher .cypher"}, "real/x.cypher", false});
  cases.push_back(
      {"trailing dots and spaces", {"real/x", "real/X.Cypher. ..cypher"}, "real/x.cypher", false});
#endif
  if (links)
    cases.push_back(
        {"another way to the folder", {"real/x.cypher", "link/x.CYPHER"}, "real/x", false});
  for (const Case& c : cases)
    for (const bool dialog : {false, true})
      for (const bool exists : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (dialog ? ", dialog" : ", command line") +
                     (exists ? ", over an earlier output" : ""));
        for (const auto& e : fs::directory_iterator(Path("real"))) fs::remove(e.path());
        if (std::string(c.list[0]).ends_with(".cypher")) {
          containerOf("FIRST\n", c.list[0]);
        } else {
          Write(c.list[0], Bytes("FIRST\n"));
        }
        if (!c.sameInput) containerOf("SECOND\n", c.list[1]);
        if (exists) Write(c.output, Bytes("OLD\n"));
        RunOptions options;
        options.replace = Replace::Yes;
        options.skipNonFiles = dialog;
        options.judgeOutputsFirst = !dialog;
        options.stopOnFailure = dialog;
        Request request;
        for (const auto& n : c.list) request.inputs.push_back(Path(n));
        const auto outcomes = RunPlan(PlanRun(request, options), u"pw", options);
        const S second = dialog && c.sameInput ? S::Written : S::OutputTwice;
        EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Written, second}));
        EXPECT_TRUE(second == S::Written || AboutOutput(outcomes[1]));
        if (std::string(c.output).ends_with(".cypher")) {
          Write("check.cypher", Read(c.output));
          ASSERT_EQ(Statuses(Run({"check.cypher"}, u"pw")), (std::vector<S>{S::Written}));
          EXPECT_EQ(Read("check"), Bytes("FIRST\n"));
        } else {
          EXPECT_EQ(Read(c.output), Bytes("FIRST\n"));
        }
      }
}

// Two names of one file, read in opposite directions: "x" (which holds a container) and
// "x.cypher.cypher" both write "x.cypher", one from the file encrypted, one from it decrypted. The
// later entry is refused, also in the dialog's list, where it is no path listed twice: the first
// result stays.
TEST_F(FileSafety, TwoNamesOfOneFileReadBothWaysWriteTheirOutputOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: making a symbolic link on Windows takes a privilege";
#else
  for (const bool symbolic : {false, true})
    for (const bool dialog : {false, true}) {
      SCOPED_TRACE(std::string(symbolic ? "a symbolic link" : "a hard link") +
                   (dialog ? ", dialog" : ", command line"));
      for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
      Write("plain", Bytes("FIRST\n"));
      ASSERT_EQ(Statuses(Run({"plain"}, u"pw")), (std::vector<S>{S::Written}));
      fs::rename(Path("plain.cypher"), Path("x"));
      const auto container = Read("x");
      if (symbolic)
        fs::create_symlink("x", Path("x.cypher.cypher"));
      else
        fs::create_hard_link(Path("x"), Path("x.cypher.cypher"));
      const RunOptions options = Replacing(dialog);
      Request request;
      request.inputs = {Path("x"), Path("x.cypher.cypher")};
      Plan plan = PlanRun(request, options);
      ASSERT_EQ(plan.Refused().size(), 1u);  // before the work, as any output written twice
      const auto outcomes = RunPlan(std::move(plan), u"pw", options);
      EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Written, S::OutputTwice}));
      // x.cypher is x encrypted: it decrypts to the container, not to the plain text.
      fs::remove(Path("x.cypher.cypher"));
      fs::remove(Path("x"));
      ASSERT_EQ(Statuses(Run({"x.cypher"}, u"pw")), (std::vector<S>{S::Written}));
      EXPECT_EQ(Read("x"), container);
    }
#endif
}

// A ".." after a link to a folder leads to the parent of the link's target: "a/link/../x.cypher"
// with a/link leading to b/c is b/x.cypher, another file than a/x.cypher, and both entries are
// written, each to its own output.
TEST_F(FileSafety, ADotDotStepAfterALinkLeadsToAnotherFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: Windows takes a \"..\" step off the text before the links";
#else
  fs::create_directories(Path("a"));
  fs::create_directories(Path("b/c"));
  fs::create_directory_symlink("../b/c", Path("a/link"));
  auto seal = [&](const std::string& text, const std::string& name) {
    Write("plain", Bytes(text));
    ASSERT_EQ(Statuses(Run({"plain"}, u"pw")), (std::vector<S>{S::Written}));
    fs::rename(Path("plain.cypher"), Path(name));
    fs::remove(Path("plain"));
  };
  for (const bool dialog : {false, true}) {
    SCOPED_TRACE(dialog ? "dialog" : "command line");
    fs::remove(Path("a/x"));
    fs::remove(Path("b/x"));
    seal("FIRST\n", "a/x.cypher");
    seal("SECOND\n", "b/x.cypher");
    const RunOptions options = Replacing(dialog);
    Request request;
    request.inputs = {Path("a/x.cypher"), Path("a/link/../x.cypher")};
    const auto outcomes = RunPlan(PlanRun(request, options), u"pw", options);
    EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Written, S::Written}));
    EXPECT_EQ(Read("a/x"), Bytes("FIRST\n"));
    EXPECT_EQ(Read("b/x"), Bytes("SECOND\n"));
  }
#endif
}

// Two outputs that the file system takes for one, which no planner can tell from their names (a
// case-insensitive file system: "A.cypher" and "a.cypher"; on Windows also "a." and "a"): here
// the second name comes to lead to the first output as soon as that is in place, or only while
// the later entry is written. The later entry finds a file the run put there, and is refused; the
// first output stays the first entry's, and nothing of it goes to the trash. In a group, alone,
// and in every way of replacing.
TEST_F(FileSafety, AnOutputThatIsAnotherOfTheRunsOutputsAtItsCommitIsRefused) {
  struct Way {
    const char* what;
    Replace replace;
    bool dialog;
  };
  for (const Way& way :
       {Way{"command line", Replace::No, false},
        Way{"command line, replacing", Replace::Yes, false}, Way{"dialog", Replace::ToTrash, true}})
    for (const auto& [alone, late] : {std::pair{false, false}, {true, false}, {true, true}}) {
      SCOPED_TRACE(std::string(way.what) + (alone ? ", alone" : ", a group") +
                   (late ? ", the second name late" : ""));
      for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
      const testing::ScopedEnv dataHome("XDG_DATA_HOME", Path("data"));
      Write("a", Pattern(3000, 1));
      Write("b", Pattern(3100, 2));
      // The file system's second name of a.cypher, from the moment it is there.
      auto alias = [&](const platform::Error& e, const std::string& to) {
        if (!e && !late && to == Path("a.cypher"))
          fs::create_hard_link(Path("a.cypher"), Path("b.cypher"));
        return e;
      };
      HookedIo io;
      io.syncData = [&](platform::WriteEnd e) {
        if (late && fs::exists(Path("a.cypher")) && !fs::exists(Path("b.cypher")))
          fs::create_hard_link(Path("a.cypher"), Path("b.cypher"));
        return io.SystemSyncData(e);
      };
      io.rename = [&](const std::string& from, const std::string& to, bool replace) {
        return alias(io.Io::Rename(from, to, replace), to);
      };
      io.exchange = [&](const std::string& a, const std::string& b) {
        return alias(io.Io::Exchange(a, b), b);
      };
      io.linkOpen = [&](platform::WriteEnd e, const std::string& to) {
        return alias(io.Io::LinkOpen(e, to), to);
      };
      RunOptions options;
      options.io = &io;
      options.replace = way.replace;
      options.judgeOutputsFirst = !way.dialog;
      options.skipNonFiles = way.dialog;
      options.stopOnFailure = way.dialog;
      options.groupBytes = alone ? 1000 : 0;
      Request request;
      request.inputs = {Path("a"), Path("b")};
      const auto outcomes = RunPlan(PlanRun(request, options), u"pw", options);
      EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Written, S::OutputTwice}));
      EXPECT_TRUE(AboutOutput(outcomes[1]));
      EXPECT_FALSE(outcomes[1].keptInTrash);
      EXPECT_EQ(fs::file_size(Path("a.cypher")), 3036u);  // the first entry's container
      EXPECT_EQ(Names(), (std::set<std::string>{"a", "a.cypher", "b", "b.cypher"}));
    }
}

// In a group (small) and on its own (larger than a group): a cancel once the data is on the disk
// still keeps the earlier output; once the name is in place the file is done.
TEST_F(FileSafety, ACancelBeforeTheCommitReplacesNothingAndOneAfterItChangesNothing) {
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "large" : "small");
    const std::size_t size = large ? 3 << 20 : 5000;
    Write("in", Pattern(size));
    Write("in.cypher", Bytes("earlier"));
    bool cancel = false;
    HookedIo io;
    io.syncData = [&](platform::WriteEnd e) {
      const platform::Error r = io.SystemSyncData(e);
      cancel = true;  // Ctrl-C while the file is flushed
      return r;
    };
    RunOptions options;
    options.io = &io;
    options.groupBytes = 1 << 20;
    options.cancelled = [&] { return cancel; };
    EXPECT_EQ(Statuses(Run({"in"}, u"pw", options)), (std::vector<S>{S::Cancelled}));
    EXPECT_EQ(Read("in.cypher"), Bytes("earlier"));
    EXPECT_EQ(Names(), (std::set<std::string>{"in", "in.cypher"}));

    cancel = false;
    io.syncData = nullptr;
    io.syncFolder = [&](const std::string& f) {
      cancel = true;  // once the name is in place, the file is done
      return io.SystemSyncFolder(f);
    };
    EXPECT_EQ(Statuses(Run({"in"}, u"pw", options)), (std::vector<S>{S::Written}));
    EXPECT_EQ(Read("in.cypher").size(), size + 36);
  }
}

TEST_F(FileSafety, EveryNameTheFileSystemTakesWorksAndALongerOneFailsBeforeTheWork) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "anonymous temporary");
    platform::seams::UseNamedFiles(named);
    const std::string name(248, 'n');
    Write(name, Pattern(100));
    ASSERT_EQ(Statuses(Run({name}, u"pw")), (std::vector<S>{S::Written}));
    fs::remove(Path(name));
    ASSERT_EQ(Statuses(Run({name + ".cypher"}, u"pw")), (std::vector<S>{S::Written}));
    EXPECT_EQ(Read(name), Pattern(100));

    // 256 bytes cannot be made: nothing of the input is read for it.
    const std::string longer(249, 'l');
    Write(longer, Pattern(3 << 20));
    HookedIo io;
    std::size_t reads = 0;
    io.read = [&](platform::ReadEnd e, std::span<uint8_t> b) {
      ++reads;
      return io.SystemRead(e, b);
    };
    RunOptions options;
    options.io = &io;
    const auto outcomes = Run({longer}, u"pw", options);
    EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Failed}));
    EXPECT_EQ(outcomes[0].errorKind, ErrorKind::NameTooLong);
    EXPECT_TRUE(outcomes[0].outputFailed);
    EXPECT_EQ(reads, 0u);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
}

// Windows has no /proc either: its temporaries always have a name, as here.
TEST_F(FileSafety, WithoutProcOutputsStillAppearWholeAndAlone) {
  platform::seams::HideProc(true);
  Write("doc", Pattern(70000));
  ASSERT_EQ(Statuses(Run({"doc"}, u"pw")), (std::vector<S>{S::Written}));
  fs::rename(Path("doc"), Path("original"));
  ASSERT_EQ(Statuses(Run({"doc.cypher"}, u"pw")), (std::vector<S>{S::Written}));
  EXPECT_EQ(Read("doc"), Read("original"));
  EXPECT_EQ(Names(), (std::set<std::string>{"doc", "doc.cypher", "original"}));
}

// The documented form of a hidden name: "." + NAME (cut to fit) + ".tavrelin-" + the FNV-1a hash of
// NAME in 8 hex digits + "-" + 16 hex digits.
std::string Marked(const std::string& name, const std::string& digits = "0123456789abcdef",
                   std::size_t keep = std::string::npos) {
  uint32_t h = 2166136261u;
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  char check[9];
  std::snprintf(check, sizeof check, "%08x", h);
  std::string marked(1, '.');
  marked.append(name, 0, keep).append(".tavrelin-").append(check).append("-").append(digits);
  return marked;
}

// What a killed run leaves has this form and is hidden (Windows: the attribute) and open nowhere.
void Hide([[maybe_unused]] const fs::path& path) {
#ifdef _WIN32
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
#endif
}

// A file open elsewhere: another program's handle, or a running Tavrelin's locked temporary.
class HeldOpen {
 public:
  HeldOpen(const fs::path& path, bool locked) {
#ifdef _WIN32
    h_ = ::CreateFileW(path.c_str(), GENERIC_READ,
                       locked ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
#else
    fd_ = ::open(path.c_str(), O_RDONLY);
    if (locked) ::flock(fd_, LOCK_EX);
#endif
  }
  ~HeldOpen() {
#ifdef _WIN32
    ::CloseHandle(h_);
#else
    ::close(fd_);
#endif
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

 private:
#ifdef _WIN32
  HANDLE h_;
#else
  int fd_;
#endif
};

// Only what the program provably made goes: its own mark, the output's own check, a regular file
// that is open nowhere and is no input of the run, and only once the output is written.
TEST_F(FileSafety, TheCleanUpRemovesOnlyWhatAKilledRunOfTheProgramLeft) {
  const std::string mine = Marked("x.cypher");
  struct Kept {
    const char* what;
    std::string name;
    std::function<void(const std::string&)> make;
  };
  auto file = [&](const std::string& n) {
    Write(n, Pattern(10, 2));
    Hide(dir_ / n);
  };
  std::vector<Kept> kept{
      {"a name without the mark", ".x.cypher.0123456789abcdef", file},
      {"a date where the digits go", ".x.cypher.2026122512000000", file},
      {"the mark with capital digits", Marked("x.cypher", "0123456789ABCDEF"), file},
      {"another output's check", Marked("y.cypher").replace(1, 8, "x.cypher"), file},
      {"the mark on a folder", mine, [&](const std::string& n) { fs::create_directory(Path(n)); }},
#ifndef _WIN32
      {"the mark on a link", mine,
       [&](const std::string& n) {
         Write("target", Pattern(10, 3));
         fs::create_symlink(Path("target"), Path(n));
       }},
#else
      {"a file that is not hidden", mine, [&](const std::string& n) { Write(n, Pattern(10, 2)); }},
#endif
  };
#ifndef _WIN32
  if (::geteuid() == 0)  // only root can give a file away
    kept.push_back({"another user's file", mine, [&](const std::string& n) {
                      file(n);
                      EXPECT_EQ(::chown(Path(n).c_str(), 65534, 65534), 0);
                    }});
#endif
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "anonymous temporary");
    platform::seams::UseNamedFiles(named);
    for (const Kept& k : kept) {
      SCOPED_TRACE(k.what);
      Write("x", Pattern(10));
      k.make(k.name);
      const auto before = Names();
      EXPECT_EQ(Statuses(Run({"x"}, u"pw")), (std::vector<S>{S::Written}));
      auto after = Names();
      after.erase("x.cypher");
      EXPECT_EQ(after, before);
      fs::remove_all(dir_);
      fs::create_directory(dir_);
    }

    // The program's own leftover goes once the output is written, and only then.
    Write("x", Pattern(10));
    file(mine);
    Write("x.cypher", Bytes("not a container"));
    EXPECT_EQ(Statuses(Run({"x.cypher"}, u"pw")), (std::vector<S>{S::NoContainer}));
    EXPECT_TRUE(fs::exists(Path(mine)));
    for (const bool locked : {false, true}) {
      SCOPED_TRACE(locked ? "locked by a running run" : "open in another program");
      HeldOpen held(dir_ / mine, locked);
      EXPECT_EQ(Statuses(Run({"x"}, u"pw")), (std::vector<S>{S::Written}));
      EXPECT_TRUE(fs::exists(Path(mine)));
    }
    EXPECT_EQ(Statuses(Run({"x"}, u"pw")), (std::vector<S>{S::Written}));
    EXPECT_EQ(Names(), (std::set<std::string>{"x", "x.cypher"}));
    // A file too large for a group is committed on its own, and cleans up the same.
    file(mine);
    RunOptions alone;
    alone.groupBytes = 5;
    EXPECT_EQ(Statuses(Run({"x"}, u"pw", alone)), (std::vector<S>{S::Written}));
    EXPECT_EQ(Names(), (std::set<std::string>{"x", "x.cypher"}));
    fs::remove(Path("x.cypher"));
  }
}

// A hidden name that is also an input of the run is read, in either order, and stays.
TEST_F(FileSafety, AnInputWithTheMarkIsNeverTakenForALeftover) {
  const std::string hidden = Marked("x");
  for (const bool hiddenFirst : {false, true}) {
    SCOPED_TRACE(hiddenFirst ? "the hidden input first" : "the hidden input second");
    Write("x", Pattern(10, 1));
    ASSERT_EQ(Statuses(Run({"x"}, u"pw")), (std::vector<S>{S::Written}));
    fs::remove(Path("x"));
    Write(hidden, Pattern(20, 4));
    Hide(dir_ / hidden);
    const std::vector<std::string> list = hiddenFirst
                                              ? std::vector<std::string>{hidden, "x.cypher"}
                                              : std::vector<std::string>{"x.cypher", hidden};
    const auto outcomes = RunCli(list, true);
    EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Written, S::Written}));
    EXPECT_EQ(Read(hidden), Pattern(20, 4));
    EXPECT_EQ(Read("x"), Pattern(10, 1));
    ASSERT_TRUE(fs::exists(Path(hidden + ".cypher")));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
}

// Names too long for a hidden name of their own are cut; the check of the whole name keeps one
// output's clean-up from another's files.
TEST_F(FileSafety, ACutNameCleansUpItsOwnLeftoversAlone) {
  const std::string a = std::string(230, 'n') + "-a", b = std::string(230, 'n') + "-b";
  const std::size_t keep = 255 - 36;  // what a hidden name leaves of a name
  const std::string ofA = Marked(a + ".cypher", "0123456789abcdef", keep);
  const std::string ofB = Marked(b + ".cypher", "0123456789abcdef", keep);
  ASSERT_EQ(ofA.size(), 255u);
  for (const auto& n : {a, b}) Write(n, Pattern(10));
  for (const auto& n : {ofA, ofB}) {
    Write(n, Pattern(10, 2));
    Hide(dir_ / n);
  }
  EXPECT_EQ(Statuses(Run({b}, u"pw")), (std::vector<S>{S::Written}));
  EXPECT_EQ(Names(), (std::set<std::string>{a, b, b + ".cypher", ofA}));
  EXPECT_EQ(Statuses(Run({a}, u"pw")), (std::vector<S>{S::Written}));
  EXPECT_EQ(Names(), (std::set<std::string>{a, b, a + ".cypher", b + ".cypher"}));
}

// The documented cut: the longest start of whole characters within 219 bytes, so 218 bytes where
// a 2-byte character takes the 219th and 220th.
TEST_F(FileSafety, ACutNameKeepsWholeCharactersWithin219Bytes) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows counts UTF-16 units, in which the character is one";
#endif
  const std::string name = std::string(218, 'n') + "\xc3\xa9" + std::string(20, 't');
  const std::string cut = Marked(name + ".cypher", "0123456789abcdef", 218);
  const std::string split = Marked(name + ".cypher", "0123456789abcdef", 219);
  ASSERT_EQ(cut.size(), 254u);
  Write(name, Pattern(10));
  for (const auto& n : {cut, split}) {
    Write(n, Pattern(10, 2));
    Hide(dir_ / n);
  }
  EXPECT_EQ(Statuses(Run({name}, u"pw")), (std::vector<S>{S::Written}));
  // Half a character is no name of this output's: it stays.
  EXPECT_EQ(Names(), (std::set<std::string>{name, name + ".cypher", split}));
}

// What a run leaves when the removal of a replaced file's hidden name does not happen (as after a
// kill) goes when the output is next written, by a file in a group or one larger than a group.
TEST_F(FileSafety, AHiddenEarlierFileLeftBehindGoesWhenItsOutputIsNextWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows replaces a file in one step: the file it replaces gets no hidden name";
#endif
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "large" : "small");
    Write("x", Pattern(100));
    Write("x.cypher", Bytes("earlier"));
    HookedIo io;
    io.remove = [](const std::string&) { return platform::ErrorOf(platform::ErrorKind::Io); };
    RunOptions keep;
    keep.io = &io;
    EXPECT_EQ(Statuses(Run({"x"}, u"pw", keep)), (std::vector<S>{S::Written}));
    ASSERT_EQ(Names().size(), 3u);  // x, x.cypher and the earlier one under a hidden name

    Write("x", Pattern(large ? 2 << 20 : 100));
    RunOptions options;
    options.groupBytes = 1 << 20;
    EXPECT_EQ(Statuses(Run({"x"}, u"pw", options)), (std::vector<S>{S::Written}));
    EXPECT_EQ(Names(), (std::set<std::string>{"x", "x.cypher"}));
  }
}

TEST_F(FileSafety, TheCreationMaskAppliesAndSpecialBitsNeverCarryOver) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: Windows has no creation mask and no set-user-ID bits";
#else
  Write("tool", Pattern(10));
  ::chmod(Path("tool").c_str(), 06755);
  struct Case {
    mode_t mask;
    fs::perms expected;
  };
  for (const Case c : {Case{022, fs::perms(0755)}, Case{077, fs::perms(0700)}}) {
    const mode_t saved = ::umask(c.mask);
    const auto statuses = Statuses(Run({"tool"}, u"pw"));
    ::umask(saved);
    EXPECT_EQ(statuses, (std::vector<S>{S::Written}));
    EXPECT_EQ(fs::status(Path("tool.cypher")).permissions(), c.expected);
  }
#endif
}

// Replacing never makes a file readable by more users than before: the output keeps no bit that
// the file it replaces lacked. Held, streamed into a group, and on its own take one rule.
TEST_F(FileSafety, AReplacedFileNeverGainsAPermissionBit) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: Windows keeps no permission bits but read-only";
#else
  struct Case {
    mode_t input, existing, expected;
  };
  const Case cases[] = {
      {0644, 0600, 0600},  // the plain text stays the owner's
      {0600, 0644, 0600},  // the input's own bits still hold
      {0755, 0640, 0640},
      {0640, 0604, 0600},
  };
  const mode_t saved = ::umask(0);
  for (const bool decrypt : {false, true})
    for (const std::size_t size : {std::size_t{100}, std::size_t{300} << 10, std::size_t{5000}})
      for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (decrypt ? "decrypt " : "encrypt ") << size << " "
                                          << std::oct << c.input << " over " << c.existing);
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        Write("x", Pattern(size));
        if (decrypt) {
          ASSERT_EQ(Statuses(Run({"x"}, u"pw")), (std::vector<S>{S::Written}));
          fs::rename(Path("x.cypher"), Path("y.cypher"));
          fs::rename(Path("x"), Path("y"));
        }
        const std::string input = decrypt ? "y.cypher" : "x";
        const std::string output = decrypt ? "y" : "x.cypher";
        if (!decrypt) Write(output, Bytes("earlier"));
        ::chmod(Path(input).c_str(), c.input);
        ::chmod(Path(output).c_str(), c.existing);
        RunOptions options;
        options.groupBytes = size == 5000 ? 1000 : 0;  // 5000 bytes: a file on its own
        EXPECT_EQ(Statuses(RunCli({input}, true, options)), (std::vector<S>{S::Written}));
        EXPECT_EQ(fs::status(Path(output)).permissions(), fs::perms(c.expected));
        fs::remove(Path(output));
        // A new output takes the input's bits.
        EXPECT_EQ(Statuses(RunCli({input}, true, options)), (std::vector<S>{S::Written}));
        EXPECT_EQ(fs::status(Path(output)).permissions(), fs::perms(c.input));
      }
  ::umask(saved);
#endif
}

TEST_F(FileSafety, RunsInTheSameSecondNeverShareAStamp) {
  // Separate runs, as separate processes would be: each claims its stamps in the state file.
  std::set<uint32_t> stamps;
  for (const char* name : {"f0", "f1", "f2", "f3", "f4"}) {
    Write(name, Pattern(10));
    ASSERT_EQ(Statuses(Run({name}, u"pw")), (std::vector<S>{S::Written}));
    const auto c = Read(std::string(name) + ".cypher");
    ASSERT_EQ(c.size(), 46u);
    stamps.insert(c[32] | c[33] << 8 | c[34] << 16 | static_cast<uint32_t>(c[35]) << 24);
  }
  EXPECT_EQ(stamps.size(), 5u);
}

}  // namespace
}  // namespace tavrelin::engine
