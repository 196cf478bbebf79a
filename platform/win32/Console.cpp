#include "platform/Console.h"

#include <windows.h>
// After windows.h, whose types it takes.
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "common/Utf8.h"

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

namespace {

// A word of the command line with, for each of its characters, whether it stood in quotes.
struct Word {
  std::wstring text;
  std::vector<bool> quoted;
};

// The words after the program's name by the rules of CommandLineToArgvW: backslashes count only
// before a quote, 2n of them and a quote give n and switch quoting, 2n+1 give n and a quote, and
// inside quotes "" gives a quote. Kept here only to learn which characters were quoted.
std::vector<Word> SplitWords(const wchar_t* line) {
  const wchar_t* s = line;
  // The program's name: up to the next quote when it starts with one, else up to a blank.
  if (*s == L'"') {
    ++s;
    while (*s != L'\0' && *s != L'"') ++s;
    if (*s == L'"') ++s;
  } else {
    while (*s != L'\0' && *s != L' ' && *s != L'\t') ++s;
  }
  std::vector<Word> words;
  while (*s == L' ' || *s == L'\t') ++s;
  if (*s == L'\0') return words;
  Word word;
  int quotes = 0;
  std::size_t backslashes = 0;
  auto put = [&](wchar_t c) {
    word.text += c;
    word.quoted.push_back(quotes != 0);
  };
  while (*s != L'\0') {
    if ((*s == L' ' || *s == L'\t') && quotes == 0) {
      words.push_back(std::move(word));
      word = {};
      backslashes = 0;
      while (*s == L' ' || *s == L'\t') ++s;
      if (*s == L'\0') return words;
      continue;
    }
    if (*s == L'\\') {
      put(*s++);
      ++backslashes;
      continue;
    }
    if (*s == L'"') {
      word.text.resize(word.text.size() - backslashes / 2);
      word.quoted.resize(word.text.size());
      if (backslashes % 2 == 0) {
        ++quotes;
      } else {
        word.text.back() = L'"';
      }
      ++s;
      backslashes = 0;
      while (*s == L'"') {
        if (++quotes == 3) {
          put(L'"');
          quotes = 0;
        }
        ++s;
      }
      if (quotes == 2) quotes = 0;
      continue;
    }
    put(*s++);
    backslashes = 0;
  }
  words.push_back(std::move(word));
  return words;
}

bool IsWildcard(wchar_t c) { return c == L'*' || c == L'?'; }

// A word to expand: a * or ? outside quotes, none inside, and none before the last folder
// separator (the folders are taken as they stand, as other Windows tools do).
bool Expands(const Word& word) {
  bool any = false;
  for (std::size_t i = 0; i < word.text.size(); ++i) {
    if (!IsWildcard(word.text[i])) continue;
    if (word.quoted[i]) return false;
    any = true;
  }
  const std::size_t name = word.text.find_last_of(L"\\/:");
  if (name != std::wstring::npos &&
      std::any_of(word.text.begin(), word.text.begin() + static_cast<std::ptrdiff_t>(name),
                  IsWildcard))
    return false;
  return any;
}

// The names a pattern matches in its folder, in the order of their names (letter case ignored),
// each with the folder as it was typed; hidden and system files only by their full name, as
// dotfiles on other systems. None: the pattern as it stands, for the program to report.
std::vector<std::wstring> Expand(const std::wstring& pattern) {
  const std::size_t name = pattern.find_last_of(L"\\/:");
  const std::wstring folder = name == std::wstring::npos ? L"" : pattern.substr(0, name + 1);
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring_view entry = found.cFileName;
      if (entry == L"." || entry == L"..") continue;
      if (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
      names.push_back(folder + found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    const int order = ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                             static_cast<int>(b.size()), TRUE);
    return order == CSTR_LESS_THAN || (order == CSTR_EQUAL && a < b);
  });
  if (names.empty()) names.push_back(pattern);
  return names;
}

}  // namespace

// The arguments as Windows splits them, and * and ? outside quotes expanded to the names they
// match, as the command lines of cmd.exe expect of a program.
std::vector<std::string> Arguments(int, char**) {
  const wchar_t* line = ::GetCommandLineW();
  int count = 0;
  wchar_t** system = ::CommandLineToArgvW(line, &count);
  std::vector<std::wstring> words;
  for (int i = 1; system != nullptr && i < count; ++i) words.emplace_back(system[i]);
  if (system != nullptr) ::LocalFree(system);
  // Where the two splits disagree, the system's words are taken as they are.
  std::vector<Word> split = SplitWords(line);
  const bool known = split.size() == words.size() &&
                     std::equal(split.begin(), split.end(), words.begin(),
                                [](const Word& a, const std::wstring& b) { return a.text == b; });
  std::vector<std::string> arguments;
  // Each a name as the system spells it, a lone surrogate included.
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (known && Expands(split[i])) {
      for (const std::wstring& match : Expand(words[i]))
        arguments.push_back(NameToUtf8(View(match.c_str())));
    } else {
      arguments.push_back(NameToUtf8(View(words[i].c_str())));
    }
  }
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
