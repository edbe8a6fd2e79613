#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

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

// Resident bytes of this process.
size_t Resident() {
  std::ifstream statm("/proc/self/statm");
  size_t total = 0, resident = 0;
  statm >> total >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A peak of small blocks, then most of them freed with a few kept here and there (what a busy
// minute of the console leaves): the free pages between the kept ones go back to the system.
TEST(Heap, FreePagesBetweenLiveBlocksGoBack) {
  constexpr size_t kBlock = 1024;
  constexpr size_t kBlocks = 64 * 1024;  // 64 MB at the peak
  constexpr size_t kKeepEvery = 256;     // one kept every 256 KB
  size_t before = 0, after = 0;
  std::thread([&] {
    std::vector<char*> blocks(kBlocks);
    for (char*& block : blocks) {
      block = static_cast<char*>(std::malloc(kBlock));
      std::memset(block, 1, kBlock);
    }
    for (size_t i = 0; i < kBlocks; ++i)
      if (i % kKeepEvery != 0) std::free(blocks[i]);
    before = Resident();
    EXPECT_TRUE(Platform::ReleaseFreePages());
    after = Resident();
    for (size_t i = 0; i < kBlocks; i += kKeepEvery) {
      EXPECT_EQ(blocks[i][kBlock - 1], 1) << "a kept block lost its content";
      std::free(blocks[i]);
    }
  }).join();
  EXPECT_GE(before - std::min(before, after), size_t(32) << 20)
      << "resident before " << before << ", after " << after;
}

// What the program holds counts each block from its allocation to its free, on any thread,
// large blocks mapped on their own included; free pages the heap keeps do not count.
TEST(Heap, InUseCountsLiveBlocksOnly) {
  constexpr size_t kSmall = 512;
  constexpr size_t kSmalls = 16 * 1024;  // 8 MB in small blocks
  constexpr size_t kLarge = 8 * 1024 * 1024;
  ASSERT_TRUE(Platform::MapLargeBlocks(1024 * 1024));
  const size_t base = Platform::HeapInUse();
  size_t holding = 0, after = 0;
  std::thread([&] {
    std::vector<char*> blocks(kSmalls);
    for (char*& block : blocks) block = static_cast<char*>(std::malloc(kSmall));
    char* volatile large = static_cast<char*>(std::malloc(kLarge));
    holding = Platform::HeapInUse();
    std::free(large);
    for (char* block : blocks) std::free(block);
    after = Platform::HeapInUse();
  }).join();
  EXPECT_GE(holding, base + kSmall * kSmalls + kLarge);
  // Everything freed: back to where it started, give or take the thread's own bookkeeping.
  EXPECT_LT(after, base + 1024 * 1024) << "base " << base << ", holding " << holding;
}

}  // namespace
