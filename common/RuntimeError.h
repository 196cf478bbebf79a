#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tavrelin {

// The run-time errors of the format's integer and array rules (overflow, subscript), carried as
// exceptions with their number so that callers (and tests) can tell them apart.
enum class ErrorNumber : int {
  Overflow = 6,
  SubscriptOutOfRange = 9,
};

class RuntimeError : public std::runtime_error {
 public:
  explicit RuntimeError(ErrorNumber number)
      : std::runtime_error(Describe(number)), number_(number) {}

  [[nodiscard]] int Number() const noexcept { return static_cast<int>(number_); }

 private:
  static std::string Describe(ErrorNumber number) {
    switch (number) {
      case ErrorNumber::Overflow:
        return "run-time error 6: overflow";
      case ErrorNumber::SubscriptOutOfRange:
        return "run-time error 9: subscript out of range";
    }
    return "run-time error";
  }

  ErrorNumber number_;
};

[[noreturn]] inline void RaiseOverflow() { throw RuntimeError(ErrorNumber::Overflow); }
[[noreturn]] inline void RaiseSubscript() { throw RuntimeError(ErrorNumber::SubscriptOutOfRange); }

// Signed 32-bit arithmetic that traps overflow (error 6), as the format's arithmetic does.
inline int32_t CheckedAdd(int32_t a, int32_t b) {
  int32_t r;
  if (__builtin_add_overflow(a, b, &r)) RaiseOverflow();
  return r;
}

inline int32_t CheckedSub(int32_t a, int32_t b) {
  int32_t r;
  if (__builtin_sub_overflow(a, b, &r)) RaiseOverflow();
  return r;
}

}  // namespace tavrelin
