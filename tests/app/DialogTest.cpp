/*
 * Drives the dialog with synthetic key, mouse, clipboard and window events and compares what it
 * shows and does. A subclass records the arguments of a batch run in place of running it, and the
 * client size at each resize. A test first opens the dialog, which builds it, looks up its five
 * controls by object name, loads the list, shows the window and waits until it is active; where an
 * unloaded dialog is wanted, the test stops after the lookup. Keys go to the widget that has the
 * focus, so the tests need a platform on which a window can be activated. The dialog is destroyed
 * after each test run, and the control pointers are invalid from then on.
 */
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <memory>

#include "app/qt/ToolkitTranslations.h"
#include "app/qt/dlgMain.h"

namespace tavrelin {
namespace {

// The arguments of one batch run, kept so that a test can compare them after the click or key that
// caused it has returned.
struct Batch {
  QStringList Entries;
  QString Passphrase;
};

// The dialog with the batch replaced by a record of its calls.
class ProbeDialog : public dlgMain {
 public:
  using dlgMain::dlgMain;

  // One record per run, oldest first. The tests take its size as the number of times Action took
  // effect, so 0 means that a click or key started nothing.
  QList<Batch> Batches;
  QList<QSize> ClientSizes;  // of every resize, in order

  // Reads the inherited Runner pointer for the tests, which expect it to be set after a successful
  // Form_Load and still null after one that found no files.
  [[nodiscard]] bool HasRunner() const { return Runner != nullptr; }

 protected:
  // Does not call the base class, so a run ends here with the entries and passphrase the dialog
  // chose to pass.
  void RunBatch(const QStringList& Entries, const QString& Passphrase) override {
    Batches.append({Entries, Passphrase});
  }
  void resizeEvent(QResizeEvent* Event) override {
    // Recorded before the base handler, because that handler may resize the dialog again and so
    // enter this method a second time before it returns. Recording afterwards would put the inner
    // size ahead of the one that led to it.
    ClientSizes.append(Event->size());
    dlgMain::resizeEvent(Event);
  }
};

// Runs the event loop until the program would end, as it does when its last window closes;
// false if that does not happen within a few seconds.
bool ProgramEnds(const std::function<void()>& Action) {
  // Queued with a zero delay so that Action runs inside exec below. A quit requested before the
  // loop runs has no effect, and the wait would then last until the guard fires.
  QTimer::singleShot(0, Action);
  QTimer Guard;
  Guard.setSingleShot(true);
  // Exit code 1 tells a timeout from the normal end, for which exec returns 0.
  QObject::connect(&Guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  Guard.start(5000);
  // The guard is a local object, so it is gone once this returns and cannot end a later event
  // loop.
  return QCoreApplication::exec() == 0;
}

}  // namespace

// Qt Test calls the private slots as tests. A slot whose name ends in _data fills the table for
// the slot without that ending, which then runs once per row, with cleanup after each run.
class DialogTest : public QObject {
  Q_OBJECT

 private:
  // Owns the window and, through Qt's parent and child tree, the controls that the pointers below
  // refer to.
  std::unique_ptr<ProbeDialog> Dialog;
  // This and the four pointers below are borrowed from Dialog. Create sets them anew, so use them
  // only after it has returned true and not after cleanup.
  QListWidget* lstFiles = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* txtPassword = nullptr;
  QPushButton* cmdAction = nullptr;
  QPushButton* cmdExit = nullptr;

  // Builds the dialog without loading or showing it. On a second call in the same test the new
  // dialog is complete before the old one is destroyed, and all five pointers move to the new one.
  // False means that a control was not found under its object name.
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
    // The order matters: Form_Load is skipped when a control is missing, and a dialog whose
    // Form_Load returns false is not shown.
    if (!Create(Paths) || !Dialog->Form_Load()) return false;
    Dialog->show();
    // Focus and shortcuts work only in an active window, so keys sent before this point could get
    // lost.
    return QTest::qWaitForWindowActive(Dialog.get());
  }

  // An inch has 1440 twips, so 96 dpi gives 15 twips per pixel and 120 dpi gives 12. The
  // horizontal dpi serves for both axes, which presumes that the two are equal.
  [[nodiscard]] double TwipsPerPixel() const { return 1440.0 / Dialog->logicalDpiX(); }

  // Returns left, top, width and height relative to the control's parent. At 96 dpi a control at x
  // = 4 with a width of 97 pixels gives 60 and 1455.
  [[nodiscard]] QList<double> Twips(const QWidget* Control) const {
    const QRect Pixels = Control->geometry();
    const double Tpp = TwipsPerPixel();
    return {Pixels.x() * Tpp, Pixels.y() * Tpp, Pixels.width() * Tpp, Pixels.height() * Tpp};
  }

