/*
 * Copies the stored layer and order to the object's sprite renderer and particle system, whichever
 * exist; later changes need another Refresh.
 */
#include "world/SetSpriteSorting.h"

#include "platform/Render.h"

namespace zv {

void SetSpriteSorting::Refresh() {
  if (auto* r = GetComponent<SpriteRenderer>()) {
    r->sortingLayerName = sortingLayerName;
    r->sortingOrder = sortingOrder;
  }
  if (auto* p = GetComponent<ParticleSystem>()) {
    p->sortingLayerName = sortingLayerName;
    p->sortingOrder = sortingOrder;
  }
}

}  // namespace zv
