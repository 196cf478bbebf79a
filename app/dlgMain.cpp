#include "dlgMain.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPalette>
#include <QResizeEvent>
#include <array>
#include <utility>

#include "AnsiCodePage.h"
#include "DialogTexts.h"

namespace tavrelin {
namespace {

constexpr qreal kDesignPointSize = 8.25;
constexpr qreal kSmallestPointSize = 6;
constexpr qreal kPointStep = 0.25;

// The platform's font at the designed size, or smaller where its letters are too wide for the
// label's fixed width, so that no caption is cut off.
QFont FormFont(int LabelWidthPixels) {
  QFont Font = QApplication::font();
  Font.setPointSizeF(kDesignPointSize);
  QString Caption = texts::kPassphraseLabel;
  Caption.remove(QLatin1Char('&'));  // the access key mark
  while (Font.pointSizeF() > kSmallestPointSize &&
         QFontMetricsF(Font).horizontalAdvance(Caption) > LabelWidthPixels) {
    Font.setPointSizeF(Font.pointSizeF() - kPointStep);
  }
  return Font;
}

}  // namespace

dlgMain::dlgMain(QStringList Arguments, QWidget* Parent)
    : QWidget(Parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Arguments_(std::move(Arguments)) {
  // Qt counts a tool window as secondary and would not end the program when it closes; this one
  // is the program's only window.
  setAttribute(Qt::WA_QuitOnClose, true);
  setWindowTitle(texts::kDialogCaption);
  const TwipsScale Twips = Scale();
  setFont(FormFont(Twips.PixelsX(kDesignPlaces.Label1.Width)));

  lstFiles.setObjectName(QStringLiteral("lstFiles"));
  lstFiles.setSortingEnabled(true);
  lstFiles.setSelectionMode(QAbstractItemView::ExtendedSelection);

  Label1.setObjectName(QStringLiteral("Label1"));
  Label1.setText(texts::kPassphraseLabel);
  Label1.setBuddy(&txtPassword);
  QPalette LabelColours = Label1.palette();
  LabelColours.setColor(QPalette::WindowText, QColor(0, 0, 255));
  Label1.setPalette(LabelColours);
  Label1.setAutoFillBackground(false);

  txtPassword.setObjectName(QStringLiteral("txtPassword"));
  txtPassword.setEchoMode(QLineEdit::Password);

  cmdAction.setObjectName(QStringLiteral("cmdAction"));
  cmdAction.setText(texts::kActionButton);
  cmdExit.setObjectName(QStringLiteral("cmdExit"));
  cmdExit.setText(texts::kExitButton);
  // Enter on a focused button clicks it, as in any dialog; Qt does that only for auto-default
  // buttons, and outside a QDialog no button is one unless asked.
  cmdAction.setAutoDefault(true);
  cmdExit.setAutoDefault(true);

  setTabOrder(&lstFiles, &txtPassword);
  setTabOrder(&txtPassword, &cmdAction);
  setTabOrder(&cmdAction, &cmdExit);
  lstFiles.setFocus();

  for (QWidget* Control : FocusControls()) Control->installEventFilter(this);
  connect(&cmdAction, &QPushButton::clicked, this, &dlgMain::cmdAction_Click);
  connect(&cmdExit, &QPushButton::clicked, this, &dlgMain::cmdExit_Click);

  resize(Twips.PixelsX(kDesignScaleWidth), Twips.PixelsY(kDesignScaleHeight));
  PlaceControls(Twips);
}

dlgMain::~dlgMain() {
  // The controls go after this body; the focus events of their going must not reach a form that
  // is half gone.
  for (QWidget* Control : FocusControls()) Control->removeEventFilter(this);
}

std::array<QWidget*, 4> dlgMain::FocusControls() {
  return {&lstFiles, &txtPassword, &cmdAction, &cmdExit};
}

bool dlgMain::Form_Load() {
  TreatArgs();
  if (lstFiles.count() == 0) {
    QMessageBox Message(QMessageBox::Information, texts::kNoFilesTitle, texts::kNoFilesText,
                        QMessageBox::Ok);
    Message.setTextFormat(Qt::PlainText);
    Message.exec();
    return false;
  }
  // The engine makes the cipher object of each batch; what the dialog prepares is the runner.
  Runner = std::make_unique<BatchController>(this);
  return true;
}

void dlgMain::RunBatch(const QStringList& Entries, const QString& Passphrase) {
  if (!Runner) return;
  Runner->Start(Entries, Passphrase);
}

void dlgMain::TreatArgs() {
  for (const QString& Argument : std::as_const(Arguments_)) lstFiles.addItem(Argument);
}

void dlgMain::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  Form_Resize();
}

void dlgMain::Form_Resize() {
  const TwipsScale Twips = Scale();
  const ResizeOutcome Outcome =
      ResizeForm(CurrentSize(Twips), Places, Twips.TwipsPerPixelX(), Twips.TwipsPerPixelY());
  // A new outer size raises the next resize at once (from inside resize()), and that run
  // starts over.
  switch (Outcome.What) {
    case ResizeOutcome::Step::SetWidth:
      resize(Twips.PixelsX(static_cast<float>(Outcome.OuterSize)) -
                 (frameGeometry().width() - width()),
             height());
      return;
    case ResizeOutcome::Step::SetHeight:
      resize(width(), Twips.PixelsY(static_cast<float>(Outcome.OuterSize)) -
                          (frameGeometry().height() - height()));
      return;
    case ResizeOutcome::Step::Arrange:
      Places = Outcome.Places;
      PlaceControls(Twips);
      return;
  }
}

TwipsScale dlgMain::Scale() const { return TwipsScale(logicalDpiX(), logicalDpiY()); }

FormSize dlgMain::CurrentSize(const TwipsScale& Twips) const {
  const QRect Outer = frameGeometry();
  return {Twips.TwipsX(Outer.width()), Twips.TwipsY(Outer.height()), Twips.TwipsX(width()),
          Twips.TwipsY(height())};
}

void dlgMain::PlaceControls(const TwipsScale& Twips) {
  const auto Place = [&Twips](QWidget& Control, const TwipsRect& Twip) {
    const TwipsScale::PixelRect Pixel = Twips.Pixels(Twip);
    Control.setGeometry(Pixel.Left, Pixel.Top, Pixel.Width, Pixel.Height);
  };
  Place(lstFiles, Places.lstFiles);
  Place(Label1, Places.Label1);
  Place(txtPassword, Places.txtPassword);
  Place(cmdAction, Places.cmdAction);
  Place(cmdExit, Places.cmdExit);
}

bool dlgMain::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == &txtPassword) {
    if (Event->type() == QEvent::FocusIn) txtPassword_GotFocus();
    if (Event->type() == QEvent::FocusOut) txtPassword_LostFocus();
  }
  if (KeyPreview && Event->type() == QEvent::KeyPress) {
    const auto* Key = static_cast<const QKeyEvent*>(Event);
    // A letter held with Ctrl, Alt or Meta is a command, not a typed character.
    constexpr Qt::KeyboardModifiers kCommand =
        Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (Key->text().size() == 1 && !(Key->modifiers() & kCommand)) {
      Form_KeyPress(Key->text().front().unicode());
    }
  }
  // The key goes on to the control it was meant for.
  return QWidget::eventFilter(Watched, Event);
}

