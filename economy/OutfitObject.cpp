/*
 * Picks the drawing layer and order of an outfit's picture as its object awakes, by scene and
 * offline mode; an object without a sprite renderer is left alone.
 */
#include "economy/OutfitObject.h"

#include "platform/Render.h"
#include "platform/RoomService.h"
#include "platform/World.h"

namespace zv {

void OutfitObject::Awake() {
  auto* r = GetComponent<SpriteRenderer>();
  if (!r) return;
  if (world().ActiveSceneName() == "levelStart") {
    const RoomService* rooms = world().GetSystem<RoomService>();
    r->sortingLayerName = "MyPlayer";
    r->sortingOrder = rooms && rooms->OfflineMode() ? 11 : 12;
  } else {
    r->sortingLayerName = "Player";
    r->sortingOrder = 12;
  }
}

}  // namespace zv
