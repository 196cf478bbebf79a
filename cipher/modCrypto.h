#pragma once

#include <cstdint>

#include "common/ByteArray.h"

namespace tavrelin {

// Whole seconds from 1970-01-01 00:00:00 to now, both on the local wall clock: the Unix time plus
// the local offset from UTC in force now (daylight saving included), kept to 32 bits.
[[nodiscard]] int32_t GetTimeStamp();

// The iLength bytes at Source followed by one zero byte: bounds 0 to iLength.
[[nodiscard]] ByteArray MemToBytes(const void* Source, int32_t iLength);

}  // namespace tavrelin
