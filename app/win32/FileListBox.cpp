/*
 * Fills and paints an owner-drawn list box and gives its entries a tooltip. The list box itself
 * stores each full text; Draw reads one back and paints a shortened copy, so Entries and the
 * tooltip still give the whole of it. Create must come first, since the other methods send
 * messages to the two windows it makes. The parent has to pass on measuring, drawing, mouse moves
 * and the tooltip's notifications; the last two find their entry through the same hit test,
 * IndexAt.
 */
#include "app/win32/FileListBox.h"

#include <commctrl.h>

#include "app/PathElision.h"
#include "app/win32/FormFonts.h"
#include "app/win32/WinText.h"

namespace tavrelin::win32 {
namespace {

constexpr int kTextIndent = 2;  // pixels between the item's edge and its text, as the list box has

}  // namespace

dialog::NameOrder DesktopNameOrder() {
  return [](std::u16string_view A, std::u16string_view B) {
    // The lengths are passed along, so the views need no terminating zero. With digits taken as
    // numbers, "File 2" comes before "File 10".
    const int Order = ::CompareStringEx(
        LOCALE_NAME_USER_DEFAULT, LINGUISTIC_IGNORECASE | SORT_DIGITSASNUMBERS,
        reinterpret_cast<LPCWCH>(A.data()), static_cast<int>(A.size()),
        reinterpret_cast<LPCWCH>(B.data()), static_cast<int>(B.size()), nullptr, nullptr, 0);
    // Equal names and a failed call (result 0) both count as "not less"; a sort needs equal names
    // to be less in neither direction.
    return Order == CSTR_LESS_THAN;
  };
}

void FileListBox::Create(HWND Parent, int Id, HINSTANCE Instance) {
  // LBS_HASSTRINGS makes the owner-drawn list box keep the texts, which TextAt reads back. Without
  // LBS_SORT, entries stay in the order in which Add gives them.
  list_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", nullptr,
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LBS_EXTENDEDSEL |
                                LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS,
                            0, 0, 0, 0, Parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)),
                            Instance, nullptr);
  tip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Parent,
                           nullptr, Instance, nullptr);
  TTTOOLINFOW Tool{};
  Tool.cbSize = sizeof Tool;
  // The tool is the list's whole window, and the tooltip subclasses it to see its mouse messages
  // without help from the parent.
  Tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  Tool.hwnd = Parent;
  Tool.uId = reinterpret_cast<UINT_PTR>(list_);
  // No fixed text: the tooltip asks Tool.hwnd, the parent, by TTN_GETDISPINFOW, which Notify
  // answers.
  Tool.lpszText = LPSTR_TEXTCALLBACKW;
  ::SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&Tool));
  // Paths are long: the tooltip wraps at a line of about half the screen, not at its own default.
  ::SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, ::GetSystemMetrics(SM_CXSCREEN) / 2);
}

void FileListBox::Add(const std::u16string& Entry) {
  const std::wstring Text = Wide(Entry);
  ::SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text.c_str()));
}

int FileListBox::Count() const {
  const LRESULT Count = ::SendMessageW(list_, LB_GETCOUNT, 0, 0);
  // LB_ERR is negative; as a size in Entries it would become a huge reservation.
  return Count < 0 ? 0 : static_cast<int>(Count);
}

std::wstring FileListBox::TextAt(int Index) const {
  const LRESULT Length = ::SendMessageW(list_, LB_GETTEXTLEN, static_cast<WPARAM>(Index), 0);
  if (Length <= 0) return {};
  // LB_GETTEXTLEN leaves out the terminating zero that LB_GETTEXT writes, hence one more; the
  // resize below drops it again.
  std::wstring Text(static_cast<std::size_t>(Length) + 1, L'\0');
  const LRESULT Got = ::SendMessageW(list_, LB_GETTEXT, static_cast<WPARAM>(Index),
                                     reinterpret_cast<LPARAM>(Text.data()));
  Text.resize(Got < 0 ? 0 : static_cast<std::size_t>(Got));
  return Text;
}

