#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/core/Heap.h"

namespace {

// Bytes the heap holds in blocks mapped on their own, while a block of `size` is in use on a
// request thread (where server answers are read).
size_t MappedWhileHolding(size_t size) {
  size_t mapped = 0;
  std::thread([&] {
    // Volatile, so that the compiler keeps the block it could otherwise see through.
    char* volatile block = static_cast<char*>(std::malloc(size));
    std::memset(block, 1, size);
    mapped = mallinfo2().hblkhd;
    std::free(block);
  }).join();
  return mapped;
}

// An 8 MB answer freed once must not make the next ones of its size stay in the heap.
TEST(Heap, LargeBlocksStayMappedAfterALargeOneWasFreed) {
  constexpr size_t kAnswer = 8 * 1024 * 1024;
  ASSERT_TRUE(Platform::MapLargeBlocks(1024 * 1024));
  for (int round = 0; round < 3; ++round)
    EXPECT_GE(MappedWhileHolding(kAnswer), kAnswer) << "round " << round;
  EXPECT_FALSE(Platform::MapLargeBlocks(size_t(1) << 40)) << "beyond what the library takes";
}

}  // namespace
