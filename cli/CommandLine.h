#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrelin::cli {

// What the command line asks for. The passphrase is never among it.
struct CommandLine {
  enum class Action { Run, Help, Version };
  enum class Mode { BySuffix, Encrypt, Decrypt };

  Action action = Action::Run;
  Mode mode = Mode::BySuffix;
  std::optional<std::string> output;
  bool force = false;
  bool quiet = false;
  bool verbose = false;
  std::optional<std::string> passphraseFile;
  std::optional<int> passphraseFd;
  bool allowWeakPassphrase = false;  // encrypt with a passphrase that the format weakens
  std::vector<std::string> inputs;

  // "-" alone: standard input to standard output (or to -o).
  [[nodiscard]] bool Filter() const { return inputs.size() == 1 && inputs[0] == "-"; }
};

// Parses the arguments after the program's name with getopt_long ("--" ends the options).
// Throws CliError::Usage.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace tavrelin::cli
