#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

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

}  // namespace tavrelin::platform
