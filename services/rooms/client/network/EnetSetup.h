#pragma once
// ENet is set up once per process, for every host in it: the clients, the servers and the load
// driver. Its memory comes from per-thread pools: a relayed message costs ENet a packet and a
// command per receiver, and with thousands of players glibc's malloc and free of those small
// blocks took a sixth of a game server's time.
#include <cstddef>

namespace zv::rooms {

// Initialises ENet with the pooled allocator, once; every later call does nothing.
void InitEnet();

// The pool's own calls (ENet reaches them through its callbacks; tests call them directly).
void* EnetPoolAllocate(size_t size);
void EnetPoolFree(void* memory);

struct EnetPoolCounts {
  size_t kept = 0;      // free blocks this thread holds for reuse
  size_t keptBytes = 0;
};
EnetPoolCounts ThisThreadEnetPool();

}  // namespace zv::rooms
