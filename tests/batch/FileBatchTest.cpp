#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <tuple>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include "batch/FileJob.h"
#include "tests/batch/BatchFolderTest.h"
#include "tests/common/TestPipe.h"

namespace tavrelin::engine {
namespace {

namespace fs = std::filesystem;

using FileBatch = BatchFolderTest;

using S = FileStatus;

// One stream through the engine's file job, without a file around it.
FileOutcome Stream(std::u16string_view pass, platform::ReadEnd in, platform::WriteEnd out,
                   Direction direction) {
  CCrypto crypto;
  platform::Io io;
  const RunOptions options;
  RunContext run{crypto, io, options, pass};
  return ProcessStream(run, in, out, direction);
}

TEST(Direction, SuffixDecidesAndOnlyTheLastOneGoes) {
  struct Case {
    const char* path;
    Direction direction;
    const char* output;
  };
  for (const Case c :
       {Case{"report.txt", Direction::Encrypt, "report.txt.cypher"},
        Case{"report.txt.cypher", Direction::Decrypt, "report.txt"},
        Case{"REPORT.TXT.CYPHER", Direction::Decrypt, "REPORT.TXT"},
        Case{"Report.txt.Cypher", Direction::Decrypt, "Report.txt"},
        Case{"archive.cypher.cypher", Direction::Decrypt, "archive.cypher"},
        Case{".cypher", Direction::Decrypt, ""}, Case{"dir/.cypher", Direction::Decrypt, "dir/"},
        Case{"cypher", Direction::Encrypt, "cypher.cypher"},
        Case{"x.cypherx", Direction::Encrypt, "x.cypherx.cypher"},
        Case{"\xC3\xA4.cypher", Direction::Decrypt, "\xC3\xA4"}}) {
    EXPECT_EQ(DirectionOf(c.path), c.direction) << c.path;
    EXPECT_EQ(OutputPathFor(c.path, c.direction), c.output) << c.path;
  }
}

TEST_F(FileBatch, EncryptsAndDecryptsBackInTheContainerFormat) {
  const auto a = Pattern(3 << 20 | 5, 1), b = Pattern(0), c = Pattern(1, 3);
  Write("a.bin", a);
  Write("empty", b);
  Write("one", c);
  EXPECT_EQ(Statuses(Run({"a.bin", "empty", "one"}, u"Gr\u00FC\u00DFe")),
            (std::vector<S>{S::Written, S::Written, S::Written}));
  EXPECT_EQ(Read("a.bin.cypher").size(), a.size() + 36);
  EXPECT_EQ(Read("empty.cypher").size(), 36u);
  // One batch, one second, but never one keystream for two files: their stamps differ.
  const auto stampOf = [&](const char* name) {
    const auto bytes = Read(name);
    return std::vector<uint8_t>(bytes.begin() + 32, bytes.begin() + 36);
  };
  EXPECT_NE(stampOf("a.bin.cypher"), stampOf("one.cypher"));

  // The byte-array door opens what the file batch wrote.
  const auto container = Read("a.bin.cypher");
  CCrypto check;
  check.CreateSession();
  check.Key(u"Gr\u00FC\u00DFe");
  Verification v;
  const ByteArray plain = check.DecodeBytes(ByteArray::FromBytes(container), true, &v);
  EXPECT_EQ(v, Verification::Accepted);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), plain.Bytes().begin(), plain.Bytes().end()));

  fs::remove(Path("a.bin"));
  fs::remove(Path("empty"));
  fs::remove(Path("one"));
  EXPECT_EQ(Statuses(Run({"a.bin.cypher", "empty.cypher", "one.cypher"}, u"Gr\u00FC\u00DFe")),
            (std::vector<S>{S::Written, S::Written, S::Written}));
  EXPECT_EQ(Read("a.bin"), a);
  EXPECT_EQ(Read("empty"), b);
  EXPECT_EQ(Read("one"), c);
  EXPECT_EQ(Names().size(), 6u);
}

