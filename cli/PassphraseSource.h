#pragma once

#include "CommandLine.h"
#include "Passphrase.h"

namespace tavrelin::cli {

// The passphrase from where the command line says: the first line of --passphrase-file or of
// --passphrase-fd, else asked on the terminal (twice when confirm is true; the two must match).
// Throws CliError: Failure when there is none or it is empty, Interrupted on Ctrl-C.
Passphrase ReadPassphrase(const CommandLine& line, bool confirm);

}  // namespace tavrelin::cli
