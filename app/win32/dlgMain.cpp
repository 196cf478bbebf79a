#include "app/win32/dlgMain.h"

#include <commctrl.h>
#include <oleacc.h>
#include <windowsx.h>

#include "app/DialogTexts.h"
#include "app/FileList.h"
#include "app/LabelColour.h"
#include "app/win32/AccessibleText.h"
#include "app/win32/DialogIds.h"
#include "app/win32/ObjectWindowProc.h"
#include "app/win32/Resources.h"
#include "app/win32/TextScale.h"
#include "app/win32/WinText.h"

namespace tavrelin::win32 {
namespace {

namespace texts = dialog::texts;

// A resizable tool window: a small title bar with a close box, no minimise or maximise button.
// It is the program's only window, so it has a taskbar button all the same.
constexpr DWORD kFormStyle = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_TOOLWINDOW | WS_EX_APPWINDOW;
constexpr UINT_PTR kControlSubclass = 1;
// A run of the resize handler that sets the width or the height runs again from inside; three runs
// deep the layout is done. A window system that refuses the size gets no fourth.
constexpr int kMostNestedResizes = 3;

dialog::Rgb RgbOf(COLORREF Colour) {
  return {GetRValue(Colour), GetGValue(Colour), GetBValue(Colour)};
}

// The label's text colour: the system's text colour under high contrast, else blue where it reads
// on the form's background, else the system's link or text colour.
COLORREF LabelTextColour() {
  HIGHCONTRASTW Contrast{};
  Contrast.cbSize = sizeof Contrast;
  const bool High = ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof Contrast, &Contrast, 0) &&
                    (Contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
  const dialog::Rgb Colour =
      dialog::LabelColour(RgbOf(::GetSysColor(COLOR_BTNFACE)), RgbOf(::GetSysColor(COLOR_HOTLIGHT)),
                          RgbOf(::GetSysColor(COLOR_BTNTEXT)), High);
  return RGB(Colour.Red, Colour.Green, Colour.Blue);
}

HWND CreateChild(HWND Parent, const wchar_t* Class, std::u16string_view Text, DWORD Style, int Id,
                 HINSTANCE Instance) {
  const std::wstring Caption = Wide(Text);
  return ::CreateWindowExW(0, Class, Caption.c_str(), WS_CHILD | WS_VISIBLE | Style, 0, 0, 0, 0,
                           Parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), Instance,
                           nullptr);
}

void SetDefaultLook(HWND Button, bool Default) {
  const LONG_PTR Want = Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
  if ((::GetWindowLongPtrW(Button, GWL_STYLE) & BS_TYPEMASK) != Want)
    ::SendMessageW(Button, BM_SETSTYLE, static_cast<WPARAM>(Want), TRUE);
}

bool ControlHeld() { return ::GetKeyState(VK_CONTROL) < 0; }

// What screen readers announce for each control that takes the focus. The window system would
// name a button by its caption and the passphrase box by the label before it, but the list by
// nothing at all.
AccessibleText AccessibleTextOf(dialog::FormControl Control) {
  switch (Control) {
    case dialog::FormControl::List:
      return {texts::kListName, texts::kListDescription};
    case dialog::FormControl::Passphrase:
      return {texts::kPassphraseName, texts::kPassphraseDescription};
    case dialog::FormControl::Action:
      return {texts::kActionName, texts::kActionDescription};
    case dialog::FormControl::Exit:
      return {texts::kExitName, texts::kExitDescription};
    case dialog::FormControl::None:
      break;
  }
  return {};
}

}  // namespace

