#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "batch/StampLedger.h"
#include "cipher/CCrypto.h"
#include "tests/batch/BatchFolderTest.h"
#include "tests/common/TestEnv.h"

namespace tavrelin::engine {
namespace {

class StampLedgerTest : public BatchFolderTest {
 protected:
  // In a folder that does not exist yet: the ledger makes it.
  [[nodiscard]] std::filesystem::path File() const { return dir_ / "state" / "last-stamp"; }

  // What the state file holds now.
  [[nodiscard]] std::optional<int32_t> Stored() const {
    const std::vector<uint8_t> bytes = Read("state/last-stamp");
    if (bytes.empty()) return std::nullopt;
    return static_cast<int32_t>(std::stol(std::string(bytes.begin(), bytes.end())));
  }

  // The stamps of a later run on the file, at the same second on the clock, which must find the
  // file sound.
  [[nodiscard]] std::vector<int32_t> NextRun(std::size_t count) const {
    StampLedger later(File(), [] { return 1000; });
    later.Reserve(count);
    EXPECT_TRUE(later.Durable());
    std::vector<int32_t> stamps;
    for (std::size_t i = 0; i < count; ++i) stamps.push_back(later.Next());
    return stamps;
  }
};

StampLedger::Clock Fixed(int32_t now) {
  return [now] { return now; };
}

bool After(int32_t a, int32_t b) { return platform::StampAfter(a, b); }
using platform::StampAfter;

TEST_F(StampLedgerTest, LedgersOnOneFileNeverHandOutTheSameStampAndClaimItOnDiskFirst) {
  // One second on the clock for everyone: only the file keeps the ledgers apart.
  StampLedger a(File(), Fixed(1000)), b(File(), Fixed(1000));
  a.Reserve(3);
  b.Reserve(2);
  std::set<int32_t> seen;
  for (int i = 0; i < 12; ++i) {
    for (StampLedger* ledger : {&a, &b}) {
      const int32_t stamp = ledger->Next();
      EXPECT_TRUE(seen.insert(stamp).second) << stamp;
      ASSERT_TRUE(Stored().has_value());
      EXPECT_FALSE(After(stamp, *Stored())) << "handed out before it was claimed: " << stamp;
    }
  }
  EXPECT_TRUE(a.Durable() && b.Durable());
  EXPECT_FALSE(a.Problem() || b.Problem());
}

// Each ledger opens the files and takes the lock on handles of its own, as another process would.
TEST_F(StampLedgerTest, LedgersRunningAtOnceNeverShareAStamp) {
  constexpr int kLedgers = 4, kStamps = 100;
  std::vector<std::vector<int32_t>> stamps(kLedgers);
  std::vector<bool> durable(kLedgers);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kLedgers; ++t)
      threads.emplace_back([&, t] {
        StampLedger ledger(File(), Fixed(5000));
        ledger.Reserve(2);  // small blocks: many claims, contended
        for (int i = 0; i < kStamps; ++i) stamps[t].push_back(ledger.Next());
        durable[t] = ledger.Durable();
      });
  }
  std::set<int32_t> all;
  for (int t = 0; t < kLedgers; ++t) {
    EXPECT_TRUE(durable[t]);
    all.insert(stamps[t].begin(), stamps[t].end());
  }
  EXPECT_EQ(all.size(), std::size_t{kLedgers * kStamps});
}

