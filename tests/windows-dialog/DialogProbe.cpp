// Looks into the running dialog from outside, as assistive technology does, for the tests that
// drive it under wine: which control has the focus, which button is the default one, what the
// list holds, and whether the controls are where the layout rule puts them at the window's dpi.
//   dialog_probe state                  the state, one "name=value" line each
//   dialog_probe wait NAME=VALUE...     until every line is in the state (10 s at most)
//   dialog_probe layout                 exit 0 when every control is in its place
//   dialog_probe resize WIDTH HEIGHT    gives the dialog that outer size in pixels
//   dialog_probe close                  what the close box does
//   dialog_probe message TITLE          the text of the message box with that title, once it is
//                                       open (10 s at most)
//   dialog_probe tip                    until a tooltip of the dialog is on screen
//   dialog_probe launch COMMAND-LINE    starts a program with exactly this command line
//   dialog_probe running PROGRAM        exit 0 while a process of this program (its full path,
//                                       letter case ignored) runs, 1 when none does; under wine
//                                       only the processes of this prefix are seen
//   dialog_probe accessible             what a screen reader reads: the role, name and
//                                       description of the dialog and of each control
//   dialog_probe label-colour           the colour of the passphrase label's text (RRGGBB)
#include <oleacc.h>
#include <windows.h>
// After windows.h, whose types it takes.
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/FormLayout.h"
#include "app/TwipsScale.h"
#include "app/win32/DialogIds.h"
#include "app/win32/TextScale.h"
#include "common/Utf8.h"

