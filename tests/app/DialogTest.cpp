#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <memory>

#include "dlgMain.h"

namespace tavrelin {
namespace {

struct Batch {
  QStringList Entries;
  QString Passphrase;
};

// The dialog with the batch replaced by a record of its calls.
class ProbeDialog : public dlgMain {
 public:
  using dlgMain::dlgMain;

  QList<Batch> Batches;
  QList<QSize> ClientSizes;  // of every resize, in order

  [[nodiscard]] bool HasRunner() const { return Runner != nullptr; }

 protected:
  void RunBatch(const QStringList& Entries, const QString& Passphrase) override {
    Batches.append({Entries, Passphrase});
  }
  void resizeEvent(QResizeEvent* Event) override {
    ClientSizes.append(Event->size());
    dlgMain::resizeEvent(Event);
  }
};

// Runs the event loop until the program would end, as it does when its last window closes;
// false if that does not happen within a few seconds.
bool ProgramEnds(const std::function<void()>& Action) {
  QTimer::singleShot(0, Action);
  QTimer Guard;
  Guard.setSingleShot(true);
  QObject::connect(&Guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  Guard.start(5000);
  return QCoreApplication::exec() == 0;
}

}  // namespace

class DialogTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ProbeDialog> Dialog;
  QListWidget* lstFiles = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* txtPassword = nullptr;
  QPushButton* cmdAction = nullptr;
  QPushButton* cmdExit = nullptr;

  bool Create(const QStringList& Paths) {
    Dialog = std::make_unique<ProbeDialog>(Paths);
    lstFiles = Dialog->findChild<QListWidget*>(QStringLiteral("lstFiles"));
    Label1 = Dialog->findChild<QLabel*>(QStringLiteral("Label1"));
    txtPassword = Dialog->findChild<QLineEdit*>(QStringLiteral("txtPassword"));
    cmdAction = Dialog->findChild<QPushButton*>(QStringLiteral("cmdAction"));
    cmdExit = Dialog->findChild<QPushButton*>(QStringLiteral("cmdExit"));
    return lstFiles && Label1 && txtPassword && cmdAction && cmdExit;
  }

  // Loads and shows the dialog as the program does.
  bool Open(const QStringList& Paths = {QStringLiteral("b.txt"), QStringLiteral("a file.txt")}) {
    if (!Create(Paths) || !Dialog->Form_Load()) return false;
    Dialog->show();
    return QTest::qWaitForWindowActive(Dialog.get());
  }

  [[nodiscard]] double TwipsPerPixel() const { return 1440.0 / Dialog->logicalDpiX(); }

  [[nodiscard]] QList<double> Twips(const QWidget* Control) const {
    const QRect Pixels = Control->geometry();
    const double Tpp = TwipsPerPixel();
    return {Pixels.x() * Tpp, Pixels.y() * Tpp, Pixels.width() * Tpp, Pixels.height() * Tpp};
  }

 private slots:
  void cleanup() { Dialog.reset(); }

  void FormAndControls() {
    QVERIFY(Open());
    QCOMPARE(Dialog->windowTitle(), QStringLiteral("Advanced Tavrelin Sample"));
    QVERIFY(Dialog->isWindow());
    QCOMPARE(Dialog->windowType(), Qt::Tool);
    const Qt::WindowFlags Flags = Dialog->windowFlags();
    QVERIFY(Flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(Flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!Flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!Flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!Dialog->acceptDrops() && !lstFiles->acceptDrops());

    QVERIFY(lstFiles->isSortingEnabled());
    QCOMPARE(lstFiles->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(Label1->text(), QStringLiteral("&Passphrase:"));
    QCOMPARE(Label1->buddy(), txtPassword);
    QCOMPARE(Label1->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QVERIFY(!Label1->autoFillBackground());
    QCOMPARE(txtPassword->echoMode(), QLineEdit::Password);
    QVERIFY(txtPassword->text().isEmpty());
    QCOMPARE(cmdAction->text(), QStringLiteral("&Action"));
    QCOMPARE(cmdExit->text(), QStringLiteral("E&xit"));
    QVERIFY(!cmdAction->isDefault() && !cmdExit->isDefault());

    // The list has the focus at start; Tab runs list, passphrase, Action, Exit, list.
    QTRY_COMPARE(QApplication::focusWidget(), lstFiles);
    for (QWidget* Next : {static_cast<QWidget*>(txtPassword), static_cast<QWidget*>(cmdAction),
                          static_cast<QWidget*>(cmdExit), static_cast<QWidget*>(lstFiles)}) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), Next);
    }
  }