TEST_F(FileBatch, ListRulesJudgedBeforeTheBatch) {
  Write("x.txt", Pattern(100));
  Write("twice", Pattern(10));
  fs::create_directory(dir_ / "folder");
#ifdef _WIN32
  // A device: Windows gives the name NUL to it in every folder.
  const std::string special = "NUL";
#else
  const std::string special = "fifo";
  ::mkfifo(Path(special).c_str(), 0600);
#endif
  // x.txt.cypher does not exist yet when the list is judged, so it is skipped although the batch
  // writes it; a path listed twice is processed twice.
  const auto outcomes =
      Run({"", "folder", "missing", special, "twice", "twice", "x.txt", "x.txt.cypher"}, u"pw");
  EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Skipped, S::Skipped, S::Skipped, S::Skipped,
                                                S::Written, S::Written, S::Written, S::Skipped}));
  EXPECT_TRUE(fs::exists(Path("x.txt.cypher")));
  EXPECT_FALSE(fs::exists(Path("x.txt")) && fs::exists(Path("x.txt.cypher.cypher")));
}

// One planner for both front ends: the dialog's list skips what is not a file, without a word;
// the command line refuses it with its reason. Either way one outcome per entry, in order.
TEST_F(FileBatch, ThePlannerJudgesEveryEntryByTheOptions) {
  Write("a", Pattern(10));
  fs::create_directory(dir_ / "folder");
  Request request;
  for (const char* n : {"missing", "folder", "a", "a.cypher"}) request.inputs.push_back(Path(n));
  RunOptions dialog;
  dialog.replace = Replace::ToTrash;
  dialog.skipNonFiles = true;
  dialog.judgeOutputsFirst = false;
  const struct {
    const char* what;
    RunOptions options;
    std::vector<S> refused, run;
  } cases[] = {
      {"the dialog's list",
       dialog,
       {S::Skipped, S::Skipped, S::Skipped},
       {S::Skipped, S::Skipped, S::Written, S::Skipped}},
      {"the command line",
       CliOptions(false),
       {S::NotFound, S::NotRegular, S::NotFound},
       {S::NotFound, S::NotRegular, S::Written, S::NotFound}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Path("a.cypher"));
    const Plan plan = PlanRun(request, c.options);
    EXPECT_EQ(Statuses(plan.Refused()), c.refused);
    ASSERT_EQ(plan.Jobs().size(), 1u);
    EXPECT_EQ(plan.Jobs()[0].output, Path("a.cypher"));
    EXPECT_TRUE(plan.Encrypts());
    const auto outcomes = RunPlan(plan, u"pw", c.options);
    EXPECT_EQ(Statuses(outcomes), c.run);
    EXPECT_EQ(outcomes[0].path, Path("missing"));
    EXPECT_EQ(outcomes[2].output, Path("a.cypher"));
  }
  EXPECT_EQ(PlanRun(request, CliOptions(false)).Refused()[0].errorKind, ErrorKind::NotFound);
}

// A cancel between two files: the files done stay done and are reported, the next one is
// Cancelled (and reported), the rest are not processed.
TEST_F(FileBatch, ACancelBetweenFilesCancelsTheNextOne) {
  for (const char* n : {"a", "b", "c"}) Write(n, Pattern(10));
  RunOptions options = CliOptions(false);
  options.groupBytes = 1;  // every file on its own: done before the next begins
  bool cancel = false;
  std::vector<S> reported;
  options.onOutcome = [&](const FileOutcome& o) {
    reported.push_back(o.status);
    cancel = true;
  };
  options.cancelled = [&] { return cancel; };
  Request request;
  for (const char* n : {"a", "b", "c"}) request.inputs.push_back(Path(n));
  const auto outcomes = RunPlan(PlanRun(request, options), u"pw", options);
  EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Written, S::Cancelled, S::NotProcessed}));
  EXPECT_EQ(reported, (std::vector<S>{S::Written, S::Cancelled}));
  EXPECT_FALSE(fs::exists(Path("b.cypher")));
}

// The runs never throw: a report that fails for a file that is done ends the run there, the file
// stays written and the rest are not processed.
TEST_F(FileBatch, AReportThatFailsEndsTheRunWithoutThrowing) {
  for (const char* n : {"a", "b", "c"}) Write(n, Pattern(10));
  RunOptions options = CliOptions(false);
  options.groupBytes = 1;
  options.onOutcome = [](const FileOutcome&) { throw std::runtime_error("kaputt"); };
  Request request;
  for (const char* n : {"a", "b", "c"}) request.inputs.push_back(Path(n));
  std::vector<FileOutcome> outcomes;
  EXPECT_NO_THROW(outcomes = RunPlan(PlanRun(request, options), u"pw", options));
  EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Written, S::NotProcessed, S::NotProcessed}));
  EXPECT_TRUE(fs::exists(Path("a.cypher")));
  EXPECT_FALSE(fs::exists(Path("b.cypher")));
}

