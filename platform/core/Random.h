#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform {

// Bytes from the system's random source; false only when the kernel refuses.
bool RandomBytes(void* buffer, size_t size);
uint32_t RandomUInt32();

}  // namespace Platform
