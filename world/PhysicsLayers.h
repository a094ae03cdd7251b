#pragma once
// The game's physics layers and tags. Terrain of every level part lies on "Platforms" (the ground
// the characters stand on); a character that dies in lava moves to layer 14, which collides with
// nothing solid, so it sinks through the ground.
#include <string_view>

#include "platform/Physics.h"

namespace zv::layers {

inline constexpr int Default = 0;
inline constexpr int IgnoreRaycast = 2;
inline constexpr int Platforms = 6;
inline constexpr int Player = 8;
inline constexpr int Collectables = 9;
inline constexpr int Hazards = 10;
inline constexpr int ZoneLayer = 11;
inline constexpr int CameraArea = 12;
inline constexpr int DeadPlayer = 14;

// Names and the collision matrix of a world's physics; call once when a world is set up.
inline void Configure(Physics2D& physics) {
  physics.SetLayerName(Default, "Default");
  physics.SetLayerName(1, "TransparentFX");
  physics.SetLayerName(IgnoreRaycast, "Ignore Raycast");
  physics.SetLayerName(Platforms, "Platforms");
  physics.SetLayerName(Player, "Player");
  physics.SetLayerName(Collectables, "Collectables");
  physics.SetLayerName(Hazards, "Hazards");
  physics.SetLayerName(ZoneLayer, "Zone");
  physics.SetLayerName(CameraArea, "CameraArea");
  physics.SetLayerName(DeadPlayer, "DeadPlayer");
  // Characters pass through each other; the dead collide with nothing.
  physics.IgnoreLayerCollision(Player, Player);
  for (int l = 0; l < kPhysicsLayerCount; ++l) physics.IgnoreLayerCollision(DeadPlayer, l);
}

}  // namespace zv::layers

namespace zv::tags {
inline constexpr std::string_view Player = "Player";
inline constexpr std::string_view Platforms = "Platforms";
inline constexpr std::string_view Lava = "Lava";
inline constexpr std::string_view Cactus = "Cactus";
inline constexpr std::string_view Zone = "Zone";
inline constexpr std::string_view Flytrap = "Flytrap";
inline constexpr std::string_view Emerald = "Emerald";
inline constexpr std::string_view ItemBox = "ItemBox";
inline constexpr std::string_view Egg = "Egg";
}  // namespace zv::tags
