/*
 * Builds a small window with a text, a bar and a cancel button, and turns what the user does there
 * into two callbacks. The constructor creates the controls and then calls Layout, which picks the
 * font and the width to which Update shortens the path. ObjectWindowProc sets window_ during
 * creation and clears it when the window is destroyed, so the public methods and the destructor
 * test it for null first. Cancelling only calls back and leaves the window open.
 */
#include "app/win32/ProgressWindow.h"

#include <commctrl.h>

#include <algorithm>

#include "app/BatchTexts.h"
#include "app/DialogTexts.h"
#include "app/NativeName.h"
#include "app/PathElision.h"
#include "app/win32/DialogIds.h"
#include "app/win32/FormFonts.h"
#include "app/win32/ObjectWindowProc.h"
#include "app/win32/WinText.h"

namespace tavrelin::win32 {
namespace {

namespace texts = dialog::texts;

// In pixels at 96 dpi: the margins and sizes of Windows' own message windows.
constexpr int kMargin = 11;
constexpr int kGap = 7;
constexpr int kBarHeight = 15;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
constexpr int kPathCharacters = 60;  // the path line is no wider than this many characters need
constexpr int kTextLines = 4;        // "Datei 1 von 3:", the path, a blank line, the bytes

constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
// WS_EX_CONTROLPARENT lets the dialog manager's keyboard navigation reach the controls inside.
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

void RegisterClassOnce(HINSTANCE Instance, WNDPROC Proc) {
  WNDCLASSEXW Class{};
  Class.cbSize = sizeof Class;
  Class.lpfnWndProc = Proc;
  Class.hInstance = Instance;
  Class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  // A system colour given as a class brush has to be passed as its index plus one.
  Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  Class.lpszClassName = kProgressClass;
  ::RegisterClassExW(&Class);  // fails harmlessly when the class is registered already
}

HWND Child(HWND Parent, const wchar_t* Class, const wchar_t* Text, DWORD Style, int Id,
           HINSTANCE Instance) {
  // Created without a size; Layout places the controls once all of them exist.
  return ::CreateWindowExW(0, Class, Text, WS_CHILD | WS_VISIBLE | Style, 0, 0, 0, 0, Parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), Instance, nullptr);
}

}  // namespace

ProgressWindow::ProgressWindow(HWND Owner, HINSTANCE Instance, std::u16string_view Title,
                               std::function<void()> OnCancel, std::function<void()> OnExit)
    : owner_(Owner), onCancel_(std::move(OnCancel)), onExit_(std::move(OnExit)) {
  RegisterClassOnce(Instance, &ObjectWindowProc<ProgressWindow>);
  const std::wstring Caption = Wide(Title);
  // The last argument is how ObjectWindowProc finds this object: it calls Attach during this call,
  // so messages can reach Handle before the controls below exist.
  window_ = ::CreateWindowExW(kExStyle, kProgressClass, Caption.c_str(), kStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, 0, 0, Owner, nullptr, Instance, this);
  if (window_ == nullptr) return;
  text_ =
      Child(window_, L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_NOPREFIX, kProgressTextId, Instance);
  // The range set next, 0 to 1000, matches the permille that Update sends.
  bar_ = Child(window_, PROGRESS_CLASSW, nullptr, PBS_SMOOTH, kProgressBarId, Instance);
  ::SendMessageW(bar_, PBM_SETRANGE32, 0, 1000);
  const std::wstring Cancel = Wide(texts::kProgressCancel);
  cancel_ =
      Child(window_, L"BUTTON", Cancel.c_str(), WS_TABSTOP | BS_DEFPUSHBUTTON, IDCANCEL, Instance);
  // Alt+X reaches the control with the focus, Abbrechen, the only one here.
  ::SetWindowSubclass(cancel_, &ProgressWindow::CancelProc, 1, reinterpret_cast<DWORD_PTR>(this));
  Layout(::GetDpiForWindow(window_));
}

LRESULT CALLBACK ProgressWindow::CancelProc(HWND Button, UINT Message, WPARAM W, LPARAM L, UINT_PTR,
                                            DWORD_PTR Self) {
  switch (Message) {
    case WM_SYSCHAR:
      if (W == L'x' || W == L'X') {
        // The key is handled here and not passed on, or Windows would go on to look for a menu
        // with that letter.
        reinterpret_cast<ProgressWindow*>(Self)->onExit_();
        return 0;
      }
      break;
    // A subclass has to be removed before its window is gone; the message still goes on to the
    // button's own procedure.
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(Button, &ProgressWindow::CancelProc, 1);
      break;
    default:
      break;
  }
  return ::DefSubclassProc(Button, Message, W, L);
}

ProgressWindow::~ProgressWindow() {
  // Destroyed while the members still exist, as messages sent meanwhile reach this object. If the
  // owner's end has already taken the window along, window_ is null and nothing is left to do.
  if (window_ != nullptr) ::DestroyWindow(window_);
}