namespace {

using tavrelin::win32::ControlId;

constexpr DWORD kWaitMilliseconds = 10000;

// The dialog once it is on screen: before, and on the way to the no-file message, its window
// exists but is not shown.
HWND FindDialog() {
  HWND Window = nullptr;
  while ((Window = ::FindWindowExW(nullptr, Window, tavrelin::win32::kDialogClass, nullptr)))
    if (::IsWindowVisible(Window)) return Window;
  return nullptr;
}

// The dpi of the dialog's screen. wine has one dpi for all screens, and reports 96 for a window of
// another process; the system's dpi is the one.
UINT ScreenDpi() { return ::GetDpiForSystem(); }

std::string Utf8(const std::wstring& Text) {
  return tavrelin::StrToUtf8(std::u16string(Text.begin(), Text.end()));
}

std::wstring ControlName(HWND Dialog, HWND Control) {
  if (Control == nullptr) return L"none";
  if (::GetParent(Control) != Dialog) return L"other";
  switch (::GetDlgCtrlID(Control)) {
    case tavrelin::win32::kListId:
      return L"list";
    case tavrelin::win32::kLabelId:
      return L"label";
    case tavrelin::win32::kPassphraseId:
      return L"passphrase";
    case tavrelin::win32::kActionId:
      return L"action";
    case tavrelin::win32::kExitId:
      return L"exit";
    default:
      return L"other";
  }
}

bool IsDefault(HWND Dialog, int Id) {
  return (::GetWindowLongW(::GetDlgItem(Dialog, Id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

std::vector<std::wstring> State() {
  std::vector<std::wstring> Lines;
  const HWND Dialog = FindDialog();
  if (Dialog == nullptr) return {L"dialog=none"};
  Lines.push_back(L"dialog=open");
  GUITHREADINFO Thread{};
  Thread.cbSize = sizeof Thread;
  ::GetGUIThreadInfo(::GetWindowThreadProcessId(Dialog, nullptr), &Thread);
  Lines.push_back(L"focus=" + ControlName(Dialog, Thread.hwndFocus));
  Lines.push_back(L"enabled=" + std::wstring(::IsWindowEnabled(Dialog) ? L"yes" : L"no"));
  const bool Action = IsDefault(Dialog, tavrelin::win32::kActionId);
  const bool Exit = IsDefault(Dialog, tavrelin::win32::kExitId);
  Lines.push_back(std::wstring(L"default=") +
                  (Action ? (Exit ? L"both" : L"action") : (Exit ? L"exit" : L"none")));
  const HWND List = ::GetDlgItem(Dialog, tavrelin::win32::kListId);
  const auto Count = static_cast<int>(::SendMessageW(List, LB_GETCOUNT, 0, 0));
  Lines.push_back(L"count=" + std::to_wstring(Count));
  for (int i = 0; i < Count; ++i) {
    const auto Length = ::SendMessageW(List, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    std::wstring Text(static_cast<std::size_t>(Length < 0 ? 0 : Length) + 1, L'\0');
    const auto Got = ::SendMessageW(List, LB_GETTEXT, static_cast<WPARAM>(i),
                                    reinterpret_cast<LPARAM>(Text.data()));
    Text.resize(Got < 0 ? 0 : static_cast<std::size_t>(Got));
    Lines.push_back(L"item" + std::to_wstring(i) + L"=" + Text);
  }
  // Where the buttons are on the screen, for clicks.
  for (const auto& [Id, Name] : {std::pair{tavrelin::win32::kActionId, L"action"},
                                 std::pair{tavrelin::win32::kExitId, L"exit"}}) {
    RECT Button{};
    ::GetWindowRect(::GetDlgItem(Dialog, Id), &Button);
    Lines.push_back(std::wstring(Name) + L"-at=" +
                    std::to_wstring((Button.left + Button.right) / 2) + L"," +
                    std::to_wstring((Button.top + Button.bottom) / 2));
  }
  // And where the first entry of the list is, for the mouse.
  RECT First{};
  if (Count > 0 &&
      ::SendMessageW(List, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&First)) != LB_ERR) {
    ::MapWindowPoints(List, nullptr, reinterpret_cast<POINT*>(&First), 2);
    Lines.push_back(L"item0-at=" + std::to_wstring((First.left + First.right) / 2) + L"," +
                    std::to_wstring((First.top + First.bottom) / 2));
  }
  const HWND Box = ::GetDlgItem(Dialog, tavrelin::win32::kPassphraseId);
  Lines.push_back(L"mask=" + std::wstring(1, static_cast<wchar_t>(
                                                 ::SendMessageW(Box, EM_GETPASSWORDCHAR, 0, 0))));
  Lines.push_back(L"dpi=" + std::to_wstring(ScreenDpi()));
  RECT Outer{};
  ::GetWindowRect(Dialog, &Outer);
  Lines.push_back(L"outer=" + std::to_wstring(Outer.right - Outer.left) + L"x" +
                  std::to_wstring(Outer.bottom - Outer.top));
  RECT Client{};
  ::GetClientRect(Dialog, &Client);
  Lines.push_back(L"client=" + std::to_wstring(Client.right) + L"x" +
                  std::to_wstring(Client.bottom));
  return Lines;
}

void Print(const std::vector<std::wstring>& Lines) {
  for (const std::wstring& Line : Lines) std::printf("%s\n", Utf8(Line).c_str());
  std::fflush(stdout);
}

bool Holds(const std::vector<std::wstring>& Lines, const std::vector<std::wstring>& Wanted) {
  for (const std::wstring& Want : Wanted) {
    bool Found = false;
    for (const std::wstring& Line : Lines) Found = Found || Line == Want;
    if (!Found) return false;
  }
  return true;
}

int Wait(const std::vector<std::wstring>& Wanted) {
  const ULONGLONG Deadline = ::GetTickCount64() + kWaitMilliseconds;
  for (;;) {
    const std::vector<std::wstring> Lines = State();
    if (Holds(Lines, Wanted)) return 0;
    if (::GetTickCount64() > Deadline) {
      Print(Lines);
      return 1;
    }
    ::Sleep(20);
  }
}

// Every control where the layout rule puts it for the window's present size and dpi (grown by the
// desktop's text size, as the dialog grows it). The rule
// reads only what never changes of the places before it, so the designed places stand for them.
int Layout() {
  const HWND Dialog = FindDialog();
  if (Dialog == nullptr) return 2;
  const UINT Dpi = tavrelin::win32::TextScaledDpi(ScreenDpi());
  const tavrelin::TwipsScale Twips(Dpi, Dpi);
  RECT Outer{}, Client{};
  ::GetWindowRect(Dialog, &Outer);
  ::GetClientRect(Dialog, &Client);
  const tavrelin::FormSize Size{Twips.TwipsX(Outer.right - Outer.left),
                                Twips.TwipsY(Outer.bottom - Outer.top), Twips.TwipsX(Client.right),
                                Twips.TwipsY(Client.bottom)};
  const tavrelin::ResizeOutcome Outcome = tavrelin::ResizeForm(
      Size, tavrelin::kDesignPlaces, Twips.TwipsPerPixelX(), Twips.TwipsPerPixelY());
  if (Outcome.What != tavrelin::ResizeOutcome::Step::Arrange) {
    std::printf("layout: the window is below its minimum size\n");
    return 1;
  }
  const struct {
    int Id;
    const char* Name;
    tavrelin::TwipsRect Place;
  } Controls[] = {
      {tavrelin::win32::kListId, "lstFiles", Outcome.Places.lstFiles},
      {tavrelin::win32::kLabelId, "Label1", Outcome.Places.Label1},
      {tavrelin::win32::kPassphraseId, "txtPassword", Outcome.Places.txtPassword},
      {tavrelin::win32::kActionId, "cmdAction", Outcome.Places.cmdAction},
      {tavrelin::win32::kExitId, "cmdExit", Outcome.Places.cmdExit},
  };
  int Status = 0;
  for (const auto& C : Controls) {
    RECT Box{};
    ::GetWindowRect(::GetDlgItem(Dialog, C.Id), &Box);
    ::MapWindowPoints(nullptr, Dialog, reinterpret_cast<POINT*>(&Box), 2);
    const tavrelin::TwipsScale::PixelRect Want = Twips.Pixels(C.Place);
    const bool Same = Box.left == Want.Left && Box.top == Want.Top &&
                      Box.right - Box.left == Want.Width && Box.bottom - Box.top == Want.Height;
    std::printf("%s %s: %ld,%ld %ldx%ld (wanted %d,%d %dx%d)\n", Same ? "ok" : "WRONG", C.Name,
                Box.left, Box.top, Box.right - Box.left, Box.bottom - Box.top, Want.Left, Want.Top,
                Want.Width, Want.Height);
    if (!Same) Status = 1;
  }
  // The smallest outer size the rule allows, for the tests of shrinking.
  std::printf(
      "minimum=%dx%d\n",
      Twips.PixelsX(static_cast<float>(tavrelin::MinimumFormWidth(Twips.TwipsPerPixelX()))),
      Twips.PixelsY(static_cast<float>(tavrelin::MinimumFormHeight(Twips.TwipsPerPixelY()))));
  return Status;
}

int Message(const std::wstring& Title) {
  // A message box is a dialog of the system's class; its text is the static control 0xFFFF.
  constexpr int kMessageTextId = 0xFFFF;
  const ULONGLONG Deadline = ::GetTickCount64() + kWaitMilliseconds;
  HWND Box = nullptr;
  while ((Box = ::FindWindowW(L"#32770", Title.c_str())) == nullptr) {
    if (::GetTickCount64() > Deadline) return 1;
    ::Sleep(20);
  }
  wchar_t Text[4096] = {};
  ::GetDlgItemTextW(Box, kMessageTextId, Text, static_cast<int>(std::size(Text)));
  std::printf("%s\n", Utf8(Text).c_str());
  return 0;
}

// Waits until a tooltip of the dialog is on screen. (wine does not hand its text to another
// process.)
int Tip() {
  const ULONGLONG Deadline = ::GetTickCount64() + kWaitMilliseconds;
  for (;;) {
    bool Shown = false;
    if (const HWND Dialog = FindDialog()) {
      // The class name may carry the version of the common controls in front.
      ::EnumThreadWindows(
          ::GetWindowThreadProcessId(Dialog, nullptr),
          [](HWND Window, LPARAM Out) -> BOOL {
            wchar_t Class[128] = {};
            ::GetClassNameW(Window, Class, static_cast<int>(std::size(Class)));
            if (std::wstring_view(Class).ends_with(L"tooltips_class32") &&
                ::IsWindowVisible(Window))
              *reinterpret_cast<bool*>(Out) = true;
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&Shown));
    }
    if (Shown) return 0;
    if (::GetTickCount64() > Deadline) return 1;
    ::Sleep(20);
  }
}

int Launch(const std::wstring& CommandLine) {
  std::wstring Line = CommandLine;
  STARTUPINFOW Startup{};
  Startup.cb = sizeof Startup;
  PROCESS_INFORMATION Process{};
  if (!::CreateProcessW(nullptr, Line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &Startup, &Process)) {
    std::printf("launch failed: %lu\n", ::GetLastError());
    return 1;
  }
  ::CloseHandle(Process.hThread);
  ::CloseHandle(Process.hProcess);
  return 0;
}

int Running(const std::wstring& Program) {
  const HANDLE Snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (Snapshot == INVALID_HANDLE_VALUE) return 2;
  bool Found = false;
  PROCESSENTRY32W Entry{};
  Entry.dwSize = sizeof Entry;
  for (BOOL More = ::Process32FirstW(Snapshot, &Entry); More && !Found;
       More = ::Process32NextW(Snapshot, &Entry)) {
    const HANDLE Process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, Entry.th32ProcessID);
    if (Process == nullptr) continue;
    wchar_t Path[MAX_PATH * 4];
    DWORD Size = MAX_PATH * 4;
    if (::QueryFullProcessImageNameW(Process, 0, Path, &Size))
      Found = ::CompareStringOrdinal(Path, static_cast<int>(Size), Program.c_str(),
                                     static_cast<int>(Program.size()), TRUE) == CSTR_EQUAL;
    ::CloseHandle(Process);
  }
  ::CloseHandle(Snapshot);
  return Found ? 0 : 1;
}

// The accessible object of a window's client area, as assistive technology gets it.
std::vector<std::wstring> Accessible() {
  const HWND Dialog = FindDialog();
  if (Dialog == nullptr) return {L"dialog=none"};
  std::vector<std::wstring> Lines;
  const auto Read = [&Lines](HWND Window, const std::wstring& Name) {
    IAccessible* Object = nullptr;
    if (FAILED(::AccessibleObjectFromWindow(Window, static_cast<DWORD>(OBJID_CLIENT),
                                            __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&Object))) ||
        Object == nullptr) {
      Lines.push_back(Name + L"=none");
      return;
    }
    VARIANT Self{};
    Self.vt = VT_I4;
    Self.lVal = CHILDID_SELF;
    VARIANT Role{};
    if (SUCCEEDED(Object->get_accRole(Self, &Role)) && Role.vt == VT_I4)
      Lines.push_back(Name + L"-role=" + std::to_wstring(Role.lVal));
    for (const bool Description : {false, true}) {
      BSTR Text = nullptr;
      const HRESULT Got =
          Description ? Object->get_accDescription(Self, &Text) : Object->get_accName(Self, &Text);
      Lines.push_back(Name + (Description ? L"-description=" : L"-name=") +
                      (SUCCEEDED(Got) && Text != nullptr ? std::wstring(Text) : L""));
      ::SysFreeString(Text);
    }
    Object->Release();
  };
  Read(Dialog, L"dialog");
  for (const auto& [Id, Name] : {std::pair{tavrelin::win32::kListId, L"list"},
                                 std::pair{tavrelin::win32::kPassphraseId, L"passphrase"},
                                 std::pair{tavrelin::win32::kActionId, L"action"},
                                 std::pair{tavrelin::win32::kExitId, L"exit"}})
    Read(::GetDlgItem(Dialog, Id), Name);
  return Lines;
}

// The label's text colour as it is on the screen: of the pixels that are not the face colour,
// the one farthest from it (the middle of a stroke, not a smoothed edge).
int LabelColour() {
  const HWND Dialog = FindDialog();
  if (Dialog == nullptr) return 1;
  const HWND Label = ::GetDlgItem(Dialog, tavrelin::win32::kLabelId);
  // From the screen: another process's window has no pixels of its own to read.
  RECT Area{};
  ::GetWindowRect(Label, &Area);
  const COLORREF Face = ::GetSysColor(COLOR_BTNFACE);
  const HDC Dc = ::GetDC(nullptr);
  COLORREF Farthest = Face;
  int Most = 0;
  for (int y = Area.top; y < Area.bottom; ++y)
    for (int x = Area.left; x < Area.right; ++x) {
      const COLORREF Pixel = ::GetPixel(Dc, x, y);
      if (Pixel == CLR_INVALID) continue;
      const int Distance = std::abs(GetRValue(Pixel) - GetRValue(Face)) +
                           std::abs(GetGValue(Pixel) - GetGValue(Face)) +
                           std::abs(GetBValue(Pixel) - GetBValue(Face));
      if (Distance > Most) Most = Distance, Farthest = Pixel;
    }
  ::ReleaseDC(nullptr, Dc);
  std::printf("label-colour=%02x%02x%02x\n", GetRValue(Farthest), GetGValue(Farthest),
              GetBValue(Farthest));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring Command = argc > 1 ? argv[1] : L"";
  if (Command == L"state") {
    Print(State());
    return 0;
  }
  if (Command == L"wait") return Wait(std::vector<std::wstring>(argv + 2, argv + argc));
  if (Command == L"layout") return Layout();
  if (Command == L"resize" && argc == 4) {
    const HWND Dialog = FindDialog();
    return Dialog != nullptr &&
                   ::SetWindowPos(Dialog, nullptr, 0, 0, std::wcstol(argv[2], nullptr, 10),
                                  std::wcstol(argv[3], nullptr, 10),
                                  SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)
               ? 0
               : 1;
  }
  if (Command == L"close") {
    const HWND Dialog = FindDialog();
    return Dialog != nullptr && ::PostMessageW(Dialog, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  if (Command == L"message" && argc == 3) return Message(argv[2]);
  if (Command == L"tip") return Tip();
  if (Command == L"launch" && argc == 3) return Launch(argv[2]);
  if (Command == L"accessible") {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Print(Accessible());
    ::CoUninitialize();
    return 0;
  }
  if (Command == L"label-colour") return LabelColour();
  if (Command == L"running" && argc == 3) return Running(argv[2]);
  std::fprintf(stderr,
               "usage: dialog_probe state|wait NAME=VALUE...|layout|resize W H|close|message "
               "TITLE|launch LINE|accessible|label-colour|running PROGRAM\n");
  return 2;
}
