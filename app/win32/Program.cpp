#include "Program.h"

#include <commctrl.h>

#include "SecureMemory.h"
#include "SplitCommandLine.h"
#include "WinText.h"
#include "dlgMain.h"

namespace tavrelin::win32 {

int RunProgram(HINSTANCE Instance, int ShowCommand,
               const std::function<void(Win32BatchController&)>& Prepare) {
  KeepSecretsOutOfDumps();  // before any passphrase is in memory
  INITCOMMONCONTROLSEX Controls{sizeof Controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&Controls);
  // Windows hands the arguments over as one text; the dialog's own rule splits it.
  const std::u16string Line = Utf16(::GetCommandLineW());
  dlgMain Dialog(Instance, SplitCommandLine(WithoutProgramName(Line)));
  if (!Dialog.Form_Load()) return 0;
  if (Prepare) Prepare(*Dialog.Runner());
  Dialog.Show(ShowCommand);
  return RunMessageLoop();
}

}  // namespace tavrelin::win32