  void TypedCharactersAreMasked() {
    QVERIFY(Open());
    txtPassword->setFocus();
    QTest::keyClicks(txtPassword, QStringLiteral("geheim"));
    QCOMPARE(txtPassword->text(), QStringLiteral("geheim"));
    const QChar Dot(
        Dialog->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, txtPassword));
    QCOMPARE(txtPassword->displayText(), QString(6, Dot));
  }

  void EveryPathIsListedUnchanged() {
    const QStringList Paths{QStringLiteral("b.txt"),
                            QStringLiteral("a file.txt"),
                            QStringLiteral("\"quoted\" name"),
                            QString::fromUtf16(u"/tmp/\u00E4\u00F6\u00FC \u20AC.txt"),
                            QString::fromUtf16(u"caf\xDCE9"),  // a name that is not UTF-8
                            QStringLiteral("b.txt")};
    QVERIFY(Open(Paths));
    QVERIFY(Dialog->HasRunner());
    QStringList Sorted = Paths;
    std::sort(Sorted.begin(), Sorted.end());
    QStringList Listed;
    for (int i = 0; i < lstFiles->count(); ++i) Listed.append(lstFiles->item(i)->text());
    QCOMPARE(Listed, Sorted);

    txtPassword->setText(QStringLiteral("pw"));
    cmdAction->click();
    QCOMPARE(Dialog->Batches.size(), 1);
    QCOMPARE(Dialog->Batches[0].Entries, Sorted);
    QCOMPARE(Dialog->Batches[0].Passphrase, QStringLiteral("pw"));
  }

  void NoFileMessage() {
    QVERIFY(Create({}));
    QString Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    QTimer Poll;
    connect(&Poll, &QTimer::timeout, [&] {
      auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!Box) return;
      Poll.stop();
      Title = Box->windowTitle();
      Text = Box->text();
      Icon = Box->icon();
      Buttons = Box->standardButtons();
      QTest::keyClick(Box, Qt::Key_Return);
    });
    Poll.start(10);
    QVERIFY(!Dialog->Form_Load());

    QCOMPARE(Title, QStringLiteral("Sorry..."));
    QCOMPARE(Text.split(QLatin1Char('\n')),
             (QStringList{QStringLiteral("Keine Dateien übergeben."),
                          QStringLiteral("Zur Benutzung bitte die zu verschlüsselnden Dateien auf "
                                         "die Anwendung ziehen oder die Dateien als "
                                         "Befehlszeilenparameter übergeben!")}));
    QCOMPARE(Icon, QMessageBox::Information);
    QCOMPARE(Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(!Dialog->windowHandle());  // never shown
    QVERIFY(!Dialog->HasRunner());
  }

  void DesignLayout() {
    QVERIFY(Open());
    const double Tpp = TwipsPerPixel();
    const QSize Design(qRound(6105 / Tpp), qRound(3780 / Tpp));
    if (Design.width() * Tpp != 6105 || Design.height() * Tpp != 3780)
      QSKIP("the design size is no whole number of pixels on this screen");
    // Opened at the design size, and again after a round through another size.
    for (const QSize Other : {Design, QSize(600, 500)}) {
      Dialog->resize(Other);
      Dialog->resize(Design);
      QTRY_COMPARE(Dialog->size(), Design);
      QCOMPARE(Twips(cmdExit), (QList<double>{60, 3345, 1455, 375}));
      QCOMPARE(Twips(cmdAction), (QList<double>{60, 2910, 1455, 375}));
      QCOMPARE(Twips(txtPassword), (QList<double>{1080, 2535, 4965, 255}));
      QCOMPARE(Twips(lstFiles), (QList<double>{60, 60, 5985, 2475}));
      QCOMPARE(Twips(Label1), (QList<double>{60, 2535, 975, 255}));
    }
  }

