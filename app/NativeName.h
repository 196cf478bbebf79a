#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrelin {

// File names as the system hands them over are bytes, UTF-8 by convention but not by rule. A byte
// that is not part of valid UTF-8 becomes the code unit U+DC00 + byte (U+DC80 to U+DCFF), which
// decoded UTF-8 never holds, so that EncodeNativeName gives back exactly the bytes that
// DecodeNativeName was given, and a file with such a name can still be opened. (A decoder that
// turns such bytes into U+FFFD loses the name.)
[[nodiscard]] std::u16string DecodeNativeName(std::string_view Bytes);
[[nodiscard]] std::string EncodeNativeName(std::u16string_view Name);

// The paths the program was started with: argv after the program's name, decoded. An empty
// argument names no file and is left out.
[[nodiscard]] std::vector<std::u16string> ArgumentsFromArgv(int argc, const char* const* argv);

}  // namespace tavrelin
