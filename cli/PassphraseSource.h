#pragma once

#include "cli/CommandLine.h"
#include "common/SecretText.h"

namespace tavrelin::cli {

// The passphrase as CCrypto::Key takes it: UTF-16 from the UTF-8 that the user typed or a file
// held (Key turns it into the container's code page as it does for the dialog's text).
using Passphrase = SecretText;

// The passphrase from where the command line says: the first line of --passphrase-file or of
// --passphrase-fd, else asked on the terminal. A terminal is asked with echo off, also one given
// as --passphrase-fd, and twice when encrypting (the two must match). It must be UTF-8 (a leading
// byte-order mark is dropped) and at most 64 KiB; when encrypting, one that the format weakens is
// refused unless the command line allows it. Throws CliError: Failure when there is none or it is
// refused, Interrupted on Ctrl-C or another termination signal.
Passphrase ReadPassphrase(const CommandLine& line, bool encrypting);

}  // namespace tavrelin::cli
