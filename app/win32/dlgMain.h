#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/FormLayout.h"
#include "app/Keyboard.h"
#include "app/TwipsScale.h"
#include "app/win32/FileListBox.h"
#include "app/win32/FormFonts.h"
#include "app/win32/ObjectWindowProc.h"
#include "app/win32/PassphraseBox.h"
#include "app/win32/Win32BatchController.h"

namespace tavrelin::win32 {

// The program's one window: the sorted list of the files it was started with, the passphrase box
// and the Action and Exit buttons, in a resizable tool window. The rules (layout, keyboard, the
// batch and its texts) are toolkit-free; this class holds the windows and wires their messages.
//
// Keyboard: the letters p, a and x (either case) move the focus to the passphrase box, Action and
// Exit, except while the passphrase box has the focus, where they are part of the passphrase.
// Alt+P (the label's access key), Alt+A and Alt+X are the dialog manager's. Enter clicks the
// focused button; elsewhere it clicks Action, but only once the passphrase box has had the focus.
// Esc does nothing. The default button is shown with BS_DEFPUSHBUTTON accordingly.
class dlgMain {
 public:
  // Arguments: the paths from the command line, split by SplitCommandLine. Creates the window,
  // hidden.
  dlgMain(HINSTANCE Instance, std::vector<std::u16string> Arguments);
  ~dlgMain();
  dlgMain(const dlgMain&) = delete;
  dlgMain& operator=(const dlgMain&) = delete;

  // Lists the paths. Without any, shows the no-file message and returns false once it is closed:
  // the dialog is never shown and the program ends. Otherwise prepares the batch runner and
  // returns true; the caller then shows the dialog.
  bool Form_Load();
  void Show(int ShowCommand);

  [[nodiscard]] HWND Window() const noexcept { return window_; }
  // Exists once the load found a path.
  [[nodiscard]] Win32BatchController* Runner() const noexcept { return runner_.get(); }

 private:
  template <typename T>
  friend LRESULT CALLBACK ObjectWindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L);
  void Attach(HWND Window) noexcept { window_ = Window; }
  static LRESULT CALLBACK ControlProc(HWND Control, UINT Message, WPARAM W, LPARAM L, UINT_PTR Id,
                                      DWORD_PTR Self);
  LRESULT Handle(UINT Message, WPARAM W, LPARAM L);
  LRESULT HandleControl(HWND Control, UINT Message, WPARAM W, LPARAM L);

  void CreateControls();
  void ApplyDpi(UINT Dpi);
  void TreatArgs();
  void Form_Activate(bool Active);
  void Form_Resize();
  void cmdAction_Click();
  void cmdExit_Click();

  [[nodiscard]] dialog::FormControl ControlOf(HWND Control) const;
  void Perform(dialog::KeyAction Action);
  void ShowDefaultButton(dialog::FormControl Focus);

  [[nodiscard]] TwipsScale Scale() const;
  void PlaceControls(const TwipsScale& Scale);

  HINSTANCE instance_;
  std::vector<std::u16string> arguments_;
  HWND window_ = nullptr;

  FileListBox lstFiles;
  HWND Label1 = nullptr;
  PassphraseBox txtPassword;
  HWND cmdAction = nullptr;
  HWND cmdExit = nullptr;

  FormFonts fonts_;
  dialog::KeyboardState Keys;
  ControlPlaces Places = kDesignPlaces;
  dialog::FormControl shownDefault_ = dialog::FormControl::None;  // the button drawn as default
  HWND lastFocus_ = nullptr;  // where the focus goes back when the window is activated again
  int resizeDepth_ = 0;
  std::unique_ptr<Win32BatchController> runner_;
};

// The program's message loop, with the dialog manager's keys (Tab, access keys, Enter, Esc) for
// whichever of the program's windows is active. Returns the exit code.
int RunMessageLoop();

}  // namespace tavrelin::win32
