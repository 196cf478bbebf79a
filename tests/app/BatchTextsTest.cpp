#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include "BatchTexts.h"

namespace tavrelin::dialog {
namespace {

using platform::ErrorKind;

int CodeOf(ErrorKind kind) { return platform::ErrorOf(kind).code; }

FileOutcome Outcome(std::string path, FileStatus status, int error = 0, std::string text = {},
                    bool atOutput = false) {
  FileOutcome o;
  o.path = std::move(path);
  o.output = o.path + ".cypher";
  o.status = status;
  o.error = error;
  o.errorKind = platform::ErrorFromCode(error).kind;
  o.errorText = std::move(text);
  o.outputFailed = atOutput;
  return o;
}

TEST(BatchTexts, ReasonsAreGermanWithTheSystemTextAsADetail) {
  const struct {
    FileOutcome outcome;
    std::u16string reason;
  } cases[] = {
      {Outcome("x", FileStatus::WrongPassphrase),
       u"Falsche Passphrase oder keine verschlüsselte Datei"},
      {Outcome("x", FileStatus::NoContainer), u"Keine verschlüsselte Datei (kürzer als 36 Byte)"},
      {Outcome("x", FileStatus::InputChanged),
       u"Die Datei hat sich beim Lesen geändert, die Zieldatei ist unverändert"},
      {Outcome("x", FileStatus::Failed, CodeOf(ErrorKind::NoAccess), "Permission denied"),
       u"Datei nicht lesbar: Keine Berechtigung (Permission denied)"},
      {Outcome("x", FileStatus::Failed, CodeOf(ErrorKind::NoAccess), "Permission denied", true),
       u"Zieldatei nicht schreibbar: Keine Berechtigung (Permission denied)"},
      // Under a German locale the system says the same: once is enough.
      {Outcome("x", FileStatus::Failed, CodeOf(ErrorKind::NoAccess), "Keine Berechtigung", true),
       u"Zieldatei nicht schreibbar: Keine Berechtigung"},
      {Outcome("x", FileStatus::Failed, CodeOf(ErrorKind::NoSpace), "No space left on device",
               true),
       u"Zieldatei nicht schreibbar: Kein Platz mehr auf dem Datenträger (No space left on "
       u"device)"},
      {Outcome("x", FileStatus::Failed, 9999, "Unknown error 9999"),
       u"Datei nicht lesbar: Systemfehler 9999 (Unknown error 9999)"},
      {Outcome("x", FileStatus::Failed, 0, "std::bad_alloc"),
       u"Unerwarteter Fehler (std::bad_alloc)"},
      {Outcome("x", FileStatus::Written), u""},
  };
  for (const auto& c : cases) EXPECT_EQ(Reason(c.outcome), c.reason);
}

// The error numbers of the system's calls that the engine makes.
#ifdef _WIN32
constexpr DWORD kSystemErrors[] = {ERROR_FILE_NOT_FOUND,
                                   ERROR_PATH_NOT_FOUND,
                                   ERROR_ACCESS_DENIED,
                                   ERROR_DISK_FULL,
                                   ERROR_HANDLE_DISK_FULL,
                                   ERROR_WRITE_PROTECT,
                                   ERROR_FILENAME_EXCED_RANGE,
                                   ERROR_FILE_TOO_LARGE,
                                   ERROR_SHARING_VIOLATION,
                                   ERROR_LOCK_VIOLATION,
                                   ERROR_NOT_ENOUGH_MEMORY,
                                   ERROR_TOO_MANY_OPEN_FILES,
                                   ERROR_FILE_EXISTS,
                                   ERROR_ALREADY_EXISTS,
                                   ERROR_NOT_SAME_DEVICE,
                                   ERROR_INVALID_PARAMETER,
                                   ERROR_INVALID_NAME,
                                   ERROR_DIRECTORY,
                                   ERROR_CRC,
                                   ERROR_IO_DEVICE};
#else
constexpr int kSystemErrors[] = {EACCES,  EPERM,        ENOENT, ENOSPC, EDQUOT, EROFS, EISDIR,
                                 ENOTDIR, ENAMETOOLONG, EFBIG,  EIO,    ENOMEM, EBUSY, ETXTBSY,
                                 EMFILE,  ENFILE,       ELOOP,  EEXIST, EXDEV,  EINTR, EINVAL};
#endif

TEST(BatchTexts, EverySystemErrorTheEngineReportsHasAGermanCause) {
  for (const auto error : kSystemErrors)
    EXPECT_FALSE(ErrorReason(platform::ErrorFromCode(static_cast<int>(error)).kind).empty())
        << error;
}

TEST(BatchTexts, SummaryAfterProblems) {
  EXPECT_TRUE(Summarize({Outcome("a", FileStatus::Written), Outcome("", FileStatus::Skipped)})
                  .text.empty());
  const Summary s =
      Summarize({Outcome("x.cypher", FileStatus::Undecodable),
                 Outcome("y", FileStatus::Failed, CodeOf(ErrorKind::NoSpace), "No space", true),
                 Outcome("\xC3\xBC\xFF", FileStatus::NotProcessed)});
  EXPECT_EQ(s.tone, Summary::Tone::Warning);
  EXPECT_EQ(s.title, u"Sorry...");
  EXPECT_EQ(s.text,
            u"Nicht alle Dateien wurden verarbeitet:\n"
            u"x.cypher: Kann nicht entschlüsselt werden\n"
            u"y: Zieldatei nicht schreibbar: Kein Platz mehr auf dem Datenträger (No space)\n\n"
            u"Nicht verarbeitet, weil der Vorgang vorher beendet wurde:\n\u00FC\xDCFF");
}

TEST(BatchTexts, AfterTheUsersCancelBrieflyWhatWasNotDone) {
  const Summary s = Summarize(
      {Outcome("a", FileStatus::Written), Outcome("b.cypher", FileStatus::WrongPassphrase),
       Outcome("c", FileStatus::Cancelled), Outcome("gone", FileStatus::Skipped),
       Outcome("d", FileStatus::NotProcessed)});
  EXPECT_EQ(s.tone, Summary::Tone::Information);
  EXPECT_EQ(s.title, u"Abgebrochen");
  EXPECT_EQ(s.text,
            u"Abgebrochen. Fertige Dateien bleiben erhalten; nicht verarbeitet wurden:\n"
            u"b.cypher: Falsche Passphrase oder keine verschlüsselte Datei\nc\nd");
}

TEST(BatchTexts, AnOutputReplacedWithoutTrashIsNamed) {
  FileOutcome replaced = Outcome("bericht.txt.cypher", FileStatus::Written);
  replaced.output = "bericht.txt";
  replaced.replacedWithoutTrash = true;
  const Summary alone = Summarize({replaced, Outcome("b", FileStatus::Written)});
  EXPECT_EQ(alone.tone, Summary::Tone::Information);
  EXPECT_EQ(alone.title, u"Hinweis");
  EXPECT_EQ(alone.text, u"Ersetzt, ohne die alte Datei in den Papierkorb zu legen:\nbericht.txt");
  const Summary withProblem = Summarize({replaced, Outcome("c", FileStatus::OutputExists)});
  EXPECT_EQ(withProblem.text,
            u"Nicht alle Dateien wurden verarbeitet:\nc: Zieldatei existiert bereits\n\n"
            u"Ersetzt, ohne die alte Datei in den Papierkorb zu legen:\nbericht.txt");
}

TEST(BatchTexts, Progress) {
  EXPECT_EQ(DataSize(0), u"0 Byte");
  EXPECT_EQ(DataSize(1023), u"1023 Byte");
  EXPECT_EQ(DataSize(1024), u"1,00 KiB");
  EXPECT_EQ(DataSize(1572864), u"1,50 MiB");
  EXPECT_EQ(DataSize((uint64_t{1} << 30) - 1), u"1024,00 MiB");
  EXPECT_EQ(DataSize(uint64_t{3} << 40), u"3,00 TiB");
  EXPECT_EQ(DataSize(UINT64_MAX), u"16777216,00 TiB");

  const Progress p{1, 12, "/a/b", 1572864, 4 << 20};
  EXPECT_EQ(ProgressLabel(p, u"/a/\u2026/b"),
            u"Datei 2 von 12:\n/a/\u2026/b\n\n1,50 MiB von 4,00 MiB");
  EXPECT_EQ(ProgressPermille(p), 375);
  EXPECT_EQ(ProgressLabel({}, u""), u"");
  EXPECT_EQ(ProgressPermille({0, 1, "", 0, 0}), 1000);
}

TEST(BatchTexts, TheWeakPassphraseQuestionSaysWhatIsWeakAndWhatAvoidsIt) {
  const std::u16string length =
      WeakPassphraseQuestion(engine::CheckPassphrase(std::u16string(55, u'a')));
  EXPECT_NE(length.find(u"ist 55 Zeichen lang"), std::u16string::npos);
  EXPECT_EQ(length.find(u"Windows-1252 nicht gibt"), std::u16string::npos);
  const std::u16string chars = WeakPassphraseQuestion(engine::CheckPassphrase(u"пароль"));
  EXPECT_EQ(chars.find(u"Zeichen lang"), std::u16string::npos);
  EXPECT_NE(chars.find(u"Windows-1252 nicht gibt"), std::u16string::npos);
  for (const std::u16string& q : {length, chars}) {
    EXPECT_NE(q.find(u"bis zu 51 oder aus 64 und mehr Zeichen"), std::u16string::npos);
    EXPECT_TRUE(q.ends_with(u"Trotzdem verschlüsseln?"));
  }
}

}  // namespace
}  // namespace tavrelin::dialog
