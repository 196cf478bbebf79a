#pragma once

namespace tavrelin::dialog {

// The dialog's keyboard rules, without a toolkit. The toolkit reports focus changes and keys; the
// rules say what happens. Access keys (Alt + the marked letter of a caption) and Tab are the
// toolkit's own and do not pass through here.

enum class FormControl { None, List, Passphrase, Action, Exit };

struct KeyboardState {
  // The form sees typed characters before the focused control: on at start, off while the
  // passphrase box has the focus, so that letters typed there are never shortcuts.
  bool KeyPreview = true;
  // Action is the default button from the first time the passphrase box has the focus to the end
  // of the run, wherever the focus goes afterwards.
  bool ActionIsDefault = false;
};

void FocusIn(KeyboardState& State, FormControl Control) noexcept;
void FocusOut(KeyboardState& State, FormControl Control) noexcept;

// The button that Enter clicks and that looks like the default one: the focused button, else
// Action once it is the default button, else none.
[[nodiscard]] FormControl DefaultButton(const KeyboardState& State, FormControl Focus) noexcept;

struct KeyPress {
  enum class Kind { Character, Enter, Other };
  Kind What = Kind::Other;
  char16_t Character = 0;  // for Character: the typed character
  bool Command = false;    // held with Ctrl, Alt or Meta
};

enum class KeyAction { None, FocusPassphrase, FocusAction, FocusExit, ClickAction, ClickExit };

struct KeyOutcome {
  KeyAction Action = KeyAction::None;
  bool Consumed = false;  // false: the key goes on to the focused control as usual
};

// p, a and x (either case, judged through the code page) move the focus while the form previews
// keys; they never click, and the key still reaches the control. Enter clicks the default button,
// and nothing else sees it.
[[nodiscard]] KeyOutcome DecideKey(const KeyboardState& State, FormControl Focus,
                                   const KeyPress& Key) noexcept;

}  // namespace tavrelin::dialog
