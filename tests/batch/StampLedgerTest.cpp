#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "BatchFolderTest.h"
#include "CCrypto.h"
#include "StampLedger.h"
#include "TestEnv.h"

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
};

StampLedger::Clock Fixed(int32_t now) {
  return [now] { return now; };
}

bool After(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)) > 0;
}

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
  EXPECT_TRUE(a.Durable() && b.Durable()) << a.Problem() << b.Problem();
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

TEST_F(StampLedgerTest, WithoutAUsableStateFileTheClockServesAndTheLedgerSaysSo) {
  Write("plain", {1});
  for (const std::filesystem::path& file :
       {dir_ / "plain" / "last-stamp", std::filesystem::path()}) {
    StampLedger ledger(file, Fixed(7));
    ledger.Reserve(2);
    EXPECT_FALSE(ledger.Durable());
    EXPECT_FALSE(ledger.Problem().empty());
    EXPECT_EQ(ledger.Next(), 7);
    EXPECT_TRUE(ledger.Used(9));  // moved on: passed even without a file
    EXPECT_EQ(ledger.Next(), 10);
  }
}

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

}  // namespace
}  // namespace tavrelin::engine
