#include "services/rooms/client/network/EnetSetup.h"

#include <enet/enet.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace zv::rooms {

namespace {

// A block is a header and the bytes ENet asked for, rounded up to its size class. Free blocks of a
// class wait on the freeing thread's list for the next allocation of that class; a block may be
// freed on another thread than the one that took it, as each is a system allocation of its own.
constexpr std::array<size_t, 7> kClassBytes = {64, 128, 256, 512, 1024, 2048, 4096};
constexpr uint32_t kLarge = uint32_t(kClassBytes.size());  // passed straight to the system
// Free blocks a thread keeps per class, so a burst does not hold its peak memory for ever.
constexpr size_t kKeptBytesPerClass = 512u << 10;

struct alignas(alignof(std::max_align_t)) Header {
  uint32_t sizeClass;
};
struct FreeBlock {
  FreeBlock* next;
};

struct Lists {
  std::array<FreeBlock*, kClassBytes.size()> head{};
  std::array<size_t, kClassBytes.size()> count{};
};
// Trivial, so they outlive every other thread-local: ENet may free after the closer ran (a host
// destroyed by a static at exit), and such a block then goes back to the system.
thread_local Lists lists;
thread_local bool listsClosed = false;

struct ListsCloser {
  ~ListsCloser() {
    for (size_t k = 0; k < kClassBytes.size(); ++k)
      while (FreeBlock* b = lists.head[k]) {
        lists.head[k] = b->next;
        std::free(reinterpret_cast<Header*>(b) - 1);
      }
    lists.count = {};
    listsClosed = true;
  }
};
thread_local ListsCloser closer;

uint32_t ClassOf(size_t size) {
  for (uint32_t k = 0; k < kClassBytes.size(); ++k)
    if (size <= kClassBytes[k]) return k;
  return kLarge;
}

void* ENET_CALLBACK PoolMalloc(size_t size) { return EnetPoolAllocate(size); }
void ENET_CALLBACK PoolFree(void* memory) { EnetPoolFree(memory); }

}  // namespace

void* EnetPoolAllocate(size_t size) {
  const uint32_t k = ClassOf(size);
  if (k != kLarge && !listsClosed) {
    (void)&closer;  // the first use on a thread registers the closer for its exit
    if (FreeBlock* b = lists.head[k]) {
      lists.head[k] = b->next;
      --lists.count[k];
      return b;
    }
  }
  auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + (k == kLarge ? size : kClassBytes[k])));
  if (!h) return nullptr;  // ENet calls its out-of-memory handler
  h->sizeClass = k;
  return h + 1;
}

void EnetPoolFree(void* memory) {
  if (!memory) return;
  Header* h = static_cast<Header*>(memory) - 1;
  const uint32_t k = h->sizeClass;
  if (k == kLarge || listsClosed || (lists.count[k] + 1) * kClassBytes[k] > kKeptBytesPerClass) return std::free(h);
  (void)&closer;
  auto* b = static_cast<FreeBlock*>(memory);
  b->next = lists.head[k];
  lists.head[k] = b;
  ++lists.count[k];
}

EnetPoolCounts ThisThreadEnetPool() {
  EnetPoolCounts c;
  for (size_t k = 0; k < kClassBytes.size(); ++k) {
    c.kept += lists.count[k];
    c.keptBytes += lists.count[k] * kClassBytes[k];
  }
  return c;
}

void InitEnet() {
  static std::once_flag once;
  std::call_once(once, [] {
    ENetCallbacks callbacks{};
    callbacks.malloc = PoolMalloc;
    callbacks.free = PoolFree;
    enet_initialize_with_callbacks(ENET_VERSION, &callbacks);
    std::atexit(enet_deinitialize);
  });
}

}  // namespace zv::rooms
