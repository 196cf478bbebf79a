#pragma once

#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrelin::platform {

// The operating system's side of StampLedger: one small per-user file that holds the last time
// stamp reserved, and a lock file beside it that keeps a copy of it. The protocol is written once
// (StampFile.cpp), over a few calls of each system's own (posix/ and win32/StampFile.cpp).

// The user's file: $XDG_STATE_HOME/tavrelin/last-stamp, else ~/.local/state/tavrelin/last-stamp
// (on Windows %LOCALAPPDATA%\Tavrelin\last-stamp). Empty when there is no folder to put it in.
[[nodiscard]] std::filesystem::path DefaultStampFile();

// What went wrong with the state file, as a value that a front end words in its own language.
struct StampProblem {
  enum class Kind {
    NoFolder,       // no home folder to keep the file in
    CannotCreate,   // its folder (path) cannot be made
    CannotOpen,     // the lock file cannot be opened
    CannotLock,     // the lock cannot be taken
    LockHeld,       // another process held the lock for longer than kStampLockPatience
    CannotRead,     // the file exists but cannot be read
    CannotWrite,    // the new file (path) cannot be written
    CannotReplace,  // the new file cannot replace the old one
    CannotFlush,    // the folder (path) cannot be flushed
    // The file held no stamp (junk, say) and was replaced by a sound one. Recovered: it starts
    // past the copy the lock file kept, so no stamp repeats. Lost: there was no copy either, so
    // the stamps handed out before are unknown and may repeat.
    Recovered,
    Lost,
  };
  Kind kind = Kind::NoFolder;
  std::filesystem::path path;
  int error = 0;  // the system's error number, 0 for none
};

// Every kind but Recovered means that stamps may repeat those given before or by other runs.
[[nodiscard]] inline bool StampsMayRepeat(const StampProblem& p) noexcept {
  return p.kind != StampProblem::Kind::Recovered;
}

// The English words of a problem, with what it means (for the command line).
[[nodiscard]] std::string StampProblemText(const StampProblem& problem);

struct StampUpdate {
  std::optional<StampProblem> failed;    // nothing new may be counted on as stored
  std::optional<StampProblem> repaired;  // the file held no stamp; a sound one replaced it
};

// A lock is held for one read and one flushed write; a holder that keeps it longer is stuck
// (stopped, say), and waiting for it forever would hang every later run.
inline constexpr auto kStampLockPatience = std::chrono::seconds(10);
// The wait of a run's last try to record what it handed out on the clock alone.
inline constexpr auto kStampRecordPatience = std::chrono::seconds(1);

// Under an exclusive lock that every process of the user honours (waiting patience at most for
// it): reads the stamp stored in path and its copy in the lock file (the later of the two; none
// when neither exists yet), asks next for the stamp to store, and stores it durably: on disk, the
// rename and its folder flushed, before the lock goes; then the copy. Creates the file's folder
// as needed. A file that holds no stamp is replaced like any other. Where the file itself cannot
// be read or stored while the lock is held, the copy still gets the stamp next gives, so that a
// later run starts past it.
[[nodiscard]] StampUpdate UpdateStampFile(
    const std::filesystem::path& path, const std::function<int32_t(std::optional<int32_t>)>& next,
    std::chrono::milliseconds patience = kStampLockPatience);
inline constexpr auto kStampLockRetry = std::chrono::milliseconds(5);

// The file's content: the stamp's decimal digits and a line end. Anything else holds no stamp.
inline constexpr std::size_t kLongestStampText = 12;  // "-2147483648\n"
inline std::string StampText(int32_t stamp) { return std::to_string(stamp) + "\n"; }
inline std::optional<int32_t> ParseStampText(std::string_view text) noexcept {
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || std::string_view(end, text.data() + text.size()) != "\n")
    return std::nullopt;
  return value;
}

// Stamps are compared the way they wrap, as the cipher compares them: a comes after b.
[[nodiscard]] inline bool StampAfter(int32_t a, int32_t b) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)) > 0;
}
[[nodiscard]] inline int32_t LaterStamp(int32_t a, int32_t b) noexcept {
  return StampAfter(a, b) ? a : b;
}

}  // namespace tavrelin::platform
