#include <QTest>

#include "app/FormLayout.h"
#include "app/TwipsScale.h"

Q_DECLARE_METATYPE(tavrelin::ResizeOutcome::Step)

namespace tavrelin {
namespace {

constexpr float kTwipsPerPixel96 = 15;

// A form whose outer size is its client size plus a border of 60 twips and a title bar.
FormSize FormWithClient(float ScaleWidth, float ScaleHeight) {
  return {ScaleWidth + 120, ScaleHeight + 360, ScaleWidth, ScaleHeight};
}

}  // namespace

class FormLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void DesignClientSize() {
    const ResizeOutcome Outcome = ResizeForm(FormWithClient(kDesignScaleWidth, kDesignScaleHeight),
                                             kDesignPlaces, kTwipsPerPixel96, kTwipsPerPixel96);
    QCOMPARE(Outcome.What, ResizeOutcome::Step::Arrange);
    const ControlPlaces Expected{
        .lstFiles = {60, 60, 5985, 2475},
        .Label1 = {60, 2535, 975, 255},
        .txtPassword = {1080, 2535, 4965, 255},
        .cmdAction = {60, 2910, 1455, 375},
        .cmdExit = {60, 3345, 1455, 375},
    };
    QVERIFY(Outcome.Places == Expected);
  }

  void KeepsNoState() {
    const FormSize Large = FormWithClient(9000, 7000);
    const ControlPlaces AfterLarge =
        ResizeForm(Large, kDesignPlaces, kTwipsPerPixel96, kTwipsPerPixel96).Places;
    const ControlPlaces Back = ResizeForm(FormWithClient(kDesignScaleWidth, kDesignScaleHeight),
                                          AfterLarge, kTwipsPerPixel96, kTwipsPerPixel96)
                                   .Places;
    const ControlPlaces Direct = ResizeForm(FormWithClient(kDesignScaleWidth, kDesignScaleHeight),
                                            kDesignPlaces, kTwipsPerPixel96, kTwipsPerPixel96)
                                     .Places;
    QVERIFY(Back == Direct);
    QCOMPARE(AfterLarge.lstFiles.Width + 2 * 60, 9000.0f);
    QCOMPARE(AfterLarge.cmdExit.Top + AfterLarge.cmdExit.Height + 60, 7000.0f);
  }

  void MinimumSize_data() {
    QTest::addColumn<float>("TwipsPerPixel");
    QTest::addColumn<float>("Width");
    QTest::addColumn<float>("Height");
    QTest::addColumn<ResizeOutcome::Step>("What");
    QTest::addColumn<int>("OuterSize");
    using Step = ResizeOutcome::Step;
    QTest::newRow("narrow") << 15.0f << 2999.0f << 5000.0f << Step::SetWidth << 3000;
    QTest::newRow("low") << 15.0f << 5000.0f << 3599.0f << Step::SetHeight << 3600;
    QTest::newRow("both: width first") << 15.0f << 100.0f << 100.0f << Step::SetWidth << 3000;
    QTest::newRow("exactly the minimum") << 15.0f << 3000.0f << 3600.0f << Step::Arrange << 0;
    QTest::newRow("120 dpi") << 12.0f << 2000.0f << 2000.0f << Step::SetWidth << 2400;
    // 1440 / 110 twips per pixel: 240 pixels are 3141.8 twips, rounded to 3142.
    QTest::newRow("110 dpi, low") << 1440.0f / 110 << 5000.0f << 3000.0f << Step::SetHeight << 3142;
  }

  void MinimumSize() {
    QFETCH(float, TwipsPerPixel);
    QFETCH(float, Width);
    QFETCH(float, Height);
    QFETCH(ResizeOutcome::Step, What);
    QFETCH(int, OuterSize);
    const FormSize Form{Width, Height, Width - 120, Height - 360};
    const ResizeOutcome Outcome = ResizeForm(Form, kDesignPlaces, TwipsPerPixel, TwipsPerPixel);
    QCOMPARE(Outcome.What, What);
    if (What != ResizeOutcome::Step::Arrange) {
      QCOMPARE(Outcome.OuterSize, OuterSize);
      QVERIFY(Outcome.Places == kDesignPlaces);  // nothing moves in a run that sets a size
    }
  }

  // Whatever the dpi, the minimum that was set reads back as reached, so the run that follows
  // lays out the controls instead of asking for the same size again.
  void MinimumReadsBackAsReached_data() {
    QTest::addColumn<double>("Dpi");
    for (const double Dpi : {72.0, 96.0, 110.0, 120.0, 144.0, 150.0, 192.0})
      QTest::addRow("%g dpi", Dpi) << Dpi;
  }

  void MinimumReadsBackAsReached() {
    QFETCH(double, Dpi);
    const TwipsScale Scale(Dpi, Dpi);
    const int Width = Scale.PixelsX(static_cast<float>(MinimumFormWidth(Scale.TwipsPerPixelX())));
    const int Height = Scale.PixelsY(static_cast<float>(MinimumFormHeight(Scale.TwipsPerPixelY())));
    QCOMPARE(Width, 200);
    QCOMPARE(Height, 240);
    const FormSize Form{Scale.TwipsX(Width), Scale.TwipsY(Height), Scale.TwipsX(Width - 4),
                        Scale.TwipsY(Height - 24)};
    QCOMPARE(ResizeForm(Form, kDesignPlaces, Scale.TwipsPerPixelX(), Scale.TwipsPerPixelY()).What,
             ResizeOutcome::Step::Arrange);
  }

  void TwipsPerPixelFollowsTheScreen() {
    QCOMPARE(TwipsScale(96, 96).TwipsPerPixelX(), 15.0f);
    QCOMPARE(TwipsScale(120, 144).TwipsPerPixelX(), 12.0f);
    QCOMPARE(TwipsScale(120, 144).TwipsPerPixelY(), 10.0f);
    const TwipsScale::PixelRect Pixels = TwipsScale(96, 96).Pixels(kDesignPlaces.txtPassword);
    QCOMPARE(Pixels.Left, 72);
    QCOMPARE(Pixels.Top, 128);
    QCOMPARE(Pixels.Width, 305);
    QCOMPARE(Pixels.Height, 17);
  }

  // A client area too low for the buttons (a huge frame around a form of minimum height) would
  // give the list a negative height: that one move fails, the list keeps its place, and the rest
  // of the layout goes on.
  void InvalidSizeSkipsOnlyThatMove() {
    const FormSize Form{6225, 3600, 6105, 500};
    const ResizeOutcome Outcome =
        ResizeForm(Form, kDesignPlaces, kTwipsPerPixel96, kTwipsPerPixel96);
    QCOMPARE(Outcome.What, ResizeOutcome::Step::Arrange);
    QVERIFY(Outcome.Places.lstFiles == kDesignPlaces.lstFiles);
    QCOMPARE(Outcome.Places.cmdExit.Top, 65.0f);
    QCOMPARE(Outcome.Places.txtPassword.Top, -745.0f);
    QCOMPARE(Outcome.Places.Label1.Top, -745.0f);
  }
};

}  // namespace tavrelin

QTEST_APPLESS_MAIN(tavrelin::FormLayoutTest)
#include "FormLayoutTest.moc"