// Memory that runs out for one report, in each place a report comes from: the file that went
// alone, whose report it was, stays written; a file whose turn came when the group before it was
// reported fails, and the front end hears of it. The run ends there either way, without a throw.
TEST_F(FileBatch, AReportWithoutMemoryEndsTheRunAndEveryFileItReachedIsReported) {
  struct Row {
    const char* what;
    uint64_t groupBytes;
    std::size_t groupFiles;
    S second;  // the file in hand when the report failed
  };
  const Row rows[] = {
      {"each file alone", 1, 0, S::NotProcessed},
      {"groups of one file", 0, 1, S::Failed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const char* n : {"a", "b", "c"}) {
      Write(n, Pattern(10));
      fs::remove(Path(std::string(n) + ".cypher"));
    }
    RunOptions options = CliOptions(false);
    options.groupBytes = row.groupBytes;
    options.groupFiles = row.groupFiles;
    int calls = 0;
    std::vector<std::string> reported;
    options.onOutcome = [&](const FileOutcome& o) {
      if (calls++ == 0) throw std::bad_alloc();
      reported.push_back(platform::NameOf(o.path));
    };
    Request request;
    for (const char* n : {"a", "b", "c"}) request.inputs.push_back(Path(n));
    std::vector<FileOutcome> outcomes;
    EXPECT_NO_THROW(outcomes = RunPlan(PlanRun(request, options), u"pw", options));
    EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Written, row.second, S::NotProcessed}));
    EXPECT_TRUE(fs::exists(Path("a.cypher")));
    EXPECT_FALSE(fs::exists(Path("b.cypher")));
    EXPECT_FALSE(fs::exists(Path("c.cypher")));
    if (row.second == S::Failed) {
      EXPECT_EQ(outcomes[1].errorKind, platform::ErrorKind::NoMemory);
      EXPECT_FALSE(outcomes[1].outputFailed);  // nothing of b's output was touched
      EXPECT_EQ(reported.back(), "b");
    }
  }
}

// A write that takes no byte and names no error (a device or a network file system at its end)
// fails the file at its output, in a group and alone; the earlier output stays.
TEST_F(FileBatch, AWriteThatTakesNothingFailsTheFileAtItsOutput) {
  for (const std::size_t size : {std::size_t{500}, std::size_t{1} << 20}) {
    SCOPED_TRACE(size);
    Write("in", Pattern(size));
    Write("in.cypher", Pattern(40, 3));
    HookedIo io;
    io.write = [](platform::WriteEnd, std::span<const uint8_t>) -> long {
      errno = 0;
      return 0;
    };
    RunOptions options = CliOptions(true);
    options.io = &io;
    Request request;
    request.inputs = {Path("in")};
    const auto outcomes = RunPlan(PlanRun(request, options), u"pw", options);
    ASSERT_EQ(Statuses(outcomes), (std::vector<S>{S::Failed}));
    EXPECT_EQ(outcomes[0].errorKind, platform::ErrorKind::Io);
    EXPECT_TRUE(outcomes[0].outputFailed);
    EXPECT_EQ(Read("in.cypher"), Pattern(40, 3));
    EXPECT_EQ(Names(), (std::set<std::string>{"in", "in.cypher"}));
  }
}

// A filter whose output file cannot be made fails at the output, before anything is read.
TEST_F(FileBatch, AFilterOutputThatCannotBeMadeIsTheOutputsFailure) {
  const FilterRequest request{Direction::Encrypt, Path("missing/out.cypher")};
  const FileOutcome o = RunFilter(request, u"pw", CliOptions(false));
  EXPECT_EQ(o.status, S::Failed);
  EXPECT_TRUE(o.outputFailed);
  EXPECT_TRUE(AboutOutput(o));
  EXPECT_EQ(o.errorKind, ErrorKind::NotFound);
}

