/*
 * Carries out in Win32 what the batch logic asks for and brings events back to it. Start hands the
 * logic its input; Post queues an event to the message-only window, whose Handle delivers it to
 * the logic on the thread that owns the window. The timer comes back the same way. The progress
 * window lives from the first ShowProgress to CloseProgress, and the message boxes belong to the
 * owner window.
 */
#include "app/win32/Win32BatchController.h"

#include "app/win32/ObjectWindowProc.h"
#include "app/win32/WinText.h"

namespace tavrelin::win32 {
namespace {

constexpr wchar_t kMessageClass[] = L"TavrelinBatch";
constexpr UINT kEventMessage = WM_APP + 1;  // W: the event
constexpr UINT_PTR kShowTimer = 1;

}  // namespace

Win32BatchController::Win32BatchController(HWND Owner, HINSTANCE Instance)
    : owner_(Owner), instance_(Instance) {
  WNDCLASSEXW Class{};
  Class.cbSize = sizeof Class;
  Class.lpfnWndProc = &ObjectWindowProc<Win32BatchController>;
  Class.hInstance = Instance;
  Class.lpszClassName = kMessageClass;
  ::RegisterClassExW(&Class);  // fails harmlessly when the class is registered already
  ::CreateWindowExW(0, kMessageClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Instance,
                    this);
}

Win32BatchController::~Win32BatchController() = default;

LRESULT Win32BatchController::Handle(UINT Message, WPARAM W, LPARAM L) {
  switch (Message) {
    case kEventMessage:
      logic_.Deliver(static_cast<Event>(W));
      return 0;
    case WM_TIMER:
      // Window timers repeat, so this one is stopped to fire once. It is stopped before
      // TimerFired, so that a timer started from there would stay alive.
      if (W == kShowTimer) {
        ::KillTimer(messages_.window, kShowTimer);
        logic_.TimerFired();
      }
      return 0;
    default:
      return ::DefWindowProcW(messages_.window, Message, W, L);
  }
}

void Win32BatchController::Start(const std::vector<std::u16string>& Entries,
                                 std::u16string_view Passphrase) {
  // PostMessageW with a null window posts to the calling thread's queue, from where no event would
  // reach the logic.
  if (messages_.window == nullptr) return;
  logic_.Start(Entries, Passphrase);
}

bool Win32BatchController::Post(Event What) noexcept {
  return ::PostMessageW(messages_.window, kEventMessage, static_cast<WPARAM>(What), 0) != FALSE;
}

// A pending timer is replaced, as the id is the same: the delay counts from the latest call.
void Win32BatchController::StartTimer(std::chrono::milliseconds Delay) {
  ::SetTimer(messages_.window, kShowTimer, static_cast<UINT>(Delay.count()), nullptr);
}

void Win32BatchController::StopTimer() noexcept { ::KillTimer(messages_.window, kShowTimer); }

bool Win32BatchController::Ask(std::u16string_view Title, std::u16string_view Question) {
  const std::wstring Caption = Wide(Title);
  const std::wstring Text = WindowsLines(Question);
  // No is the default button, and a box that cannot be shown returns 0, which counts as No too.
  return ::MessageBoxW(owner_, Text.c_str(), Caption.c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void Win32BatchController::ShowProgress(std::u16string_view Title, const dialog::Progress& Report) {
  // A hidden window is used again and keeps its first title; a new Title counts only after
  // CloseProgress.
  if (!progress_)
    progress_ = std::make_unique<ProgressWindow>(
        owner_, instance_, Title, [this] { logic_.Cancel(); },
        // After the key's message is done with: the answer may close this window.
        [this] { ::PostMessageW(owner_, WM_CLOSE, 0, 0); });
  progress_->Update(Report);
  progress_->Show();
}

void Win32BatchController::UpdateProgress(const dialog::Progress& Report) {
  if (progress_) progress_->Update(Report);
}

void Win32BatchController::HideProgress() noexcept {
  if (progress_) progress_->Hide();
}

void Win32BatchController::CloseProgress() noexcept { progress_.reset(); }

void Win32BatchController::ShowSummary(const dialog::Summary& Summary) {
  const std::wstring Caption = Wide(Summary.title);
  const std::wstring Text = WindowsLines(Summary.text);
  const UINT Icon =
      Summary.tone == dialog::Summary::Tone::Warning ? MB_ICONWARNING : MB_ICONINFORMATION;
  ::MessageBoxW(owner_, Text.c_str(), Caption.c_str(), MB_OK | Icon);
}

// To the program's message loop, where no message box of the batch is open any more.
void Win32BatchController::PostClose() noexcept { ::PostMessageW(owner_, WM_CLOSE, 0, 0); }

}  // namespace tavrelin::win32
