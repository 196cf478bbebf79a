/*
 * Lets a test watch, replace or fail single file operations while the others still reach the
 * system. Each override looks at its std::function member: if set, the hook's result goes straight
 * to the caller, and the system call happens only if the hook makes it. Hooks are read without a
 * lock, so set them before another thread uses the object.
 */
#pragma once

#include <functional>
#include <span>
#include <string>

#include "platform/Files.h"

namespace tavrelin::testing {

// The system's calls with a test's hook in front of any of them; a hook that is not set passes
// the call through. SystemRead and the like are the calls themselves, for use inside a hook.
class HookedIo : public platform::Io {
 public:
  using ReadEnd = platform::ReadEnd;
  using WriteEnd = platform::WriteEnd;
  using Error = platform::Error;

  // The hook gets the caller's own buffer and may pass on a part of it: SystemRead(e, b.first(1))
  // gives a short read of at most one byte.
  std::function<long(ReadEnd, std::span<uint8_t>)> read;
  std::function<long(WriteEnd, std::span<const uint8_t>)> write;
  std::function<Error(WriteEnd)> startWriteback;
  std::function<Error(WriteEnd)> syncData;
  std::function<Error(const std::string&)> syncFolder;
  std::function<Error(const std::string&, const std::string&, bool)> rename;
  std::function<Error(const std::string&, const std::string&)> exchange;
  std::function<Error(const std::string&, const std::string&)> link;
  std::function<Error(WriteEnd, const std::string&)> linkOpen;
  std::function<Error(const std::string&)> remove;

  long Read(ReadEnd e, std::span<uint8_t> b) override {
    return read ? read(e, b) : SystemRead(e, b);
  }
  long Write(WriteEnd e, std::span<const uint8_t> b) override {
    return write ? write(e, b) : SystemWrite(e, b);
  }
  Error StartWriteback(WriteEnd e) override {
    return startWriteback ? startWriteback(e) : Io::StartWriteback(e);
  }
  Error SyncData(WriteEnd e) override { return syncData ? syncData(e) : Io::SyncData(e); }
  Error SyncFolder(const std::string& f) override {
    return syncFolder ? syncFolder(f) : Io::SyncFolder(f);
  }
  Error Rename(const std::string& a, const std::string& b, bool replace) override {
    return rename ? rename(a, b, replace) : Io::Rename(a, b, replace);
  }
  Error Exchange(const std::string& a, const std::string& b) override {
    return exchange ? exchange(a, b) : Io::Exchange(a, b);
  }
  // The lower-case name is the member declared above, which hides any global function called link;
  // the same goes for rename and remove.
  Error Link(const std::string& a, const std::string& b) override {
    return link ? link(a, b) : Io::Link(a, b);
  }
  Error LinkOpen(WriteEnd e, const std::string& to) override {
    return linkOpen ? linkOpen(e, to) : Io::LinkOpen(e, to);
  }
  Error Remove(const std::string& p) override { return remove ? remove(p) : Io::Remove(p); }

  // The qualified Io:: call skips virtual dispatch. A hook that called Read instead would land in
  // itself again and recurse without end.
  long SystemRead(ReadEnd e, std::span<uint8_t> b) { return Io::Read(e, b); }
  long SystemWrite(WriteEnd e, std::span<const uint8_t> b) { return Io::Write(e, b); }
  Error SystemSyncData(WriteEnd e) { return Io::SyncData(e); }
  Error SystemSyncFolder(const std::string& f) { return Io::SyncFolder(f); }
};

}  // namespace tavrelin::testing
