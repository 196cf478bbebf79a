#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>

#include "BatchController.h"
#include "HookedIo.h"
#include "dlgMain.h"

namespace tavrelin {
namespace {

// The real dialog, with its batch runner within reach of the test.
class BatchDialog : public dlgMain {
 public:
  using dlgMain::dlgMain;
  BatchController* Controller() { return Runner.get(); }
};

std::vector<char> Pattern(std::size_t n, unsigned seed) {
  std::vector<char> v(n);
  for (auto& c : v) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  return v;
}

void WriteFile(const QString& path, const std::vector<char>& bytes) {
  std::ofstream(path.toStdString(), std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<char> ReadFile(const QString& path) {
  std::ifstream f(path.toStdString(), std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The text of the next message box that opens, which is then closed.
QString NextMessage() {
  QString text;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      text = box->text();
      box->accept();
    }
  });
  poll.start(10);
  static_cast<void>(QTest::qWaitFor([&] { return !text.isEmpty(); }, 10000));
  return text;
}

// Types text key by key, letters beyond ASCII included.
void Type(QWidget* widget, const QString& text) {
  for (const QChar c : text)
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

}  // namespace

class DialogBatchTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> Dir;
  std::unique_ptr<BatchDialog> Dialog;

  QString Path(const QString& name) const { return Dir->filePath(name); }

  // Starts the dialog on the files, types the passphrase and presses Enter (Action is the default
  // button once the passphrase box has had the focus).
  BatchController* Run(const QStringList& names, const QString& passphrase) {
    QStringList paths;
    for (const QString& n : names) paths << Path(n);
    Dialog = std::make_unique<BatchDialog>(paths);
    if (!Dialog->Form_Load()) return nullptr;
    Dialog->show();
    if (!QTest::qWaitForWindowActive(Dialog.get())) return nullptr;
    auto* box = Dialog->findChild<QLineEdit*>(QStringLiteral("txtPassword"));
    box->setFocus();
    Type(box, passphrase);
    QTest::keyClick(box, Qt::Key_Return);
    return Dialog->Controller();
  }

  static bool Finishes(BatchController* controller) {
    if (!controller) return false;
    QSignalSpy done(controller, &BatchController::Finished);
    return !controller->Busy() || done.wait(20000);
  }

 private slots:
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

  void RefusalsAreListedInOneMessage() {
    WriteFile(Path("doc"), Pattern(100, 3));
    QVERIFY(Finishes(Run({"doc"}, QStringLiteral("right"))));
    WriteFile(Path("doc"), Pattern(5, 4));
    WriteFile(Path("short.cypher"), Pattern(20, 5));
    BatchController* controller = Run({"doc.cypher", "short.cypher"}, QStringLiteral("wrong"));
    const QString text = NextMessage();
    QVERIFY(Finishes(controller));
    QVERIFY2(text.contains(Path("doc.cypher") + QStringLiteral(": Falsche Passphrase")),
             qPrintable(text));
    QVERIFY2(
        text.contains(Path("short.cypher") + QStringLiteral(": keine verschl\u00FCsselte Datei")),
        qPrintable(text));
    QVERIFY(ReadFile(Path("doc")) == Pattern(5, 4));
  }

  void SummaryTexts() {
    using engine::FileOutcome;
    using engine::FileStatus;
    QCOMPARE(BatchController::SummaryText({{"a", "a.cypher", FileStatus::Written, 0, ""},
                                           {"", "", FileStatus::Skipped, 0, ""}}),
             QString());
    const QString text = BatchController::SummaryText(
        {{"x.cypher", "x", FileStatus::Undecodable, 0, ""},
         {"y", "y.cypher", FileStatus::Failed, 28, "No space left on device"},
         {"z", "z.cypher", FileStatus::NotProcessed, 0, ""}});
    QCOMPARE(text, QStringLiteral("Nicht alle Dateien wurden verarbeitet:\n"
                                  "x.cypher: kann nicht entschl\u00FCsselt werden\n"
                                  "y: No space left on device\n\n"
                                  "Nicht verarbeitet, weil der Vorgang vorher beendet wurde:\nz"));
  }

  void ProgressWindowCancelsTheFileAndKeepsTheEarlierOutput() {
    WriteFile(Path("first"), Pattern(10, 6));
    WriteFile(Path("slow"), Pattern(4 << 20, 7));
    WriteFile(Path("slow.cypher"), Pattern(99, 8));
    WriteFile(Path("zlast"), Pattern(10, 9));
    Dialog = std::make_unique<BatchDialog>(QStringList{Path("first"), Path("slow"), Path("zlast")});
    QVERIFY(Dialog->Form_Load());
    Dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(Dialog.get()));

    // Reads of the big file wait until the test lets them go, so the batch is surely running
    // when Cancel is clicked.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    auto* box = Dialog->findChild<QLineEdit*>(QStringLiteral("txtPassword"));
    box->setFocus();
    Type(box, QStringLiteral("pw"));
    // The runner exists once Action has run: a first batch makes it, then it is set up.
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(Finishes(Dialog->Controller()));
    QFile::remove(Path("first.cypher"));
    QFile::remove(Path("zlast.cypher"));
    WriteFile(Path("slow.cypher"), Pattern(99, 8));

    BatchController* controller = Dialog->Controller();
    controller->SetProgressDelay(0);
    std::atomic<int> reads{0};
    testing::HookedIo io;
    io.read = [gate, &reads, &io](platform::ReadEnd e, std::span<uint8_t> b) {
      if (++reads > 2)
        while (!*gate) QThread::msleep(1);
      return io.SystemRead(e, b);
    };
    controller->SetIo(&io);
    QTest::keyClick(box, Qt::Key_Return);
    QProgressDialog* progress = nullptr;
    QTRY_VERIFY((progress = Dialog->findChild<QProgressDialog*>()) && progress->isVisible());
    QTest::keyClick(box, Qt::Key_Return);  // a second batch does not start meanwhile
    // A cancel counts up to a file's commit: let the first file be done before it.
    QTRY_VERIFY(QFile::exists(Path("first.cypher")));
    QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
    *gate = true;
    const QString text = NextMessage();
    QVERIFY(Finishes(controller));
    QVERIFY2(text.contains(Path("slow") + QStringLiteral(": abgebrochen")), qPrintable(text));
    QVERIFY2(text.contains(Path("zlast")), qPrintable(text));
    QVERIFY(QFile::exists(Path("first.cypher")));
    QVERIFY(!QFile::exists(Path("zlast.cypher")));
    QVERIFY(ReadFile(Path("slow.cypher")) == Pattern(99, 8));
    QCOMPARE(QDir(Dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 5);
  }

  void init() { Dir = std::make_unique<QTemporaryDir>(); }
  void cleanup() {
    Dialog.reset();
    Dir.reset();
  }
};

}  // namespace tavrelin

QTEST_MAIN(tavrelin::DialogBatchTest)
#include "DialogBatchTest.moc"