void ProgressWindow::Layout(UINT Dpi) {
  // Rounds to the nearest pixel: 15 at 120 dpi is 18.75, so 19.
  const auto Scaled = [Dpi](int Pixels) { return ::MulDiv(Pixels, static_cast<int>(Dpi), 96); };
  font_ = MessageFont(Dpi);
  for (const HWND Control : {text_, bar_, cancel_})
    ::SendMessageW(Control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);

  // At most half the screen that the dialog is on.
  MONITORINFO Monitor{};
  Monitor.cbSize = sizeof Monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(owner_, MONITOR_DEFAULTTONEAREST), &Monitor);
  const RECT Work = Monitor.rcWork;
  const HDC Screen = ::GetDC(nullptr);
  const HGDIOBJ Old = ::SelectObject(Screen, font_.Get());
  TEXTMETRICW Metrics{};
  ::GetTextMetricsW(Screen, &Metrics);
  ::SelectObject(Screen, Old);
  ::ReleaseDC(nullptr, Screen);
  // With an average character 6 pixels wide, 60 characters need 360; a work area 640 wide allows
  // only 320.
  pathWidth_ = std::min(static_cast<int>(Metrics.tmAveCharWidth) * kPathCharacters,
                        static_cast<int>(Work.right - Work.left) / 2);
  // Never narrower than the button, which is aligned to the right end of this width and would
  // otherwise run over the left margin.
  pathWidth_ = std::max(pathWidth_, Scaled(kButtonWidth));

  const int Margin = Scaled(kMargin), Gap = Scaled(kGap);
  const int TextHeight = Metrics.tmHeight * kTextLines;
  const int BarTop = Margin + TextHeight + Gap;
  const int ButtonTop = BarTop + Scaled(kBarHeight) + Gap;
  ::MoveWindow(text_, Margin, Margin, pathWidth_, TextHeight, FALSE);
  ::MoveWindow(bar_, Margin, BarTop, pathWidth_, Scaled(kBarHeight), FALSE);
  ::MoveWindow(cancel_, Margin + pathWidth_ - Scaled(kButtonWidth), ButtonTop, Scaled(kButtonWidth),
               Scaled(kButtonHeight), FALSE);

  RECT Outer{0, 0, pathWidth_ + 2 * Margin, ButtonTop + Scaled(kButtonHeight) + Margin};
  ::AdjustWindowRectExForDpi(&Outer, kStyle, FALSE, kExStyle, Dpi);
  // The adjustment moves the left and top edges below zero to make room for the frame, so the size
  // is the difference of the edges.
  const int Width = Outer.right - Outer.left, Height = Outer.bottom - Outer.top;
  // Centred over the dialog, and wholly on its screen.
  RECT Dialog{};
  ::GetWindowRect(owner_, &Dialog);
  // For a dialog from 100 to 700 and a width of 400: (100 + 700 - 400) / 2 = 200, which leaves 100
  // on either side.
  int Left = (Dialog.left + Dialog.right - Width) / 2;
  int Top = (Dialog.top + Dialog.bottom - Height) / 2;
  // The inner maximum keeps the upper bound from falling below the lower one, which std::clamp
  // does not allow; a window wider than the work area then starts at its left edge.
  Left =
      std::clamp(Left, static_cast<int>(Work.left), std::max<int>(Work.left, Work.right - Width));
  Top = std::clamp(Top, static_cast<int>(Work.top), std::max<int>(Work.top, Work.bottom - Height));
  ::SetWindowPos(window_, nullptr, Left, Top, Width, Height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void ProgressWindow::Update(const dialog::Progress& Report) {
  if (window_ == nullptr) return;
  // The path is measured in the font the text control uses, or the shortened path might not fit.
  // The font is selected out again before the context goes.
  const HDC Memory = ::CreateCompatibleDC(nullptr);
  const HGDIOBJ Old = ::SelectObject(Memory, font_.Get());
  const std::u16string Shown =
      dialog::ElidePath(DecodeNativeName(Report.path), pathWidth_, WidthIn(Memory));
  ::SelectObject(Memory, Old);
  ::DeleteDC(Memory);
  const std::wstring Text = WindowsLines(dialog::ProgressLabel(Report, Shown));
  // Only a changed text is set: setting it repaints the text.
  if (Text != shown_) {
    shown_ = Text;
    ::SetWindowTextW(text_, shown_.c_str());
  }
  ::SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(dialog::ProgressPermille(Report)), 0);
}

void ProgressWindow::Show() {
  // Null when the window could not be created or is already gone; the batch's reports then have no
  // effect here.
  if (window_ == nullptr) return;
  ::ShowWindow(window_, SW_SHOW);
  ::SetFocus(cancel_);
}

void ProgressWindow::Hide() {
  if (window_ != nullptr) ::ShowWindow(window_, SW_HIDE);
}

LRESULT ProgressWindow::Handle(UINT Message, WPARAM W, LPARAM L) {
  switch (Message) {
    case WM_COMMAND:
      // Abbrechen, and Esc through the dialog manager.
      if (LOWORD(W) == IDCANCEL) onCancel_();
      return 0;
    case WM_CLOSE:
      // The window goes when the batch has stopped, not before.
      onCancel_();
      // Not passed on, because DefWindowProcW answers WM_CLOSE by destroying the window.
      return 0;
    case WM_ACTIVATE:
      // On activation DefWindowProcW would give the focus to the window itself, and Alt+X, handled
      // in the button's subclass, would no longer arrive.
      if (LOWORD(W) != WA_INACTIVE) ::SetFocus(cancel_);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window_, Message, W, L);
}

}  // namespace tavrelin::win32
