#include "platform/StampFile.h"

#include <thread>
#include <utility>

#include "platform/Files.h"
#include "platform/StampFileCalls.h"

namespace tavrelin::platform {
namespace {

namespace fs = std::filesystem;
using Kind = StampProblem::Kind;
using stampfile::Status;

StampProblem Problem(Kind kind, const fs::path& path, int error = 0) { return {kind, path, error}; }

// Folders of the user's own state are nobody else's business (each system makes them so).
std::optional<StampProblem> MakeFolders(const fs::path& folder) {
  if (folder.empty()) return std::nullopt;
  Status s = stampfile::MakeFolder(folder);
  if (!s) return std::nullopt;
  if (!s.missing || folder.parent_path() == folder)
    return Problem(Kind::CannotCreate, folder, s.error);
  if (auto problem = MakeFolders(folder.parent_path())) return problem;
  s = stampfile::MakeFolder(folder);
  if (!s) return std::nullopt;
  return Problem(Kind::CannotCreate, folder, s.error);
}

std::optional<StampProblem> Lock(const stampfile::LockFile& lock, const fs::path& path,
                                 std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  Status s;
  while (!stampfile::TryLock(lock, s)) {
    if (s) return Problem(Kind::CannotLock, path, s.error);
    if (std::chrono::steady_clock::now() >= deadline)
      return Problem(Kind::LockHeld, path, stampfile::HeldError());
    std::this_thread::sleep_for(kStampLockRetry);
  }
  return std::nullopt;
}

// A stamp's text, and one byte more: a longer file (100 MB of digits, say) holds no stamp.
constexpr std::size_t kRead = kLongestStampText + 1;

}  // namespace

std::string StampProblemText(const StampProblem& p) {
  const std::string path = p.path.string();
  std::string what;
  switch (p.kind) {
    case Kind::NoFolder:
      what = "no home folder to keep the state file of time stamps in";
      break;
    case Kind::LockHeld:
      what = "another process has held " + path + " for more than " +
             std::to_string(kStampLockPatience.count()) + " seconds";
      break;
    case Kind::Recovered:
      return path +
             " held no time stamp; it was replaced by one that continues after the copy kept "
             "beside it, so no stamp repeats";
    case Kind::Lost:
      return path +
             " held no time stamp and no copy of it was kept; it was replaced, but stamps given "
             "before it was damaged may repeat, and a file encrypted with one of them and the "
             "same passphrase shares its keystream";
    default: {
      static constexpr std::pair<Kind, const char*> kFailed[] = {
          {Kind::CannotCreate, "create"}, {Kind::CannotOpen, "open"},
          {Kind::CannotLock, "lock"},     {Kind::CannotRead, "read"},
          {Kind::CannotWrite, "write"},   {Kind::CannotReplace, "replace"},
          {Kind::CannotFlush, "flush"}};
      for (const auto& [kind, verb] : kFailed)
        if (kind == p.kind) what = std::string("cannot ") + verb + " " + path;
      if (p.error != 0) what += ": " + ErrorText(p.error);
    }
  }
  return what +
         "; time stamps now come from the clock alone and may repeat those of other runs, and a "
         "file encrypted with one of them and the same passphrase shares its keystream";
}

StampUpdate UpdateStampFile(const fs::path& path,
                            const std::function<int32_t(std::optional<int32_t>)>& next,
                            std::chrono::milliseconds patience) {
  StampUpdate update;
  if (path.empty()) {
    update.failed = Problem(Kind::NoFolder, path);
    return update;
  }
  if ((update.failed = MakeFolders(path.parent_path()))) return update;
  fs::path lockPath = path;
  lockPath += ".lock";
  stampfile::LockFile lock;
  if (const Status s = stampfile::OpenLock(lockPath, lock)) {
    update.failed = Problem(Kind::CannotOpen, lockPath, s.error);
    return update;
  }
  if ((update.failed = Lock(lock, lockPath, patience))) return update;

  // The copy: behind the file after a kill between the two writes, the only trace of the last
  // stamp where the file was damaged, deleted or cannot be used.
  std::string copyText;
  std::optional<int32_t> copy;
  if (!stampfile::ReadStart(lock, kRead, copyText)) copy = ParseStampText(copyText);
  std::string text;
  const Status read = stampfile::ReadStart(path, kRead, text);
  if (read && !read.missing) {
    update.failed = Problem(Kind::CannotRead, path, read.error);
    // The copy alone keeps what this run hands out from the clock from later runs.
    (void)stampfile::WriteWhole(lock, StampText(next(copy)));
    return update;
  }
  std::optional<int32_t> stored;
  if (!read) stored = ParseStampText(text);
  if (!read && !stored) update.repaired = Problem(copy ? Kind::Recovered : Kind::Lost, path);
  if (stored && copy) stored = LaterStamp(*stored, *copy);
  if (!stored) stored = copy;

  const std::string newText = StampText(next(stored));
  fs::path at;
  int error = 0;
  const stampfile::Step failed = stampfile::ReplaceWhole(path, newText, at, error);
  // The copy whatever became of the file: where the file could not be stored, a later run still
  // starts past this stamp.
  (void)stampfile::WriteWhole(lock, newText);
  switch (failed) {
    case stampfile::Step::None:
      break;
    case stampfile::Step::Write:
      update.failed = Problem(Kind::CannotWrite, at, error);
      break;
    case stampfile::Step::Replace:
      update.failed = Problem(Kind::CannotReplace, at, error);
      break;
    case stampfile::Step::Flush:
      update.failed = Problem(Kind::CannotFlush, at, error);
      break;
  }
  return update;  // closing the lock file releases the lock
}

}  // namespace tavrelin::platform
