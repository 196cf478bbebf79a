#pragma once

// What the engine's tests reach behind Engine.h: the options with the seams that put faults,
// order checks and fixed time stamps between the engine and the system, and the pieces of the
// planner. Front ends never include this (it is the tavrelin_engine_internals target's).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/include/Engine.h"
#include "platform/Files.h"

namespace tavrelin::engine {

// A run's options with the seams. As the engine's tests have always had it, a run replaces an
// existing output unless the test says otherwise.
struct RunOptions : Options {
  RunOptions() { replace = Replace::Yes; }
  RunOptions(const Options& options) : Options(options) {}  // NOLINT: the same run, no seams

  platform::Io* io = nullptr;      // the system's calls with faults or checks in between
  std::function<int32_t()> clock;  // fixed time stamps, and no state file
  // The bounds of a group of small files committed together (0: the engine's own).
  std::size_t groupFiles = 0;
  uint64_t groupBytes = 0;
  // Called before each thread beside the run (the group commit's writers, syncs and clean-up, a
  // large file's cipher) is started; it throws, as std::thread does, where the system would give no
  // thread.
  std::function<void()> startingThread;
};

[[nodiscard]] std::vector<FileOutcome> RunPlan(Plan plan, std::u16string_view Passphrase,
                                               const RunOptions& options);
[[nodiscard]] FileOutcome RunFilter(const FilterRequest& request, std::u16string_view Passphrase,
                                    const RunOptions& options);

// The dialog's Action over a list already judged: an empty entry is Skipped, every other entry
// is processed in order, by its suffix, whatever it is. One outcome per entry.
[[nodiscard]] std::vector<FileOutcome> EncodeFiles(const std::vector<std::string>& Files,
                                                   std::u16string_view Passphrase,
                                                   const RunOptions& options);

// True only for a regular file, after following links: directories, missing paths, devices,
// FIFOs and sockets are not files to process.
[[nodiscard]] bool FileExists(const std::string& path) noexcept;

// Every entry judged as the dialog's planner judges it: one that is not an existing plain file
// becomes empty.
[[nodiscard]] std::vector<std::string> ExistingFiles(const std::vector<std::string>& entries);

// A plan's insides, for the engine.
struct PlanAccess {
  static Plan Make(std::vector<FileOutcome> entries, std::vector<Job> jobs,
                   std::vector<std::size_t> slots);
  static const std::vector<FileOutcome>& Entries(const Plan& plan) noexcept {
    return plan.entries_;
  }
  static const std::vector<std::size_t>& Slots(const Plan& plan) noexcept { return plan.jobSlots_; }
  static std::vector<FileOutcome> TakeEntries(Plan& plan) noexcept {
    return std::move(plan.entries_);
  }
};

}  // namespace tavrelin::engine