TEST_F(StampLedgerTest, ProcessesRunningAtOnceNeverShareAStamp) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: fork (the test above takes the same locks from threads)";
#else
  constexpr int kProcesses = 4, kStamps = 100;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipeFds[0]);
      StampLedger ledger(File(), Fixed(5000));
      ledger.Reserve(2);  // small blocks: many claims, contended
      int32_t stamps[kStamps];
      for (int32_t& s : stamps) s = ledger.Next();
      const bool written = ::write(pipeFds[1], stamps, sizeof stamps) == sizeof stamps;
      ::_exit(written && ledger.Durable() ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(pipeFds[1]);
  std::vector<int32_t> all(kProcesses * kStamps);
  std::size_t got = 0;
  const std::size_t wanted = all.size() * sizeof(int32_t);
  while (got < wanted) {
    const ssize_t n = ::read(pipeFds[0], reinterpret_cast<char*>(all.data()) + got, wanted - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(pipeFds[0]);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(got, wanted);
  EXPECT_EQ(std::set<int32_t>(all.begin(), all.end()).size(), all.size());
#endif
}

TEST_F(StampLedgerTest, AClockSetBackRepeatsNoStampAndALaterClockIsFollowed) {
  int32_t now = 2000;
  const StampLedger::Clock clock = [&now] { return now; };
  StampLedger run(File(), clock);
  run.Reserve(3);
  EXPECT_EQ(run.Next(), 2000);
  EXPECT_EQ(run.Next(), 2001);
  now = 1500;  // the end of daylight saving time, say
  EXPECT_EQ(run.Next(), 2002);
  EXPECT_EQ(StampLedger(File(), clock).Next(), 2004);  // a later run: past the first's spare
  now = 3000;
  EXPECT_EQ(run.Next(), 3000);
}

TEST_F(StampLedgerTest, AStampTheCipherMovedOnIsPassed) {
  // With "pw" the stamp 1987398577 gives an unusable seed word: CCrypto takes the next second.
  constexpr int32_t kBadStamp = 1987398577;
  StampLedger ledger(File(), Fixed(kBadStamp));
  ledger.Reserve(1);
  CCrypto crypto(ledger.Source());
  crypto.CreateSession();
  crypto.Key(u"pw");
  ContainerHeader::Bytes header;
  ASSERT_TRUE(crypto.BeginEncode(header));
  const int32_t used = crypto.Header().TimeStamp;
  ASSERT_EQ(used, kBadStamp + 1);
  EXPECT_TRUE(ledger.Used(used));  // the block's spare
  EXPECT_EQ(ledger.Next(), kBadStamp + 2);
}

TEST_F(StampLedgerTest, AStampBeyondTheBlockThatAnotherLedgerClaimedIsRefused) {
  StampLedger a(File(), Fixed(100)), b(File(), Fixed(100));
  a.Reserve(1);  // 100, and 101 to spare
  b.Reserve(1);  // 102 and 103
  EXPECT_FALSE(a.Used(102));
  EXPECT_TRUE(a.Used(101));
  StampLedger c(File(), Fixed(100));
  c.Reserve(1);              // 104 and 105
  EXPECT_TRUE(c.Used(106));  // nobody claimed past c's block: c claims it now
  EXPECT_EQ(Stored(), 106);
}

TEST_F(StampLedgerTest, StampsWrapAroundAsTheCipherComparesThem) {
  std::filesystem::create_directory(Path("state"));
  Write("state/last-stamp", {'2', '1', '4', '7', '4', '8', '3', '6', '4', '7', '\n'});
  StampLedger ledger(File(), Fixed(2147483600));
  ledger.Reserve(2);
  EXPECT_EQ(ledger.Next(), INT32_MIN);
  EXPECT_EQ(ledger.Next(), INT32_MIN + 1);
}

TEST_F(StampLedgerTest, TheStateFilesFoldersAreMadeAsNeeded) {
  const std::filesystem::path file = dir_ / "a" / "b" / "c" / "last-stamp";
  StampLedger ledger(file, Fixed(300));
  ledger.Reserve(1);
  EXPECT_TRUE(ledger.Durable());
  EXPECT_FALSE(ledger.Problem());
  EXPECT_EQ(Read("a/b/c/last-stamp"), (std::vector<uint8_t>{'3', '0', '1', '\n'}));
#ifndef _WIN32
  for (const char* folder : {"a", "a/b", "a/b/c"})
    EXPECT_EQ(std::filesystem::status(dir_ / folder).permissions() & std::filesystem::perms::mask,
              std::filesystem::perms::owner_all)
        << folder;
#endif
}

TEST_F(StampLedgerTest, WithoutAUsableStateFileTheClockServesAndTheLedgerSaysSo) {
  using Kind = platform::StampProblem::Kind;
  Write("plain", {1});
  struct Case {
    std::filesystem::path file;
    Kind kind;
    std::filesystem::path at;
  };
  for (const Case& c :
       {Case{dir_ / "plain" / "last-stamp", Kind::CannotOpen, dir_ / "plain" / "last-stamp.lock"},
        Case{{}, Kind::NoFolder, {}}}) {
    std::vector<platform::StampProblem> told;
    StampLedger ledger(c.file, Fixed(7),
                       [&](const platform::StampProblem& p) { told.push_back(p); });
    ledger.Reserve(2);
    EXPECT_FALSE(ledger.Durable());
    ASSERT_TRUE(ledger.Problem());
    EXPECT_EQ(ledger.Problem()->kind, c.kind);
    EXPECT_EQ(ledger.Problem()->path, c.at);
    EXPECT_TRUE(platform::StampsMayRepeat(*ledger.Problem()));
    ASSERT_EQ(told.size(), 1u);  // at once, and once
    EXPECT_EQ(told[0].kind, c.kind);
    EXPECT_EQ(ledger.Next(), 7);
    EXPECT_TRUE(ledger.Used(9));  // moved on: passed even without a file
    EXPECT_EQ(ledger.Next(), 10);
  }
}

// After January 2038 the clock's stamps have wrapped below zero: without a state file it still
// serves them as they are, from a ledger that never read a stamp to start past.
TEST_F(StampLedgerTest, WithoutAUsableStateFileAClockPastTheWrapServesAsItIs) {
  Write("plain", {1});
  constexpr int32_t kAfter2038 = INT32_MIN + 5;
  for (const std::filesystem::path& file :
       {dir_ / "plain" / "last-stamp", std::filesystem::path()}) {
    SCOPED_TRACE(file.string());
    StampLedger ledger(file, Fixed(kAfter2038));
    ledger.Reserve(2);
    EXPECT_FALSE(ledger.Durable());
    EXPECT_EQ(ledger.Next(), kAfter2038);
    EXPECT_EQ(ledger.Next(), kAfter2038 + 1);
  }
}

// A run on the clock alone records the stamps it handed out at its end, where the file can be
// used again by then: the next run repeats none of them.
TEST_F(StampLedgerTest, ARunOnTheClockAloneRecordsItsStampsAtItsEnd) {
  Write("state", {1});  // a file where the state file's folder should be
  std::set<int32_t> given;
  {
    StampLedger ledger(File(), Fixed(1000));
    ledger.Reserve(2);
    ASSERT_FALSE(ledger.Durable());
    for (int i = 0; i < 4; ++i) given.insert(ledger.Next());
    EXPECT_TRUE(ledger.Used(1005));  // moved on by the cipher
    given.insert(1005);
    std::filesystem::remove(dir_ / "state");
    ledger.Record();
  }
  for (const int32_t stamp : NextRun(3)) {
    EXPECT_FALSE(given.contains(stamp)) << stamp;
    EXPECT_TRUE(After(stamp, 1005)) << stamp;
  }
}

// A state file that cannot be stored while its lock can be had: the copy in the lock file takes
// the stamps all the same, and the run goes on past what the file held.
TEST_F(StampLedgerTest, AStateFileThatCannotBeStoredLeavesItsStampsInTheCopy) {
  std::filesystem::create_directories(dir_ / "state/last-stamp.new");  // no file can go there
  Write("state/last-stamp", {'2', '0', '0', '0', '\n'});
  std::set<int32_t> given;
  {
    StampLedger ledger(File(), Fixed(1000));
    ledger.Reserve(3);
    ASSERT_FALSE(ledger.Durable());
    ASSERT_TRUE(ledger.Problem());
    EXPECT_EQ(ledger.Problem()->kind, platform::StampProblem::Kind::CannotWrite);
    for (int i = 0; i < 3; ++i) {
      const int32_t stamp = ledger.Next();
      EXPECT_TRUE(After(stamp, 2000)) << stamp;  // past what the file held
      given.insert(stamp);
    }
  }
  std::filesystem::remove(dir_ / "state/last-stamp.new");
  for (const int32_t stamp : NextRun(3)) EXPECT_FALSE(given.contains(stamp)) << stamp;
}

// The lock file keeps a copy of the last stamp: a state file that was damaged or deleted is
// replaced by a sound one that starts past every stamp an earlier run could have handed out.
TEST_F(StampLedgerTest, ADamagedStateFileIsReplacedPastItsCopyAndNeverSilently) {
  using Kind = platform::StampProblem::Kind;
  const std::optional<std::string> none;
  struct Case {
    std::optional<std::string> file, copy;  // nothing: missing
    int32_t next;                           // the first stamp of the run that finds them
    std::optional<Kind> told;
    int32_t clock = 1000;
  };
  for (const Case& c : std::vector<Case>{
           {"1100\n", "1050\n", 1101, {}},  // a kill between the two writes
           {"1050\n", "1100\n", 1101, {}},  // the file from an older backup
           {none, "1100\n", 1101, {}},      // the file deleted
           {"1100\n", none, 1101, {}},      // from before the copy was kept
           {none, none, 1000, {}},          // the first run
           {"junk", "1100\n", 1101, Kind::Recovered},
           {"", "1100\n", 1101, Kind::Recovered},
           {std::string(1 << 20, '7'), "1100\n", 1101, Kind::Recovered},  // digits without end
           {"99999999999\n", "1100\n", 1101, Kind::Recovered},
           {"1100", "1100\n", 1101, Kind::Recovered},
           {"1100\n\n", "1100\n", 1101, Kind::Recovered},
           {"-2147483648\n5", "1100\n", 1101, Kind::Recovered},  // a stamp, and more
           {"junk", none, 1000, Kind::Lost},
           {"junk", "", 1000, Kind::Lost},
           {"junk", "junk", 1000, Kind::Lost},
           // Either alone counts, whatever the clock says.
           {"-50\n", none, -49, {}, -100},
           {none, "-50\n", -49, {}, -100},
       }) {
    const std::string what =
        c.file.value_or("(none)").substr(0, 20) + " / " + c.copy.value_or("(none)");
    std::filesystem::remove_all(dir_ / "state");
    std::filesystem::create_directory(dir_ / "state");
    auto put = [&](const char* name, const std::optional<std::string>& text) {
      if (text) Write(name, std::vector<uint8_t>(text->begin(), text->end()));
    };
    put("state/last-stamp", c.file);
    put("state/last-stamp.lock", c.copy);
    std::vector<platform::StampProblem> told;
    const auto tell = [&](const platform::StampProblem& p) { told.push_back(p); };
    StampLedger ledger(File(), Fixed(c.clock), tell);
    ledger.Reserve(1);
    EXPECT_TRUE(ledger.Durable()) << what;
    EXPECT_EQ(ledger.Next(), c.next) << what;
    ASSERT_EQ(told.size(), c.told ? 1u : 0u) << what;
    if (c.told) {
      EXPECT_EQ(told[0].kind, *c.told) << what;
      EXPECT_EQ(told[0].path, File()) << what;
      EXPECT_EQ(ledger.Problem()->kind, *c.told) << what;
      EXPECT_EQ(platform::StampsMayRepeat(told[0]), *c.told == Kind::Lost) << what;
    }
    // Sound again, and the copy with it: the next run finds both and says nothing.
    EXPECT_EQ(Stored(), c.next + 1) << what;  // the stamp and its spare
    EXPECT_EQ(Read("state/last-stamp.lock"), Read("state/last-stamp")) << what;
    StampLedger later(File(), Fixed(c.clock), tell);
    EXPECT_EQ(later.Next(), c.next + 2) << what;
    EXPECT_EQ(told.size(), c.told ? 1u : 0u) << what;
  }
}

TEST(StampFile, EveryProblemSaysWhereAndWhetherStampsMayRepeat) {
  using Kind = platform::StampProblem::Kind;
  const std::filesystem::path at = testing::PathOf("/some/state/last-stamp");
  for (const Kind kind : {Kind::NoFolder, Kind::CannotCreate, Kind::CannotOpen, Kind::CannotLock,
                          Kind::LockHeld, Kind::CannotRead, Kind::CannotWrite, Kind::CannotReplace,
                          Kind::CannotFlush, Kind::Recovered, Kind::Lost}) {
    const platform::StampProblem p{kind, kind == Kind::NoFolder ? std::filesystem::path() : at, 0};
    const std::string text = platform::StampProblemText(p);
    if (kind != Kind::NoFolder) {
      EXPECT_NE(text.find(at.string()), std::string::npos) << text;
    }
    EXPECT_EQ(text.find("may repeat") != std::string::npos, kind != Kind::Recovered) << text;
    EXPECT_EQ(platform::StampsMayRepeat(p), kind != Kind::Recovered);
  }
  EXPECT_NE(platform::StampProblemText({Kind::LockHeld, at, 0}).find("10 seconds"),
            std::string::npos);
  for (const auto& [kind, verb] :
       std::vector<std::pair<Kind, std::string>>{{Kind::CannotCreate, "cannot create "},
                                                 {Kind::CannotOpen, "cannot open "},
                                                 {Kind::CannotLock, "cannot lock "},
                                                 {Kind::CannotRead, "cannot read "},
                                                 {Kind::CannotWrite, "cannot write "},
                                                 {Kind::CannotReplace, "cannot replace "},
                                                 {Kind::CannotFlush, "cannot flush "}})
    EXPECT_TRUE(platform::StampProblemText({kind, at, 0}).starts_with(verb + at.string())) << verb;
  // The system's reason where there is one.
  const platform::StampProblem denied{Kind::CannotWrite, at,
                                      platform::ErrorOf(platform::ErrorKind::NoAccess).code};
  EXPECT_NE(platform::StampProblemText(denied).find(platform::ErrorText(denied.error)),
            std::string::npos);
}

// Every stamp handed out keeps the second after it, which the cipher may move it on to, from
// every other ledger.
TEST_F(StampLedgerTest, EveryStampHandedOutKeepsItsSpareSecond) {
  StampLedger a(File(), Fixed(100)), b(File(), Fixed(100));
  a.Reserve(3);  // 100 to 102, and 103 to spare
  b.Reserve(1);  // 104, and 105 to spare
  std::vector<int32_t> stamps;
  for (int i = 0; i < 4; ++i) stamps.push_back(a.Next());
  EXPECT_EQ(stamps, (std::vector<int32_t>{100, 101, 102, 106}));
  EXPECT_EQ(Stored(), 107);  // claimed with the stamp, not later
  EXPECT_TRUE(a.Used(stamps.back() + 1));
}

#ifndef _WIN32
// Runs of the engine itself, with the user's state file in the test's folder, filled ahead of the
// clock so that the stamps are known in advance.
class EngineStamps : public StampLedgerTest {
 protected:
  static constexpr int32_t kAhead = 2000000000;  // 2033: later than the clock
  void SetUp() override {
    StampLedgerTest::SetUp();
    state_ = std::make_unique<testing::ScopedEnv>("XDG_STATE_HOME", Path("xdg"));
    std::filesystem::create_directories(dir_ / "xdg/tavrelin");
    Put(std::to_string(kAhead) + "\n");
  }
  void TearDown() override {
    state_.reset();
    StampLedgerTest::TearDown();
  }
  [[nodiscard]] std::filesystem::path StateFile() const { return dir_ / "xdg/tavrelin/last-stamp"; }
  void Put(const std::string& text) const {
    Write("xdg/tavrelin/last-stamp", std::vector<uint8_t>(text.begin(), text.end()));
  }
  [[nodiscard]] int32_t StampOf(const std::string& name) const {
    const std::vector<uint8_t> c = Read(name);
    if (c.size() < 36) return 0;
    return static_cast<int32_t>(uint32_t{c[32]} | uint32_t{c[33]} << 8 | uint32_t{c[34]} << 16 |
                                uint32_t{c[35]} << 24);
  }
  std::unique_ptr<testing::ScopedEnv> state_;
};

TEST_F(EngineStamps, AFilterClaimsItsStampInTheStateFile) {
  Write("plain", Pattern(100));
  const int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  for (const char* out : {"one.cypher", "two.cypher"}) {
    const int in = ::open(Path("plain").c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    ASSERT_EQ(::dup2(in, 0), 0);
    ::close(in);
    FilterRequest request;
    request.output = Path(out);
    EXPECT_EQ(RunFilter(request, u"pw", RunOptions()).status, FileStatus::Written) << out;
  }
  ::dup2(saved, 0);
  ::close(saved);
  // Each run: its stamp and the spare second after it.
  EXPECT_EQ(StampOf("one.cypher"), kAhead + 1);
  EXPECT_EQ(StampOf("two.cypher"), kAhead + 3);
  EXPECT_EQ(StampLedger(StateFile(), Fixed(0)).Next(), kAhead + 5);
}

// A run that needs a second block of stamps while another process claimed some meanwhile: none of
// its files gets one of the other's.
TEST_F(EngineStamps, ARunOvertakenByAnotherProcessTakesNoneOfItsStamps) {
  constexpr int kFiles = 260;  // more than one block
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%d", i);
    names.emplace_back(name);
    Write(names.back(), {static_cast<uint8_t>(i)});
  }
  std::set<int32_t> others;
  RunOptions options;
  options.onProgress = [&](const Progress& p) {
    if (p.fileIndex != 100 || !others.empty()) return;
    StampLedger other(StateFile(), Fixed(0));
    other.Reserve(10);
    for (int i = 0; i < 10; ++i) others.insert(other.Next());
  };
  const auto outcomes = Run(names, u"pw", options);
  ASSERT_EQ(others.size(), 10u);
  std::set<int32_t> ours;
  for (const std::string& name : names) {
    const int32_t stamp = StampOf(name + ".cypher");
    EXPECT_TRUE(ours.insert(stamp).second) << name << " repeats " << stamp;
    EXPECT_FALSE(others.contains(stamp)) << name << " has the other's " << stamp;
    EXPECT_TRUE(StampAfter(stamp, kAhead)) << name;
  }
}

// A run whose state file cannot be stored, then a run after it was mended: no file of the second
// run shares a stamp with one of the first. Both start from the clock (no stamp stored yet), and
// five files take the first run seconds ahead of it.
TEST_F(EngineStamps, ARunAfterOneOnTheClockAloneRepeatsNoneOfItsStamps) {
  std::filesystem::remove(StateFile());
  std::filesystem::create_directories(dir_ / "xdg/tavrelin/last-stamp.new");
  std::vector<std::string> first, second;
  for (int i = 0; i < 5; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "a%d", i);
    first.emplace_back(name);
    std::snprintf(name, sizeof name, "b%d", i);
    second.emplace_back(name);
    Write(first.back(), Pattern(10, static_cast<uint32_t>(i)));
    Write(second.back(), Pattern(10, static_cast<uint32_t>(i)));
  }
  std::vector<std::string> notices;
  RunOptions options;
  options.onNotice = [&](const Notice& n) { notices.push_back(n.errorText); };
  ASSERT_EQ(Statuses(Run(first, u"pw", options)), std::vector<FileStatus>(5, FileStatus::Written));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("may repeat"), std::string::npos) << notices[0];
  std::filesystem::remove(dir_ / "xdg/tavrelin/last-stamp.new");
  ASSERT_EQ(Statuses(Run(second, u"pw", options)), std::vector<FileStatus>(5, FileStatus::Written));
  EXPECT_EQ(notices.size(), 1u);
  std::set<int32_t> stamps;
  for (const auto& names : {first, second})
    for (const std::string& name : names)
      EXPECT_TRUE(stamps.insert(StampOf(name + ".cypher")).second) << name << " repeats a stamp";
}

