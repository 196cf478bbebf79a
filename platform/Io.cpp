/*
 * Looks up errors in the system's table, and repeats Io's partial reads and writes until the
 * buffer is done, the input ends or a call fails.
 */
#include "platform/Files.h"
#include "platform/SystemFiles.h"

// What is the same on every system: error kinds from the system's table, whole reads and writes
// over Io's calls.
namespace tavrelin::platform {

Error ErrorFromCode(int code) noexcept {
  for (const sys::ErrorRow& row : sys::ErrorTable())
    if (row.code == code) return {code, row.kind};
  // An unlisted code keeps its number, so its text can still be looked up.
  return {code, ErrorKind::Other};
}

Error ErrorOf(ErrorKind kind) noexcept {
  for (const sys::ErrorRow& row : sys::ErrorTable())
    if (row.kind == kind) return {row.code, kind};
  return {sys::FallbackCode(), kind};
}

long ReadFully(Io& io, ReadEnd end, std::span<uint8_t> buf) {
  std::size_t got = 0;
  while (got < buf.size()) {
    const long n = io.Read(end, buf.subspan(got));
    if (n < 0) {
      if (LastError().kind == ErrorKind::Interrupted) continue;
      // Bytes already read are in buf, but their count is lost.
      return -1;
    }
    // End of input: reads of 4, 3 and 0 into 10 bytes return 7.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

Error WriteFully(Io& io, WriteEnd end, std::span<const uint8_t> buf) {
  std::size_t put = 0;
  while (put < buf.size()) {
    const long n = io.Write(end, buf.subspan(put));
    if (n < 0) {
      const Error e = LastError();
      if (e.kind == ErrorKind::Interrupted) continue;
      return e;
    }
    // Without this, a write that takes nothing would repeat forever.
    if (n == 0) return ErrorOf(ErrorKind::Io);
    put += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace tavrelin::platform
