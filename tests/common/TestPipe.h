#pragma once

#include "platform/Files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tavrelin::testing {

// An anonymous pipe as the engine sees one: a read end that waits for its writer, and a write
// end. Each end closes when this goes, unless it was closed before.
class TestPipe {
 public:
  TestPipe() {
#ifdef _WIN32
    HANDLE r = nullptr, w = nullptr;
    if (::CreatePipe(&r, &w, nullptr, 1 << 16)) {
      read_ = {reinterpret_cast<intptr_t>(r), true};
      write_ = {reinterpret_cast<intptr_t>(w), true};
    }
#else
    int fds[2];
    if (::pipe(fds) == 0) {
      read_ = {fds[0], true};
      write_ = {fds[1], true};
    }
#endif
  }
  ~TestPipe() {
    CloseRead();
    CloseWrite();
  }
  TestPipe(const TestPipe&) = delete;
  TestPipe& operator=(const TestPipe&) = delete;

  [[nodiscard]] bool ok() const { return read_.value != -1 && write_.value != -1; }
  [[nodiscard]] platform::ReadEnd read() const { return read_; }
  [[nodiscard]] platform::WriteEnd write() const { return write_; }
  void CloseRead() { Close(read_.value); }
  void CloseWrite() { Close(write_.value); }

 private:
  static void Close(intptr_t& value) {
    if (value == -1) return;
#ifdef _WIN32
    ::CloseHandle(reinterpret_cast<HANDLE>(value));
#else
    ::close(static_cast<int>(value));
#endif
    value = -1;
  }

  platform::ReadEnd read_;
  platform::WriteEnd write_;
};

}  // namespace tavrelin::testing
