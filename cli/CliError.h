#pragma once

#include <stdexcept>
#include <string>

namespace tavrelin::cli {

// Ends the run before or between files: the message goes to stderr and the status is the exit
// status. Destructors on the way out restore the terminal and wipe the passphrase.
class CliError : public std::runtime_error {
 public:
  enum class Kind { Usage, Failure, Interrupted };

  CliError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

  static CliError Usage(const std::string& message) { return {Kind::Usage, message}; }
  static CliError Failure(const std::string& message) { return {Kind::Failure, message}; }
  static CliError Interrupted() { return {Kind::Interrupted, {}}; }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

}  // namespace tavrelin::cli
