#include "cipher/modCrypto.h"

#include <cstring>

#include "random/LocalClock.h"

namespace tavrelin {

int32_t GetTimeStamp() {
  // Outside 1901..2038 the value wraps; the header uses it only as salt.
  return static_cast<int32_t>(static_cast<uint32_t>(LocalClock::Now().Seconds));
}

ByteArray MemToBytes(const void* Source, int32_t iLength) {
  ByteArray bytes = ByteArray::WithBounds(0, iLength);
  if (iLength > 0) std::memcpy(bytes.Bytes().data(), Source, static_cast<std::size_t>(iLength));
  return bytes;
}

}  // namespace tavrelin
