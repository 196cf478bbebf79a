/*
 * Checks what a key press does in the dialog from three inputs: the keyboard state, the control
 * with the focus and the key. The first test feeds fixed states to DecideKey and compares both the
 * action and whether the key is used up. The second drives one state through FocusIn and FocusOut
 * and reads the outcome from its flags and from DefaultButton.
 */
#include <gtest/gtest.h>

#include "app/Keyboard.h"

namespace tavrelin::dialog {
namespace {

using Kind = KeyPress::Kind;
constexpr FormControl List = FormControl::List, Box = FormControl::Passphrase,
                      Action = FormControl::Action, Exit = FormControl::Exit;

// With command set, the key counts as held with Ctrl or Alt, and the table expects no action from
// it, neither for p nor for Enter.
KeyPress Char(char16_t c, bool command = false) { return {Kind::Character, c, command}; }
constexpr KeyPress kEnter{Kind::Enter, 0, false};

TEST(Keyboard, KeysByFocusAndState) {
  const KeyboardState start;                 // preview on, no default button yet
  const KeyboardState afterBox{true, true};  // the box had the focus and lost it again
  // Preview is off here so that x stays text in the box, while Enter still clicks Action.
  const KeyboardState inBox{false, true};
  const struct {
    const char* what;
    KeyboardState state;
    FormControl focus;
    KeyPress key;
    KeyAction action;
    // A letter that moves the focus is not consumed; an Enter that clicks a button is.
    bool consumed;
  } cases[] = {
      {"p in the list", start, List, Char(u'p'), KeyAction::FocusPassphrase, false},
      {"capital P in the list", start, List, Char(u'P'), KeyAction::FocusPassphrase, false},
      {"a on Exit", start, Exit, Char(u'a'), KeyAction::FocusAction, false},
      {"X on Action", afterBox, Action, Char(u'X'), KeyAction::FocusExit, false},
      {"fullwidth p counts as p", start, List, Char(u'\uFF50'), KeyAction::FocusPassphrase, false},
      {"another letter", start, List, Char(u'q'), KeyAction::None, false},
      {"letters in the box are text", inBox, Box, Char(u'x'), KeyAction::None, false},
      {"Ctrl+P is a command", start, List, Char(u'p', true), KeyAction::None, false},
      {"Enter before the box had the focus", start, List, kEnter, KeyAction::None, false},
      {"Enter in the box", inBox, Box, kEnter, KeyAction::ClickAction, true},
      {"Enter in the list afterwards", afterBox, List, kEnter, KeyAction::ClickAction, true},
      {"Enter on focused Action", start, Action, kEnter, KeyAction::ClickAction, true},
      {"Enter on focused Exit", afterBox, Exit, kEnter, KeyAction::ClickExit, true},
      {"Alt+Enter is no Enter", afterBox, List, {Kind::Enter, 0, true}, KeyAction::None, false},
      {"another key", afterBox, List, {}, KeyAction::None, false},
  };
  for (const auto& c : cases) {
    const KeyOutcome o = DecideKey(c.state, c.focus, c.key);
    EXPECT_EQ(o.Action, c.action) << c.what;
    EXPECT_EQ(o.Consumed, c.consumed) << c.what;
  }
}

TEST(Keyboard, ActionStaysTheDefaultWhereverTheFocusGoes) {
  KeyboardState s;
  EXPECT_EQ(DefaultButton(s, List), FormControl::None);
  // Focus on Action alone must not make it the lasting default; only the visit to the box below
  // does.
  FocusIn(s, Action);
  FocusOut(s, Action);
  EXPECT_FALSE(s.ActionIsDefault);
  FocusIn(s, Box);
  EXPECT_FALSE(s.KeyPreview);
  EXPECT_EQ(DefaultButton(s, Box), Action);
  FocusOut(s, Box);
  EXPECT_TRUE(s.KeyPreview);
  // The same state is carried on, so this shows that no later focus change undoes the default.
  for (FormControl through : {Action, Exit, List}) {
    FocusIn(s, through);
    FocusOut(s, through);
  }
  EXPECT_EQ(DefaultButton(s, List), Action);
  EXPECT_EQ(DefaultButton(s, FormControl::None), Action);
  EXPECT_EQ(DefaultButton(s, Exit), Exit);  // while it has the focus
}

}  // namespace
}  // namespace tavrelin::dialog
