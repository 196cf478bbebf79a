/*
 * Turns the argument list into a CommandLine or throws CliError::Usage. getopt_long walks a
 * private copy of the words and most options simply set a field, while rules that span several
 * options or the inputs wait until the loop has seen every option. Help and version return from
 * inside the loop, so they need no input. The parse counts on getopt's global optind still having
 * its initial value.
 */
#include "cli/CommandLine.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "cli/CliError.h"
#include "cli/CliTexts.h"
#include "platform/Console.h"

namespace tavrelin::cli {
namespace {

// Numbered from 256, above any char, so that a long-only option cannot be taken for a short letter
// in the switch.
enum LongOnly { kPassphraseFile = 256, kPassphraseFd, kAllowWeakPassphrase };

constexpr option kOptions[] = {
    {"encrypt", no_argument, nullptr, 'e'},
    {"decrypt", no_argument, nullptr, 'd'},
    {"output", required_argument, nullptr, 'o'},
    {"force", no_argument, nullptr, 'f'},
    {"passphrase-file", required_argument, nullptr, kPassphraseFile},
    {"passphrase-fd", required_argument, nullptr, kPassphraseFd},
    {"allow-weak-passphrase", no_argument, nullptr, kAllowWeakPassphrase},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

std::string Quoted(std::string_view head, std::string_view what) {
  return std::string(head) + std::string(what) + std::string(texts::kQuoteEnd);
}

// The option getopt could not take, as the user wrote it. An unknown short option may sit inside
// a cluster that getopt has not left yet; every other bad option is the element just passed.
std::string Offending(char** argv, bool unknown) {
  const std::string_view passed = argv[optind - 1];
  // For "--colour=red" optopt is 0 and the answer is "--colour"; for "-qx" optopt is 'x' and the
  // answer is "-x".
  if (unknown ? optopt == 0 : passed.starts_with("--"))
    return std::string(passed.substr(0, passed.find('=')));
  return std::string("-") + static_cast<char>(optopt);
}

int ParseDescriptor(const char* text) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // Cleared beforehand, errno tells overflow from a real result. "" stops at end == text, "3x" at
  // the character left over.
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > INT_MAX)
    throw CliError::Usage(Quoted(texts::kBadDescriptor, text));
  return static_cast<int>(value);
}

void SetMode(CommandLine& line, CommandLine::Mode mode) {
  // BySuffix means that no direction was given yet, so "-e -e" passes and "-e -d" throws.
  if (line.mode != CommandLine::Mode::BySuffix && line.mode != mode)
    throw CliError::Usage(std::string(texts::kBothDirections));
  line.mode = mode;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  // getopt_long's argv, which it reorders: the program's name, then the arguments.
  std::vector<std::string> words{std::string(texts::kProgram)};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  // Taken only once words is complete: growing it later could move the strings and leave these
  // pointers dangling.
  for (std::string& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  char** argv = pointers.data();

  CommandLine line;
  opterr = 0;  // the messages are ours
  for (;;) {
    // The leading ':' makes getopt return ':' for a missing argument instead of '?', which keeps
    // the two error messages apart.
    const int c = getopt_long(argc, argv, ":edo:fqvhV", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'e':
        SetMode(line, CommandLine::Mode::Encrypt);
        break;
      case 'd':
        SetMode(line, CommandLine::Mode::Decrypt);
        break;
      case 'o':
        // Stored as a string of its own, since optarg points into words, which ends with this
        // call. A repeated -o replaces the earlier one.
        line.output = optarg;
        break;
      case 'f':
        line.force = true;
        break;
      case kPassphraseFile:
        line.passphraseFile = optarg;
        break;
      case kPassphraseFd:
        if (platform::CommandLineConventions() == platform::Conventions::Windows)
          throw CliError::Usage(std::string(texts::kNoDescriptorsHere));
        line.passphraseFd = ParseDescriptor(optarg);
        break;
      case kAllowWeakPassphrase:
        line.allowWeakPassphrase = true;
        break;
      case 'q':
        line.quiet = true;
        break;
      case 'v':
        line.verbose = true;
        break;
      case 'h':
        line.action = CommandLine::Action::Help;
        return line;
      case 'V':
        line.action = CommandLine::Action::Version;
        return line;
      case ':':
        throw CliError::Usage(Quoted(texts::kMissingArgument, Offending(argv, false)));
      default:
        throw CliError::Usage(Quoted(texts::kUnknownOption, Offending(argv, true)));
    }
  }
  // By now getopt has moved the options to the front, so what starts at optind is the inputs.
  line.inputs.assign(argv + optind, argv + argc);

  if (line.inputs.empty()) throw CliError::Usage(std::string(texts::kNoInput));
  if (line.passphraseFile && line.passphraseFd)
    throw CliError::Usage(std::string(texts::kTwoPassphraseSources));
  if (line.inputs.size() > 1) {
    // With several inputs "-" is refused anywhere among them, and one output could not take them
    // all.
    for (const std::string& input : line.inputs)
      if (input == "-") throw CliError::Usage(std::string(texts::kDashAlone));
    if (line.output) throw CliError::Usage(std::string(texts::kOutputNeedsOneInput));
  }
  // Standard input has no file name to read a direction from, so "-" needs -e or -d.
  if (line.Filter() && line.mode == CommandLine::Mode::BySuffix)
    throw CliError::Usage(std::string(texts::kDashNeedsDirection));
  return line;
}

}  // namespace tavrelin::cli
