#pragma once
// How the level generator fills the item boxes of a pack it rebuilds (their kinds come with the
// pack) without linking against the box component. The item features set it; it captures nothing,
// so one for the whole program serves every world.
#include <cstdint>
#include <functional>

#include "platform/GameObject.h"

namespace zv {

// Fills `box` with `kind` unless it is no item box or already completed; true when it filled it.
using ItemBoxFillFn = std::function<bool(GameObject& box, uint8_t kind)>;

inline ItemBoxFillFn& ItemBoxFiller() {
  static ItemBoxFillFn fill;
  return fill;
}

}  // namespace zv
