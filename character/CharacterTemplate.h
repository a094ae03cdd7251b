#pragma once
// The character template "Player" (all five dinosaurs with their riders, colliders and item
// props) and the death marker template.
#include "platform/World.h"

namespace zv {

inline constexpr int kDinosaurCount = 5;

GameObject* BuildPlayerCharacter(World& w);

// Where a standing figure of dinosaur `id` (0..4) carries its rider and hat: the run picture's size,
// the saddle and the head top, both in the dinosaur's space with its feet at the origin.
struct DinoFigureArt {
  Vector2 size, saddle, headTop;
};
DinoFigureArt DinoFigure(int id);
// The rider's hat anchor and weapon hand, in the rider's space with its seat at the origin.
inline constexpr Vector2 kRiderHatAnchor{0.02f, 0.42f}, kRiderHand{0.16f, 0.09f};
GameObject* BuildPlayerDeathMarker(World& w);

}  // namespace zv