  void MinimumSize_data() {
    QTest::addColumn<QSize>("Requested");
    QTest::addColumn<bool>("Narrow");
    QTest::addColumn<bool>("Low");
    QTest::newRow("narrow") << QSize(100, 300) << true << false;
    QTest::newRow("low") << QSize(300, 100) << false << true;
    QTest::newRow("narrow and low") << QSize(100, 100) << true << true;
  }

  void MinimumSize() {
    QFETCH(QSize, Requested);
    QFETCH(bool, Narrow);
    QFETCH(bool, Low);
    QVERIFY(Open());
    const QSize Frame = Dialog->frameGeometry().size() - Dialog->size();
    const QSize Fixed(Narrow ? 200 - Frame.width() : Requested.width(),
                      Low ? 240 - Frame.height() : Requested.height());
    Dialog->ClientSizes.clear();
    Dialog->resize(Requested);
    QTRY_COMPARE(Dialog->size(), Fixed);
    QTest::qWait(20);  // nothing resizes it any further
    QCOMPARE(Dialog->size(), Fixed);

    // The width is fixed first, then the height; each fix starts a new resize.
    QList<QSize> Steps{Requested};
    if (Narrow) Steps.append(QSize(Fixed.width(), Requested.height()));
    if (Low) Steps.append(Fixed);
    QCOMPARE(Dialog->ClientSizes.mid(0, Steps.size()), Steps);

    const double Tpp = TwipsPerPixel();
    if (Narrow) QCOMPARE(Dialog->frameGeometry().width() * Tpp, qRound(Tpp * 200) * 1.0);
    if (Low) QCOMPARE(Dialog->frameGeometry().height() * Tpp, qRound(Tpp * 240) * 1.0);
    // The run at the final size laid out the controls for it.
    QCOMPARE(cmdExit->geometry().bottom() + 1 + cmdExit->x(), Fixed.height());
    QCOMPARE(lstFiles->geometry().right() + 1 + lstFiles->x(), Fixed.width());
  }

