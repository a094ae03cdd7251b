// ENet's per-thread block pools: a freed block serves the next allocation of its size class, every
// block is aligned for any type, large ones bypass the pool, and a thread keeps only so much.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "services/rooms/client/network/EnetSetup.h"

namespace zv::rooms {
namespace {

TEST(EnetPool, AFreedBlockServesTheNextOfItsClassAlignedAndWhole) {
  struct Case {
    size_t size, sameClassAs;
  };
  for (Case c : {Case{1, 64}, Case{64, 33}, Case{65, 128}, Case{300, 512}, Case{4096, 2049}}) {
    void* first = EnetPoolAllocate(c.size);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % alignof(std::max_align_t), 0u) << c.size;
    std::memset(first, 0xab, c.size);
    EnetPoolFree(first);
    void* again = EnetPoolAllocate(c.sameClassAs);
    EXPECT_EQ(again, first) << c.size << " then " << c.sameClassAs;
    std::memset(again, 0xcd, c.sameClassAs);  // the whole class is the caller's (ASan would tell)
    EnetPoolFree(again);
  }
}

TEST(EnetPool, LargeBlocksAndNullPassThrough) {
  const size_t before = ThisThreadEnetPool().kept;
  void* large = EnetPoolAllocate(64 * 1024);
  ASSERT_NE(large, nullptr);
  std::memset(large, 1, 64 * 1024);
  EnetPoolFree(large);
  EnetPoolFree(nullptr);
  EXPECT_EQ(ThisThreadEnetPool().kept, before);
}

TEST(EnetPool, AThreadKeepsABoundedAmountAndABlockMayBeFreedElsewhere) {
  std::vector<void*> blocks;
  for (int i = 0; i < 20000; ++i) blocks.push_back(EnetPoolAllocate(200));
  std::thread other([&] {
    for (void* b : blocks) EnetPoolFree(b);
    // 20,000 blocks of 256 bytes were freed here; far fewer stay.
    EXPECT_LE(ThisThreadEnetPool().keptBytes, size_t(512) << 10);
    EXPECT_GT(ThisThreadEnetPool().kept, 0u);
  });
  other.join();
}

}  // namespace
}  // namespace zv::rooms
