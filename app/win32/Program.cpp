#include "app/win32/Program.h"

#include <commctrl.h>
#include <objbase.h>

#include <string>
#include <utility>
#include <vector>

#include "app/SplitCommandLine.h"
#include "app/win32/DropTarget.h"
#include "app/win32/WinText.h"
#include "app/win32/dlgMain.h"
#include "common/SecureMemory.h"

namespace tavrelin::win32 {
namespace {

// Started by COM as the drop target's server, how long the program waits for the one who
// started it before it takes the start for one without files.
constexpr DWORD kDropWaitMilliseconds = 20000;

// COM on the user-interface thread, for as long as the dialog lives.
class ComApartment {
 public:
  ComApartment()
      : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT result_;
};

}  // namespace

int RunProgram(HINSTANCE Instance, int ShowCommand,
               const std::function<void(Win32BatchController&)>& Prepare) {
  KeepSecretsOutOfDumps();  // before any passphrase is in memory
  // The dialog's accessible objects go to screen readers through COM.
  const ComApartment Com;
  INITCOMMONCONTROLSEX Controls{sizeof Controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&Controls);
  // Windows hands the arguments over as one text; the dialog's own rule splits it.
  const std::u16string Line = Utf16(::GetCommandLineW());
  std::vector<std::u16string> Arguments = SplitCommandLine(WithoutProgramName(Line));
  // Explorer hands a selection over through the drop target instead, whatever its size; its
  // names then stand for the command line's, one name each.
  if (IsEmbeddingStart(Arguments)) Arguments = ReceiveDroppedFiles(kDropWaitMilliseconds);
  dlgMain Dialog(Instance, std::move(Arguments));
  if (!Dialog.Form_Load()) return 0;
  if (Prepare) Prepare(*Dialog.Runner());
  Dialog.Show(ShowCommand);
  return RunMessageLoop();
}

}  // namespace tavrelin::win32
