#include "Console.h"

#include <windows.h>
// After windows.h, whose types it takes.
#include <shellapi.h>

#include <algorithm>
#include <cwchar>

#include "Utf8.h"

namespace tavrelin::platform {
namespace {

HANDLE HandleOf(ConsoleStream stream) {
  return ::GetStdHandle(stream == ConsoleStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE h) noexcept {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) == FILE_TYPE_CHAR &&
         ::GetConsoleMode(h, &mode) != 0;
}

std::u16string_view View(const wchar_t* text) {
  return {reinterpret_cast<const char16_t*>(text), std::wcslen(text)};
}

// UTF-16 on a console, a code unit at a time as the console takes them.
bool WriteConsole(HANDLE h, std::u16string_view text) {
  while (!text.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size(), 8192));
    DWORD put = 0;
    if (!::WriteConsoleW(h, text.data(), want, &put, nullptr) || put == 0) return false;
    text.remove_prefix(put);
  }
  return true;
}

bool WriteBytes(HANDLE h, std::string_view text) {
  while (!text.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
    DWORD put = 0;
    if (!::WriteFile(h, text.data(), want, &put, nullptr) || put == 0) return false;
    text.remove_prefix(put);
  }
  return true;
}

}  // namespace

std::vector<std::string> Arguments(int, char**) {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; words != nullptr && i < count; ++i)
    arguments.push_back(NameToUtf8(View(words[i])));  // a name as the system spells it
  if (words != nullptr) ::LocalFree(words);
  return arguments;
}

Conventions CommandLineConventions() noexcept { return Conventions::Windows; }

bool IsTerminal(ConsoleStream stream) noexcept { return IsConsole(HandleOf(stream)); }
bool IsTerminal(ReadEnd end) noexcept { return IsConsole(reinterpret_cast<HANDLE>(end.value)); }

std::size_t TerminalColumns() noexcept {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(HandleOf(ConsoleStream::Error), &info) &&
      info.srWindow.Right >= info.srWindow.Left)
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
  return 80;
}

bool WriteText(ConsoleStream stream, std::string_view text) noexcept {
  const HANDLE h = HandleOf(stream);
  if (IsConsole(h)) return WriteConsole(h, Utf8ToStr(text));
  return WriteBytes(h, text);
}

namespace {

// Blanks from column x of the cursor's line to the end of the buffer's line.
void BlankFrom(HANDLE h, const CONSOLE_SCREEN_BUFFER_INFO& info, SHORT x) {
  DWORD written = 0;
  if (info.dwSize.X > x)
    ::FillConsoleOutputCharacterW(h, L' ', static_cast<DWORD>(info.dwSize.X - x),
                                  COORD{x, info.dwCursorPosition.Y}, &written);
}

}  // namespace

void ShowStatusLine(std::string_view text) noexcept {
  const HANDLE h = HandleOf(ConsoleStream::Error);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!IsConsole(h) || !::GetConsoleScreenBufferInfo(h, &info)) return;
  ::SetConsoleCursorPosition(h, COORD{0, info.dwCursorPosition.Y});
  WriteConsole(h, Utf8ToStr(text));
  if (::GetConsoleScreenBufferInfo(h, &info)) BlankFrom(h, info, info.dwCursorPosition.X);
}

void ClearStatusLine() noexcept {
  const HANDLE h = HandleOf(ConsoleStream::Error);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!IsConsole(h) || !::GetConsoleScreenBufferInfo(h, &info)) return;
  BlankFrom(h, info, 0);
  ::SetConsoleCursorPosition(h, COORD{0, info.dwCursorPosition.Y});
}

}  // namespace tavrelin::platform
