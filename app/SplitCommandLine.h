#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrelin {

// Splits one command-line text into paths, for a platform that hands the arguments over as a
// single text. Blank and tab separate arguments outside double quotes; a quote only switches the
// quoted mode and never becomes part of an argument; there is no escape character. A separator
// after a non-empty argument opens the next one at once, so a text that ends in separators gives
// a last, empty argument; no other argument is ever empty. A text without any argument character
// gives an empty list.
[[nodiscard]] std::vector<std::u16string> SplitCommandLine(std::u16string_view Value);

// The arguments' part of a process command line as Windows hands it over (GetCommandLineW): what
// follows the program's name. The name runs to the first blank or tab outside double quotes, the
// way the system itself finds the program; the separators after it stay with the arguments, which
// SplitCommandLine skips.
[[nodiscard]] std::u16string_view WithoutProgramName(std::u16string_view CommandLine) noexcept;

}  // namespace tavrelin
