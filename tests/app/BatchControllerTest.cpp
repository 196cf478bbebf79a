#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <stdexcept>

#include "BatchController.h"
#include "HookedIo.h"
#include "TestPattern.h"

namespace tavrelin::dialog {
namespace {

namespace fs = std::filesystem;
using Next = BatchController::Next;

class BatchControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("tavrelin-dialog-" + std::to_string(std::random_device()()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::u16string Path(const std::string& name) const { return (dir_ / name).u16string(); }

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream f(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

  // Prepares a batch (answering Yes to any question), runs it and ends it.
  std::vector<FileOutcome> Run(BatchController& c, const std::vector<std::string>& names,
                               std::u16string_view passphrase) {
    std::vector<std::u16string> entries;
    for (const std::string& n : names) entries.push_back(Path(n));
    if (c.Prepare(entries, passphrase) == Next::Ask) c.Confirm();
    std::vector<FileOutcome> outcomes = c.Work({});
    static_cast<void>(c.Finish(outcomes));
    return outcomes;
  }

  fs::path dir_;
};

TEST_F(BatchControllerTest, EncryptsThenDecryptsAndForgetsThePassphrase) {
  const auto plain = testing::Pattern(3000, 1);
  Write("a.bin", plain);
  BatchController c;
  std::vector<Progress> reports;
  ASSERT_EQ(c.Prepare({Path("a.bin")}, u"Grüße"), Next::Run);
  EXPECT_TRUE(c.Busy());
  EXPECT_EQ(c.PassphraseCopy(), u"Grüße");
  const auto outcomes = c.Work([&](const Progress& p) { reports.push_back(p); });
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].status, FileStatus::Written);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().bytesDone, 3000u);
  EXPECT_TRUE(c.Finish(outcomes).text.empty());
  EXPECT_FALSE(c.Busy());
  EXPECT_TRUE(c.PassphraseCopy().empty());

