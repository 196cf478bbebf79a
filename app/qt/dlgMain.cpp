#include "app/qt/dlgMain.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QCollator>
#include <QFontMetricsF>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPalette>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "app/DialogTexts.h"
#include "app/FileList.h"
#include "app/LabelColour.h"
#include "app/qt/QtText.h"

// The icons are compiled into this static library; its resources need this call to be found.
static void InitIconResources() { Q_INIT_RESOURCE(tavrelin); }

namespace tavrelin {
namespace {

namespace texts = dialog::texts;

constexpr qreal kDesignPointSize = 8.25;
constexpr qreal kSmallestPointSize = 6;
constexpr qreal kPointStep = 0.25;

// The platform's font at the designed size, or smaller where its letters are too wide for the
// label's fixed width, so that no caption is cut off.
QFont FormFont(int LabelWidthPixels) {
  QFont Font = QApplication::font();
  Font.setPointSizeF(kDesignPointSize);
  QString Caption = ToQString(texts::kPassphraseLabel);
  Caption.remove(QLatin1Char('&'));  // the access key mark
  while (Font.pointSizeF() > kSmallestPointSize &&
         QFontMetricsF(Font).horizontalAdvance(Caption) > LabelWidthPixels) {
    Font.setPointSizeF(Font.pointSizeF() - kPointStep);
  }
  return Font;
}

// The order in which the desktop shows names: the user's collation, letter case ignored,
// numbers by value. Without a locale of its own (C, POSIX), the dialog's language decides.
QCollator NameCollator() {
  const QLocale System = QLocale::system();
  QCollator Collator(System.language() == QLocale::C ? QLocale(QLocale::German) : System);
  Collator.setCaseSensitivity(Qt::CaseInsensitive);
  Collator.setNumericMode(true);
  return Collator;
}

QIcon ProgramIcon() {
  InitIconResources();
  QIcon Icon;
  for (const int Size : {16, 32, 48, 64})
    Icon.addFile(QStringLiteral(":/icons/tavrelin-%1.png").arg(Size), QSize(Size, Size));
  return Icon;
}

// Screen readers announce the form as a dialog with its caption. Qt would describe a plain
// top-level widget as a client area (a "filler" to AT-SPI), which nothing announces.
QAccessibleInterface* FormAccessible(const QString& ClassName, QObject* Object) {
  if (ClassName != QLatin1String(dlgMain::staticMetaObject.className()) || !Object ||
      !Object->isWidgetType())
    return nullptr;
  return new QAccessibleWidget(static_cast<QWidget*>(Object), QAccessible::Dialog);
}

dialog::KeyPress KeyOf(const QKeyEvent& Event) {
  dialog::KeyPress Key;
  // A key held with Ctrl, Alt or Meta is a command, not a typed character.
  Key.Command = (Event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (Event.key() == Qt::Key_Return || Event.key() == Qt::Key_Enter) {
    Key.What = dialog::KeyPress::Kind::Enter;
  } else if (Event.text().size() == 1) {
    Key.What = dialog::KeyPress::Kind::Character;
    Key.Character = Event.text().front().unicode();
  }
  return Key;
}

// List rows high enough for the font's tallest letters. The style makes a row as high as a line
// of the font, but the accents of capitals (Ä, Ö, Ü, É, Å) reach above the font's ascent, and the
// row's clip would cut them off.
class WholeLetterRows : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& Option,
                               const QModelIndex& Index) const override {
    QSize Size = QStyledItemDelegate::sizeHint(Option, Index);
    const QFontMetrics Metrics(Option.font);
    const int Tallest = -Metrics.boundingRect(QStringLiteral("ÅÄÖÜÉÈÂ")).top();
    // The text is centred in the row: what reaches above the ascent is needed below it too.
    const int Above = std::max(0, Tallest - Metrics.ascent());
    Size.setHeight(std::max(Size.height(), Metrics.height() + 2 * (Above + 1)));
    return Size;
  }
};

}  // namespace

