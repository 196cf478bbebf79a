#include "Win32BatchController.h"

#include <exception>
#include <utility>

#include "ObjectWindowProc.h"
#include "WinText.h"

namespace tavrelin::win32 {
namespace {

constexpr wchar_t kMessageClass[] = L"TavrelinBatch";
constexpr UINT kProgressMessage = WM_APP + 1;
constexpr UINT kDoneMessage = WM_APP + 2;
constexpr UINT_PTR kShowTimer = 1;
constexpr int kPostAttempts = 200;  // 10 ms apart: a queue that stays full for 2 s is gone
constexpr wchar_t kMessageBoxClass[] = L"#32770";

}  // namespace

Win32BatchController::Win32BatchController(HWND Owner, HINSTANCE Instance)
    : owner_(Owner), instance_(Instance) {
  WNDCLASSEXW Class{};
  Class.cbSize = sizeof Class;
  Class.lpfnWndProc = &ObjectWindowProc<Win32BatchController>;
  Class.hInstance = Instance;
  Class.lpszClassName = kMessageClass;
  ::RegisterClassExW(&Class);  // fails harmlessly when the class is registered already
  messages_ = ::CreateWindowExW(0, kMessageClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                Instance, this);
}

Win32BatchController::~Win32BatchController() {
  CancelAndWait();
  if (messages_ != nullptr) ::DestroyWindow(messages_);
}

void Win32BatchController::Attach(HWND Window) noexcept { messages_ = Window; }

LRESULT Win32BatchController::Handle(UINT Message, WPARAM W, LPARAM L) {
  switch (Message) {
    case kProgressMessage:
      OnProgress();
      return 0;
    case kDoneMessage:
      OnDone();
      return 0;
    case WM_TIMER:
      if (W == kShowTimer) ShowProgress();
      return 0;
    default:
      return ::DefWindowProcW(messages_, Message, W, L);
  }
}

void Win32BatchController::Post(UINT Message) {
  // A full queue is waited out rather than lose the end of the batch.
  for (int Attempt = 0; Attempt < kPostAttempts; ++Attempt) {
    if (::PostMessageW(messages_, Message, 0, 0)) return;
    if (Message == kProgressMessage) {
      const std::lock_guard Lock(mutex_);
      reportPosted_ = false;  // the next report tries again
      return;
    }
    ::Sleep(10);
  }
}

void Win32BatchController::Start(const std::vector<std::u16string>& Entries,
                                 std::u16string_view Passphrase) {
  if (Busy() || worker_.joinable() || messages_ == nullptr) return;
  if (!logic_.Begin(Entries, Passphrase,
                    [this](std::u16string_view Title, std::u16string_view Question) {
                      return Ask(Title, Question);
                    }))
    return;
  last_ = {};
  progressDue_ = false;
  ::SetTimer(messages_, kShowTimer, static_cast<UINT>(logic_.ProgressDelay().count()), nullptr);
  try {
    // The worker captures nothing but this: no copy of the passphrase goes into its state.
    worker_ = std::thread([this] {
      std::vector<dialog::FileOutcome> Outcomes = logic_.Work([this](const dialog::Progress& p) {
        {
          const std::lock_guard Lock(mutex_);
          reported_ = p;
          if (reportPosted_) return;  // the one waiting in the queue shows the newest report
          reportPosted_ = true;
        }
        Post(kProgressMessage);
      });
      {
        const std::lock_guard Lock(mutex_);
        outcomes_ = std::move(Outcomes);
      }
      Post(kDoneMessage);
    });
  } catch (const std::exception& e) {
    // No thread for the batch: nothing was processed, and the summary says so.
    ::KillTimer(messages_, kShowTimer);
    std::vector<dialog::FileOutcome> Failed(1);
    Failed[0].status = dialog::FileStatus::Failed;
    Failed[0].errorText = e.what();
    ShowSummary(logic_.Finish(Failed));
  }
}

bool Win32BatchController::MayClose() {
  if (!logic_.MustAskBeforeClosing()) return true;
  if (!Ask(dialog::BatchController::CloseTitle(), dialog::BatchController::CloseQuestion())) {
    if (std::exchange(progressDue_, false)) ShowProgress();
    return false;
  }
  CancelAndWait();
  return true;
}

void Win32BatchController::CancelAndWait() {
  logic_.Cancel();
  if (worker_.joinable()) worker_.join();
  if (messages_ != nullptr) ::KillTimer(messages_, kShowTimer);
  progress_.reset();
  // The outcomes the worker posted are not shown: the window is going.
  if (logic_.Busy()) static_cast<void>(logic_.Finish({}));
}

bool Win32BatchController::Ask(std::u16string_view Title, std::u16string_view Question) {
  const std::wstring Caption = Wide(Title);
  const std::wstring Text = WindowsLines(Question);
  asking_ = true;
  const int Answer = ::MessageBoxW(owner_, Text.c_str(), Caption.c_str(),
                                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  asking_ = false;
  return Answer == IDYES;
}

// A question about closing is moot once the batch is over: it is answered No.
void Win32BatchController::EndQuestion() {
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND Window, LPARAM Owner) -> BOOL {
        wchar_t Class[16] = {};
        ::GetClassNameW(Window, Class, static_cast<int>(std::size(Class)));
        if (std::wstring_view(Class) == kMessageBoxClass &&
            ::GetWindow(Window, GW_OWNER) == reinterpret_cast<HWND>(Owner))
          ::PostMessageW(Window, WM_COMMAND, IDNO, 0);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(owner_));
}

void Win32BatchController::ShowProgress() {
  ::KillTimer(messages_, kShowTimer);
  if (!logic_.ShowsProgress() || progress_) return;
  if (asking_) {
    progressDue_ = true;
    return;
  }
  progress_ = std::make_unique<ProgressWindow>(owner_, instance_, logic_.ProgressTitle(),
                                               [this] { logic_.Cancel(); });
  progress_->Update(last_);
  progress_->Show();
}

void Win32BatchController::OnProgress() {
  {
    const std::lock_guard Lock(mutex_);
    last_ = reported_;
    reportPosted_ = false;
  }
  if (progress_) progress_->Update(last_);
}

void Win32BatchController::OnDone() {
  if (worker_.joinable()) worker_.join();
  if (!logic_.Busy()) return;  // cancelled on the way out
  ::KillTimer(messages_, kShowTimer);
  std::vector<dialog::FileOutcome> Outcomes;
  {
    const std::lock_guard Lock(mutex_);
    Outcomes = std::move(outcomes_);
    outcomes_.clear();
  }
  const dialog::Summary Summary = logic_.Finish(Outcomes);
  progress_.reset();
  progressDue_ = false;
  if (asking_) EndQuestion();
  ShowSummary(Summary);
}

void Win32BatchController::ShowSummary(const dialog::Summary& Summary) {
  if (Summary.text.empty()) return;
  const std::wstring Caption = Wide(Summary.title);
  const std::wstring Text = WindowsLines(Summary.text);
  const UINT Icon =
      Summary.tone == dialog::Summary::Tone::Warning ? MB_ICONWARNING : MB_ICONINFORMATION;
  ::MessageBoxW(owner_, Text.c_str(), Caption.c_str(), MB_OK | Icon);
}

}  // namespace tavrelin::win32
