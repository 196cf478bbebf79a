#include "platform/TerminalPrompt.h"

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "common/SecureWipe.h"
#include "common/Utf8.h"

namespace tavrelin::platform {
namespace {

// A wait for the user looks at the cancel flag this often.
constexpr DWORD kPollMilliseconds = 50;
// Ctrl-C ends a console read at once, and its handler runs a moment later on a thread of its own.
constexpr auto kHandlerPatience = std::chrono::seconds(1);

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

struct TerminalPrompt::State {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  bool hidden = false;
  DWORD savedMode = 0;
  wchar_t pending = 0;  // the first half of a surrogate pair that the last read ended with

  bool Write(std::u16string_view text) const {
    while (!text.empty()) {
      DWORD put = 0;
      if (!::WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) ||
          put == 0)
        return false;
      text.remove_prefix(put);
    }
    return true;
  }
};

TerminalPrompt::TerminalPrompt() : state_(std::make_unique<State>()) {}

TerminalPrompt::~TerminalPrompt() {
  End();
  if (state_->input != INVALID_HANDLE_VALUE) ::CloseHandle(state_->input);
  if (state_->output != INVALID_HANDLE_VALUE) ::CloseHandle(state_->output);
}

Error TerminalPrompt::Open() {
  // The console itself, whatever standard input and output are redirected to.
  State& s = *state_;
  s.input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  s.output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (s.input == INVALID_HANDLE_VALUE || s.output == INVALID_HANDLE_VALUE ||
      !::GetConsoleMode(s.input, &mode))
    return ErrorOf(ErrorKind::NotFound);
  return {};
}

// Windows hands no terminal over by number.
Error TerminalPrompt::Adopt(ReadEnd) { return ErrorOf(ErrorKind::NotSupported); }

Error TerminalPrompt::Begin(std::string_view question) {
  State& s = *state_;
  if (!s.hidden) {
    if (!::GetConsoleMode(s.input, &s.savedMode)) return LastError();
    // Nothing typed ahead counts, and nothing typed from now on is shown.
    ::FlushConsoleInputBuffer(s.input);
    const DWORD quiet =
        (s.savedMode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT;
    if (!::SetConsoleMode(s.input, quiet)) return LastError();
    s.hidden = true;
  }
  return s.Write(Utf8ToStr(question)) ? Error{} : LastError();
}

long TerminalPrompt::Read(std::span<char> buf, const std::function<bool()>& cancelled) {
  State& s = *state_;
  const auto isCancelled = [&] { return cancelled && cancelled(); };
  if (buf.size() < 4) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // The console signals its handle for any input event, a key or the mouse; the read itself then
  // waits for the line.
  while (::WaitForSingleObject(s.input, kPollMilliseconds) != WAIT_OBJECT_0) {
    if (isCancelled()) {
      ::SetLastError(ERROR_OPERATION_ABORTED);
      return -1;
    }
  }
  // A code unit gives at most three bytes of UTF-8, a surrogate pair four.
  std::wstring units(buf.size() / 3, L'\0');
  DWORD start = 0;
  if (s.pending != 0) units[start++] = std::exchange(s.pending, 0);
  DWORD got = 0;
  const bool read = ::ReadConsoleW(s.input, units.data() + start,
                                   static_cast<DWORD>(units.size()) - start, &got, nullptr) != 0;
  const DWORD error = ::GetLastError();
  got += start;
  if (got == start && (!read || error == ERROR_OPERATION_ABORTED)) {
    // Ctrl-C: the handler records it on its own thread.
    const auto deadline = std::chrono::steady_clock::now() + kHandlerPatience;
    while (!isCancelled() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
    SecureWipe(units);
    if (isCancelled()) {
      ::SetLastError(ERROR_OPERATION_ABORTED);
      return -1;
    }
    if (!read) {
      ::SetLastError(error);
      return -1;
    }
  }
  if (got > 0 && IsHighSurrogate(units[got - 1])) s.pending = units[--got];
  std::string text =
      StrToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), got));
  const std::size_t n = text.size();
  std::copy(text.begin(), text.end(), buf.begin());
  SecureWipe(units);
  SecureWipe(text);
  return static_cast<long>(n);
}

void TerminalPrompt::End() noexcept {
  State& s = *state_;
  if (!s.hidden) return;
  ::SetConsoleMode(s.input, s.savedMode);
  s.hidden = false;
  s.Write(u"\n");
}

}  // namespace tavrelin::platform
