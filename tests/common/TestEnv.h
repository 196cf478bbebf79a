#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "common/Utf8.h"
#endif

namespace tavrelin::testing {

// An environment variable of this process, as the C library and the system's own calls both see
// it (on Windows the product reads the system's copy, and the C library keeps one of its own).
inline std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Sets the variable, or removes it when value is nothing.
inline void SetEnv(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  ::_putenv_s(name, value ? value->c_str() : "");
  const std::u16string wideName = Utf8ToStr(name);
  const std::u16string wideValue = value ? Utf8ToStr(*value) : std::u16string();
  ::SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(wideName.c_str()),
                            value ? reinterpret_cast<const wchar_t*>(wideValue.c_str()) : nullptr);
#else
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
#endif
}

// A variable set for as long as this lives; the old value (or its absence) comes back after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value)
      : name_(name), saved_(GetEnv(name)) {
    SetEnv(name, value);
  }
  ~ScopedEnv() { SetEnv(name_.c_str(), saved_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace tavrelin::testing