void dlgMain::Form_KeyPress(char16_t KeyAscii) {
  const QChar Key = QChar(AnsiToChar(CharToAnsi(KeyAscii))).toLower();
  if (Key == u'p') {
    txtPassword.setFocus(Qt::OtherFocusReason);
  } else if (Key == u'a') {
    cmdAction.setFocus(Qt::OtherFocusReason);
  } else if (Key == u'x') {
    cmdExit.setFocus(Qt::OtherFocusReason);
  }
}

void dlgMain::keyPressEvent(QKeyEvent* Event) {
  // Enter that no control took: the default button's, once there is one.
  const bool Enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
  if (Enter && cmdAction.isDefault()) {
    cmdAction.click();
    return;
  }
  QWidget::keyPressEvent(Event);
}

void dlgMain::txtPassword_GotFocus() {
  cmdAction.setDefault(true);
  KeyPreview = false;
}

void dlgMain::txtPassword_LostFocus() { KeyPreview = true; }

void dlgMain::cmdAction_Click() {
  if (txtPassword.text().isEmpty()) return;
  if (lstFiles.count() == 0) return;
  QStringList Entries;
  Entries.reserve(lstFiles.count());
  for (int i = 0; i < lstFiles.count(); ++i) Entries.append(lstFiles.item(i)->text());
  RunBatch(Entries, txtPassword.text());
}

void dlgMain::cmdExit_Click() { close(); }

}  // namespace tavrelin