TEST_F(FileBatch, ALongerExistingOutputHoldsExactlyTheNewResult) {
  Write("short.cypher", {});
  Write("short", Pattern(1 << 16));
  Run({"short"}, u"pw");
  const auto container = Read("short.cypher");
  Write("short", Pattern(5, 9));
  Run({"short"}, u"pw");
  EXPECT_EQ(Read("short.cypher").size(), 41u);
  fs::remove(Path("short"));
  Run({"short.cypher"}, u"pw");
  EXPECT_EQ(Read("short"), Pattern(5, 9));
  EXPECT_NE(container.size(), 41u);
}

TEST_F(FileBatch, RefusalsLeaveTheOutputUntouchedAndTheBatchGoesOn) {
  Write("doc", Pattern(500));
  Run({"doc"}, u"right");
  Write("doc", Pattern(77, 5));  // an existing output that a refusal must not touch
  Write("tiny.cypher", Pattern(35));
  Write("tiny", Pattern(3));
  Write("next", Pattern(9));

  // A header whose verifier matches but whose seed words cannot be reproduced.
  CCrypto maker([] { return 1; });
  maker.CreateSession();
  maker.Key(u"pw");
  ContainerHeader forged = maker.Header();
  forged.TimeStamp = 1987398577;  // with "pw", seed word 7 is 2147483647
  const auto bytes = forged.ToBytes();
  std::vector<uint8_t> odd(bytes.begin(), bytes.end());
  odd.push_back(1);
  Write("odd.cypher", odd);

  Write("empty.cypher", {});

  const auto outcomes = Run({"doc.cypher", "tiny.cypher", "empty.cypher", "next"}, u"wrong");
  EXPECT_EQ(Statuses(outcomes),
            (std::vector<S>{S::WrongPassphrase, S::NoContainer, S::NoContainer, S::Written}));
  EXPECT_EQ(Read("doc"), Pattern(77, 5));
  EXPECT_EQ(Read("tiny"), Pattern(3));
  EXPECT_EQ(Statuses(Run({"odd.cypher"}, u"pw")), (std::vector<S>{S::Undecodable}));
  EXPECT_FALSE(fs::exists(Path("odd")));
}

TEST_F(FileBatch, OutputFailuresEndTheBatchAndLeaveNoTemporaryFile) {
  Write("first", Pattern(10));
  Write("blocked", Pattern(10));
  Write("later", Pattern(10));
  fs::create_directory(Path("blocked.cypher"));  // an output path that is a folder
  const auto outcomes = Run({"first", "blocked", "later"}, u"pw");
  EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Written, S::OutputNotFile, S::NotProcessed}));
  EXPECT_TRUE(AboutOutput(outcomes[1]));
  EXPECT_TRUE(fs::is_directory(Path("blocked.cypher")));
  EXPECT_TRUE(fs::is_empty(Path("blocked.cypher")));
  EXPECT_EQ(Names(),
            (std::set<std::string>{"first", "first.cypher", "blocked", "blocked.cypher", "later"}));

  // A container named just the suffix has no output name.
  fs::copy_file(Path("first.cypher"), Path(".cypher"));
  EXPECT_EQ(Statuses(Run({".cypher"}, u"pw")), (std::vector<S>{S::NoOutputName}));
}

TEST_F(FileBatch, UnwritableOutputFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: Windows ignores the read-only attribute of a folder, and has no "
                  "folder that nobody may write to, such as /proc";
#else
  // A folder nobody may write to, root included: files under /proc.
  std::vector<FileOutcome> outcomes = EncodeFiles(ExistingFiles({"/proc/self/status"}), u"pw", {});
  EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Failed}));
  EXPECT_NE(outcomes[0].error, 0);

  if (::geteuid() == 0)
    GTEST_SKIP() << "a locked folder: root writes whatever the permission bits say (the CLI's "
                    "LockedFolder test covers it as nobody)";
  fs::create_directory(Path("locked"));
  Write("locked/file", Pattern(10));
  fs::permissions(dir_ / "locked", fs::perms(0555));
  outcomes = Run({"locked/file"}, u"pw");
  EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Failed}));
  EXPECT_EQ(outcomes[0].errorKind, ErrorKind::NoAccess);
#endif
}

