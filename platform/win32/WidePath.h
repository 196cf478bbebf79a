#pragma once

#include <string>

namespace tavrelin::platform {

// A UTF-8 path as the system's wide calls take it: UTF-16 with backslashes, absolute, and in the
// \\?\ form, so that no length limit of 260 characters applies and no name is reinterpreted.
[[nodiscard]] std::wstring Wide(const std::string& path);

// The same absolute path without the \\?\ prefix, for the shell's calls, which do not take it.
[[nodiscard]] std::wstring ShellPath(const std::string& path);

}  // namespace tavrelin::platform
