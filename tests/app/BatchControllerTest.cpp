#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/BatchController.h"
#include "app/BatchControllerTesting.h"
#include "app/DialogTexts.h"
#include "tests/common/HookedIo.h"
#include "tests/common/ScriptedToolkit.h"
#include "tests/common/TestPattern.h"

namespace tavrelin::dialog {
namespace {

namespace fs = std::filesystem;
using Event = BatchToolkit::Event;
using testing::ScriptedToolkit;

constexpr std::u16string_view kCloseTitle = u"Tavrelin beenden";

// Reads wait at a gate once `free` bytes have been read, until it opens or the run is
// cancelled (or a minute has gone by: a broken cancel fails the test instead of hanging it), so
// that a batch is surely running while the test looks at it.
class GatedIo : public testing::HookedIo {
 public:
  explicit GatedIo(long free = 0) {
    read = [this, free](platform::ReadEnd e, std::span<uint8_t> b) {
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      if (served_ >= free)
        while (!open && !(cancelled && cancelled())) {
          if (std::chrono::steady_clock::now() > giveUp) {
            ADD_FAILURE() << "the gate was never opened nor the run cancelled";
            break;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      const long got = SystemRead(e, b);
      if (got > 0) served_ += got;
      return got;
    };
  }
  std::atomic<bool> open{false};

 private:
  std::atomic<long> served_{0};
};

class BatchControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("tavrelin-dialog-" + std::to_string(std::random_device()()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::u16string Path(const std::string& name) const { return (dir_ / name).u16string(); }
  std::vector<std::u16string> Paths(const std::vector<std::string>& names) const {
    std::vector<std::u16string> paths;
    for (const std::string& n : names) paths.push_back(Path(n));
    return paths;
  }

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream f(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

  // Starts a batch (answering Yes to any question) and delivers its events to its end.
  void Run(BatchController& c, const std::vector<std::string>& names,
           std::u16string_view passphrase) {
    toolkit_.answer = [](auto, auto) { return true; };
    c.Start(Paths(names), passphrase);
    if (c.Busy()) toolkit_.DeliverUntilDone(c);
    toolkit_.answer = nullptr;
  }

  // A batch over one large file whose reads wait at io's gate.
  void StartGated(BatchController& c, GatedIo& io) {
    Write("slow", testing::Pattern(3 << 20, 9));
    BatchControllerTesting::SetIo(c, &io);
    c.Start({Path("slow")}, u"pw");
    ASSERT_TRUE(c.Busy());
  }

  fs::path dir_;
  ScriptedToolkit toolkit_;
};

TEST_F(BatchControllerTest, EncryptsThenDecryptsAndForgetsThePassphrase) {
  const auto plain = testing::Pattern(3000, 1);
  Write("a.bin", plain);
  BatchController c(toolkit_);
  c.Start({Path("a.bin")}, u"Grüße");
  EXPECT_TRUE(c.Busy());
  EXPECT_EQ(BatchControllerTesting::PassphraseCopy(c), u"Grüße");
  EXPECT_TRUE(toolkit_.timerRunning);
  EXPECT_EQ(toolkit_.timerDelay, std::chrono::milliseconds(500));
  toolkit_.DeliverUntilDone(c);
  EXPECT_FALSE(c.Busy());
  EXPECT_FALSE(toolkit_.timerRunning);
  EXPECT_TRUE(BatchControllerTesting::PassphraseCopy(c).empty());
  EXPECT_TRUE(toolkit_.summaries.empty());  // nothing to say
  EXPECT_EQ(toolkit_.ended, 1);
  EXPECT_TRUE(toolkit_.asked.empty());
  EXPECT_TRUE(toolkit_.windows.empty());  // over before its time

  fs::remove(dir_ / "a.bin");
  Run(c, {"a.bin.cypher"}, u"Grüße");
  EXPECT_EQ(Read("a.bin"), plain);
  EXPECT_EQ(toolkit_.ended, 2);
}

TEST_F(BatchControllerTest, NothingWithoutPassphraseOrEntriesOrWhileBusy) {
  Write("x", testing::Pattern(10, 2));
  BatchController c(toolkit_);
  c.Start({Path("x")}, u"");
  c.Start({}, u"pw");
  EXPECT_FALSE(c.Busy());
  EXPECT_TRUE(c.MayClose());  // no batch: no question
  EXPECT_TRUE(toolkit_.asked.empty());

  GatedIo io;
  StartGated(c, io);
  c.Start({Path("x")}, u"pw");  // a second batch does not start meanwhile
  io.open = true;
  toolkit_.DeliverUntilDone(c);
  EXPECT_TRUE(fs::exists(dir_ / "slow.cypher"));
  EXPECT_FALSE(fs::exists(dir_ / "x.cypher"));
  EXPECT_EQ(toolkit_.ended, 1);
}

TEST_F(BatchControllerTest, AWeakPassphraseIsAskedAboutOnlyWhenSomethingIsEncrypted) {
  Write("plain", testing::Pattern(10, 2));
  Write("sealed.cypher", testing::Pattern(50, 3));
  const std::u16string weak(55, u'a');
  BatchController c(toolkit_);
  // Nothing encrypted: the missing entry is skipped, the container only decrypted.
  Run(c, {"sealed.cypher", "missing"}, weak);
  Run(c, {"sealed.cypher", "plain"}, u"pw");
  EXPECT_TRUE(toolkit_.asked.empty());
  fs::remove(dir_ / "plain.cypher");

  c.Start(Paths({"sealed.cypher", "plain"}), weak);  // No (the script's default)
  ASSERT_EQ(toolkit_.asked.size(), 1u);
  EXPECT_EQ(toolkit_.asked[0].title, u"Schwache Passphrase");
  EXPECT_NE(toolkit_.asked[0].text.find(u"55 Zeichen"), std::u16string::npos);
  EXPECT_FALSE(c.Busy());
  EXPECT_TRUE(BatchControllerTesting::PassphraseCopy(c).empty());
  EXPECT_FALSE(fs::exists(dir_ / "plain.cypher"));
  EXPECT_EQ(toolkit_.ended, 2);

  toolkit_.answer = [&c](auto, auto) {
    EXPECT_FALSE(c.Busy());  // not yet running while it asks
    return true;
  };
  c.Start({Path("plain")}, u"пароль");
  ASSERT_EQ(toolkit_.asked.size(), 2u);
  ASSERT_TRUE(c.Busy());
  toolkit_.DeliverUntilDone(c);
  EXPECT_TRUE(fs::exists(dir_ / "plain.cypher"));
}

// A question that the toolkit could not ask (it threw: no memory for the window, say) leaves the
// controller as before it: nothing ran, the passphrase is gone, and the next Start asks again.
TEST_F(BatchControllerTest, AQuestionThatThrowsLeavesTheControllerReadyForTheNext) {
  Write("plain", testing::Pattern(10, 2));
  const std::u16string weak(55, u'a');
  BatchController c(toolkit_);
  toolkit_.answer = [](auto, auto) -> bool { throw std::runtime_error("no window"); };
  EXPECT_THROW(c.Start({Path("plain")}, weak), std::runtime_error);
  EXPECT_FALSE(c.Busy());
  EXPECT_TRUE(BatchControllerTesting::PassphraseCopy(c).empty());
  EXPECT_FALSE(fs::exists(dir_ / "plain.cypher"));

  Run(c, {"plain"}, weak);
  EXPECT_EQ(toolkit_.asked.size(), 2u);
  EXPECT_TRUE(fs::exists(dir_ / "plain.cypher"));
}

TEST_F(BatchControllerTest, ACancelledBatchSaysWhatItDidNotDo) {
  for (const char* n : {"a", "c"}) Write(n, testing::Pattern(100, 4));
  BatchController c(toolkit_);
  GatedIo io(1000);
  Write("b", testing::Pattern(3 << 20, 9));
  BatchControllerTesting::SetIo(c, &io);
  c.Start(Paths({"a", "b", "c"}), u"pw");
  toolkit_.FireTimer(c);
  // The first file is done once the second one reports.
  while (toolkit_.DeliverNext(c) != Event::Progress || toolkit_.shown.fileIndex != 1) {
  }
  c.Cancel();
  toolkit_.DeliverUntilDone(c);
  ASSERT_EQ(toolkit_.summaries.size(), 1u);
  const Summary& s = toolkit_.summaries[0];
  EXPECT_EQ(s.title, u"Abgebrochen");
  EXPECT_EQ(s.tone, Summary::Tone::Information);
  EXPECT_EQ(s.text.find(Path("a")), std::u16string::npos);
  EXPECT_NE(s.text.find(Path("b")), std::u16string::npos);
  EXPECT_NE(s.text.find(Path("c")), std::u16string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "a.cypher"));
  EXPECT_FALSE(fs::exists(dir_ / "b.cypher"));
  // The next batch starts afresh.
  io.open = true;
  Run(c, {"c"}, u"pw");
  EXPECT_TRUE(fs::exists(dir_ / "c.cypher"));
}

// The progress window comes when the timer fires while the batch runs, with the newest report,
// and follows the reports; it goes with the batch.
TEST_F(BatchControllerTest, TheProgressWindowAppearsOnlyWhileTheBatchRuns) {
  BatchController c(toolkit_);
  GatedIo io(1);
  StartGated(c, io);
  toolkit_.DeliverNext(c);  // a report of the file
  toolkit_.FireTimer(c);
  EXPECT_EQ(toolkit_.windows, std::vector<std::string>{"show"});
  EXPECT_EQ(toolkit_.shown.path, (dir_ / "slow").string());
  EXPECT_EQ(toolkit_.shown.fileCount, 1u);
  c.TimerFired();  // once is enough
  EXPECT_EQ(toolkit_.windows, std::vector<std::string>{"show"});
  io.open = true;
  toolkit_.DeliverUntilDone(c);
  EXPECT_EQ(toolkit_.shown.bytesDone, toolkit_.shown.bytesTotal);
  EXPECT_EQ(toolkit_.windows, (std::vector<std::string>{"show", "close"}));
  c.TimerFired();  // late: nothing
  EXPECT_EQ(toolkit_.windows.size(), 2u);
}

// Exit or the close box while the batch runs: the question comes with the progress window out
// of its way, and the answer holds also when the batch ended meanwhile.
TEST_F(BatchControllerTest, ExitDuringTheBatchAsksAndTheAnswerHolds) {
  const struct {
    const char* what;
    bool yes;
    bool endsWhileAsked;
    bool progressShown;  // before the question; otherwise its time comes during it
  } cases[] = {
      {"No: the batch goes on", false, false, true},
      {"Yes: cancelled and closed", true, false, true},
      {"Yes after the batch ended", true, true, true},
      {"No after the batch ended: its end is shown", false, true, false},
      {"No, the progress window due meanwhile", false, false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove(dir_ / "slow.cypher");
    ScriptedToolkit toolkit;
    std::vector<bool> visibleWhileAsked;
    bool mayClose = false;
    {
      BatchController c(toolkit);
      GatedIo io;
      Write("slow", testing::Pattern(3 << 20, 9));
      Write("gone.cypher", testing::Pattern(10, 3));  // a wrong container: a summary to show
      BatchControllerTesting::SetIo(c, &io);
      c.Start({Path("slow"), Path("gone.cypher")}, u"pw");
      ASSERT_TRUE(c.Busy());
      if (k.progressShown) toolkit.FireTimer(c);
      toolkit.answer = [&](std::u16string_view title, auto) {
        EXPECT_EQ(title, kCloseTitle);
        visibleWhileAsked.push_back(toolkit.progressVisible);
        EXPECT_FALSE(c.MayClose());  // asked already: no second question
        if (!k.progressShown) toolkit.FireTimer(c);
        if (k.endsWhileAsked) {
          io.open = true;
          toolkit.DeliverUntilDone(c);
        }
        return k.yes;
      };
      mayClose = c.MayClose();
      ASSERT_EQ(toolkit.asked.size(), 1u);
      EXPECT_EQ(visibleWhileAsked, std::vector<bool>{false});
      EXPECT_EQ(mayClose, k.yes);
      EXPECT_EQ(toolkit.closesPosted, 0);  // the second close was answered by the question
      if (k.yes) {
        EXPECT_FALSE(c.Busy());
        EXPECT_TRUE(toolkit.summaries.empty());
        EXPECT_EQ(toolkit.ended, 0);
        EXPECT_FALSE(toolkit.progressVisible);
        EXPECT_FALSE(toolkit.timerRunning);
        EXPECT_EQ(fs::exists(dir_ / "slow.cypher"), k.endsWhileAsked);
        continue;
      }
      if (!k.endsWhileAsked) {
        EXPECT_TRUE(c.Busy());
        EXPECT_TRUE(toolkit.progressVisible);  // back, or there at last
        io.open = true;
        toolkit.DeliverUntilDone(c);
      }
      EXPECT_FALSE(c.Busy());
      EXPECT_FALSE(toolkit.progressVisible);
      ASSERT_EQ(toolkit.summaries.size(), 1u);
      EXPECT_NE(toolkit.summaries[0].text.find(Path("gone.cypher")), std::u16string::npos);
      EXPECT_EQ(toolkit.ended, 1);
      EXPECT_TRUE(fs::exists(dir_ / "slow.cypher"));
    }
  }
}

// The window's close while a question or the summary is open, as the toolkit's event loop
// delivers it meanwhile, to a window that lets its controller go once it may close: the
// controller outlives its own box, the close is posted again once the box is answered, and that
// close ends it. Nothing starts on the way out: neither the batch the weak passphrase was asked
// about, nor one that Action starts while the summary is open.
TEST_F(BatchControllerTest, ACloseDuringAQuestionOrTheSummaryComesAgainAfterIt) {
  enum class Open { Summary, WeakQuestion, SummaryAfterNoOnExit };
  const struct {
    const char* what;
    Open open;
    bool yes;  // to the weak passphrase's question
  } cases[] = {
      {"the summary", Open::Summary, false},
      {"the weak passphrase's question, Yes", Open::WeakQuestion, true},
      {"the weak passphrase's question, No", Open::WeakQuestion, false},
      {"the summary after No on Exit", Open::SummaryAfterNoOnExit, false},
  };
  Write("doc", testing::Pattern(100, 21));
  Write("other", testing::Pattern(10, 22));
  Write("bad.cypher", testing::Pattern(100, 23));  // no container: a summary to show
  Write("slow", testing::Pattern(3 << 20, 9));
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    for (const char* n : {"doc.cypher", "other.cypher", "slow.cypher"}) fs::remove(dir_ / n);
    ScriptedToolkit toolkit;
    GatedIo io;
    auto c = std::make_unique<BatchController>(toolkit);
    BatchControllerTesting::SetIo(*c, &io);
    int refused = 0;  // closes that the window did not take
    // What the dialog's close handler does.
    const auto close = [&] {
      if (c->MayClose())
        c.reset();
      else
        ++refused;
    };
    toolkit.answer = [&](std::u16string_view title, auto) {
      if (title == kCloseTitle) {
        io.open = true;
        toolkit.DeliverUntilDone(*c);  // the batch ends while Exit is asked about
        return false;
      }
      close();
      EXPECT_TRUE(c);
      return k.yes;
    };
    toolkit.whileSummary = [&](const Summary&) {
      close();
      ASSERT_TRUE(c);
      c->Start({Path("other")}, u"pw");
      EXPECT_FALSE(c->Busy());
    };
    switch (k.open) {
      case Open::Summary:
        io.open = true;
        c->Start(Paths({"doc", "bad.cypher"}), u"pw");
        toolkit.DeliverUntilDone(*c);
        break;
      case Open::WeakQuestion:
        io.open = true;  // a batch that starts all the same ends at once
        c->Start({Path("doc")}, std::u16string(55, u'a'));
        break;
      case Open::SummaryAfterNoOnExit:
        c->Start(Paths({"slow", "bad.cypher"}), u"pw");
        ASSERT_TRUE(c->Busy());
        close();
        EXPECT_EQ(toolkit.asked.size(), 1u);
        break;
    }
    ASSERT_TRUE(c) << "the controller went while its box was open";
    EXPECT_FALSE(c->Busy());
    EXPECT_TRUE(BatchControllerTesting::PassphraseCopy(*c).empty());
    EXPECT_EQ(toolkit.closesPosted, 1);
    const bool summary = k.open != Open::WeakQuestion;
    EXPECT_EQ(toolkit.summaries.size(), summary ? 1u : 0u);
    EXPECT_EQ(fs::exists(dir_ / "doc.cypher"), k.open == Open::Summary);
    EXPECT_EQ(fs::exists(dir_ / "slow.cypher"), k.open == Open::SummaryAfterNoOnExit);
    EXPECT_FALSE(fs::exists(dir_ / "other.cypher"));
    // The posted close, from the toolkit's event loop: the window closes.
    close();
    EXPECT_FALSE(c);
    EXPECT_EQ(refused, k.open == Open::SummaryAfterNoOnExit ? 2 : 1);
  }
}

// The dialog's list: an entry that is not a file is skipped without a word (also one that the
// batch itself makes: judged before it starts), a later entry reads what an earlier one wrote
// (also on Windows, where the earlier input must be let go before its name is replaced), and an
// output with other hard links is replaced.
TEST_F(BatchControllerTest, TheDialogsListRules) {
  const auto plain = testing::Pattern(100, 11);
  Write("x.txt", plain);
  fs::create_directory(dir_ / "folder");
  BatchController c(toolkit_);
  Run(c, {"missing", "folder", "x.txt", "x.txt.cypher"}, u"pw");
  for (const Summary& m : toolkit_.summaries)
    if (m.text != texts::kKeptInTrash) ADD_FAILURE() << std::string(m.text.begin(), m.text.end());
  EXPECT_EQ(Read("x.txt"), plain);
  ASSERT_TRUE(fs::exists(dir_ / "x.txt.cypher"));

  // x.txt.cypher gives x.txt anew, which the next entry encrypts again.
  Write("x.txt", testing::Pattern(5, 12));
  fs::create_hard_link(dir_ / "x.txt", dir_ / "link");
  Run(c, {"x.txt.cypher", "x.txt"}, u"pw");
  for (const Summary& m : toolkit_.summaries)
    if (m.text != texts::kKeptInTrash) ADD_FAILURE() << std::string(m.text.begin(), m.text.end());
  EXPECT_EQ(Read("x.txt"), plain);
  EXPECT_EQ(Read("link"), testing::Pattern(5, 12));  // cut off, as it was kept in the trash
  fs::remove(dir_ / "x.txt");
  Run(c, {"x.txt.cypher"}, u"pw");
  EXPECT_EQ(Read("x.txt"), plain);
}

// A batch that ends with the controller (the window goes) is cancelled and waited for.
TEST_F(BatchControllerTest, TheControllerGoingEndsTheBatch) {
  ScriptedToolkit toolkit;
  GatedIo io;
  {
    BatchController c(toolkit);
    StartGated(c, io);
  }
  EXPECT_FALSE(fs::exists(dir_ / "slow.cypher"));
  EXPECT_TRUE(toolkit.summaries.empty());
}

// Once the controller goes, its worker posts nothing more: the toolkit would deliver the event to
// a controller that is no longer there, or keep the program waiting for a queue nobody empties.
TEST_F(BatchControllerTest, AControllerThatGoesPostsNothingMore) {
  ScriptedToolkit toolkit;
  GatedIo io;
  std::atomic<bool> atGate{false};
  const auto gated = io.read;
  io.read = [&](platform::ReadEnd e, std::span<uint8_t> b) {
    atGate = true;
    return gated(e, b);
  };
  int before = 0;
  {
    BatchController c(toolkit);
    StartGated(c, io);
    // The file's first report is out before its first read.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!atGate && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(atGate);
    toolkit.acceptPosts = false;
    before = toolkit.refused;
  }
  EXPECT_EQ(toolkit.refused, before);
}

TEST_F(BatchControllerTest, AContainerOfAnotherPassphraseOrNoneAtAllIsOneReason) {
  Write("doc", testing::Pattern(100, 5));
  Write("noise.cypher", testing::Pattern(100, 6));
  BatchController c(toolkit_);
  Run(c, {"doc"}, u"right");
  Run(c, {"doc.cypher", "noise.cypher"}, u"wrong");
  ASSERT_EQ(toolkit_.summaries.size(), 1u);
  const Summary& s = toolkit_.summaries[0];
  EXPECT_EQ(s.tone, Summary::Tone::Warning);
  for (const char* n : {"doc.cypher", "noise.cypher"})
    EXPECT_NE(s.text.find(Path(n) + u": Falsche Passphrase oder keine verschlüsselte Datei"),
              std::u16string::npos)
        << n;
}

// Two entries that decrypt to one output (two files here, one on Windows): the first writes it,
// the summary gives the later one's reason.
TEST_F(BatchControllerTest, TheLaterEntryForAnOutputIsRefusedWithItsReason) {
  // Two inputs whose outputs are one file: by letter case here; on Windows, where names in any
  // case are one, "X " is "x" (the system drops a name's trailing spaces).
#ifdef _WIN32
  const char* other = "X .cypher";
#else
  const char* other = "x.CYPHER";
#endif
  const auto first = testing::Pattern(300, 1), second = testing::Pattern(300, 2);
  BatchController c(toolkit_);
  for (const auto& [content, name] : {std::pair{first, "x.cypher"}, std::pair{second, other}}) {
    Write("plain", content);
    Run(c, {"plain"}, u"pw");
    fs::rename(dir_ / "plain.cypher", dir_ / name);
  }
  ASSERT_TRUE(toolkit_.summaries.empty());
  Run(c, {other, "x.cypher"}, u"pw");  // the list's order, whatever the list shows
  EXPECT_EQ(Read("x"), second);
  ASSERT_EQ(toolkit_.summaries.size(), 1u);
  EXPECT_EQ(toolkit_.summaries[0].tone, Summary::Tone::Warning);
  EXPECT_NE(toolkit_.summaries[0].text.find(Path("x.cypher") + u": " +
                                            std::u16string(texts::kOutputTwice)),
            std::u16string::npos);
}

// Whatever the engine throws ends the batch as a failed file, never the program.
TEST_F(BatchControllerTest, AnExceptionBecomesAFailedFile) {
  for (const char* n : {"a", "b", "c"}) Write(n, testing::Pattern(5000, 7));
  const struct {
    const char* what;
    std::function<void()> thrower;
    std::u16string reason;
  } cases[] = {
      {"no memory", [] { throw std::bad_alloc(); }, u"Nicht genug Arbeitsspeicher"},
      {"no thread", [] { throw std::system_error(EAGAIN, std::generic_category()); },
       u"Nicht genug Arbeitsspeicher"},
      {"a runtime error", [] { throw std::runtime_error("kaputt"); },
       u"Unerwarteter Fehler (kaputt)"},
      {"not even an exception", [] { throw 42; }, u"Unerwarteter Fehler"},
  };
  for (const auto& k : cases) {
    ScriptedToolkit toolkit;
    BatchController c(toolkit);
    std::atomic<int> reads = 0;
    testing::HookedIo io;
    io.read = [&](platform::ReadEnd e, std::span<uint8_t> b) {
      // The first file goes through; the second throws in its first read.
      if (++reads == 3) k.thrower();
      return io.SystemRead(e, b);
    };
    BatchControllerTesting::SetIo(c, &io);
    c.Start(Paths({"a", "b", "c"}), u"pw");
    toolkit.DeliverUntilDone(c);
    ASSERT_EQ(toolkit.summaries.size(), 1u) << k.what;
    const std::u16string& text = toolkit.summaries[0].text;
    EXPECT_NE(text.find(Path("b") + u": " + k.reason + u"\n"), std::u16string::npos) << k.what;
    EXPECT_NE(
        text.find(u"Nach dem Fehler bei " + Path("b") + u" nicht mehr verarbeitet:\n" + Path("c")),
        std::u16string::npos)
        << k.what;
    EXPECT_TRUE(fs::exists(dir_ / "a.cypher")) << k.what;
    EXPECT_FALSE(fs::exists(dir_ / "b.cypher")) << k.what;
    fs::remove(dir_ / "a.cypher");
  }
}

// No thread for the batch (a process or memory limit): nothing is touched, the summary says that
// the first file failed and the rest were not processed, the passphrase's copy is gone, and the
// next Action runs as ever.
TEST_F(BatchControllerTest, AWorkerThatCannotStartLeavesEveryFileAsItWas) {
  const auto earlier = testing::Pattern(40, 3);
  for (const char* n : {"a", "b"}) Write(n, testing::Pattern(5000, 7));
  Write("a.cypher", earlier);
  BatchController c(toolkit_);
  BatchControllerTesting::SetWorkerStart(
      c, [] { throw std::system_error(EAGAIN, std::generic_category()); });
  c.Start(Paths({"a", "b"}), u"pw");
  EXPECT_FALSE(c.Busy());
  EXPECT_FALSE(toolkit_.timerRunning);
  EXPECT_TRUE(BatchControllerTesting::PassphraseCopy(c).empty());
  EXPECT_EQ(toolkit_.ended, 1);
  ASSERT_EQ(toolkit_.summaries.size(), 1u);
  const std::u16string& text = toolkit_.summaries[0].text;
  EXPECT_NE(text.find(Path("a") + u": " + std::u16string(texts::kUnexpected)),
            std::u16string::npos);
  EXPECT_NE(
      text.find(u"Nach dem Fehler bei " + Path("a") + u" nicht mehr verarbeitet:\n" + Path("b")),
      std::u16string::npos);
  EXPECT_EQ(Read("a.cypher"), earlier);
  EXPECT_FALSE(fs::exists(dir_ / "b.cypher"));

  BatchControllerTesting::SetWorkerStart(c, nullptr);
  Run(c, {"a", "b"}, u"pw");
  // Only the word that the earlier a.cypher went to the trash.
  ASSERT_EQ(toolkit_.summaries.size(), 2u);
  EXPECT_EQ(toolkit_.summaries[1].text.find(Path("a")), std::u16string::npos);
  EXPECT_NE(Read("a.cypher"), earlier);
  EXPECT_TRUE(fs::exists(dir_ / "b.cypher"));
}

// A report that the toolkit's queue refused is not lost: the next one gets through, and the end
// of the batch waits for room in the queue.
TEST_F(BatchControllerTest, AFullQueueLosesNeitherTheNewestReportNorTheEnd) {
  BatchController c(toolkit_);
  GatedIo io(1);
  toolkit_.acceptPosts = false;
  StartGated(c, io);
  while (toolkit_.refused == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  toolkit_.acceptPosts = true;
  io.open = true;
  toolkit_.FireTimer(c);
  toolkit_.DeliverUntilDone(c);
  EXPECT_EQ(toolkit_.shown.bytesDone, uint64_t{3} << 20);
  EXPECT_FALSE(c.Busy());
}

#ifndef _WIN32
// The state file that keeps stamps from repeating cannot be made (a file stands where its folder
// would go): the files are encrypted all the same, and the summary says what that means.
TEST_F(BatchControllerTest, TheStampFilesWarningReachesTheSummary) {
  Write("doc", testing::Pattern(10, 8));
  Write("blocked", testing::Pattern(1, 8));
  const char* old = std::getenv("XDG_STATE_HOME");
  const std::string kept = old ? old : "";
  ::setenv("XDG_STATE_HOME", (dir_ / "blocked").c_str(), 1);
  BatchController c(toolkit_);
  Run(c, {"doc"}, u"pw");
  if (old)
    ::setenv("XDG_STATE_HOME", kept.c_str(), 1);
  else
    ::unsetenv("XDG_STATE_HOME");
  EXPECT_TRUE(fs::exists(dir_ / "doc.cypher"));
  ASSERT_EQ(toolkit_.summaries.size(), 1u);
  const Summary& s = toolkit_.summaries[0];
  EXPECT_EQ(s.title, u"Hinweis");
  EXPECT_TRUE(s.text.starts_with(u"Tavrelin konnte sich nicht merken"))
      << std::string(s.text.begin(), s.text.end());
  EXPECT_NE(s.text.find(u":\n" + Path("blocked")), std::u16string::npos);
}
#endif

}  // namespace
}  // namespace tavrelin::dialog
