// Little-endian integers in byte records (registry values, settings blocks, IPC frames, WAV
// files): the one place that reads and writes them.
#pragma once

#include <cstdint>

namespace Platform {

inline uint16_t GetLeU16(const void* at) {
  const auto* b = static_cast<const uint8_t*>(at);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t GetLeU32(const void* at) {
  const auto* b = static_cast<const uint8_t*>(at);
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[i]) << (8 * i);
  return v;
}

inline void PutLeU16(void* at, uint16_t value) {
  auto* b = static_cast<uint8_t*>(at);
  b[0] = static_cast<uint8_t>(value);
  b[1] = static_cast<uint8_t>(value >> 8);
}

inline void PutLeU32(void* at, uint32_t value) {
  auto* b = static_cast<uint8_t*>(at);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void PutLe32(void* at, int32_t value) { PutLeU32(at, static_cast<uint32_t>(value)); }

inline int32_t GetLe32(const void* at) { return static_cast<int32_t>(GetLeU32(at)); }

}  // namespace Platform