dlgMain::dlgMain(QStringList Arguments, QWidget* Parent)
    : QWidget(
          Parent,
          // A normal top-level window: window managers raise and focus it and list it in the
          // task bar and Alt+Tab, which several never do for a utility (tool) window. The
          // title and close box only, no minimise or maximise button.
          Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Arguments_(std::move(Arguments)) {
  // The program's only window: closing it ends the program.
  setAttribute(Qt::WA_QuitOnClose, true);
  static const bool FactoryInstalled = (QAccessible::installFactory(&FormAccessible), true);
  (void)FactoryInstalled;
  setWindowTitle(ToQString(texts::kDialogCaption));
  setWindowIcon(ProgramIcon());
  const TwipsScale Twips = Scale();
  setFont(FormFont(Twips.PixelsX(kDesignPlaces.Label1.Width)));

  lstFiles.setObjectName(QStringLiteral("lstFiles"));
  lstFiles.setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Paths are mostly folders: shorten them in the middle so that the file name stays in view.
  lstFiles.setTextElideMode(Qt::ElideMiddle);
  lstFiles.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lstFiles.setUniformItemSizes(true);
  lstFiles.setItemDelegate(new WholeLetterRows(&lstFiles));

  Label1.setObjectName(QStringLiteral("Label1"));
  Label1.setText(ToQString(texts::kPassphraseLabel));
  Label1.setBuddy(&txtPassword);
  ColourLabel();
  Label1.setAutoFillBackground(false);

  txtPassword.setObjectName(QStringLiteral("txtPassword"));

  cmdAction.setObjectName(QStringLiteral("cmdAction"));
  cmdAction.setText(ToQString(texts::kActionButton));
  cmdExit.setObjectName(QStringLiteral("cmdExit"));
  cmdExit.setText(ToQString(texts::kExitButton));
  // Enter is handled by the keyboard rules. An auto-default button outside a QDialog would give
  // up its default role whenever the focus leaves it.
  cmdAction.setAutoDefault(false);
  cmdExit.setAutoDefault(false);
  SetAccessibleTexts();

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
  // A running batch stops before the controls go; and the focus events of their going must not
  // reach a form that is half gone.
  Runner.reset();
  for (QWidget* Control : FocusControls()) Control->removeEventFilter(this);
}

std::array<QWidget*, 4> dlgMain::FocusControls() {
  return {&lstFiles, &txtPassword, &cmdAction, &cmdExit};
}

void dlgMain::SetAccessibleTexts() {
  setAccessibleName(ToQString(texts::kDialogCaption));
  setAccessibleDescription(ToQString(texts::kDialogDescription));
  lstFiles.setAccessibleName(ToQString(texts::kListName));
  lstFiles.setAccessibleDescription(ToQString(texts::kListDescription));
  Label1.setAccessibleName(ToQString(texts::kLabelName));
  Label1.setAccessibleDescription(ToQString(texts::kLabelDescription));
  txtPassword.setAccessibleName(ToQString(texts::kPassphraseName));
  txtPassword.setAccessibleDescription(ToQString(texts::kPassphraseDescription));
  cmdAction.setAccessibleName(ToQString(texts::kActionName));
  cmdAction.setAccessibleDescription(ToQString(texts::kActionDescription));
  cmdExit.setAccessibleName(ToQString(texts::kExitName));
  cmdExit.setAccessibleDescription(ToQString(texts::kExitDescription));
}

// Blue where it reads on the theme's background; a dark theme gets its link or text colour.
void dlgMain::ColourLabel() {
  const auto ToRgb = [](const QColor& Colour) {
    return dialog::Rgb{static_cast<uint8_t>(Colour.red()), static_cast<uint8_t>(Colour.green()),
                       static_cast<uint8_t>(Colour.blue())};
  };
  const QPalette& Theme = palette();
  const dialog::Rgb Colour =
      dialog::LabelColour(ToRgb(Theme.color(QPalette::Window)), ToRgb(Theme.color(QPalette::Link)),
                          ToRgb(Theme.color(QPalette::WindowText)));
  QPalette LabelColours = Label1.palette();
  LabelColours.setColor(QPalette::WindowText, QColor(Colour.Red, Colour.Green, Colour.Blue));
  Label1.setPalette(LabelColours);
}

void dlgMain::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  if (Event->type() == QEvent::PaletteChange || Event->type() == QEvent::ApplicationPaletteChange)
    ColourLabel();
}

bool dlgMain::Form_Load() {
  TreatArgs();
  if (lstFiles.count() == 0) {
    QMessageBox Message(QMessageBox::Information, ToQString(texts::kNoFilesTitle),
                        ToQString(texts::kNoFilesText), QMessageBox::Ok);
    Message.setTextFormat(Qt::PlainText);
    Message.exec();
    return false;
  }
  Runner = std::make_unique<QtBatchController>(this);
  // After the key's event is done with: the answer may close the progress window it came from.
  connect(Runner.get(), &QtBatchController::ExitRequested, this, &QWidget::close,
          Qt::QueuedConnection);
  return true;
}