dlgMain::dlgMain(HINSTANCE Instance, std::vector<std::u16string> Arguments)
    : instance_(Instance), arguments_(std::move(Arguments)) {
  WNDCLASSEXW Class{};
  Class.cbSize = sizeof Class;
  Class.lpfnWndProc = &ObjectWindowProc<dlgMain>;
  Class.hInstance = Instance;
  Class.hIcon = ::LoadIconW(Instance, MAKEINTRESOURCEW(IDI_TAVRELIN));
  Class.hIconSm = static_cast<HICON>(::LoadImageW(Instance, MAKEINTRESOURCEW(IDI_TAVRELIN),
                                                  IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                  ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  Class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  Class.lpszClassName = kDialogClass;
  ::RegisterClassExW(&Class);

  // The designed client size; where the window system puts a new window.
  const auto OuterAt = [](UINT Dpi) {
    const UINT FormDpi = TextScaledDpi(Dpi);
    const TwipsScale Twips(FormDpi, FormDpi);
    RECT Outer{0, 0, Twips.PixelsX(kDesignScaleWidth), Twips.PixelsY(kDesignScaleHeight)};
    ::AdjustWindowRectExForDpi(&Outer, kFormStyle, FALSE, kFormExStyle, Dpi);
    return SIZE{Outer.right - Outer.left, Outer.bottom - Outer.top};
  };
  const UINT SystemDpi = ::GetDpiForSystem();
  const SIZE Outer = OuterAt(SystemDpi);
  const std::wstring Caption = Wide(texts::kDialogCaption);
  ::CreateWindowExW(kFormExStyle, kDialogClass, Caption.c_str(), kFormStyle, CW_USEDEFAULT,
                    CW_USEDEFAULT, Outer.cx, Outer.cy, nullptr, nullptr, Instance, this);
  // On a screen of another dpi than the system's, the same size in that screen's pixels.
  if (window_ != nullptr && ::GetDpiForWindow(window_) != SystemDpi) {
    const SIZE There = OuterAt(::GetDpiForWindow(window_));
    ::SetWindowPos(window_, nullptr, 0, 0, There.cx, There.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

dlgMain::~dlgMain() {
  runner_.reset();
  if (window_ != nullptr) ::DestroyWindow(window_);
}

LRESULT dlgMain::Handle(UINT Message, WPARAM W, LPARAM L) {
  switch (Message) {
    case WM_CREATE:
      CreateControls();
      return 0;
    case WM_ACTIVATE:
      Form_Activate(LOWORD(W) != WA_INACTIVE);
      return 0;
    case WM_SIZE:
      if (W != SIZE_MINIMIZED) Form_Resize();
      return 0;
    case WM_GETMINMAXINFO: {
      // The window system stops a shrinking window at the minimum instead of letting it snap
      // back afterwards; the resize handler keeps its own rule all the same.
      const TwipsScale Twips = Scale();
      auto& Info = *reinterpret_cast<MINMAXINFO*>(L);
      Info.ptMinTrackSize.x =
          Twips.PixelsX(static_cast<float>(MinimumFormWidth(Twips.TwipsPerPixelX())));
      Info.ptMinTrackSize.y =
          Twips.PixelsY(static_cast<float>(MinimumFormHeight(Twips.TwipsPerPixelY())));
      return 0;
    }
    case WM_DPICHANGED: {
      // Twips stay; the pixels, the fonts and the window's size follow the new screen.
      ApplyDpi(HIWORD(W));
      const RECT& Suggested = *reinterpret_cast<const RECT*>(L);
      ::SetWindowPos(window_, nullptr, Suggested.left, Suggested.top,
                     Suggested.right - Suggested.left, Suggested.bottom - Suggested.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      Form_Resize();
      return 0;
    }
    case WM_SETTINGCHANGE:
      // The system's fonts change with the desktop's text size too: new fonts, and the layout at
      // the new scale.
      if (W == SPI_SETNONCLIENTMETRICS) {
        ApplyDpi(::GetDpiForWindow(window_));
        Form_Resize();
      }
      if (W == SPI_SETHIGHCONTRAST) ::InvalidateRect(Label1, nullptr, TRUE);
      return 0;
    case WM_SYSCOLORCHANGE:
      ::InvalidateRect(Label1, nullptr, TRUE);
      return 0;
    case WM_COMMAND:
      // Enter and Esc reach the window as IDOK and IDCANCEL, which mean nothing here.
      if (HIWORD(W) == BN_CLICKED && LOWORD(W) == kActionId) cmdAction_Click();
      if (HIWORD(W) == BN_CLICKED && LOWORD(W) == kExitId) cmdExit_Click();
      return 0;
    case WM_NEXTDLGCTL: {
      // The dialog manager moves the focus this way, for the label's access key: to the given
      // control, or to the next or previous one in tab order.
      const HWND Target = LOWORD(L) != 0 ? reinterpret_cast<HWND>(W)
                                         : ::GetNextDlgTabItem(window_, ::GetFocus(), W != 0);
      if (Target != nullptr) ::SetFocus(Target);
      return 0;
    }
    case WM_GETOBJECT: {
      // Announced as a dialog with its caption and what it is for.
      LRESULT Result = 0;
      if (AnswerGetObject(window_, W, L,
                          {texts::kDialogCaption, texts::kDialogDescription, ROLE_SYSTEM_DIALOG},
                          Result))
        return Result;
      break;
    }
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(L) == Label1) {
        // On the form's own background: the label paints no background of its own.
        const auto Dc = reinterpret_cast<HDC>(W);
        ::SetTextColor(Dc, LabelTextColour());
        ::SetBkMode(Dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    case WM_MEASUREITEM:
      if (W == kListId) {
        lstFiles.Measure(*reinterpret_cast<MEASUREITEMSTRUCT*>(L));
        return TRUE;
      }
      break;
    case WM_DRAWITEM:
      if (W == kListId) {
        lstFiles.Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(L));
        return TRUE;
      }
      break;
    case WM_NOTIFY:
      if (lstFiles.Notify(*reinterpret_cast<const NMHDR*>(L), L)) return 0;
      break;
    case WM_CLOSE:
      // Exit, Alt+F4 and the close box alike.
      if (runner_ && !runner_->MayClose()) return 0;
      ::DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      runner_.reset();
      ::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window_, Message, W, L);
}

void dlgMain::CreateControls() {
  // Created in tab order, which is also the order the dialog manager's Tab follows.
  lstFiles.Create(window_, kListId, instance_);
  Label1 = CreateChild(window_, L"STATIC", texts::kPassphraseLabel, SS_LEFT, kLabelId, instance_);
  txtPassword.Create(window_, kPassphraseId, instance_);
  cmdAction = CreateChild(window_, L"BUTTON", texts::kActionButton, WS_TABSTOP | BS_PUSHBUTTON,
                          kActionId, instance_);
  cmdExit = CreateChild(window_, L"BUTTON", texts::kExitButton, WS_TABSTOP | BS_PUSHBUTTON, kExitId,
                        instance_);
  for (const HWND Control : {lstFiles.Handle(), txtPassword.Handle(), cmdAction, cmdExit})
    ::SetWindowSubclass(Control, &dlgMain::ControlProc, kControlSubclass,
                        reinterpret_cast<DWORD_PTR>(this));
  ApplyDpi(::GetDpiForWindow(window_));
  PlaceControls(Scale());
}

void dlgMain::ApplyDpi(UINT Dpi) {
  const UINT FormDpi = TextScaledDpi(Dpi);
  const TwipsScale Twips(FormDpi, FormDpi);
  FormFonts Fonts = FormFonts::ForDpi(FormDpi, Twips.PixelsX(kDesignPlaces.Label1.Width));
  for (const HWND Control : {Label1, cmdAction, cmdExit})
    ::SendMessageW(Control, WM_SETFONT, reinterpret_cast<WPARAM>(Fonts.Form.Get()), TRUE);
  lstFiles.SetFont(Fonts.Form.Get(), Fonts.LineHeight);
  txtPassword.SetFont(Fonts.Passphrase.Get());
  fonts_ = std::move(Fonts);  // the old fonts go once no control uses them
}

bool dlgMain::Form_Load() {
  TreatArgs();
  if (lstFiles.Count() == 0) {
    const std::wstring Title = Wide(texts::kNoFilesTitle);
    const std::wstring Text = WindowsLines(texts::kNoFilesText);
    ::MessageBoxW(nullptr, Text.c_str(), Title.c_str(), MB_OK | MB_ICONINFORMATION);
    return false;
  }
  runner_ = std::make_unique<Win32BatchController>(window_, instance_);
  return true;
}

void dlgMain::Show(int ShowCommand) {
  ::ShowWindow(window_, ShowCommand);
  ::UpdateWindow(window_);
}

void dlgMain::TreatArgs() {
  for (const std::u16string& Entry : dialog::ListEntries(arguments_, DesktopNameOrder()))
    lstFiles.Add(Entry);
}

void dlgMain::Form_Activate(bool Active) {
  if (!Active) return;
  ::InitCommonControls();
  // The focus goes back where it was, first to the list.
  ::SetFocus(lastFocus_ != nullptr ? lastFocus_ : lstFiles.Handle());
}

TwipsScale dlgMain::Scale() const {
  const UINT Dpi =
      TextScaledDpi(window_ != nullptr ? ::GetDpiForWindow(window_) : ::GetDpiForSystem());
  return TwipsScale(Dpi, Dpi);
}

void dlgMain::Form_Resize() {
  if (cmdExit == nullptr) return;  // during the window's creation, before the controls
  const TwipsScale Twips = Scale();
  RECT Outer{}, Client{};
  ::GetWindowRect(window_, &Outer);
  ::GetClientRect(window_, &Client);
  const int OuterWidth = Outer.right - Outer.left, OuterHeight = Outer.bottom - Outer.top;
  const FormSize Size{Twips.TwipsX(OuterWidth), Twips.TwipsY(OuterHeight),
                      Twips.TwipsX(Client.right), Twips.TwipsY(Client.bottom)};
  const ResizeOutcome Outcome =
      ResizeForm(Size, Places, Twips.TwipsPerPixelX(), Twips.TwipsPerPixelY());
  switch (Outcome.What) {
    case ResizeOutcome::Step::SetWidth:
    case ResizeOutcome::Step::SetHeight: {
      if (resizeDepth_ >= kMostNestedResizes) return;
      const bool Width = Outcome.What == ResizeOutcome::Step::SetWidth;
      const auto Pixels = static_cast<float>(Outcome.OuterSize);
      // The new size raises the next resize at once, from inside SetWindowPos, and that run
      // starts over.
      ++resizeDepth_;
      ::SetWindowPos(window_, nullptr, 0, 0, Width ? Twips.PixelsX(Pixels) : OuterWidth,
                     Width ? OuterHeight : Twips.PixelsY(Pixels),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      --resizeDepth_;
      return;
    }
    case ResizeOutcome::Step::Arrange:
      Places = Outcome.Places;
      PlaceControls(Twips);
      return;
  }
}

void dlgMain::PlaceControls(const TwipsScale& Twips) {
  const auto Place = [&Twips](HWND Control, const TwipsRect& Twip) {
    const TwipsScale::PixelRect Pixel = Twips.Pixels(Twip);
    ::MoveWindow(Control, Pixel.Left, Pixel.Top, Pixel.Width, Pixel.Height, TRUE);
  };
  Place(lstFiles.Handle(), Places.lstFiles);
  Place(Label1, Places.Label1);
  Place(txtPassword.Handle(), Places.txtPassword);
  Place(cmdAction, Places.cmdAction);
  Place(cmdExit, Places.cmdExit);
}

LRESULT CALLBACK dlgMain::ControlProc(HWND Control, UINT Message, WPARAM W, LPARAM L, UINT_PTR,
                                      DWORD_PTR Self) {
  return reinterpret_cast<dlgMain*>(Self)->HandleControl(Control, Message, W, L);
}

LRESULT dlgMain::HandleControl(HWND Control, UINT Message, WPARAM W, LPARAM L) {
  const dialog::FormControl Which = ControlOf(Control);
  switch (Message) {
    case WM_GETOBJECT: {
      LRESULT Result = 0;
      if (AnswerGetObject(Control, W, L, AccessibleTextOf(Which), Result)) return Result;
      break;
    }
    case WM_GETDLGCODE: {
      // The keyboard rules see Enter and the typed characters; otherwise the dialog manager would
      // click the default button itself, and take a plain letter for an access key.
      LRESULT Code = ::DefSubclassProc(Control, Message, W, L);
      if (const auto* Key = reinterpret_cast<const MSG*>(L)) {
        if (Key->message == WM_KEYDOWN && Key->wParam == VK_RETURN) Code |= DLGC_WANTALLKEYS;
        if (Key->message == WM_CHAR) Code |= DLGC_WANTCHARS;
      }
      return Code;
    }
    case WM_SETFOCUS: {
      const LRESULT Result = ::DefSubclassProc(Control, Message, W, L);
      dialog::FocusIn(Keys, Which);
      lastFocus_ = Control;
      ShowDefaultButton(Which);
      return Result;
    }
    case WM_KILLFOCUS: {
      const LRESULT Result = ::DefSubclassProc(Control, Message, W, L);
      dialog::FocusOut(Keys, Which);
      ShowDefaultButton(ControlOf(reinterpret_cast<HWND>(W)));
      return Result;
    }
    case WM_KEYDOWN:
      if (W == VK_RETURN) {
        const dialog::KeyOutcome Outcome =
            dialog::DecideKey(Keys, Which, {dialog::KeyPress::Kind::Enter, 0, ControlHeld()});
        Perform(Outcome.Action);
        if (Outcome.Consumed) return 0;
      }
      break;
    case WM_CHAR: {
      // The character of Enter has been dealt with as a key; Ctrl+Enter's line feed has no place
      // in a one-line box.
      if (W == L'\r' || W == L'\n') return 0;
      const dialog::KeyOutcome Outcome = dialog::DecideKey(
          Keys, Which,
          {dialog::KeyPress::Kind::Character, static_cast<char16_t>(W), ControlHeld()});
      Perform(Outcome.Action);
      // The key goes on to the control it was meant for.
      if (Outcome.Consumed) return 0;
      break;
    }
    case BM_SETSTYLE:
      // The dialog manager takes the default look from every button when the focus moves with
      // Tab; the look stays what the keyboard rules say.
      if (Which == dialog::FormControl::Action || Which == dialog::FormControl::Exit)
        W = (W & ~WPARAM{BS_TYPEMASK}) |
            (shownDefault_ == Which ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
      break;
    case WM_PASTE:
      if (Which == dialog::FormControl::Passphrase) {
        txtPassword.Paste();
        return 0;
      }
      break;
    case WM_MOUSEMOVE:
      if (Which == dialog::FormControl::List)
        lstFiles.MouseMoved({GET_X_LPARAM(L), GET_Y_LPARAM(L)});
      break;
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(Control, &dlgMain::ControlProc, kControlSubclass);
      break;
    default:
      break;
  }
  return ::DefSubclassProc(Control, Message, W, L);
}

dialog::FormControl dlgMain::ControlOf(HWND Control) const {
  if (Control == nullptr) return dialog::FormControl::None;
  if (Control == lstFiles.Handle()) return dialog::FormControl::List;
  if (Control == txtPassword.Handle()) return dialog::FormControl::Passphrase;
  if (Control == cmdAction) return dialog::FormControl::Action;
  if (Control == cmdExit) return dialog::FormControl::Exit;
  return dialog::FormControl::None;
}

void dlgMain::Perform(dialog::KeyAction Action) {
  switch (Action) {
    case dialog::KeyAction::None:
      break;
    case dialog::KeyAction::FocusPassphrase:
      ::SetFocus(txtPassword.Handle());
      break;
    case dialog::KeyAction::FocusAction:
      ::SetFocus(cmdAction);
      break;
    case dialog::KeyAction::FocusExit:
      ::SetFocus(cmdExit);
      break;
    case dialog::KeyAction::ClickAction:
      cmdAction_Click();
      break;
    case dialog::KeyAction::ClickExit:
      cmdExit_Click();
      break;
  }
}

// The button Enter would click is drawn as the default one.
void dlgMain::ShowDefaultButton(dialog::FormControl Focus) {
  shownDefault_ = dialog::DefaultButton(Keys, Focus);
  SetDefaultLook(cmdAction, shownDefault_ == dialog::FormControl::Action);
  SetDefaultLook(cmdExit, shownDefault_ == dialog::FormControl::Exit);
}

void dlgMain::cmdAction_Click() {
  if (txtPassword.Empty()) return;
  if (lstFiles.Count() == 0) return;
  const std::vector<std::u16string> Entries = lstFiles.Entries();
  SecretText Passphrase;
  txtPassword.Read(Passphrase);
  if (runner_) runner_->Start(Entries, Passphrase.View());
}

void dlgMain::cmdExit_Click() { ::SendMessageW(window_, WM_CLOSE, 0, 0); }

int RunMessageLoop() {
  MSG Message{};
  for (;;) {
    const BOOL Got = ::GetMessageW(&Message, nullptr, 0, 0);
    if (Got == 0) return static_cast<int>(Message.wParam);
    if (Got == -1) return 1;
    const HWND Active = ::GetActiveWindow();
    if (Active != nullptr && ::IsDialogMessageW(Active, &Message)) continue;
    ::TranslateMessage(&Message);
    ::DispatchMessageW(&Message);
  }
}

}  // namespace tavrelin::win32