  void CapitalPInTheListFocusesThePassphrase() {
    QVERIFY(Open());
    lstFiles->setFocus();
    QTest::keyClick(lstFiles, 'P', Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), txtPassword);
    QVERIFY(txtPassword->text().isEmpty());
  }

  void LettersInThePassphraseAreText() {
    QVERIFY(Open());
    txtPassword->setFocus();
    QTest::keyClicks(txtPassword, QStringLiteral("apxAPX"));
    QCOMPARE(QApplication::focusWidget(), txtPassword);
    QCOMPARE(txtPassword->text(), QStringLiteral("apxAPX"));
    // Leaving the box gives the letters their shortcut role back.
    lstFiles->setFocus();
    QTest::keyClick(lstFiles, 'x');
    QCOMPARE(QApplication::focusWidget(), cmdExit);
  }

  void LettersOnlyMoveTheFocus() {
    QVERIFY(Open());
    txtPassword->setText(QStringLiteral("pw"));  // a click on Action would now run the batch
    lstFiles->setFocus();
    QTest::keyClick(lstFiles, 'a');
    QCOMPARE(QApplication::focusWidget(), cmdAction);
    QTest::keyClick(cmdAction, 'X', Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), cmdExit);
    QTest::keyClick(cmdExit, 'A', Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), cmdAction);
    QTest::keyClick(cmdAction, 'p');
    QCOMPARE(QApplication::focusWidget(), txtPassword);
    QCOMPARE(txtPassword->text(), QStringLiteral("pw"));
    QVERIFY(Dialog->Batches.isEmpty());
    QVERIFY(Dialog->isVisible());
  }

  void AccessKeys() {
    QVERIFY(Open());
    txtPassword->setText(QStringLiteral("pw"));
    lstFiles->setFocus();
    QTest::keyClick(lstFiles, Qt::Key_P, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), txtPassword);
    lstFiles->setFocus();
    QTest::keyClick(lstFiles, Qt::Key_A, Qt::AltModifier);
    QTRY_COMPARE(Dialog->Batches.size(), 1);
    QCOMPARE(txtPassword->text(), QStringLiteral("pw"));  // Alt+A typed nothing
  }

  void DefaultButtonOnceThePassphraseHadTheFocus() {
    QVERIFY(Open());
    txtPassword->setText(QStringLiteral("pw"));
    lstFiles->setFocus();
    QTest::keyClick(lstFiles, Qt::Key_Return);
    QTest::keyClick(lstFiles, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(Dialog->Batches.isEmpty());
    QVERIFY(!cmdAction->isDefault());

    QTest::keyClick(lstFiles, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), txtPassword);
    QVERIFY(cmdAction->isDefault());
    QTest::keyClick(txtPassword, Qt::Key_Return);
    QCOMPARE(Dialog->Batches.size(), 1);

    // It stays the default button after the box lost the focus.
    QTest::keyClick(txtPassword, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), lstFiles);
    QVERIFY(cmdAction->isDefault());
    QTest::keyClick(lstFiles, Qt::Key_Return);
    QCOMPARE(Dialog->Batches.size(), 2);
    QCOMPARE(Dialog->Batches[1].Entries,
             (QStringList{QStringLiteral("a file.txt"), QStringLiteral("b.txt")}));
    QCOMPARE(Dialog->Batches[1].Passphrase, QStringLiteral("pw"));
  }

  void EnterAndSpaceClickTheFocusedButton() {
    QVERIFY(Open());
    txtPassword->setText(QStringLiteral("pw"));
    cmdAction->setFocus();
    QTest::keyClick(cmdAction, Qt::Key_Return);
    QTest::keyClick(cmdAction, Qt::Key_Space);
    QCOMPARE(Dialog->Batches.size(), 2);
  }

  void ActionNeedsPassphraseAndEntries() {
    QVERIFY(Open());
    cmdAction->click();
    QVERIFY(Dialog->Batches.isEmpty());
    // A dialog whose list is empty (never the case once loaded) runs nothing either.
    QVERIFY(Create({}));
    txtPassword->setText(QStringLiteral("pw"));
    cmdAction->click();
    QVERIFY(Dialog->Batches.isEmpty());
  }

  void EscapeDoesNothing() {
    QVERIFY(Open());
    txtPassword->setText(QStringLiteral("pw"));
    for (QWidget* Control : {static_cast<QWidget*>(lstFiles), static_cast<QWidget*>(txtPassword),
                             static_cast<QWidget*>(cmdAction), static_cast<QWidget*>(cmdExit)}) {
      Control->setFocus();
      QTest::keyClick(Control, Qt::Key_Escape);
      QCOMPARE(QApplication::focusWidget(), Control);
    }
    QTest::qWait(20);
    QVERIFY(Dialog->isVisible());
    QVERIFY(Dialog->Batches.isEmpty());
    QCOMPARE(txtPassword->text(), QStringLiteral("pw"));
  }

  void ClosingEndsTheProgram_data() {
    QTest::addColumn<int>("Way");
    QTest::newRow("Exit button") << 0;
    QTest::newRow("Alt+X") << 1;
    QTest::newRow("close box") << 2;
  }

  void ClosingEndsTheProgram() {
    QFETCH(int, Way);
    QVERIFY(Open());
    txtPassword->setFocus();
    QTest::keyClicks(txtPassword, QStringLiteral("pw"));
    QVERIFY(ProgramEnds([this, Way] {
      switch (Way) {
        case 0:
          QTest::mouseClick(cmdExit, Qt::LeftButton);
          break;
        case 1:
          QTest::keyClick(txtPassword, Qt::Key_X, Qt::AltModifier);
          break;
        default:
          Dialog->windowHandle()->close();  // what the window manager's close box does
      }
    }));
    QVERIFY(!Dialog->isVisible());
    QVERIFY(Dialog->Batches.isEmpty());
  }
};

}  // namespace tavrelin

QTEST_MAIN(tavrelin::DialogTest)
#include "DialogTest.moc"
