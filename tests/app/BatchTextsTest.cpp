/*
 * Checks the German wording that a finished or running batch puts before the user: reasons for
 * single files, the closing summary, notices, progress labels and the question about a weak
 * passphrase. Each test builds plain values, passes them to the text functions and compares the
 * UTF-16 result, so no file is opened and no window is needed. File results come from one helper
 * that derives the error kind from the system's error number, which lets the same cases run on
 * Windows and elsewhere. Where wording is compared whole, line breaks and the order of the
 * paragraphs are part of the check.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include "app/BatchTexts.h"
#include "platform/Files.h"

namespace tavrelin::dialog {
namespace {

using ErrorKind = platform::ErrorKind;

// Goes from a kind to an error number of the running system, so that the cases can name a cause
// without a branch for each platform.
int CodeOf(ErrorKind kind) { return platform::ErrorOf(kind).code; }

// The way back from number to kind. It takes an int, so Windows error numbers, which are DWORD,
// are cast by the caller.
ErrorKind KindOfCode(int error) { return platform::ErrorFromCode(error).kind; }

// Builds the result of one file. With the defaults it carries error 0 and no system text, and the
// fault lies on the input's side unless atOutput is set.
FileOutcome Outcome(std::string path, FileStatus status, int error = 0, std::string text = {},
                    bool atOutput = false) {
  // Fields not set here, such as the ones on the trash or a leftover second name, keep their
  // defaults; tests that need them set them afterwards.
  FileOutcome o;
  o.path = std::move(path);
  // Reads o.path and not path, which has been moved from by now. The ending is added whatever the
  // path is, so "a.txt.cypher" gets "a.txt.cypher.cypher"; tests whose text shows the output's
  // name overwrite it.
  o.output = o.path + ".cypher";
  o.status = status;
  o.error = error;
  // Derived from the number and not passed in, so number and kind cannot contradict each other in
  // a case.
  o.errorKind = KindOfCode(error);
  o.errorText = std::move(text);
  o.outputFailed = atOutput;
  return o;
}

// The side that failed picks the opening words and the error kind picks the cause. The system's
// own text is added in brackets when the kind has no German word, as for 9999, or when there is no
// error number at all, as for std::bad_alloc. A written file has an empty reason.
TEST(BatchTexts, ReasonsAreGermanWithTheSystemTextOnlyWhereThereIsNoGermanCause) {
  const struct {
    FileOutcome outcome;
    std::u16string reason;
  } cases[] = {
      {Outcome("x", FileStatus::WrongPassphrase),
       u"Falsche Passphrase oder keine verschlüsselte Datei"},
      {Outcome("x", FileStatus::NoContainer), u"Keine verschlüsselte Datei (kürzer als 36 Byte)"},
      {Outcome("x", FileStatus::InputChanged),
       u"Die Datei hat sich beim Lesen geändert, die Zieldatei ist unverändert"},
      // The system's English under the C locale is not appended to a German cause.
      {Outcome("x", FileStatus::Failed, CodeOf(ErrorKind::NoAccess), "Permission denied"),
       u"Datei nicht lesbar: Keine Berechtigung"},
      {Outcome("x", FileStatus::Failed, CodeOf(ErrorKind::NoAccess), "Permission denied", true),
       u"Zieldatei nicht schreibbar: Keine Berechtigung"},
      {Outcome("x", FileStatus::Failed, CodeOf(ErrorKind::NoAccess), "Keine Berechtigung", true),
       u"Zieldatei nicht schreibbar: Keine Berechtigung"},
      {Outcome("x", FileStatus::Failed, CodeOf(ErrorKind::NoSpace), "No space left on device",
               true),
       u"Zieldatei nicht schreibbar: Kein Platz mehr auf dem Datenträger"},
      // Without a German word, the system's text is all there is to go on.
      {Outcome("x", FileStatus::Failed, 9999, "Unknown error 9999"),
       u"Datei nicht lesbar: Systemfehler 9999 (Unknown error 9999)"},
      {Outcome("x", FileStatus::Failed, 0, "std::bad_alloc"),
       u"Unerwarteter Fehler (std::bad_alloc)"},
      {Outcome("x", FileStatus::Written), u""},
  };
  // EXPECT and not ASSERT, so one wrong wording does not hide the cases after it.
  for (const auto& c : cases) EXPECT_EQ(Reason(c.outcome), c.reason);

  // A second name of the output's file that could not go again is named with the reason.
  FileOutcome left = Outcome("x.cypher", FileStatus::Failed, CodeOf(ErrorKind::InUse), {}, true);
  // The leftover name is added behind the normal reason, after a dash. The cause therefore still
  // comes first, and the advice on deleting the name closes the text.
  left.secondNameLeft = "x (ersetzt)";
  EXPECT_EQ(Reason(left),
            u"Zieldatei nicht schreibbar: Datei wird gerade benutzt – daneben blieb „x (ersetzt)“ "
            u"stehen: ein zweiter Name derselben Datei, keine Kopie. Löschen Sie ihn, sobald kein "
            u"anderes Programm die Datei mehr geöffnet hat.");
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
// The counterpart of the Windows list. A number missing here is not noticed by the test below, so
// an error that the engine newly reports has to be added by hand.
constexpr int kSystemErrors[] = {EACCES,  EPERM,        ENOENT, ENOSPC, EDQUOT, EROFS, EISDIR,
                                 ENOTDIR, ENAMETOOLONG, EFBIG,  EIO,    ENOMEM, EBUSY, ETXTBSY,
                                 EMFILE,  ENFILE,       ELOOP,  EEXIST, EXDEV,  EINTR, EINVAL};
#endif

TEST(BatchTexts, EverySystemErrorTheEngineReportsHasAGermanCause) {
  // Runs each number through the kind to its German words and asks just that there are some, not
  // which. The number is printed on failure, since the loop would otherwise not tell which one
  // lacks a cause.
  for (const auto error : kSystemErrors)
    EXPECT_FALSE(ErrorReason(KindOfCode(static_cast<int>(error))).empty()) << error;
}

TEST(BatchTexts, SummaryAfterProblems) {
  // Written and skipped files are both no problem. An empty text is how the summary says that
  // there is nothing to tell.
  EXPECT_TRUE(Summarize({Outcome("a", FileStatus::Written), Outcome("", FileStatus::Skipped)})
                  .text.empty());
  // The last name holds a valid UTF-8 "ü" (C3 BC) and then the byte FF, which cannot occur in
  // UTF-8. That byte is expected as the lone surrogate U+DCFF, that is DC00 + FF, so a name in a
  // broken encoding still appears and does not spoil the text around it.
  const Summary s =
      Summarize({Outcome("x.cypher", FileStatus::Undecodable),
                 Outcome("y", FileStatus::Failed, CodeOf(ErrorKind::NoSpace), "No space", true),
                 Outcome("\xC3\xBC\xFF", FileStatus::NotProcessed)});
  EXPECT_EQ(s.tone, Summary::Tone::Warning);
  EXPECT_EQ(s.title, u"Nicht alle Dateien verarbeitet");
  // Problems with their reasons come first, then the files not reached, then the advice, with a
  // blank line between the parts. The undecodable x.cypher did not end the batch, so the second
  // head names y.
  EXPECT_EQ(s.text,
            u"Nicht alle Dateien wurden verarbeitet:\n"
            u"x.cypher: Kann nicht entschlüsselt werden\n"
            u"y: Zieldatei nicht schreibbar: Kein Platz mehr auf dem Datenträger\n\n"
            u"Nach dem Fehler bei y nicht mehr verarbeitet:\n\u00FC\xDCFF\n\n"
            u"Beheben Sie den Fehler und wählen Sie dann erneut Action; schon verarbeitete "
            u"Dateien werden dabei noch einmal verarbeitet.");
}

// The head names the failure that ended the batch: the first one that ends a batch, not a
// refusal before it; without a file (nothing could start) it names none.
TEST(BatchTexts, TheFilesNotReachedFollowTheFailureThatEndedTheBatch) {
  // In the first case the wrong passphrase of a is passed over and b is named; in the second both
  // a and b failed and the earlier one counts. The last case has an empty path, so "bei"
  // disappears along with the name.
  const struct {
    std::vector<FileOutcome> outcomes;
    // The head together with the list under it, as one piece of the whole text.
    std::u16string head;
  } cases[] = {
      {{Outcome("a.cypher", FileStatus::WrongPassphrase), Outcome("b", FileStatus::OutputNotFile),
        Outcome("c", FileStatus::NotProcessed)},
       u"Nach dem Fehler bei b nicht mehr verarbeitet:\nc"},
      {{Outcome("a", FileStatus::Failed, 0, "kaputt"), Outcome("b", FileStatus::Failed),
        Outcome("c", FileStatus::NotProcessed)},
       u"Nach dem Fehler bei a nicht mehr verarbeitet:\nc"},
      {{Outcome(".cypher", FileStatus::NoOutputName), Outcome("c", FileStatus::NotProcessed)},
       u"Nach dem Fehler bei .cypher nicht mehr verarbeitet:\nc"},
      {{Outcome("", FileStatus::Failed, 0, "kaputt"), Outcome("c", FileStatus::NotProcessed)},
       u"Nach dem Fehler nicht mehr verarbeitet:\nc"},
  };
  for (const auto& c : cases) {
    const Summary s = Summarize(c.outcomes);
    // The start of the advice is searched for along with the head. This pins the end of the list
    // too: a further name after c would make the search fail.
    EXPECT_NE(s.text.find(c.head + u"\n\nBeheben Sie den Fehler"), std::u16string::npos)
        << testing::PrintToString(std::string(c.head.begin(), c.head.end())) << "\n"
        << std::string(s.text.begin(), s.text.end());
  }
  // Without files not reached there is nothing to advise.
  EXPECT_EQ(Summarize({Outcome("a", FileStatus::Failed, 0, "kaputt")}).text.find(u"Beheben"),
            std::u16string::npos);
}

// The stamp ledger's notice in German, with the file and the system's words as details; alone
// or after the files.
TEST(BatchTexts, ANoticeIsSaidInGerman) {
  // The path and the English system text are both given, so that the test can tell which of them
  // reaches the user.
  const Notice notice{Notice::Kind::StampsMayRepeat, "/home/u/.local/state/tavrelin/last-stamp", 0,
                      "cannot lock it: Resource temporarily unavailable"};
  // Just the beginning and the end are compared. As the text must end with the path, English words
  // added behind it would be noticed.
  const std::u16string text = NoticeText(notice);
  EXPECT_TRUE(text.starts_with(u"Tavrelin konnte sich nicht merken, welche Zeitstempel"));
  // The engine's English words stay out of the German text.
  EXPECT_TRUE(text.ends_with(u":\n/home/u/.local/state/tavrelin/last-stamp"));
  // Without a path the text stops at the colon, with no empty line after it.
  EXPECT_TRUE(NoticeText({Notice::Kind::StampsMayRepeat, "", 0, "no home folder"}).ends_with(u":"));
  // The other kind of notice has a text of its own; here its opening is enough to tell the two
  // apart.
  EXPECT_TRUE(NoticeText({Notice::Kind::StampFileRepaired, "/s/last-stamp", 0, "repaired"})
                  .starts_with(u"Die Datei, in der sich Tavrelin die vergebenen Zeitstempel"));

  // The written file adds nothing, so the notice is the whole text. The tone is still a warning,
  // unlike the notes on replaced files, which share the title "Hinweis" but are mere information.
  const Summary alone = Summarize({Outcome("a", FileStatus::Written)}, {notice});
  EXPECT_EQ(alone.title, u"Hinweis");
  EXPECT_EQ(alone.tone, Summary::Tone::Warning);
  EXPECT_EQ(alone.text, text);
  // With a problem present, its title wins and the notice follows as the last paragraph.
  const Summary after = Summarize({Outcome("c", FileStatus::OutputExists)}, {notice});
  EXPECT_EQ(after.title, u"Nicht alle Dateien verarbeitet");
  EXPECT_EQ(after.text,
            u"Nicht alle Dateien wurden verarbeitet:\nc: Zieldatei existiert bereits"
            u"\n\n" +
                text);
}

TEST(BatchTexts, AfterTheUsersCancelBrieflyWhatWasNotDone) {
  // One file of each sort that matters after a cancel: a is done and gone was skipped, so neither
  // is listed. The refused b keeps its reason, while c and d appear by name alone.
  const Summary s = Summarize(
      {Outcome("a", FileStatus::Written), Outcome("b.cypher", FileStatus::WrongPassphrase),
       Outcome("c", FileStatus::Cancelled), Outcome("gone", FileStatus::Skipped),
       Outcome("d", FileStatus::NotProcessed)});
  // The cancel decides the tone: b was refused, and yet this is no warning. The advice to fix the
  // error and start again is left out as well.
  EXPECT_EQ(s.tone, Summary::Tone::Information);
  EXPECT_EQ(s.title, u"Abgebrochen");
  EXPECT_EQ(s.text,
            u"Abgebrochen. Fertige Dateien bleiben erhalten; nicht verarbeitet wurden:\n"
            u"b.cypher: Falsche Passphrase oder keine verschlüsselte Datei\nc\nd");
}

TEST(BatchTexts, AnOutputReplacedWithoutTrashIsNamed) {
  // Path and output differ on purpose, because the text has to name the file that was replaced,
  // which is the output and not the input.
  FileOutcome replaced = Outcome("bericht.txt.cypher", FileStatus::Written);
  replaced.output = "bericht.txt";
  replaced.replacedWithoutTrash = true;
  const Summary alone = Summarize({replaced, Outcome("b", FileStatus::Written)});
  EXPECT_EQ(alone.tone, Summary::Tone::Information);
  EXPECT_EQ(alone.title, u"Hinweis");
  EXPECT_EQ(alone.text, u"Ersetzt, ohne die alte Datei in den Papierkorb zu legen:\nbericht.txt");
  // The replaced file is reported beside a problem too, in a paragraph after it; the problem sets
  // the title and the opening.
  const Summary withProblem = Summarize({replaced, Outcome("c", FileStatus::OutputExists)});
  EXPECT_EQ(withProblem.text,
            u"Nicht alle Dateien wurden verarbeitet:\nc: Zieldatei existiert bereits\n\n"
            u"Ersetzt, ohne die alte Datei in den Papierkorb zu legen:\nbericht.txt");
}

TEST(BatchTexts, ABatchThatKeptOldVersionsInTheTrashSaysWhereOnce) {
  FileOutcome kept = Outcome("a.txt.cypher", FileStatus::Written);
  kept.output = "a.txt";
  kept.keptInTrash = true;
  // The copy takes over the trash flag. Its output stays "a.txt", which does no harm because the
  // note names no file.
  FileOutcome second = kept;
  second.path = "b.txt.cypher";
  const std::u16string note =
      u"Die alten Fassungen ersetzter Dateien liegen im Papierkorb, jeweils als „Name "
      u"(ersetzt)“; von dort lassen sie sich neben der neuen Datei wiederherstellen.";
  // Two files kept an old version, but the text must equal the note exactly, so a second copy of
  // it would fail.
  const Summary done = Summarize({kept, second, Outcome("c", FileStatus::Written)});
  EXPECT_EQ(done.tone, Summary::Tone::Information);
  EXPECT_EQ(done.title, u"Hinweis");
  EXPECT_EQ(done.text, note);
  // A batch that replaced nothing says nothing.
  EXPECT_EQ(Summarize({Outcome("c", FileStatus::Written)}).text, u"");
  // Beside a problem, the note comes after it.
  const Summary withProblem = Summarize({kept, Outcome("d", FileStatus::OutputExists)});
  EXPECT_EQ(withProblem.text,
            u"Nicht alle Dateien wurden verarbeitet:\nd: Zieldatei existiert "
            u"bereits\n\n" +
                note);
}

TEST(BatchTexts, Progress) {
  // Steps are powers of 1024. Plain bytes are shown whole, larger units with two decimals and the
  // German comma.
  EXPECT_EQ(DataSize(0), u"0 Byte");
  EXPECT_EQ(DataSize(1023), u"1023 Byte");
  EXPECT_EQ(DataSize(1024), u"1,00 KiB");
  // 1572864 is 1.5 × 1048576.
  EXPECT_EQ(DataSize(1572864), u"1,50 MiB");
  // One byte short of a GiB. The unit is chosen from the exact size and the number rounded after
  // that, so 1023.999999 MiB reads 1024,00 MiB and not 1,00 GiB.
  EXPECT_EQ(DataSize((uint64_t{1} << 30) - 1), u"1024,00 MiB");
  EXPECT_EQ(DataSize(uint64_t{3} << 40), u"3,00 TiB");
  // TiB is the largest unit, so the number simply grows: 2^64 / 2^40 = 2^24 = 16777216. The
  // missing byte vanishes in the rounding.
  EXPECT_EQ(DataSize(UINT64_MAX), u"16777216,00 TiB");

  // The file index counts from 0, so 1 is shown as file 2 of 12. The label takes the path from its
  // second argument, already shortened to fit, and not from the progress itself.
  const Progress p{1, 12, "/a/b", 1572864, 4 << 20};
  EXPECT_EQ(ProgressLabel(p, u"/a/\u2026/b"),
            u"Datei 2 von 12:\n/a/\u2026/b\n\n1,50 MiB von 4,00 MiB");
  // 1572864 of 4194304 bytes is 0.375, hence 375 of 1000.
  EXPECT_EQ(ProgressPermille(p), 375);
  // A progress with nothing in it gives no label at all, not "Datei 1 von 0".
  EXPECT_EQ(ProgressLabel({}, u""), u"");
  // With a total of 0 bytes there is nothing to divide by, and the bar counts as full.
  EXPECT_EQ(ProgressPermille({0, 1, "", 0, 0}), 1000);
}

// The question names exactly the weakness found and exactly what helps, and nothing else.
TEST(BatchTexts, TheWeakPassphraseQuestionAdvisesOnTheWeaknessFound) {
  // Fragments that several cases share, some as expected and some as forbidden. The views point at
  // string literals, which outlive the test.
  const std::u16string_view kSameKey194 = u"im Abstand von 194 Tagen",
                            kSameKey18 = u"im Abstand von gut 18 Stunden",
                            kLastOne = u"Das letzte Zeichen zählt nicht",
                            kUnchecked = u"Ab dem 57. Zeichen wird nicht geprüft",
                            kKeyboard = u"deutschen oder anderen westeuropäischen Tastatur";
  // Lengths 52, 55 and 63 all get advice leading to the same two targets: 52 - 1, 55 - 4 and 63 -
  // 12 are 51, while 52 + 12, 55 + 9 and 63 + 1 are 64. The characters that do not count are those
  // past 54, so 55 has one and 58 has four. In the mixed passphrase, two of eight characters are
  // unknown to the format.
  const struct {
    std::u16string passphrase;
    std::vector<std::u16string_view> says;
    // Fragments that would be wrong advice for this passphrase. Without them, a question that
    // lists every weakness each time would pass.
    std::vector<std::u16string_view> saysNot;
  } cases[] = {
      {std::u16string(52, u'k'),
       {u"Die Passphrase ist 52 Zeichen lang.", kSameKey194,
        u"Abhilfe: 1 Zeichen weniger oder 12 "
        u"Zeichen mehr."},
       {kSameKey18, kLastOne, u"zählen nicht", kUnchecked, kKeyboard}},
      {std::u16string(55, u'k'),
       {kSameKey18, kLastOne, u"Abhilfe: 4 Zeichen weniger oder 9 Zeichen mehr."},
       {kSameKey194, u"Die letzten", kUnchecked, kKeyboard}},
      {std::u16string(58, u'k'), {kSameKey18, u"Die letzten 4 Zeichen zählen nicht"}, {kUnchecked}},
      {std::u16string(63, u'k'),
       {kUnchecked, u"Abhilfe: 12 Zeichen weniger oder 1 Zeichen mehr."},
       {kSameKey18, kSameKey194, u"zählen nicht", kLastOne}},
      // A long Cyrillic passphrase: its length is no problem, every character is.
      {std::u16string(32, u'\u0436'),
       {u"Keines der 32 Zeichen kennt das Dateiformat", u"ganz andere Passphrasen gleicher Länge",
        kKeyboard},
       {u"Zeichen lang", u"Zeichen weniger"}},
      {u"Gr\u00FC\u00DFe \u0142\u0141",
       {u"2 der 8 Zeichen kennt das Dateiformat nicht", kKeyboard},
       {u"Keines"}},
      {u"Grüße \u0142", {u"Ein Zeichen der Passphrase kennt das Dateiformat nicht"}, {u"Keines"}},
      {std::u16string(54, u'\u0436'),
       {u"Die Passphrase ist 54 Zeichen lang.", kSameKey18, u"Keines der 54 Zeichen", kKeyboard},
       {kUnchecked}},
  };
  for (const auto& c : cases) {
    // The passphrase goes through the engine's own check, so the wording is tested on real
    // findings and not on values made up here.
    const std::u16string q = WeakPassphraseQuestion(engine::CheckPassphrase(c.passphrase));
    // Cuts each UTF-16 unit down to one char, which garbles umlauts. It serves the failure message
    // alone; the searches use q.
    const std::string shown(q.begin(), q.end());
    for (const std::u16string_view part : c.says)
      EXPECT_NE(q.find(part), std::u16string::npos) << c.passphrase.size() << " " << shown;
    for (const std::u16string_view part : c.saysNot)
      EXPECT_EQ(q.find(part), std::u16string::npos) << c.passphrase.size() << " " << shown;
    // Whatever weaknesses are listed, the text must close with the question, since the box offers
    // Yes and No as answers.
    EXPECT_TRUE(q.ends_with(u"\n\nTrotzdem verschlüsseln?"));
    // Words only a specialist knows stay out.
    for (const std::u16string_view jargon : {u"Windows-1252", u"Zeitstempel", u"derselben Form"})
      EXPECT_EQ(q.find(jargon), std::u16string::npos);
  }
}

TEST(BatchTexts, TheProgressTitleSaysWhatTheBatchDoes) {
  // The title follows from the names alone: the ending .cypher means decrypting, in capitals too,
  // and a list with both sorts gets the combined title.
  EXPECT_EQ(ProgressTitle({"a.txt", "b"}), u"Verschlüsseln – bitte warten …");
  EXPECT_EQ(ProgressTitle({"a.txt.cypher", "b.CYPHER"}), u"Entschlüsseln – bitte warten …");
  EXPECT_EQ(ProgressTitle({"a.txt.cypher", "b"}), u"Ver- und Entschlüsseln – bitte warten …");
}

}  // namespace
}  // namespace tavrelin::dialog