std::vector<std::u16string> FileListBox::Entries() const {
  std::vector<std::u16string> Entries;
  const int N = Count();
  Entries.reserve(static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i) Entries.push_back(Utf16(TextAt(i)));
  return Entries;
}

void FileListBox::SetFont(HFONT Font, int LineHeight) {
  // A list box of fixed item height asks for its measure only at creation, so a later font has to
  // send the new height itself.
  itemHeight_ = LineHeight + 2;
  ::SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(Font), TRUE);
  ::SendMessageW(list_, LB_SETITEMHEIGHT, 0, itemHeight_);
  ::SendMessageW(tip_, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
  ::InvalidateRect(list_, nullptr, TRUE);
}

void FileListBox::Measure(MEASUREITEMSTRUCT& Item) const {
  Item.itemHeight = static_cast<UINT>(itemHeight_);
}

void FileListBox::Draw(const DRAWITEMSTRUCT& Item) const {
  const bool Selected = (Item.itemState & ODS_SELECTED) != 0;
  RECT Box = Item.rcItem;
  ::FillRect(Item.hDC, &Box, ::GetSysColorBrush(Selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // An empty list box with the focus asks for item -1: then only the background and the focus
  // rectangle are drawn.
  if (Item.itemID != static_cast<UINT>(-1)) {
    const std::wstring Text = TextAt(static_cast<int>(Item.itemID));
    ::SetBkMode(Item.hDC, TRANSPARENT);
    ::SetTextColor(Item.hDC, ::GetSysColor(Selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT TextBox = Box;
    TextBox.left += kTextIndent;
    TextBox.right -= kTextIndent;
    const std::wstring Shown =
        Wide(dialog::ElidePath(Utf16(Text), TextBox.right - TextBox.left, WidthIn(Item.hDC)));
    ::DrawTextW(Item.hDC, Shown.c_str(), static_cast<int>(Shown.size()), &TextBox,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  // The focus rectangle only once the keyboard has been used, as everywhere in Windows.
  const LRESULT Cues = ::SendMessageW(list_, WM_QUERYUISTATE, 0, 0);
  if ((Item.itemState & ODS_FOCUS) != 0 && (Cues & UISF_HIDEFOCUS) == 0)
    ::DrawFocusRect(Item.hDC, &Box);
}

int FileListBox::IndexAt(POINT Point) const {
  const LRESULT Hit = ::SendMessageW(list_, LB_ITEMFROMPOINT, 0, MAKELPARAM(Point.x, Point.y));
  if (HIWORD(Hit) != 0) return -1;  // below the last entry
  return static_cast<int>(LOWORD(Hit));
}

void FileListBox::MouseMoved(POINT Point) {
  const int Index = IndexAt(Point);
  // Without this test every small move within one entry would take the tooltip away.
  if (Index == hovered_) return;
  hovered_ = Index;
  // Another entry: the tooltip asks for its text again.
  ::SendMessageW(tip_, TTM_POP, 0, 0);
}

bool FileListBox::Notify(const NMHDR& Header, LPARAM Notification) {
  if (Header.hwndFrom != tip_ || Header.code != TTN_GETDISPINFOW) return false;
  auto& Info = *reinterpret_cast<NMTTDISPINFOW*>(Notification);
  // The notification carries no mouse position, so the cursor is asked and brought into the list's
  // client area.
  POINT Point{};
  ::GetCursorPos(&Point);
  ::ScreenToClient(list_, &Point);
  const int Index = IndexAt(Point);
  // Kept in a member because the tooltip gets only a pointer, which must stay valid after this
  // returns. Off the entries the text is empty and no tooltip appears.
  tipText_ = Index < 0 ? std::wstring() : TextAt(Index);
  Info.lpszText = tipText_.data();
  return true;
}

}  // namespace tavrelin::win32
