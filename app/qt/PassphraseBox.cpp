#include "app/qt/PassphraseBox.h"

#include <QFontMetrics>
#include <QProxyStyle>
#include <QValidator>

#include "app/PassphraseInput.h"
#include "app/qt/QtText.h"

namespace tavrelin {
namespace {

constexpr char32_t kSmallDot = 0x2022;  // the style's default is the large black circle

class SmallDotStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint Hint, const QStyleOption* Option, const QWidget* Widget,
                QStyleHintReturn* Return) const override {
    if (Hint == SH_LineEdit_PasswordCharacter && Widget &&
        QFontMetrics(Widget->font()).inFontUcs4(kSmallDot))
      return static_cast<int>(kSmallDot);
    return QProxyStyle::styleHint(Hint, Option, Widget, Return);
  }
};

// Every change of the text passes here, typed, pasted, dropped or set; the text is cut in place.
class FirstLineValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& Input, int& Cursor) const override {
    if (const auto Cut = dialog::LineBreakCut(ViewOf(Input), static_cast<std::size_t>(Cursor))) {
      Input.remove(static_cast<qsizetype>(Cut->From), static_cast<qsizetype>(Cut->Length));
      Cursor = static_cast<int>(Cut->From);
    }
    return Acceptable;
  }
};

}  // namespace

PassphraseBox::PassphraseBox(QWidget* Parent) : QLineEdit(Parent) {
  // Both are children of the box and go with it.
  auto* Style = new SmallDotStyle;
  Style->setParent(this);
  setStyle(Style);
  setValidator(new FirstLineValidator(this));
  setEchoMode(QLineEdit::Password);
}

}  // namespace tavrelin
