#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "batch/include/Engine.h"

namespace tavrelin::cli {

// One line on stderr, rewritten in place, once the work has taken longer than half a second:
// the file's number, its path, and how far it is. Only for a terminal, and only when enabled.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled);
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The half second counts from here (the construction counts as a start).
  void Start() { start_ = Clock::now(); }

  void Update(const engine::Progress& progress);

  // Erases the line, so that a message can take its place.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;

  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point last_;
};

// text in lines of at most width characters, broken at blanks (a word longer than a line is
// cut), each line after the first indented by two blanks: a message on a terminal that would
// otherwise wrap in the middle of a word.
std::string WrappedAtWords(std::string_view text, std::size_t width);

// "512 B", "1.5 KiB", "12.3 MiB", "2.0 GiB".
[[nodiscard]] std::string SizeText(uint64_t bytes);

}  // namespace tavrelin::cli