TEST_F(FileBatch, CancelMidFileKeepsTheEarlierOutputAndFinishedFiles) {
  Write("done", Pattern(100));
  Write("big", Pattern(6 << 20));
  Write("big.cypher", Pattern(1234, 2));
  Write("after", Pattern(10));
  RunOptions options;
  int progressCalls = 0;
  bool cancel = false;
  options.onProgress = [&](const Progress& p) {
    ++progressCalls;
    if (p.path == Path("big") && p.bytesDone >= (1u << 20)) cancel = true;
  };
  options.cancelled = [&] { return cancel; };
  const auto outcomes = Run({"after", "big", "done"}, u"pw", options);
  // The list is sorted by the dialog; here the order given is the order processed.
  EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Written, S::Cancelled, S::NotProcessed}));
  EXPECT_EQ(Read("big.cypher"), Pattern(1234, 2));
  EXPECT_EQ(Names(), (std::set<std::string>{"done", "big", "big.cypher", "after", "after.cypher"}));
  EXPECT_GT(progressCalls, 1);
}

// A file that grows or shrinks while it is read gives neither its old content nor its new one: it
// fails, and its output is not committed, whether it is held for a group (small), or streamed on
// its own (larger than a group, changed once the first chunks are through). The command line goes
// on with the next file; the dialog stops there.
TEST_F(FileBatch, AFileThatChangesWhileItIsReadFailsAndReplacesNothing) {
  const auto earlier = Pattern(77, 9);
  for (const bool large : {false, true})
    for (const bool grows : {false, true})
      for (const Direction direction : {Direction::Encrypt, Direction::Decrypt})
        for (const bool dialog : {false, true}) {
          SCOPED_TRACE(std::string(large ? "large" : "small") + (grows ? ", grows" : ", shrinks") +
                       (direction == Direction::Decrypt ? ", decrypted" : ", encrypted") +
                       (dialog ? ", dialog" : ", command line"));
          const auto plain = Pattern(large ? 6 << 20 : 2000, 3);
          Write("next", Pattern(10, 4));
          if (direction == Direction::Decrypt) {
            Write("x", plain);
            ASSERT_EQ(Statuses(Run({"x"}, u"pw")), (std::vector<S>{S::Written}));
            fs::rename(dir_ / "x.cypher", dir_ / "in.cypher");
            fs::remove(dir_ / "x");
            Write("in", earlier);
          } else {
            Write("in", plain);
            Write("in.cypher", earlier);
          }
          fs::remove(dir_ / "next.cypher");
          const std::string input = direction == Direction::Decrypt ? "in.cypher" : "in";
          const std::string output = direction == Direction::Decrypt ? "in" : "in.cypher";
          const auto before = Names();

          RunOptions options;
          options.groupBytes = 1 << 20;
          bool changed = false;
          options.onProgress = [&](const Progress& p) {
            if (changed || p.path != Path(input) || (large && p.bytesDone == 0)) return;
            changed = true;
            if (grows) {
              std::ofstream(dir_ / input, std::ios::binary | std::ios::app).write("more", 4);
            } else {
              fs::resize_file(dir_ / input, 1000);
            }
          };
          std::vector<FileOutcome> outcomes;
          if (dialog) {
            outcomes = Run({input, "next"}, u"pw", options);
          } else {
            Request request;
            request.inputs = {Path(input), Path("next")};
            options.stopOnFailure = false;
            outcomes = RunPlan(PlanRun(request, options), u"pw", options);
          }
          EXPECT_TRUE(changed);
          EXPECT_EQ(Statuses(outcomes),
                    (std::vector<S>{S::InputChanged, dialog ? S::NotProcessed : S::Written}));
          EXPECT_EQ(Read(output), earlier);
          auto after = Names();
          after.erase("next.cypher");
          EXPECT_EQ(after, before);
          fs::remove(dir_ / input);
        }
}

