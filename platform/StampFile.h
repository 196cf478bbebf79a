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
// stamp reserved, and a lock beside it. One implementation per platform (posix/StampFile.cpp here),
// chosen by the build.

// The user's file: $XDG_STATE_HOME/tavrelin/last-stamp, else ~/.local/state/tavrelin/last-stamp.
// Empty when there is no home folder to put it in.
[[nodiscard]] std::filesystem::path DefaultStampFile();

// Under an exclusive lock that every process of the user honours (waiting a few seconds at
// most for it): reads the stamp stored in path (none when the file does not exist yet or holds
// no stamp), asks next for the stamp to store, and stores it durably: on disk, the rename and
// its folder flushed, before the lock goes. Creates the file's folder as needed. Returns the
// error text when anything fails, and then nothing new may be counted on as stored.
[[nodiscard]] std::optional<std::string> UpdateStampFile(
    const std::filesystem::path& path, const std::function<int32_t(std::optional<int32_t>)>& next);

// Shared by the implementations.

// A lock is held for one read and one flushed write; a holder that keeps it longer is stuck
// (stopped, say), and waiting for it forever would hang every later run.
inline constexpr auto kStampLockPatience = std::chrono::seconds(10);
inline constexpr auto kStampLockRetry = std::chrono::milliseconds(5);

// The file's content: the stamp's decimal digits and a line end. Anything else holds no stamp.
inline std::string StampText(int32_t stamp) { return std::to_string(stamp) + "\n"; }
inline std::optional<int32_t> ParseStampText(std::string_view text) noexcept {
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || std::string_view(end, text.data() + text.size()) != "\n")
    return std::nullopt;
  return value;
}

}  // namespace tavrelin::platform
