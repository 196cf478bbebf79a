/*
 * Turns focus changes and key presses into decisions and leaves carrying them out to the caller.
 * FocusIn and FocusOut write the shared KeyboardState, while DefaultButton and DecideKey only read
 * it, so a focus change has to be reported before the next key is judged.
 */
#include "app/Keyboard.h"

#include "codepage/AnsiCodePage.h"

namespace tavrelin::dialog {

void FocusIn(KeyboardState& State, FormControl Control) noexcept {
  if (Control != FormControl::Passphrase) return;
  State.ActionIsDefault = true;
  State.KeyPreview = false;
}

void FocusOut(KeyboardState& State, FormControl Control) noexcept {
  if (Control == FormControl::Passphrase) State.KeyPreview = true;
}

FormControl DefaultButton(const KeyboardState& State, FormControl Focus) noexcept {
  // A focused button wins over ActionIsDefault: with Exit focused, Enter clicks Exit.
  if (Focus == FormControl::Action || Focus == FormControl::Exit) return Focus;
  return State.ActionIsDefault ? FormControl::Action : FormControl::None;
}

KeyOutcome DecideKey(const KeyboardState& State, FormControl Focus, const KeyPress& Key) noexcept {
  // Tested before Enter, so Ctrl+Enter clicks nothing and goes on to the control.
  if (Key.Command) return {};
  if (Key.What == KeyPress::Kind::Enter) {
    switch (DefaultButton(State, Focus)) {
      case FormControl::Action:
        return {KeyAction::ClickAction, true};
      case FormControl::Exit:
        return {KeyAction::ClickExit, true};
      default:
        return {};
    }
  }
  if (Key.What != KeyPress::Kind::Character || !State.KeyPreview) return {};
  // The character as the code page has it (a best-fit letter counts as that letter), lower-cased.
  char16_t c = AnsiToChar(CharToAnsi(Key.Character));
  if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  switch (c) {
    case u'p':
      // Not consumed, so the letter still travels on after the focus decision.
      return {KeyAction::FocusPassphrase, false};
    case u'a':
      return {KeyAction::FocusAction, false};
    case u'x':
      return {KeyAction::FocusExit, false};
    default:
      return {};
  }
}

}  // namespace tavrelin::dialog