TEST_F(FileBatch, ShortReadsAndReadErrorsThroughTheReaderInterface) {
  const auto data = Pattern((3 << 20) + 17);
  Write("in", data);
  Write("in.cypher", Pattern(50, 4));
  HookedIo trickleIo;
  trickleIo.read = [&](platform::ReadEnd e, std::span<uint8_t> b) {
    return trickleIo.SystemRead(e, b.first(std::min<std::size_t>(b.size(), 4093)));
  };
  RunOptions trickle;
  trickle.io = &trickleIo;
  EXPECT_EQ(Statuses(Run({"in"}, u"pw", trickle)), (std::vector<S>{S::Written}));
  const auto container = Read("in.cypher");
  fs::remove(Path("in"));
  Run({"in.cypher"}, u"pw");
  EXPECT_EQ(Read("in"), data);

  // A read error after two megabytes: the earlier output stays as it was.
  HookedIo failingIo;
  std::size_t served = 0;
  failingIo.read = [&](platform::ReadEnd e, std::span<uint8_t> b) -> long {
    if (served >= (2u << 20)) {
      platform::SetError(platform::ErrorOf(platform::ErrorKind::Io));
      return -1;
    }
    const long got = failingIo.SystemRead(e, b);
    if (got > 0) served += static_cast<std::size_t>(got);
    return got;
  };
  RunOptions failing;
  failing.io = &failingIo;
  const auto outcomes = Run({"in"}, u"pw", failing);
  EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Failed}));
  EXPECT_EQ(outcomes[0].error, platform::ErrorOf(platform::ErrorKind::Io).code);
  EXPECT_EQ(outcomes[0].errorKind, ErrorKind::Io);
  EXPECT_FALSE(outcomes[0].outputFailed);
  EXPECT_EQ(Read("in.cypher"), container);
  EXPECT_EQ(Names(), (std::set<std::string>{"in", "in.cypher"}));
}

TEST_F(FileBatch, StreamsThroughAPipeAndARefusedStreamWritesNothing) {
  // Bytes that a text-mode end would change: 0x1A ends a text file on Windows, and "\n" would
  // gain a "\r" there. The pattern holds both, and every other byte value.
  auto data = Pattern((2 << 20) + 3);
  for (std::size_t i = 0; i < 256; ++i) data[i * 3] = static_cast<uint8_t>(i);
  data.insert(data.begin() + 1000, {0x1A, '\n', '\r', '\n', 0x1A});
  Write("plain", data);
  {
    platform::InputFile plain;
    platform::Io io;
    platform::TempFile sealed(io);
    ASSERT_FALSE(plain.Open(Path("plain")));
    ASSERT_FALSE(sealed.Create(Path("sealed.cypher")));
    EXPECT_EQ(Stream(u"pw", plain.end(), sealed.end(), Direction::Encrypt).status, S::Written);
    ASSERT_FALSE(sealed.Finish(0600));
    ASSERT_FALSE(sealed.Commit(false));
  }
  const auto container = Read("sealed.cypher");
  ASSERT_EQ(container.size(), data.size() + 36);

  // Decryption reads the container from a pipe, which cannot seek back over the header, and
  // writes the plain text into another pipe.
  auto decodeThroughPipes = [&](std::u16string_view pass) {
    testing::TestPipe in, out;
    EXPECT_TRUE(in.ok() && out.ok());
    std::thread feeder([&] {
      platform::Io io;
      (void)platform::WriteFully(io, in.write(), container);
      in.CloseWrite();
    });
    std::vector<uint8_t> opened;
    std::thread drain([&] {
      platform::Io io;
      std::vector<uint8_t> buf(1 << 16);
      for (long n; (n = io.Read(out.read(), buf)) > 0;)
        opened.insert(opened.end(), buf.data(), buf.data() + n);
    });
    const FileOutcome o = Stream(pass, in.read(), out.write(), Direction::Decrypt);
    in.CloseRead();  // the feeder may still be writing after a refusal: its write fails
    out.CloseWrite();
    feeder.join();
    drain.join();
    return std::pair(o.status, opened);
  };
#ifndef _WIN32
  ::signal(SIGPIPE, SIG_IGN);
#endif
  EXPECT_EQ(decodeThroughPipes(u"wrong"), std::pair(S::WrongPassphrase, std::vector<uint8_t>()));
  const auto [status, opened] = decodeThroughPipes(u"pw");
  EXPECT_EQ(status, S::Written);
  EXPECT_EQ(opened, data);
}