TEST_F(EngineStamps, AProblemWithTheStateFileReachesTheFrontEnd) {
  struct Case {
    const char* what;
    std::string file;  // the state file's content
    bool plainFolder;  // a file where its folder should be
    const char* says;  // "": nothing
  };
  for (const Case& c : std::vector<Case>{
           {"a sound file", std::to_string(kAhead) + "\n", false, ""},
           {"junk with a copy", "junk", false, "continues after the copy"},
           {"a file where the folder should be", "", true, "may repeat"},
       }) {
    std::filesystem::remove_all(dir_ / "xdg");
    std::filesystem::create_directories(dir_ / "xdg");
    if (c.plainFolder) {
      Write("xdg/tavrelin", {1});
    } else {
      std::filesystem::create_directories(dir_ / "xdg/tavrelin");
      Put(c.file);
      Write("xdg/tavrelin/last-stamp.lock", {'5', '\n'});
    }
    Write("doc", Pattern(10));
    std::vector<std::string> notices;
    RunOptions options;
    options.onNotice = [&](const Notice& n) { notices.push_back(n.errorText); };
    EXPECT_EQ(Statuses(Run({"doc"}, u"pw", options)), std::vector<FileStatus>{FileStatus::Written});
    if (*c.says == '\0') {
      EXPECT_TRUE(notices.empty()) << c.what;
    } else {
      ASSERT_EQ(notices.size(), 1u) << c.what;
      EXPECT_NE(notices[0].find(c.says), std::string::npos) << notices[0];
    }
    // Decrypting claims no stamp, and says nothing.
    notices.clear();
    EXPECT_EQ(Statuses(Run({"doc.cypher"}, u"pw", options)),
              std::vector<FileStatus>{FileStatus::Written});
    EXPECT_TRUE(notices.empty()) << c.what;
  }
}

