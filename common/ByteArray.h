#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "common/RuntimeError.h"
#include "common/SecureWipe.h"

namespace tavrelin {

// A one-dimensional byte array with an explicit lower bound, as the container format's callers
// see it. An unallocated array has no bounds at all (asking for them is error 9), which is not
// the same as an allocated empty array with bounds 0 to -1.
class ByteArray {
 public:
  ByteArray() = default;  // unallocated

  // Bounds lb to ub, all elements 0. ub may be lb - 1 (allocated and empty).
  static ByteArray WithBounds(int32_t lb, int32_t ub) {
    if (static_cast<int64_t>(ub) < static_cast<int64_t>(lb) - 1) RaiseSubscript();
    ByteArray a;
    a.lower_ = lb;
    a.allocated_ = true;
    a.bytes_.assign(static_cast<std::size_t>(static_cast<int64_t>(ub) - lb + 1), uint8_t{0});
    return a;
  }

  // An array with lower bound lb holding the given bytes.
  static ByteArray FromBytes(std::span<const uint8_t> bytes, int32_t lb = 0) {
    // The upper bound lb + size - 1 must be an index, also for no bytes at all.
    const int64_t ub = static_cast<int64_t>(lb) + static_cast<int64_t>(bytes.size()) - 1;
    if (ub > INT32_MAX || ub < INT32_MIN) RaiseOverflow();
    ByteArray a;
    a.lower_ = lb;
    a.allocated_ = true;
    a.bytes_.assign(bytes.begin(), bytes.end());
    return a;
  }

  ByteArray(const ByteArray&) = default;
  ByteArray& operator=(const ByteArray&) = default;
  // A moved-from array is unallocated.
  ByteArray(ByteArray&& other) noexcept
      : lower_(other.lower_),
        allocated_(std::exchange(other.allocated_, false)),
        bytes_(std::move(other.bytes_)) {}
  ByteArray& operator=(ByteArray&& other) noexcept {
    lower_ = other.lower_;
    allocated_ = std::exchange(other.allocated_, false);
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
    return *this;
  }

  [[nodiscard]] bool Allocated() const noexcept { return allocated_; }

  [[nodiscard]] int32_t LBound() const {
    if (!allocated_) RaiseSubscript();
    return lower_;
  }

  [[nodiscard]] int32_t UBound() const {
    if (!allocated_) RaiseSubscript();
    return static_cast<int32_t>(lower_ + static_cast<int64_t>(bytes_.size()) - 1);
  }

  // Number of elements; 0 for an unallocated array.
  [[nodiscard]] std::size_t Length() const noexcept { return bytes_.size(); }

  uint8_t& operator[](int32_t index) { return bytes_[Offset(index)]; }
  uint8_t operator[](int32_t index) const { return bytes_[Offset(index)]; }

  // Elements from the lower bound on; empty for an unallocated array.
  [[nodiscard]] std::span<uint8_t> Bytes() noexcept { return std::span<uint8_t>(bytes_); }
  [[nodiscard]] std::span<const uint8_t> Bytes() const noexcept {
    return std::span<const uint8_t>(bytes_);
  }

  // Zeroes the elements with stores the optimiser keeps, then releases them (unallocated after).
  void Wipe() noexcept {
    SecureWipe(bytes_);
    bytes_.shrink_to_fit();
    allocated_ = false;
  }

  friend bool operator==(const ByteArray& a, const ByteArray& b) {
    if (a.Allocated() != b.Allocated()) return false;
    return !a.Allocated() || (a.lower_ == b.lower_ && a.bytes_ == b.bytes_);
  }

 private:
  [[nodiscard]] std::size_t Offset(int32_t index) const {
    if (!allocated_) RaiseSubscript();
    const int64_t offset = static_cast<int64_t>(index) - lower_;
    if (offset < 0 || offset >= static_cast<int64_t>(bytes_.size())) RaiseSubscript();
    return static_cast<std::size_t>(offset);
  }

  int32_t lower_ = 0;
  bool allocated_ = false;
  std::vector<uint8_t> bytes_;  // empty whenever the array is unallocated
};

}  // namespace tavrelin