void dlgMain::RunBatch(const QStringList& Entries, const QString& Passphrase) {
  if (Runner) Runner->Start(Entries, Passphrase);
}

void dlgMain::TreatArgs() {
  std::vector<std::u16string> Arguments;
  for (const QString& Argument : std::as_const(Arguments_))
    Arguments.emplace_back(ViewOf(Argument));
  const QCollator Collator = NameCollator();
  const auto Before = [&Collator](std::u16string_view A, std::u16string_view B) {
    return Collator.compare(QStringView(A.data(), static_cast<qsizetype>(A.size())),
                            QStringView(B.data(), static_cast<qsizetype>(B.size()))) < 0;
  };
  for (const std::u16string& Entry : dialog::ListEntries(std::move(Arguments), Before)) {
    const QString Path = ToQString(Entry);
    lstFiles.addItem(Path);
    lstFiles.item(lstFiles.count() - 1)->setToolTip(Path);
  }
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
      PassMinimumSize(Twips);
      return;
  }
}

// The window manager learns the minimum outer size, so that it stops a shrinking window there
// instead of the window snapping back afterwards. Only the window gets it: the resize handler
// keeps its own rule (first the width, then the height) for a window system that ignores the
// hint. The frame is the window manager's; its size is known once the window is shown.
void dlgMain::PassMinimumSize(const TwipsScale& Twips) {
  QWindow* Window = windowHandle();
  if (!Window) return;
  const QSize Frame = frameGeometry().size() - size();
  const QSize Minimum(
      Twips.PixelsX(static_cast<float>(MinimumFormWidth(Twips.TwipsPerPixelX()))) - Frame.width(),
      Twips.PixelsY(static_cast<float>(MinimumFormHeight(Twips.TwipsPerPixelY()))) -
          Frame.height());
  if (Window->minimumSize() != Minimum) Window->setMinimumSize(Minimum);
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

dialog::FormControl dlgMain::ControlOf(const QObject* Object) const {
  if (Object == &lstFiles) return dialog::FormControl::List;
  if (Object == &txtPassword) return dialog::FormControl::Passphrase;
  if (Object == &cmdAction) return dialog::FormControl::Action;
  if (Object == &cmdExit) return dialog::FormControl::Exit;
  return dialog::FormControl::None;
}

bool dlgMain::eventFilter(QObject* Watched, QEvent* Event) {
  const dialog::FormControl Control = ControlOf(Watched);
  switch (Event->type()) {
    case QEvent::FocusIn:
      dialog::FocusIn(Keys, Control);
      ShowDefaultButton();
      break;
    case QEvent::FocusOut:
      dialog::FocusOut(Keys, Control);
      ShowDefaultButton();
      break;
    case QEvent::KeyPress: {
      const dialog::KeyOutcome Outcome =
          dialog::DecideKey(Keys, Control, KeyOf(*static_cast<const QKeyEvent*>(Event)));
      Perform(Outcome.Action);
      if (Outcome.Consumed) return true;
      break;
    }
    default:
      break;
  }
  // The key goes on to the control it was meant for.
  return QWidget::eventFilter(Watched, Event);
}

void dlgMain::Perform(dialog::KeyAction Action) {
  switch (Action) {
    case dialog::KeyAction::None:
      break;
    case dialog::KeyAction::FocusPassphrase:
      txtPassword.setFocus(Qt::OtherFocusReason);
      break;
    case dialog::KeyAction::FocusAction:
      cmdAction.setFocus(Qt::OtherFocusReason);
      break;
    case dialog::KeyAction::FocusExit:
      cmdExit.setFocus(Qt::OtherFocusReason);
      break;
    case dialog::KeyAction::ClickAction:
      cmdAction.click();
      break;
    case dialog::KeyAction::ClickExit:
      cmdExit.click();
      break;
  }
}

// The button Enter would click is drawn as the default one.
void dlgMain::ShowDefaultButton() {
  const dialog::FormControl Default =
      dialog::DefaultButton(Keys, ControlOf(QApplication::focusWidget()));
  cmdAction.setDefault(Default == dialog::FormControl::Action);
  cmdExit.setDefault(Default == dialog::FormControl::Exit);
}

void dlgMain::closeEvent(QCloseEvent* Event) {
  if (Runner && !Runner->MayClose()) {
    Event->ignore();
    return;
  }
  QWidget::closeEvent(Event);
}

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
