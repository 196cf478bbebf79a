#pragma once

namespace tavrelin::win32 {

// The names by which the windows and controls of the dialog are found: by the program itself, by
// assistive technology and by the tests that drive it from outside.
inline constexpr wchar_t kDialogClass[] = L"TavrelinDialog";
inline constexpr wchar_t kProgressClass[] = L"TavrelinProgress";

// Control ids. None is IDOK (1) or IDCANCEL (2): the dialog manager sends those for Enter and Esc
// on its own, and neither means anything in the dialog.
enum ControlId : int {
  kListId = 101,
  kLabelId = 102,
  kPassphraseId = 103,
  kActionId = 104,
  kExitId = 105,
};

// In the progress window, Abbrechen is IDCANCEL, so that Esc and the close box cancel too.
inline constexpr int kProgressTextId = 201;
inline constexpr int kProgressBarId = 202;

}  // namespace tavrelin::win32