// A read that waits on a pipe looks at the cancel flag while it waits: a cancel ends it, though
// the writer neither writes nor goes away (a byte and the end come a while later all the same,
// so that a read that never looks ends too); once the flag is down again it reads what came, and 0
// at the end.
TEST(PipeRead, AWaitingReadEndsWhenCancelledAndThenReadsOnToTheEnd) {
  testing::TestPipe pipe;
  ASSERT_TRUE(pipe.ok());
  std::atomic<bool> cancel{false};
  platform::Io io;
  io.cancelled = [&] { return cancel.load(); };
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    platform::Io plain;
    EXPECT_FALSE(platform::WriteFully(plain, pipe.write(), std::vector<uint8_t>{'x'}));
    pipe.CloseWrite();
  });
  std::vector<uint8_t> buf(16);
  const long cancelled = io.Read(pipe.read(), buf);
  const platform::Error e = platform::LastError();
  other.join();
  EXPECT_EQ(cancelled, -1);
  EXPECT_EQ(e.kind, platform::ErrorKind::Cancelled);
  cancel = false;
  EXPECT_EQ(io.Read(pipe.read(), buf), 1);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(io.Read(pipe.read(), buf), 0);
}

TEST_F(FileBatch, ThePermissionsThatTheSystemKeepsCarryOver) {
  Write("a", Pattern(10));
#ifdef _WIN32
  // Windows keeps one of them: read-only.
  fs::permissions(dir_ / "a", fs::perms::owner_write, fs::perm_options::remove);
  const fs::perms expected = fs::status(dir_ / "a").permissions();
  ASSERT_EQ(expected & fs::perms::owner_write, fs::perms::none);
#else
  fs::permissions(dir_ / "a", fs::perms(0640));
  const fs::perms expected = fs::perms(0640);
#endif
  ASSERT_EQ(Statuses(Run({"a"}, u"pw")), (std::vector<S>{S::Written}));
  EXPECT_EQ(fs::status(dir_ / "a.cypher").permissions(), expected);
}

TEST_F(FileBatch, RelativePathsAreTakenFromTheWorkingDirectory) {
  Write("rel.txt", Pattern(20));
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  const auto outcomes = EncodeFiles(ExistingFiles({"rel.txt"}), u"pw", {});
  fs::current_path(before);
  EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Written}));
  EXPECT_TRUE(fs::exists(Path("rel.txt.cypher")));
}

TEST_F(FileBatch, ProgressCountsTheFilesProcessedAndTheirPayloadBytes) {
  Write("a", Pattern(3 << 20, 1));
  Write("b", Pattern(10, 2));
  ASSERT_EQ(Statuses(Run({"b"}, u"pw")), (std::vector<S>{S::Written}));
  struct Seen {
    std::size_t index, count;
    uint64_t done, total;
  };
  std::map<std::string, std::vector<Seen>> seen;
  RunOptions options;
  options.onProgress = [&](const Progress& p) {
    seen[p.path].push_back({p.fileIndex, p.fileCount, p.bytesDone, p.bytesTotal});
  };
  // An entry that is not a file counts neither as a number nor in the count.
  Run({"a", "missing", "b.cypher"}, u"pw", options);
  ASSERT_EQ(seen.size(), 2u);
  const auto& a = seen[Path("a")];
  const auto& b = seen[Path("b.cypher")];
  for (const auto& [list, index, total] :
       {std::tuple{&a, 0u, uint64_t{3} << 20}, std::tuple{&b, 1u, uint64_t{10}}}) {
    ASSERT_FALSE(list->empty());
    EXPECT_EQ(list->front().done, 0u);  // the file's start shows before any byte
    EXPECT_EQ(list->back().done, total);
    for (const Seen& s : *list) {
      EXPECT_EQ(s.index, index);
      EXPECT_EQ(s.count, 2u);
      EXPECT_EQ(s.total, total);  // a container's header is not counted
    }
  }
}

// A file larger than a chunk has its cipher on a thread of its own. Where the system gives no
// thread (EAGAIN under a limit on the user's processes), the file is ciphered on the run's thread
// instead, both ways, and is whole: not a failure, and no word of memory running out.
TEST_F(FileBatch, ALargeFileWhoseCipherThreadCannotStartIsCipheredAllTheSame) {
  const auto plain = Pattern((3 << 20) + 5, 4);
  Write("big", plain);
  RunOptions options;
  options.startingThread = [] { throw std::system_error(EAGAIN, std::generic_category()); };
  EXPECT_EQ(Statuses(Run({"big"}, u"pw", options)), (std::vector<S>{S::Written}));
  fs::remove(Path("big"));
  EXPECT_EQ(Statuses(Run({"big.cypher"}, u"pw", options)), (std::vector<S>{S::Written}));
  EXPECT_EQ(Read("big"), plain);
}

}  // namespace
}  // namespace tavrelin::engine
