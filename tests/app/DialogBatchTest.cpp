#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "app/BatchControllerTesting.h"
#include "app/qt/QtBatchController.h"
#include "app/qt/dlgMain.h"
#include "tests/common/HookedIo.h"
#include "tests/common/TestPattern.h"

namespace tavrelin {
namespace {

using testing::Pattern;

// The real dialog, with its batch runner within reach of the test.
class BatchDialog : public dlgMain {
 public:
  using dlgMain::dlgMain;
  QtBatchController* Controller() { return Runner.get(); }
};

void WriteFile(const QString& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path.toStdString(), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const QString& path) {
  std::ifstream f(path.toStdString(), std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct Message {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};

// The next message box that opens, answered with Answer (or its only button).
Message NextMessage(QMessageBox::StandardButton Answer = QMessageBox::NoButton) {
  Message m;
  bool seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || seen) return;
    seen = true;
    m = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
    if (Answer != QMessageBox::NoButton)
      box->button(Answer)->click();
    else
      box->accept();
  });
  poll.start(10);
  static_cast<void>(QTest::qWaitFor([&] { return seen; }, 10000));
  return m;
}

// Answers the next message box with Answer as soon as it opens, while the caller blocks in it;
// runs Before first.
void AnswerSoon(QMessageBox::StandardButton Answer, Message* Seen,
                std::function<void()> Before = {}) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, Answer, Seen, Before] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    *Seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
    poll->deleteLater();
    if (Before) Before();
    box->button(Answer)->click();
  });
  poll->start(10);
}

// Types text key by key, letters beyond ASCII included.
void Type(QWidget* widget, const QString& text) {
  for (const QChar c : text)
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Reads after the first Free wait until the gate opens, so that a batch is surely running.
std::unique_ptr<testing::HookedIo> GatedReads(std::shared_ptr<std::atomic<bool>> gate,
                                              int Free = 2) {
  auto io = std::make_unique<testing::HookedIo>();
  auto reads = std::make_shared<std::atomic<int>>(0);
  io->read = [gate, reads, Free, raw = io.get()](platform::ReadEnd e, std::span<uint8_t> b) {
    if (++*reads > Free)
      while (!*gate) QThread::msleep(1);
    return raw->SystemRead(e, b);
  };
  return io;
}

}  // namespace

class DialogBatchTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> Dir;
  std::unique_ptr<BatchDialog> Dialog;
  QLineEdit* Box = nullptr;

  QString Path(const QString& name) const { return Dir->filePath(name); }

  // Starts the dialog on the files and types the passphrase.
  QtBatchController* Open(const QStringList& names, const QString& passphrase) {
    QStringList paths;
    for (const QString& n : names) paths << Path(n);
    Dialog = std::make_unique<BatchDialog>(paths);
    if (!Dialog->Form_Load()) return nullptr;
    Dialog->show();
    if (!QTest::qWaitForWindowActive(Dialog.get())) return nullptr;
    Box = Dialog->findChild<QLineEdit*>(QStringLiteral("txtPassword"));
    Box->setFocus();
    Type(Box, passphrase);
    return Dialog->Controller();
  }

  // The same, then Enter (Action is the default button once the passphrase box has had the focus).
  QtBatchController* Run(const QStringList& names, const QString& passphrase) {
    QtBatchController* controller = Open(names, passphrase);
    if (controller) QTest::keyClick(Box, Qt::Key_Return);
    return controller;
  }

  static bool Finishes(QtBatchController* controller) {
    if (!controller) return false;
    QSignalSpy done(controller, &QtBatchController::Finished);
    return !controller->Busy() || done.wait(20000);
  }

 private slots:
  void init() { Dir = std::make_unique<QTemporaryDir>(); }
  void cleanup() {
    Dialog.reset();
    Dir.reset();
  }

  void EncryptsThenDecryptsThroughTheDialog() {
    const auto a = Pattern(3 << 20, 1), b = Pattern(10, 2);
    WriteFile(Path("a.bin"), a);
    WriteFile(Path("b \u00E4.txt"), b);
    QVERIFY(Finishes(Run({"a.bin", "b \u00E4.txt"}, QStringLiteral("Gr\u00FC\u00DFe"))));
    QCOMPARE(ReadFile(Path("a.bin.cypher")).size(), a.size() + 36);
    QFile::remove(Path("a.bin"));
    QFile::remove(Path("b \u00E4.txt"));
    QVERIFY(
        Finishes(Run({"a.bin.cypher", "b \u00E4.txt.cypher"}, QStringLiteral("Gr\u00FC\u00DFe"))));
    QVERIFY(ReadFile(Path("a.bin")) == a);
    QVERIFY(ReadFile(Path("b \u00E4.txt")) == b);
  }

  void RefusalsAreListedInOneWarning() {
    WriteFile(Path("doc"), Pattern(100, 3));
    QVERIFY(Finishes(Run({"doc"}, QStringLiteral("right"))));
    WriteFile(Path("doc"), Pattern(5, 4));
    WriteFile(Path("short.cypher"), Pattern(20, 5));
    QtBatchController* controller = Run({"doc.cypher", "short.cypher"}, QStringLiteral("wrong"));
    const Message m = NextMessage();
    QVERIFY(Finishes(controller));
    QCOMPARE(m.title, QStringLiteral("Nicht alle Dateien verarbeitet"));
    QCOMPARE(m.icon, QMessageBox::Warning);
    QVERIFY2(m.text.contains(Path("doc.cypher") +
                             QStringLiteral(": Falsche Passphrase oder keine verschl\u00FCsselte "
                                            "Datei")),
             qPrintable(m.text));
    QVERIFY2(
        m.text.contains(Path("short.cypher") + QStringLiteral(": Keine verschl\u00FCsselte Datei")),
        qPrintable(m.text));
    QVERIFY(ReadFile(Path("doc")) == Pattern(5, 4));
  }

  // An output that cannot be written reads as such, not as an unreadable input. (A name one
  // byte too long for the file system stops root as well as anyone.)
  void TheSummarySaysWhichSideFailed() {
    const QString name(249, QLatin1Char('x'));
    WriteFile(Path(name), Pattern(10, 6));
    QtBatchController* controller = Run({name}, QStringLiteral("pw"));
    const Message m = NextMessage();
    QVERIFY(Finishes(controller));
    QVERIFY2(m.text.contains(Path(name) + QStringLiteral(": Zieldatei nicht schreibbar: ")),
             qPrintable(m.text));
  }

  void AWeakPassphraseIsAskedAboutOncePerBatch_data() {
    QTest::addColumn<bool>("Yes");
    QTest::newRow("No: nothing changes") << false;
    QTest::newRow("Yes: encrypted") << true;
  }

  void AWeakPassphraseIsAskedAboutOncePerBatch() {
    QFETCH(bool, Yes);
    WriteFile(Path("one"), Pattern(10, 7));
    WriteFile(Path("two"), Pattern(10, 8));
    const QString weak(55, QLatin1Char('w'));
    QtBatchController* controller = Open({"one", "two"}, weak);
    Message asked;
    AnswerSoon(Yes ? QMessageBox::Yes : QMessageBox::No, &asked);
    QSignalSpy done(controller, &QtBatchController::Finished);
    QTest::keyClick(Box, Qt::Key_Return);  // the question runs inside
    QCOMPARE(asked.title, QStringLiteral("Schwache Passphrase"));
    QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY2(asked.text.contains(QStringLiteral("55 Zeichen")), qPrintable(asked.text));
    if (Yes) QVERIFY(done.wait(10000));
    QCOMPARE(QFile::exists(Path("one.cypher")), Yes);
    QCOMPARE(QFile::exists(Path("two.cypher")), Yes);
    QVERIFY(!controller->Busy());
    QVERIFY(dialog::BatchControllerTesting::PassphraseCopy(controller->Logic()).empty());
  }

  void DecryptingWithAWeakPassphraseAsksNothing() {
    const QString weak(55, QLatin1Char('w'));
    WriteFile(Path("f"), Pattern(10, 9));
    QtBatchController* controller = Open({"f"}, weak);
    Message asked;
    AnswerSoon(QMessageBox::Yes, &asked);
    QTest::keyClick(Box, Qt::Key_Return);
    QVERIFY(Finishes(controller));
    QFile::remove(Path("f"));
    Dialog.reset();
    QVERIFY(Finishes(Run({"f.cypher"}, weak)));
    QVERIFY(ReadFile(Path("f")) == Pattern(10, 9));
  }

  // After the user's cancel: a brief note of what was not done, no warning; the cancelled file
  // keeps its earlier output, the files done stay done.
  void CancelKeepsTheEarlierOutputAndSaysWhatWasNotDone() {
    WriteFile(Path("first"), Pattern(10, 10));
    WriteFile(Path("slow"), Pattern(4 << 20, 11));
    WriteFile(Path("slow.cypher"), Pattern(99, 12));
    WriteFile(Path("zlast"), Pattern(10, 13));
    QtBatchController* controller = Open({"first", "slow", "zlast"}, QStringLiteral("pw"));
    auto gate = std::make_shared<std::atomic<bool>>(false);
    dialog::BatchControllerTesting::SetProgressDelay(controller->Logic(), {});
    const auto io = GatedReads(gate);
    dialog::BatchControllerTesting::SetIo(controller->Logic(), io.get());
    QTest::keyClick(Box, Qt::Key_Return);
    QProgressDialog* progress = nullptr;
    QTRY_VERIFY((progress = Dialog->findChild<QProgressDialog*>()) && progress->isVisible());
    QCOMPARE(progress->windowTitle(), QStringLiteral("Verschlüsseln – bitte warten …"));
    QTest::keyClick(Box, Qt::Key_Return);  // a second batch does not start meanwhile
    // The cancel comes while the slow file is in hand: the first one is done by then.
    QTRY_VERIFY(progress->labelText().contains(Path("slow")));
    QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
    *gate = true;
    const Message m = NextMessage();
    QVERIFY(Finishes(controller));
    QCOMPARE(m.title, QStringLiteral("Abgebrochen"));
    QCOMPARE(m.icon, QMessageBox::Information);
    QCOMPARE(m.text.split(QLatin1Char('\n')).mid(1), (QStringList{Path("slow"), Path("zlast")}));
    QVERIFY(QFile::exists(Path("first.cypher")));
    QVERIFY(!QFile::exists(Path("zlast.cypher")));
    QVERIFY(ReadFile(Path("slow.cypher")) == Pattern(99, 12));
    QCOMPARE(QDir(Dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 5);
  }

  // A long path is shortened in the middle; the window stays within the screen.
  void TheProgressWindowFitsTheScreen() {
    QString deep;
    for (int i = 0; i < 12; ++i) deep += QString(40, QChar('a' + i)) + QLatin1Char('/');
    QVERIFY(QDir(Dir->path()).mkpath(deep));
    const QString name = deep + QStringLiteral("Bericht.pdf");
    WriteFile(Path(name), Pattern(3 << 20, 14));
    QtBatchController* controller = Open({name}, QStringLiteral("pw"));
    auto gate = std::make_shared<std::atomic<bool>>(false);
    dialog::BatchControllerTesting::SetProgressDelay(controller->Logic(), {});
    const auto io = GatedReads(gate, 1);
    dialog::BatchControllerTesting::SetIo(controller->Logic(), io.get());
    QTest::keyClick(Box, Qt::Key_Return);
    QProgressDialog* progress = nullptr;
    QTRY_VERIFY((progress = Dialog->findChild<QProgressDialog*>()) && progress->isVisible());
    QTRY_VERIFY(progress->labelText().contains(QStringLiteral("Bericht.pdf")));
    const QString label = progress->labelText();
    *gate = true;
    QVERIFY(Finishes(controller));
    const int screen = progress->screen()->availableGeometry().width();
    QVERIFY2(Path(name).size() * progress->fontMetrics().averageCharWidth() > screen,
             "the path must be too long for the screen");
    QVERIFY2(label.contains(QChar(0x2026)), qPrintable(label));
    QVERIFY2(progress->width() <= screen / 2 + 100, qPrintable(QString::number(progress->width())));
    QVERIFY(label.startsWith(QStringLiteral("Datei 1 von 1:\n") + Dir->path().left(5)));
  }

  // Exit while a batch runs asks first; No goes on, Yes cancels as Abbrechen does and ends.
  void ClosingWhileABatchRunsAsksFirst() {
    WriteFile(Path("slow"), Pattern(4 << 20, 15));
    QtBatchController* controller = Open({"slow"}, QStringLiteral("pw"));
    auto gate = std::make_shared<std::atomic<bool>>(false);
    const auto io = GatedReads(gate);
    dialog::BatchControllerTesting::SetIo(controller->Logic(), io.get());
    QTest::keyClick(Box, Qt::Key_Return);
    QVERIFY(controller->Busy());

    Message asked;
    AnswerSoon(QMessageBox::No, &asked);
    QTest::keyClick(Box, Qt::Key_X, Qt::AltModifier);  // an access key clicks a moment later
    QTRY_COMPARE(asked.title, QStringLiteral("Tavrelin beenden"));
    QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(Dialog->isVisible());
    QVERIFY(controller->Busy());

    asked = {};
    AnswerSoon(QMessageBox::Yes, &asked, [gate] { *gate = true; });
    Dialog->windowHandle()->close();  // the close box
    QCOMPARE(asked.title, QStringLiteral("Tavrelin beenden"));
    QVERIFY(!Dialog->isVisible());
    QVERIFY(!controller->Busy());
    QVERIFY(!QFile::exists(Path("slow.cypher")));
    QCOMPARE(QDir(Dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
  }

  // A close that reaches the dialog while the summary or the weak passphrase's question is open
  // (Alt+X in the progress window just before the batch ended, queued as it is; the session's
  // end): the dialog stays while the box is open and closes once it is answered. Yes to the
  // question starts nothing then.
  void ACloseDuringTheSummaryOrTheQuestionComesAfterIt_data() {
    QTest::addColumn<bool>("Summary");
    QTest::newRow("the summary") << true;
    QTest::newRow("the weak passphrase's question") << false;
  }

  void ACloseDuringTheSummaryOrTheQuestionComesAfterIt() {
    QFETCH(bool, Summary);
    WriteFile(Path("doc"), Pattern(100, 17));
    WriteFile(Path("bad.cypher"), Pattern(100, 18));  // no container: a summary to show
    const QString passphrase = Summary ? QStringLiteral("pw") : QString(55, QLatin1Char('w'));
    QtBatchController* controller =
        Open(Summary ? QStringList{"doc", "bad.cypher"} : QStringList{"doc"}, passphrase);
    QVERIFY(controller);
    Message seen;
    bool shownWhileOpen = false;
    AnswerSoon(Summary ? QMessageBox::Ok : QMessageBox::Yes, &seen, [&] {
      Dialog->close();
      QTest::qWait(50);
      shownWhileOpen = Dialog->isVisible();
    });
    QTest::keyClick(Box, Qt::Key_Return);
    QTRY_VERIFY(!seen.title.isEmpty());
    QCOMPARE(seen.title, Summary ? QStringLiteral("Nicht alle Dateien verarbeitet")
                                 : QStringLiteral("Schwache Passphrase"));
    QVERIFY(shownWhileOpen);
    QTRY_VERIFY(!Dialog->isVisible());
    QVERIFY(!controller->Busy());
    QCOMPARE(QFile::exists(Path("doc.cypher")), Summary);
    QVERIFY(!QApplication::activeModalWidget());
  }

  // Once the progress window shows, Alt+X there and the dialog's close box still ask first, and
  // the question is not under the progress window (it is hidden while the question is open).
  // A Yes holds also when the batch ended while the question was open.
  void ExitWorksWhileTheProgressWindowShows() {
    WriteFile(Path("slow"), Pattern(4 << 20, 16));
    QtBatchController* controller = Open({"slow"}, QStringLiteral("pw"));
    auto gate = std::make_shared<std::atomic<bool>>(false);
    dialog::BatchControllerTesting::SetProgressDelay(controller->Logic(), {});
    const auto io = GatedReads(gate);
    dialog::BatchControllerTesting::SetIo(controller->Logic(), io.get());
    QTest::keyClick(Box, Qt::Key_Return);
    QProgressDialog* progress = nullptr;
    QTRY_VERIFY((progress = Dialog->findChild<QProgressDialog*>()) && progress->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(progress));

    Message asked;
    bool hiddenWhileAsked = false;
    AnswerSoon(QMessageBox::No, &asked, [&] { hiddenWhileAsked = !progress->isVisible(); });
    QTest::keyClick(progress, Qt::Key_X, Qt::AltModifier);
    QTRY_COMPARE(asked.title, QStringLiteral("Tavrelin beenden"));
    QVERIFY(hiddenWhileAsked);
    QTRY_VERIFY(progress->isVisible());  // back after No
    QVERIFY(Dialog->isVisible());
    QVERIFY(controller->Busy());

    asked = {};
    AnswerSoon(QMessageBox::Yes, &asked, [&] {
      *gate = true;
      static_cast<void>(QTest::qWaitFor([&] { return QFile::exists(Path("slow.cypher")); }, 20000));
      QTest::qWait(50);  // the batch's end reaches the dialog meanwhile
    });
    Dialog->windowHandle()->close();  // the close box
    QCOMPARE(asked.title, QStringLiteral("Tavrelin beenden"));
    QVERIFY(!Dialog->isVisible());
    QVERIFY(!controller->Busy());
    QVERIFY(QFile::exists(Path("slow.cypher")));
    QVERIFY(!QApplication::activeModalWidget());  // no summary after it
  }
};

}  // namespace tavrelin

QTEST_MAIN(tavrelin::DialogBatchTest)
#include "DialogBatchTest.moc"