// A run's files take one second each, one after the other past the state file's stamp, from one
// block claimed for the run: the stamps run ahead of the clock no further than the run needs.
TEST_F(EngineStamps, ARunsFilesTakeConsecutiveStampsFromOneBlock) {
  const std::vector<std::string> names{"f1", "f2", "f3", "f4", "f5"};
  for (const std::string& n : names) Write(n, Pattern(10));
  ASSERT_EQ(Statuses(Run(names, u"pw")),
            std::vector<FileStatus>(names.size(), FileStatus::Written));
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(StampOf(names[i] + ".cypher"), kAhead + 1 + static_cast<int32_t>(i)) << names[i];
  // The block: the five stamps and the spare second.
  const std::vector<uint8_t> stored = Read("xdg/tavrelin/last-stamp");
  EXPECT_EQ(std::string(stored.begin(), stored.end()), std::to_string(kAhead + 6) + "\n");
}

// A front end that listens to no notices (one of its own, or a tool's) gets its files written all
// the same, with a state file that cannot be used and one that had to be repaired.
TEST_F(EngineStamps, AFrontEndThatHearsNoNoticesHasItsFilesWrittenAllTheSame) {
  for (const bool plainFolder : {true, false}) {
    SCOPED_TRACE(plainFolder ? "a file where the folder should be" : "junk with a copy");
    std::filesystem::remove_all(dir_ / "xdg");
    std::filesystem::create_directories(dir_ / "xdg");
    if (plainFolder) {
      Write("xdg/tavrelin", {1});
    } else {
      std::filesystem::create_directories(dir_ / "xdg/tavrelin");
      Put("junk");
      Write("xdg/tavrelin/last-stamp.lock", {'5', '\n'});
    }
    Write("doc", Pattern(10));
    std::vector<FileOutcome> outcomes;
    EXPECT_NO_THROW(outcomes = Run({"doc"}, u"pw"));
    EXPECT_EQ(Statuses(outcomes), std::vector<FileStatus>{FileStatus::Written});
  }
}
#endif

