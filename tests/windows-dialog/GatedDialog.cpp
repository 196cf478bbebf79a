// The dialog with reads that wait at a gate: while the file that TAVRELIN_TEST_GATE names exists,
// every read of a batch waits (and gives way to a cancel), so that a test can hold a batch open
// for as long as it needs the progress window or the question on Exit, and then let it go on.
// TAVRELIN_TEST_PROGRESS_DELAY_MS: when the progress window appears (500 ms otherwise).
#include <windows.h>

#include <chrono>
#include <cwchar>
#include <string>

#include "app/BatchControllerTesting.h"
#include "app/win32/Program.h"
#include "platform/Files.h"

namespace {

class GatedIo : public tavrelin::platform::Io {
 public:
  explicit GatedIo(std::wstring Gate) : gate_(std::move(Gate)) {}
  long Read(tavrelin::platform::ReadEnd End, std::span<uint8_t> Buffer) override {
    while (!gate_.empty() && ::GetFileAttributesW(gate_.c_str()) != INVALID_FILE_ATTRIBUTES &&
           !(cancelled && cancelled()))
      ::Sleep(10);
    return Io::Read(End, Buffer);
  }

 private:
  std::wstring gate_;
};

std::wstring Environment(const wchar_t* Name) {
  const DWORD Size = ::GetEnvironmentVariableW(Name, nullptr, 0);
  if (Size == 0) return {};
  std::wstring Value(Size, L'\0');
  Value.resize(::GetEnvironmentVariableW(Name, Value.data(), Size));
  return Value;
}

}  // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR, int ShowCommand) {
  GatedIo Io(Environment(L"TAVRELIN_TEST_GATE"));
  const std::wstring Delay = Environment(L"TAVRELIN_TEST_PROGRESS_DELAY_MS");
  return tavrelin::win32::RunProgram(
      Instance, ShowCommand, [&](tavrelin::win32::Win32BatchController& Runner) {
        using tavrelin::dialog::BatchControllerTesting;
        BatchControllerTesting::SetIo(Runner.Logic(), &Io);
        if (!Delay.empty())
          BatchControllerTesting::SetProgressDelay(
              Runner.Logic(), std::chrono::milliseconds(std::wcstol(Delay.c_str(), nullptr, 10)));
      });
}
