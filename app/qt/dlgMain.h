#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <array>
#include <memory>

#include "app/FormLayout.h"
#include "app/Keyboard.h"
#include "app/TwipsScale.h"
#include "app/qt/PassphraseBox.h"
#include "app/qt/QtBatchController.h"

class QCloseEvent;
class QKeyEvent;
class QResizeEvent;

namespace tavrelin {

// The program's one window: the sorted list of the files it was started with, the passphrase box
// and the Action and Exit buttons, in a resizable window. The rules (layout, keyboard, the
// batch and its texts) are toolkit-free; this class holds the widgets and wires them.
//
// Keyboard: the letters p, a and x (either case) move the focus to the passphrase box, Action and
// Exit, except while the passphrase box has the focus, where they are part of the passphrase.
// Alt+P, Alt+A and Alt+X are the access keys. Enter clicks the focused button; elsewhere it
// clicks Action, but only once the passphrase box has had the focus. Esc does nothing.
//
// Qt needs no common-controls initialisation when a window is activated, so there is no
// activation handler.
class dlgMain : public QWidget {
  Q_OBJECT

 public:
  // Arguments: the paths the program was started with, one per element. Where the platform hands
  // them over as one command-line text, SplitCommandLine makes this list from it.
  explicit dlgMain(QStringList Arguments, QWidget* Parent = nullptr);
  ~dlgMain() override;

  // Lists the paths. Without any, shows the no-file message and returns false once it is closed:
  // the dialog is never shown and the program ends. Otherwise prepares the batch runner and
  // returns true; the caller then shows the dialog.
  bool Form_Load();

 protected:
  // Action with a passphrase and at least one entry: every entry's text in list order. Runs the
  // batch off the user-interface thread; while one runs, Action starts no second one.
  virtual void RunBatch(const QStringList& Entries, const QString& Passphrase);

  void resizeEvent(QResizeEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

  // Exists once the load found a path.
  std::unique_ptr<QtBatchController> Runner;

 private:
  void TreatArgs();
  void Form_Resize();
  void cmdAction_Click();
  void cmdExit_Click();

  [[nodiscard]] dialog::FormControl ControlOf(const QObject* Object) const;
  void Perform(dialog::KeyAction Action);
  void ShowDefaultButton();
  void SetAccessibleTexts();
  void ColourLabel();

  // The controls that can hold the focus, in tab order.
  [[nodiscard]] std::array<QWidget*, 4> FocusControls();
  [[nodiscard]] TwipsScale Scale() const;
  [[nodiscard]] FormSize CurrentSize(const TwipsScale& Scale) const;
  void PlaceControls(const TwipsScale& Scale);
  void PassMinimumSize(const TwipsScale& Scale);

  QStringList Arguments_;
  dialog::KeyboardState Keys;
  ControlPlaces Places = kDesignPlaces;

  QListWidget lstFiles{this};
  QLabel Label1{this};
  PassphraseBox txtPassword{this};
  QPushButton cmdAction{this};
  QPushButton cmdExit{this};
};

}  // namespace tavrelin