  fs::remove(dir_ / "a.bin");
  EXPECT_EQ(Run(c, {"a.bin.cypher"}, u"Grüße")[0].status, FileStatus::Written);
  EXPECT_EQ(Read("a.bin"), plain);
}

TEST_F(BatchControllerTest, NothingWithoutPassphraseOrEntriesOrWhileBusy) {
  BatchController c;
  EXPECT_EQ(c.Prepare({Path("x")}, u""), Next::Nothing);
  EXPECT_EQ(c.Prepare({}, u"pw"), Next::Nothing);
  ASSERT_EQ(c.Prepare({Path("x")}, u"pw"), Next::Run);
  EXPECT_EQ(c.Prepare({Path("x")}, u"pw"), Next::Nothing);
  EXPECT_TRUE(c.MustAskBeforeClosing());
  static_cast<void>(c.Finish(c.Work({})));
  EXPECT_FALSE(c.MustAskBeforeClosing());
}

TEST_F(BatchControllerTest, AWeakPassphraseIsAskedAboutOnlyWhenSomethingIsEncrypted) {
  Write("plain", testing::Pattern(10, 2));
  Write("sealed.cypher", testing::Pattern(50, 3));
  const std::u16string weak(55, u'a');
  BatchController c;
  EXPECT_EQ(c.Prepare({Path("sealed.cypher"), Path("missing")}, weak), Next::Run);
  static_cast<void>(c.Finish(c.Work({})));
  EXPECT_EQ(c.Prepare({Path("sealed.cypher"), Path("plain")}, u"pw"), Next::Run);
  static_cast<void>(c.Finish(c.Work({})));
  fs::remove(dir_ / "plain.cypher");

  ASSERT_EQ(c.Prepare({Path("sealed.cypher"), Path("plain")}, weak), Next::Ask);
  EXPECT_NE(c.Question().find(u"55 Zeichen"), std::u16string::npos);
  EXPECT_FALSE(c.Busy());
  c.Decline();  // nothing changes
  EXPECT_TRUE(c.PassphraseCopy().empty());
  EXPECT_FALSE(fs::exists(dir_ / "plain.cypher"));
  ASSERT_EQ(c.Prepare({Path("plain")}, u"пароль"), Next::Ask);
  EXPECT_EQ(c.Confirm(), Next::Run);
  static_cast<void>(c.Finish(c.Work({})));
  EXPECT_TRUE(fs::exists(dir_ / "plain.cypher"));
  fs::remove(dir_ / "plain.cypher");

  // The same through Begin, which asks the front end's question itself.
  std::vector<std::u16string> asked;
  const auto Answer = [&asked](bool yes) {
    return [&asked, yes](std::u16string_view title, std::u16string_view) {
      asked.emplace_back(title);
      return yes;
    };
  };
  EXPECT_FALSE(c.Begin({Path("plain")}, weak, Answer(false)));
  EXPECT_FALSE(c.Busy());
  EXPECT_TRUE(c.PassphraseCopy().empty());
  EXPECT_TRUE(c.Begin({Path("sealed.cypher")}, weak, Answer(false)));  // nothing to ask
  static_cast<void>(c.Finish(c.Work({})));
  EXPECT_EQ(asked, std::vector<std::u16string>{std::u16string(c.QuestionTitle())});
  ASSERT_TRUE(c.Begin({Path("plain")}, weak, Answer(true)));
  static_cast<void>(c.Finish(c.Work({})));
  EXPECT_TRUE(fs::exists(dir_ / "plain.cypher"));
  EXPECT_EQ(asked.size(), 2u);
}

TEST_F(BatchControllerTest, ACancelledBatchListsTheFilesItNeverReached) {
  for (const char* n : {"a", "b", "c"}) Write(n, testing::Pattern(100, 4));
  BatchController c;
  ASSERT_EQ(c.Prepare({Path("a"), Path("b"), Path("c")}, u"pw"), Next::Run);
  c.Cancel();
  const std::vector<FileOutcome> outcomes = c.Work({});
  const Summary s = c.Finish(outcomes);
  EXPECT_EQ(outcomes[0].status, FileStatus::Cancelled);
  EXPECT_EQ(s.title, u"Abgebrochen");
  for (const char* n : {"a", "b", "c"}) {
    EXPECT_NE(s.text.find(Path(n)), std::u16string::npos) << n;
    EXPECT_FALSE(fs::exists(dir_ / (std::string(n) + ".cypher")));
  }
  // The next batch starts afresh.
  EXPECT_EQ(Run(c, {"a"}, u"pw")[0].status, FileStatus::Written);
}

TEST_F(BatchControllerTest, AContainerOfAnotherPassphraseOrNoneAtAllIsOneReason) {
  Write("doc", testing::Pattern(100, 5));
  Write("noise.cypher", testing::Pattern(100, 6));
  BatchController c;
  ASSERT_EQ(Run(c, {"doc"}, u"right")[0].status, FileStatus::Written);
  const auto outcomes = Run(c, {"doc.cypher", "noise.cypher"}, u"wrong");
  const Summary s = Summarize(outcomes);
  for (const char* n : {"doc.cypher", "noise.cypher"})
    EXPECT_NE(s.text.find(Path(n) + u": Falsche Passphrase oder keine verschlüsselte Datei"),
              std::u16string::npos)
        << n;
}

// Whatever the engine throws ends the batch as a failed file, never the program.
TEST_F(BatchControllerTest, AnExceptionBecomesAFailedFile) {
  for (const char* n : {"a", "b", "c"}) Write(n, testing::Pattern(5000, 7));
  const struct {
    const char* what;
    std::function<void()> thrower;
    std::u16string reason;
  } cases[] = {
      {"no memory", [] { throw std::bad_alloc(); }, u"Unerwarteter Fehler (std::bad_alloc)"},
      {"a runtime error", [] { throw std::runtime_error("kaputt"); },
       u"Unerwarteter Fehler (kaputt)"},
      {"not even an exception", [] { throw 42; }, u"Unerwarteter Fehler"},
  };
  for (const auto& c : cases) {
    BatchController controller;
    int reads = 0;
    testing::HookedIo io;
    io.read = [&](platform::ReadEnd e, std::span<uint8_t> b) {
      // The first file goes through; the second throws in its first read.
      if (++reads == 3) c.thrower();
      return io.SystemRead(e, b);
    };
    controller.SetIo(&io);
    const auto outcomes = Run(controller, {"a", "b", "c"}, u"pw");
    // The engine reports the files it finished; for what it cannot catch, the controller names the
    // file in hand and the ones after it.
    auto of = [&](const char* name) {
      for (const FileOutcome& o : outcomes)
        if (o.path == (dir_ / name).string()) return o;
      return FileOutcome{};
    };
    EXPECT_EQ(of("b").status, FileStatus::Failed) << c.what;
    EXPECT_EQ(Reason(of("b")), c.reason) << c.what;
    EXPECT_EQ(of("c").status, FileStatus::NotProcessed) << c.what;
    EXPECT_TRUE(fs::exists(dir_ / "a.cypher")) << c.what;
    EXPECT_FALSE(fs::exists(dir_ / "b.cypher")) << c.what;
    fs::remove(dir_ / "a.cypher");
  }
}

}  // namespace
}  // namespace tavrelin::dialog