 private slots:
  // Qt Test calls this after each test function and data row, also after a failed one, so that no
  // open window keeps the activation from the next dialog.
  void cleanup() { Dialog.reset(); }

  void FormAndControls() {
    QVERIFY(Open());
    QCOMPARE(Dialog->windowTitle(), QStringLiteral("Advanced Tavrelin Sample"));
    QVERIFY(Dialog->isWindow());
    QCOMPARE(Dialog->windowType(), Qt::Window);
    const Qt::WindowFlags Flags = Dialog->windowFlags();
    QVERIFY(Flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(Flags.testFlag(Qt::WindowCloseButtonHint));
    // The title bar offers closing but neither minimizing nor maximizing.
    QVERIFY(!Flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!Flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!Dialog->acceptDrops() && !lstFiles->acceptDrops());

    QCOMPARE(lstFiles->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(Label1->text(), QStringLiteral("&Passphrase:"));
    // The buddy is what makes the label's access key, Alt+P, move the focus to the box.
    QCOMPARE(Label1->buddy(), txtPassword);
    QCOMPARE(Label1->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QVERIFY(!Label1->autoFillBackground());
    QCOMPARE(txtPassword->echoMode(), QLineEdit::Password);
    QVERIFY(txtPassword->text().isEmpty());
    QCOMPARE(cmdAction->text(), QStringLiteral("&Action"));
    QCOMPARE(cmdExit->text(), QStringLiteral("E&xit"));
    // At the start no button is the default, so Enter in the list does nothing. EnterClicksAction
    // checks how Action becomes the default later.
    QVERIFY(!cmdAction->isDefault() && !cmdExit->isDefault());

    // The list has the focus at start; Tab runs list, passphrase, Action, Exit, list.
    QTRY_COMPARE(QApplication::focusWidget(), lstFiles);
    // The casts give the braced list one element type, without which the loop does not compile.
    for (QWidget* Next : {static_cast<QWidget*>(txtPassword), static_cast<QWidget*>(cmdAction),
                          static_cast<QWidget*>(cmdExit), static_cast<QWidget*>(lstFiles)}) {
      // Sent to whichever widget has the focus now, so each Tab starts where the last one ended
      // and the fourth closes the circle.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), Next);
    }
  }

  // The label keeps its blue on a light theme; on a dark one, where the blue does not read, it
  // takes the theme's link colour, or its text colour where the link does not read either. A
  // theme changed while the dialog is open recolours it.
  void LabelReadsOnDarkThemes() {
    const QPalette Original = QApplication::palette();
    QPalette Dark = Original;
    Dark.setColor(QPalette::Window, QColor(53, 53, 53));
    Dark.setColor(QPalette::WindowText, QColor(238, 238, 236));
    Dark.setColor(QPalette::Link, QColor(138, 180, 248));
    // Same dark background, but with a dark blue link colour that does not stand out from it,
    // which forces the fallback to the text colour.
    QPalette DarkDarkLink = Dark;
    DarkDarkLink.setColor(QPalette::Link, QColor(0, 0, 200));
    QPalette Light = Original;
    Light.setColor(QPalette::Window, QColor(246, 245, 244));
    // A palette change reaches the widgets through events, so these are processed before the
    // colour is read.
    const auto LabelColour = [this] {
      QCoreApplication::processEvents();
      return Label1->palette().color(QPalette::WindowText);
    };

    // Set before the dialog exists, so the first colour is the one chosen on opening; the next two
    // come from changes while it is open.
    QApplication::setPalette(Dark);
    const bool Opened = Open();
    const QColor OnDark = LabelColour();
    QApplication::setPalette(DarkDarkLink);
    const QColor OnDarkDarkLink = LabelColour();
    QApplication::setPalette(Light);
    const QColor OnLight = LabelColour();
    // The palette belongs to the whole application. It is restored before the first check because
    // a failed check returns from the function at once and would leave the changed theme to the
    // tests that follow.
    QApplication::setPalette(Original);
    QVERIFY(Opened);
    QCOMPARE(OnDark, QColor(138, 180, 248));
    QCOMPARE(OnDarkDarkLink, QColor(238, 238, 236));
    QCOMPARE(OnLight, QColor(0, 0, 255));
  }

  void TypedCharactersAreMasked() {
    QVERIFY(Open());
    txtPassword->setFocus();
    QTest::keyClicks(txtPassword, QStringLiteral("geheim"));
    // The box holds the typed text itself; just the displayed text is replaced, by one dot per
    // character.
    QCOMPARE(txtPassword->text(), QStringLiteral("geheim"));
    // The small dot, not the style's large circle.
    QCOMPARE(txtPassword->displayText(), QString(6, QChar(0x2022)));
  }

  void EveryPathIsListedUnchanged() {
    // The first name comes again at the end, so a list that dropped duplicates would be one entry
    // short. The names with quotes, umlauts and a lone surrogate would come out changed if a path
    // were unquoted or converted through UTF-8.
    const QStringList Paths{QStringLiteral("b.txt"),
                            QStringLiteral("a file.txt"),
                            QStringLiteral("\"quoted\" name"),
                            QString::fromUtf16(u"/tmp/\u00E4\u00F6\u00FC \u20AC.txt"),
                            QString::fromUtf16(u"caf\xDCE9"),  // a name that is not UTF-8
                            QStringLiteral("b.txt")};
    QVERIFY(Open(Paths));
    QVERIFY(Dialog->HasRunner());
    QStringList Listed;
    for (int i = 0; i < lstFiles->count(); ++i) Listed.append(lstFiles->item(i)->text());
    // Sorted copies, because the list has an order of its own and only the content counts here.
    QStringList Given = Paths, Shown = Listed;
    std::sort(Given.begin(), Given.end());
    std::sort(Shown.begin(), Shown.end());
    QCOMPARE(Shown, Given);

    txtPassword->setText(QStringLiteral("pw"));
    cmdAction->click();
    QCOMPARE(Dialog->Batches.size(), 1);
    // Compared with the rows as shown, not with the paths as given: the batch gets the entries in
    // list order.
    QCOMPARE(Dialog->Batches[0].Entries, Listed);
    QCOMPARE(Dialog->Batches[0].Passphrase, QStringLiteral("pw"));
  }

  // Capital letters keep their accents in the list: the row is high enough for the font's
  // tallest letters. The pixel rows in which a row "Ü..." differs from a row "U..." are the
  // accent's height; drawn freely with the list's font and colour it is as high. (Rows, not
  // pixels: the list may place the text a fraction of a pixel across, which changes the
  // smoothing of its edges but not how high the accent is.)
  void CapitalAccentsShowInTheList_data() {
    QTest::addColumn<QString>("Accented");
    QTest::addColumn<QString>("Plain");
    QTest::newRow("Ü") << QStringLiteral("Übersicht") << QStringLiteral("Ubersicht");
    QTest::newRow("Ä") << QStringLiteral("Ärger") << QStringLiteral("Arger");
    QTest::newRow("Ö") << QStringLiteral("Öl É") << QStringLiteral("Ol E");
    QTest::newRow("Ê") << QStringLiteral("Être") << QStringLiteral("Etre");
  }

  void CapitalAccentsShowInTheList() {
    QFETCH(QString, Accented);
    QFETCH(QString, Plain);
    // The third entry is there to take the current row away from the two that are compared.
    QVERIFY(Open({Accented, Plain, QStringLiteral("zzz")}));
    // With the focus in the box, the current row on "zzz" and nothing selected, neither compared
    // row has a highlight or focus frame that would add differing pixels.
    txtPassword->setFocus();
    lstFiles->setCurrentRow(2);
    lstFiles->clearSelection();
    // Takes a picture of the row as the list really paints it, including any cut at the row's
    // edges.
    const auto Row = [this](const QString& Text) {
      const QList<QListWidgetItem*> Items = lstFiles->findItems(Text, Qt::MatchExactly);
      return lstFiles->viewport()->grab(lstFiles->visualItemRect(Items.value(0))).toImage();
    };
    const QImage InList = Row(Accented), PlainInList = Row(Plain);
    // The pixel comparison below walks both images with the size of the first, so they must be
    // equally large.
    QVERIFY(!InList.isNull() && InList.size() == PlainInList.size());

    // Draws the text without the list, on an image three rows high, to learn how tall the accent
    // is when nothing cuts it off.
    const auto Free = [this, &InList](const QString& Text) {
      // At the list's device pixel ratio, so that the same pixels count.
      QImage Image(InList.width(), InList.height() * 3, QImage::Format_ARGB32);
      // From here the painter counts in logical pixels, as the list does. At a ratio of 2 a row of
      // 20 logical pixels is 40 pixels in the image.
      Image.setDevicePixelRatio(InList.devicePixelRatio());
      Image.fill(lstFiles->palette().color(QPalette::Base));
      QPainter Painter(&Image);
      Painter.setFont(lstFiles->font());
      Painter.setPen(lstFiles->palette().color(QPalette::Text));
      // The y coordinate is the baseline. With a row height of 20 the image is 60 high and the
      // baseline lies at 40, which leaves two rows of space above it for the accent.
      Painter.drawText(QPointF(4, lstFiles->visualItemRect(lstFiles->item(0)).height() * 2), Text);
      return Image;
    };
    // Counts the pixel rows with at least one difference. The inner loop stops at the first one,
    // and the bool adds 0 or 1 to the count.
    const auto DifferingRows = [](const QImage& A, const QImage& B) {
      int Rows = 0;
      for (int y = 0; y < A.height(); ++y) {
        bool Differs = false;
        for (int x = 0; x < A.width() && !Differs; ++x) Differs = A.pixel(x, y) != B.pixel(x, y);
        Rows += Differs;
      }
      return Rows;
    };
    const int Accent = DifferingRows(Free(Accented), Free(Plain));
    // Without this, a font that draws no visible accent would give 0 on both sides and the
    // comparison below would pass without having tested anything.
    QVERIFY(Accent > 0);
    // An accent cut off by the top of its row would differ in fewer pixel rows here than in the
    // free drawing.
    QCOMPARE(DifferingRows(InList, PlainInList), Accent);
  }

  void NoFileMessage() {
    // Create and not Open, because the load is expected to fail and the dialog must stay hidden.
    QVERIFY(Create({}));
    QString Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    QTimer Poll;
    // Form_Load does not return while its message box is open. The timer still fires in the box's
    // own event loop, where it copies the box's properties and then closes it.
    connect(&Poll, &QTimer::timeout, [&] {
      auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // The box is not up yet; the next tick looks again.
      if (!Box) return;
      // Stopped before the key is sent, so that no further tick handles the same box twice.
      Poll.stop();
      Title = Box->windowTitle();
      Text = Box->text();
      Icon = Box->icon();
      Buttons = Box->standardButtons();
      // Return presses Ok, which closes the box and lets Form_Load go on.
      QTest::keyClick(Box, Qt::Key_Return);
    });
    Poll.start(10);
    QVERIFY(!Dialog->Form_Load());

    QCOMPARE(Title, QStringLiteral("Sorry..."));
    // Split at the line feeds, so the text must have exactly these two lines.
    QCOMPARE(Text.split(QLatin1Char('\n')),
             (QStringList{QStringLiteral("Keine Dateien übergeben."),
                          QStringLiteral("Zur Benutzung bitte die zu verschlüsselnden Dateien auf "
                                         "die Anwendung ziehen oder die Dateien als "
                                         "Befehlszeilenparameter übergeben!")}));
    QCOMPARE(Icon, QMessageBox::Information);
    QCOMPARE(Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // A top-level widget gets its window handle when its native window is created, so null shows
    // that this has not happened.
    QVERIFY(!Dialog->windowHandle());  // never shown
    QVERIFY(!Dialog->HasRunner());
  }

  void DesignLayout() {
    QVERIFY(Open());
    const double Tpp = TwipsPerPixel();
    // At 96 dpi this is 6105 / 15 = 407 by 3780 / 15 = 252 pixels.
    const QSize Design(qRound(6105 / Tpp), qRound(3780 / Tpp));
    // The exact twips below can be met only if the design size is a whole number of pixels. At 120
    // dpi 6105 / 12 is 508.75, rounded to 509, which reads back as 6108, so the test is skipped
    // there.
    if (Design.width() * Tpp != 6105 || Design.height() * Tpp != 3780)
      QSKIP("the design size is no whole number of pixels on this screen");
    // Opened at the design size, and again after a round through another size.
    for (const QSize Other : {Design, QSize(600, 500)}) {
      Dialog->resize(Other);
      Dialog->resize(Design);
      QTRY_COMPARE(Dialog->size(), Design);
      // The places keep a margin of 60 twips: 3345 + 375 + 60 is the form height of 3780, and for
      // the list 60 + 5985 + 60 is the width of 6105.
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
    // The minimum is 200 by 240 pixels with the frame, so a width of 100 is too small while a
    // height of 300 is left alone.
    QTest::newRow("narrow") << QSize(100, 300) << true << false;
    QTest::newRow("low") << QSize(300, 100) << false << true;
    QTest::newRow("narrow and low") << QSize(100, 100) << true << true;
  }

  void MinimumSize() {
    QFETCH(QSize, Requested);
    QFETCH(bool, Narrow);
    QFETCH(bool, Low);
    QVERIFY(Open());
    // The minimum applies to the outer size but resize sets the client size, so the frame is taken
    // off. A frame of 4 by 24 pixels makes the smallest client area 196 by 216.
    const QSize Frame = Dialog->frameGeometry().size() - Dialog->size();
    const QSize Fixed(Narrow ? 200 - Frame.width() : Requested.width(),
                      Low ? 240 - Frame.height() : Requested.height());
    // Forgets the resizes from opening, so that the record starts with the requested size.
    Dialog->ClientSizes.clear();
    Dialog->resize(Requested);
    QTRY_COMPARE(Dialog->size(), Fixed);
    QTest::qWait(20);  // nothing resizes it any further
    QCOMPARE(Dialog->size(), Fixed);

    // The width is fixed first, then the height; each fix starts a new resize.
    QList<QSize> Steps{Requested};
    // With the 4 by 24 frame, a request for 100 by 100 goes to 196 by 100 and then to 196 by 216.
    if (Narrow) Steps.append(QSize(Fixed.width(), Requested.height()));
    if (Low) Steps.append(Fixed);
    // Just the beginning of the record is compared, so a repeated event at the final size does no
    // harm.
    QCOMPARE(Dialog->ClientSizes.mid(0, Steps.size()), Steps);

    const double Tpp = TwipsPerPixel();
    // At 96 dpi the minimum width is 200 * 15 = 3000 twips and the minimum height 240 * 15 = 3600.
    if (Narrow) QCOMPARE(Dialog->frameGeometry().width() * Tpp, qRound(Tpp * 200) * 1.0);
    if (Low) QCOMPARE(Dialog->frameGeometry().height() * Tpp, qRound(Tpp * 240) * 1.0);
    // The run at the final size laid out the controls for it.
    QCOMPARE(cmdExit->geometry().bottom() + 1 + cmdExit->x(), Fixed.height());
    QCOMPARE(lstFiles->geometry().right() + 1 + lstFiles->x(), Fixed.width());
  }

  // The letter shortcuts and the access keys, from wherever the focus is. The box holds a
  // passphrase, so a click on Action would run a batch.
  void FocusKeys_data() {
    QTest::addColumn<QStringList>("FocusFirst");  // the controls that get the focus, in order
    QTest::addColumn<QChar>("Letter");
    QTest::addColumn<int>("Modifiers");
    QTest::addColumn<QString>("Focused");
    QTest::addColumn<QString>("Text");
    QTest::addColumn<int>("Batches");
    // The modifiers travel through the table as int and become Qt::KeyboardModifiers again in the
    // test.
    const int None = Qt::NoModifier, Shift = Qt::ShiftModifier, Alt = Qt::AltModifier;
    const QString List = QStringLiteral("lstFiles"), Box = QStringLiteral("txtPassword"),
                  Action = QStringLiteral("cmdAction"), Exit = QStringLiteral("cmdExit"),
                  Pw = QStringLiteral("pw");
    QTest::newRow("capital P in the list")
        << QStringList{List} << QChar('P') << Shift << Box << Pw << 0;
    // A letter without Alt moves the focus to the button but does not press it, so no batch is
    // expected.
    QTest::newRow("a in the list") << QStringList{List} << QChar('a') << None << Action << Pw << 0;
    QTest::newRow("X on Action") << QStringList{Action} << QChar('X') << Shift << Exit << Pw << 0;
    QTest::newRow("A on Exit") << QStringList{Exit} << QChar('A') << Shift << Action << Pw << 0;
    QTest::newRow("p on Action") << QStringList{Action} << QChar('p') << None << Box << Pw << 0;
    // Inside the box these letters are part of the passphrase, so "pw" and "a" become "pwa" and
    // the focus stays.
    for (const QChar Letter : {QChar('a'), QChar('P'), QChar('x')})
      QTest::addRow("%c in the box is text", Letter.toLatin1())
          << QStringList{Box} << Letter << (Letter.isUpper() ? Shift : None) << Box << Pw + Letter
          << 0;
    QTest::newRow("x in the list once the box lost the focus")
        << QStringList{Box, List} << QChar('x') << None << Exit << Pw << 0;
    QTest::newRow("Alt+P in the list") << QStringList{List} << QChar('P') << Alt << Box << Pw << 0;
    // Unlike the plain letter, the access key clicks the button: one batch runs and the focus
    // stays in the list.
    QTest::newRow("Alt+A in the list") << QStringList{List} << QChar('A') << Alt << List << Pw << 1;
  }

  void FocusKeys() {
    QFETCH(QStringList, FocusFirst);
    QFETCH(QChar, Letter);
    QFETCH(int, Modifiers);
    QFETCH(QString, Focused);
    QFETCH(QString, Text);
    QFETCH(int, Batches);
    QVERIFY(Open());
    txtPassword->setText(QStringLiteral("pw"));
    // The last name holds the focus when the key is sent; the ones before it leave only the trace
    // of having had it.
    for (const QString& Name : FocusFirst) Dialog->findChild<QWidget*>(Name)->setFocus();
    const auto Mods = Qt::KeyboardModifiers(Modifiers);
    // Qt's letter keys follow each other in alphabetical order, so 'x' gives 'X' - 'A' = 23 and
    // thus Qt::Key_X.
    const int Key = Qt::Key_A + (Letter.toUpper().unicode() - 'A');
    // A key pressed with Alt carries no text here; otherwise the text is the letter in the case
    // the row asks for.
    const QString Typed = Mods & Qt::AltModifier ? QString() : QString(Letter);
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key(Key), Typed, Mods);
    QTRY_COMPARE(Dialog->Batches.size(), Batches);
    QCOMPARE(QApplication::focusWidget()->objectName(), Focused);
    QCOMPARE(txtPassword->text(), Text);
    // The rows with the letter x must stop at focusing Exit; a click on it would have closed the
    // window.
    QVERIFY(Dialog->isVisible());
  }

  // Once the box has had the focus, Enter runs Action wherever the focus went afterwards, on
  // every path; before, it does nothing.
  void EnterClicksAction_data() {
    QTest::addColumn<QStringList>("Steps");
    QTest::addColumn<int>("Batches");
    QTest::newRow("before the box had the focus") << QStringList{} << 0;
    QTest::newRow("in the box") << QStringList{"alt+p"} << 1;
    QTest::newRow("back to the list") << QStringList{"alt+p", "backtab"} << 1;
    // Tab goes from the box to Action, then Exit, then back to the list, so both buttons have had
    // the focus in between.
    QTest::newRow("through Action and Exit to the list")
        << QStringList{"alt+p", "tab", "tab", "tab"} << 1;
    QTest::newRow("one Tab, then a click on the list")
        << QStringList{"alt+p", "tab", "click list"} << 1;
    QTest::newRow("by letters through both buttons")
        << QStringList{"alt+p", "tab", "x", "a", "click list"} << 1;
    QTest::newRow("the window lost and regained the focus")
        << QStringList{"alt+p", "backtab", "deactivate"} << 1;
  }

  void EnterClicksAction() {
    QFETCH(QStringList, Steps);
    QFETCH(int, Batches);
    QVERIFY(Open());
    txtPassword->setText(QStringLiteral("pw"));
    for (const QString& Step : Steps) {
      // Read again for each step, because the step before may have moved the focus.
      QWidget* Focus = QApplication::focusWidget();
      if (Step == QLatin1String("alt+p")) {
        QTest::keyClick(Focus, Qt::Key_P, Qt::AltModifier);
      } else if (Step == QLatin1String("tab")) {
        QTest::keyClick(Focus, Qt::Key_Tab);
      } else if (Step == QLatin1String("backtab")) {
        // Qt reports Shift+Tab as a key of its own, Key_Backtab, with the Shift modifier set.
        QTest::keyClick(Focus, Qt::Key_Backtab, Qt::ShiftModifier);
      } else if (Step == QLatin1String("click list")) {
        // An item view receives its mouse events through the viewport, not through the list widget
        // itself.
        QTest::mouseClick(lstFiles->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
      } else if (Step == QLatin1String("deactivate")) {
        // A second window takes the activation away and is closed again. Both waits are needed, or
        // the next key could be sent while the dialog is inactive.
        QWidget Other;
        Other.show();
        Other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Other));
        Other.close();
        Dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Dialog.get()));
      } else {
        // What remains are the single-letter steps, "x" for Exit and "a" for Action.
        QTest::keyClick(Focus, Step.front().toLatin1());
      }
    }
    // Moving around must not have run anything, or the count at the end would include it.
    QVERIFY(Dialog->Batches.isEmpty());
    QWidget* Focus = QApplication::focusWidget();
    // On a button, Enter would click that button because of its focus, and the test would say
    // nothing about the default button.
    QVERIFY(Focus == lstFiles || Focus == txtPassword);
    QCOMPARE(cmdAction->isDefault(), Batches == 1);  // drawn as the default button
    QTest::keyClick(Focus, Qt::Key_Return);
    // Return and the keypad's Enter are different keys to Qt. Both must work, hence two batches
    // where one is expected in the table and none where it is 0.
    QTest::keyClick(Focus, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(Dialog->Batches.size(), 2 * Batches);
    if (Batches) QCOMPARE(Dialog->Batches[0].Passphrase, QStringLiteral("pw"));
  }

  void EnterAndSpaceClickTheFocusedButton() {
    QVERIFY(Open());
    txtPassword->setText(QStringLiteral("pw"));
    // The box was filled by code and has not had the focus, so the clicks below come from the
    // focus on Action and not from its role as default button.
    cmdAction->setFocus();
    QTest::keyClick(cmdAction, Qt::Key_Return);
    QTest::keyClick(cmdAction, Qt::Key_Space);
    QCOMPARE(Dialog->Batches.size(), 2);
  }

  void ActionNeedsPassphraseAndEntries() {
    QVERIFY(Open());
    // The list is filled here but the passphrase is still empty.
    cmdAction->click();
    QVERIFY(Dialog->Batches.isEmpty());
    // A dialog whose list is empty (never the case once loaded) runs nothing either.
    QVERIFY(Create({}));
    // The pointer now refers to the new dialog, whose record starts empty, so the passphrase is
    // present and just the entries are missing.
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
    // Gives a close that was merely posted the time to happen before the window is checked.
    QTest::qWait(20);
    QVERIFY(Dialog->isVisible());
    QVERIFY(Dialog->Batches.isEmpty());
    QCOMPARE(txtPassword->text(), QStringLiteral("pw"));
  }

  // Sorted as the desktop sorts names; shortened in the middle, whole in the tooltip.
  void PathsLikeTheDesktop() {
    // Made long enough to exceed the list's width, so that the row has to be shortened.
    const QString Long = QStringLiteral("/home/anna/") + QString(40, QLatin1Char('d')) +
                         QStringLiteral("/Projekte/2026/Angebote/Kunde/Bericht.pdf");
    QVERIFY(Open({"zeta", "Ordner", "file10.txt", "da.txt", "File9.txt",
                  QString::fromUtf16(u"\u00E4rger.txt"), Long}));
    QStringList Listed, Tips;
    for (int i = 0; i < lstFiles->count(); ++i) {
      Listed.append(lstFiles->item(i)->text());
      Tips.append(lstFiles->item(i)->toolTip());
    }
    // Numbers compare by value, so File9 comes before file10; letter case does not count, so
    // file10 comes before Ordner; and the umlaut sorts with a, ahead of da.txt.
    QCOMPARE(Listed, (QStringList{Long, QString::fromUtf16(u"\u00E4rger.txt"), "da.txt",
                                  "File9.txt", "file10.txt", "Ordner", "zeta"}));
    QCOMPARE(Tips, Listed);
    QCOMPARE(lstFiles->textElideMode(), Qt::ElideMiddle);
    // The long path gets no wider than the list, so the delegate shortens it.
    const QRect Item = lstFiles->visualItemRect(lstFiles->item(0));
    QVERIFY2(Item.width() <= lstFiles->viewport()->width(),
             qPrintable(QString::number(Item.width())));
  }

  // A passphrase copied with its line end is the passphrase: the paste keeps its first line.
  void PasteKeepsTheFirstLine_data() {
    QTest::addColumn<QString>("Before");
    QTest::addColumn<int>("Cursor");
    QTest::addColumn<QString>("Clipboard");
    QTest::addColumn<QString>("After");
    QTest::newRow("line feed") << QString() << 0 << "pw\n"
                               << "pw";
    QTest::newRow("CR LF and more") << QString() << 0 << "pw\r\nzweite Zeile"
                                    << "pw";
    // With the cursor after "ab", the first line "pw" goes in between and "cd" stays behind it;
    // the "x" of the second line is dropped.
    QTest::newRow("into old text") << "abcd" << 2 << "pw\nx"
                                   << "abpwcd";
    QTest::newRow("one line") << QString() << 0 << "a b"
                              << "a b";
  }

  void PasteKeepsTheFirstLine() {
    QFETCH(QString, Before);
    QFETCH(int, Cursor);
    QFETCH(QString, Clipboard);
    QFETCH(QString, After);
    QVERIFY(Open());
    txtPassword->setFocus();
    txtPassword->setText(Before);
    txtPassword->setCursorPosition(Cursor);
    QApplication::clipboard()->setText(Clipboard);
    QTest::keyClick(txtPassword, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(txtPassword->text(), After);
    QTest::keyClicks(txtPassword, QStringLiteral("!"));
    QCOMPARE(txtPassword->text().count(QLatin1Char('!')), 1);  // typed where the paste ended
    // The cut at the first line end holds for text set by code as well, not just for a paste.
    txtPassword->setText(QStringLiteral("set\nby code"));
    QCOMPARE(txtPassword->text(), QStringLiteral("set"));
  }

  // The window manager gets the minimum size as a hint; the window shows the program's icon.
  void MinimumSizeHintAndIcon() {
    QVERIFY(Open());
    const QSize Frame = Dialog->frameGeometry().size() - Dialog->size();
    // The window handle counts without the frame, so a frame of 4 by 24 pixels gives a hint of 196
    // by 216.
    QCOMPARE(Dialog->windowHandle()->minimumSize(), QSize(200, 240) - Frame);
    const QIcon Icon = Dialog->windowIcon();
    QVERIFY(!Icon.isNull());
    QCOMPARE(Icon.availableSizes(),
             (QList<QSize>{QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(64, 64)}));
    QVERIFY(!QImage(QStringLiteral(":/icons/tavrelin-32.png")).isNull());
  }

  void AccessibleNamesAndDescriptions() {
    QVERIFY(Open());
    // Returns name and description, or an empty list if the control has no accessible interface.
    // The callers use value(), which gives an empty string for a missing entry where indexing
    // would be invalid.
    const auto Texts = [](QWidget* Control) {
      QAccessibleInterface* Face = QAccessible::queryAccessibleInterface(Control);
      return Face ? QStringList{Face->text(QAccessible::Name), Face->text(QAccessible::Description)}
                  : QStringList{};
    };
    QCOMPARE(Texts(lstFiles).value(0), QStringLiteral("Dateien"));
    QVERIFY(Texts(lstFiles).value(1).contains(QStringLiteral("entschl\u00FCsselt")));
    QCOMPARE(Texts(txtPassword).value(0), QStringLiteral("Passphrase"));
    QCOMPARE(Texts(cmdAction), (QStringList{"Action",
                                            "Verschl\u00FCsselt oder entschl\u00FCsselt die "
                                            "aufgelisteten Dateien"}));
    QCOMPARE(Texts(cmdExit), (QStringList{"Exit", "Beendet das Programm"}));
    for (QWidget* Control : {static_cast<QWidget*>(Dialog.get()), static_cast<QWidget*>(Label1),
                             static_cast<QWidget*>(txtPassword)}) {
      QVERIFY(!Texts(Control).value(0).isEmpty());
      QVERIFY(!Texts(Control).value(1).isEmpty());
    }
    // The form is announced as a dialog with its caption, and holds the five controls.
    QAccessibleInterface* Form = QAccessible::queryAccessibleInterface(Dialog.get());
    QVERIFY(Form);
    QCOMPARE(Form->role(), QAccessible::Dialog);
    QCOMPARE(Form->text(QAccessible::Name), QStringLiteral("Advanced Tavrelin Sample"));
    QCOMPARE(Form->childCount(), 5);
  }

  // Qt's own texts are German too; the captions stay as they are.
  void ToolkitTextsAreGerman() {
    // Comes before the message box is built, so that its button texts are looked up with the
    // translations in place.
    QVERIFY(LoadToolkitTranslations(*QCoreApplication::instance()));
    QMessageBox Box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                    QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(Box.button(QMessageBox::Yes)->text(), QStringLiteral("&Ja"));
    QCOMPARE(Box.button(QMessageBox::No)->text(), QStringLiteral("&Nein"));
    QVERIFY(Open());
    QCOMPARE(cmdAction->text(), QStringLiteral("&Action"));
    // createStandardContextMenu hands the menu to the caller, who must delete it.
    std::unique_ptr<QMenu> Menu(txtPassword->createStandardContextMenu());
    QStringList Entries;
    for (const QAction* Entry : Menu->actions()) Entries.append(Entry->text());
    // Compares just the beginning, because Qt can append the shortcut to the entry's text.
    QVERIFY2(std::any_of(Entries.begin(), Entries.end(),
                         [](const QString& E) { return E.startsWith(u"Einf&\u00FCgen"); }),
             qPrintable(Entries.join(QLatin1Char('|'))));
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
    // Leaves the focus in the box with a passphrase entered, so Alt+X starts from there and an
    // Action run by mistake would show up as a batch.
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
    // The dialog is closed but still exists, since Dialog owns it, so its state and record can
    // still be read.
    QVERIFY(!Dialog->isVisible());
    QVERIFY(Dialog->Batches.isEmpty());
  }
};

}  // namespace tavrelin

// Supplies main with a QApplication. The .moc file has to be included below because a class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tavrelin::DialogTest)
#include "DialogTest.moc"
