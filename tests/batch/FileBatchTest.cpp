#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "BatchFolderTest.h"
#include "FileJob.h"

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
  const Options options;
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
  ::chmod(Path("a.bin").c_str(), 0640);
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
  struct stat st {};
  ::stat(Path("a.bin.cypher").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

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
  fs::create_directory(Path("folder"));
  ::mkfifo(Path("fifo").c_str(), 0600);
  // x.txt.cypher does not exist yet when the list is judged, so it is skipped although the batch
  // writes it; a path listed twice is processed twice.
  const auto outcomes =
      Run({"", "folder", "missing", "fifo", "twice", "twice", "x.txt", "x.txt.cypher"}, u"pw");
  EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Skipped, S::Skipped, S::Skipped, S::Skipped,
                                                S::Written, S::Written, S::Written, S::Skipped}));
  EXPECT_TRUE(fs::exists(Path("x.txt.cypher")));
  EXPECT_FALSE(fs::exists(Path("x.txt")) && fs::exists(Path("x.txt.cypher.cypher")));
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

  const auto outcomes = Run({"doc.cypher", "tiny.cypher", "next"}, u"wrong");
  EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::WrongPassphrase, S::NoContainer, S::Written}));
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
  // A folder nobody may write to, root included: files under /proc.
  std::vector<FileOutcome> outcomes = EncodeFiles(ExistingFiles({"/proc/self/status"}), u"pw", {});
  EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Failed}));
  EXPECT_NE(outcomes[0].error, 0);

  if (::geteuid() == 0)
    GTEST_SKIP() << "a locked folder: root writes whatever the permission bits say (the CLI's "
                    "LockedFolder test covers it as nobody)";
  fs::create_directory(Path("locked"));
  Write("locked/file", Pattern(10));
  ::chmod(Path("locked").c_str(), 0555);
  outcomes = Run({"locked/file"}, u"pw");
  EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Failed}));
  EXPECT_EQ(outcomes[0].error, EACCES);
}

TEST_F(FileBatch, CancelMidFileKeepsTheEarlierOutputAndFinishedFiles) {
  Write("done", Pattern(100));
  Write("big", Pattern(6 << 20));
  Write("big.cypher", Pattern(1234, 2));
  Write("after", Pattern(10));
  Options options;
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

TEST_F(FileBatch, ShortReadsAndReadErrorsThroughTheReaderInterface) {
  const auto data = Pattern((3 << 20) + 17);
  Write("in", data);
  Write("in.cypher", Pattern(50, 4));
  HookedIo trickleIo;
  trickleIo.read = [&](platform::ReadEnd e, std::span<uint8_t> b) {
    return trickleIo.SystemRead(e, b.first(std::min<std::size_t>(b.size(), 4093)));
  };
  Options trickle;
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
      errno = EIO;
      return -1;
    }
    const long got = failingIo.SystemRead(e, b);
    if (got > 0) served += static_cast<std::size_t>(got);
    return got;
  };
  Options failing;
  failing.io = &failingIo;
  const auto outcomes = Run({"in"}, u"pw", failing);
  EXPECT_EQ(Statuses(outcomes), (std::vector<S>{S::Failed}));
  EXPECT_EQ(outcomes[0].error, EIO);
  EXPECT_FALSE(outcomes[0].outputFailed);
  EXPECT_EQ(Read("in.cypher"), container);
  EXPECT_EQ(Names(), (std::set<std::string>{"in", "in.cypher"}));
}

TEST_F(FileBatch, StreamsThroughAPipeAndARefusedStreamWritesNothing) {
  const auto data = Pattern((2 << 20) + 3);
  Write("plain", data);
  const int plain = ::open(Path("plain").c_str(), O_RDONLY);
  const int sealed = ::open(Path("sealed.cypher").c_str(), O_CREAT | O_WRONLY, 0600);
  EXPECT_EQ(Stream(u"pw", {plain}, {sealed}, Direction::Encrypt).status, S::Written);
  ::close(plain);
  ::close(sealed);
  const auto container = Read("sealed.cypher");
  ASSERT_EQ(container.size(), data.size() + 36);

  // Decryption reads the container from a pipe, which cannot seek back over the header.
  auto decodeFromPipe = [&](std::u16string_view pass) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread feeder([&] {
      platform::Io io;
      (void)platform::WriteFully(io, {fds[1]}, container);
      ::close(fds[1]);
    });
    const int out = ::open(Path("opened").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    const FileOutcome o = Stream(pass, {fds[0], true}, {out}, Direction::Decrypt);
    ::close(fds[0]);  // the feeder may still be writing after a refusal: it gets EPIPE
    feeder.join();
    ::close(out);
    return o.status;
  };
  ::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(decodeFromPipe(u"wrong"), S::WrongPassphrase);
  EXPECT_TRUE(Read("opened").empty());
  EXPECT_EQ(decodeFromPipe(u"pw"), S::Written);
  EXPECT_EQ(Read("opened"), data);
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
  Options options;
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

}  // namespace
}  // namespace tavrelin::engine
