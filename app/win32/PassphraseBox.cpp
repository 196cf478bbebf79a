#include "app/win32/PassphraseBox.h"

#include <string_view>

#include "app/PassphraseInput.h"

namespace tavrelin::win32 {
namespace {

constexpr wchar_t kMaskCharacter = L'h';

// The clipboard, open while this lives.
class OpenClipboard {
 public:
  explicit OpenClipboard(HWND Owner) : open_(::OpenClipboard(Owner) != 0) {}
  ~OpenClipboard() {
    if (open_) ::CloseClipboard();
  }
  OpenClipboard(const OpenClipboard&) = delete;
  OpenClipboard& operator=(const OpenClipboard&) = delete;
  explicit operator bool() const noexcept { return open_; }

 private:
  bool open_;
};

}  // namespace

void PassphraseBox::Create(HWND Parent, int Id, HINSTANCE Instance) {
  edit_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, 0, 0,
                            0, 0, Parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)),
                            Instance, nullptr);
  ::SendMessageW(edit_, EM_SETPASSWORDCHAR, kMaskCharacter, 0);
}

void PassphraseBox::SetFont(HFONT Font) {
  ::SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(Font), TRUE);
}

bool PassphraseBox::Empty() const { return ::GetWindowTextLengthW(edit_) == 0; }

void PassphraseBox::Read(SecretText& Passphrase) const {
  const int Length = ::GetWindowTextLengthW(edit_);
  Passphrase.Clear();
  if (Length <= 0) return;
  // Room for the terminating zero that the call writes, which is then dropped.
  auto* Chars = reinterpret_cast<wchar_t*>(Passphrase.Extend(static_cast<std::size_t>(Length) + 1));
  const int Got = ::GetWindowTextW(edit_, Chars, Length + 1);
  Passphrase.Shrink(Got < 0 ? 0 : static_cast<std::size_t>(Got));
}

void PassphraseBox::Paste() const {
  const OpenClipboard Clipboard(edit_);
  if (!Clipboard) return;
  const HANDLE Data = ::GetClipboardData(CF_UNICODETEXT);
  if (Data == nullptr) return;
  const auto* Text = static_cast<const char16_t*>(::GlobalLock(Data));
  if (Text == nullptr) return;
  const std::size_t Size = ::GlobalSize(Data) / sizeof(char16_t);
  std::u16string_view Pasted(Text, Size);
  Pasted = Pasted.substr(0, Pasted.find(u'\0'));
  // What the paste inserts is all of the box's text that matters here: the box holds no line
  // break, so the first one is in the pasted part.
  if (const auto Cut = dialog::LineBreakCut(Pasted, Pasted.size()))
    Pasted = Pasted.substr(0, Cut->From);
  SecretText Kept(Pasted);
  ::GlobalUnlock(Data);
  Kept.Append(std::u16string_view(u"\0", 1));  // the call reads up to the zero
  ::SendMessageW(edit_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(Kept.View().data()));
}

}  // namespace tavrelin::win32