TEST(StampFile, LivesInTheUsersStateFolder) {
  using testing::ScopedEnv;
  struct Case {
    const char* variable;  // nullptr: unset
    const char* file;      // empty: none
  };
#ifdef _WIN32
  for (const Case& c : {Case{"C:\\Users\\someone\\AppData\\Local",
                             "C:\\Users\\someone\\AppData\\Local\\Tavrelin\\last-stamp"},
                        Case{"relative", ""}, Case{nullptr, ""}}) {
    const ScopedEnv local("LOCALAPPDATA",
                          c.variable ? std::optional<std::string>(c.variable) : std::nullopt);
    EXPECT_EQ(platform::DefaultStampFile(), testing::PathOf(c.file));
  }
#else
  const ScopedEnv home("HOME", "/home/someone");
  for (const Case& c : {Case{"/var/state", "/var/state/tavrelin/last-stamp"},
                        Case{"relative", "/home/someone/.local/state/tavrelin/last-stamp"},
                        Case{nullptr, "/home/someone/.local/state/tavrelin/last-stamp"}}) {
    const ScopedEnv state("XDG_STATE_HOME",
                          c.variable ? std::optional<std::string>(c.variable) : std::nullopt);
    EXPECT_EQ(platform::DefaultStampFile(), c.file);
  }
#endif
}

#ifndef _WIN32
// Without HOME, or with a relative one (a service, `env -i`), the user's entry in the password
// database tells the home folder.
TEST(StampFile, WithoutAUsableHomeVariableTheUsersEntryTellsTheHome) {
  using testing::ScopedEnv;
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  ASSERT_EQ(user->pw_dir[0], '/');
  const std::string expected = std::string(user->pw_dir) + "/.local/state/tavrelin/last-stamp";
  const ScopedEnv state("XDG_STATE_HOME", std::nullopt);
  for (const std::optional<std::string>& value : {std::optional<std::string>(), {"relative"}}) {
    const ScopedEnv home("HOME", value);
    EXPECT_EQ(platform::DefaultStampFile(), std::filesystem::path(expected))
        << value.value_or("unset");
  }
}
#endif

}  // namespace
}  // namespace tavrelin::engine
