#pragma once

#include <QLineEdit>

namespace tavrelin {

// The passphrase box: masks every character with a small round dot, and keeps a pasted or dropped
// text only up to its first line break.
class PassphraseBox : public QLineEdit {
  Q_OBJECT

 public:
  explicit PassphraseBox(QWidget* Parent);
};

}  // namespace tavrelin
