/*
 * Runs once, when the comet starts. It casts a ray from the comet towards the local player, takes
 * the first hit on the camera area as the point of entry, and puts the sign there. It ends early
 * without a local player, or when the comet is already inside the area.
 */
#include "world/CometDanger.h"

#include <algorithm>

#include "core/MainReferences.h"
#include "platform/RoomService.h"
#include "platform/UI.h"
#include "platform/World.h"

namespace zv {

void CometDanger::Start() {
  if (SR) SR->SetEnabled(true);
  World& w = world();
  GameObject* refs = w.Find("References");
  MainReferences* hub = refs ? refs->GetComponent<MainReferences>() : nullptr;
  GameObject* local = hub ? hub->LocalPlayer.Get() : nullptr;
  if (!local) return;
  Physics2D& physics = Physics2D::Of(w);
  const Vector2 at = transform().position().XY();
  // Already inside the visible area: the player sees the comet itself.
  for (Collider2D* c : physics.OverlapCircleAll(at, 0.1f, layer))
    if (c->gameObject().CompareTag("CameraCollider")) return;

  PlayerFirstPos = local->transform().position();
  const Vector2 toPlayer = PlayerFirstPos.XY() - at;
  // Too short a vector gives no usable direction for the ray.
  if (toPlayer.Magnitude() < 1e-4f) return;
  auto* rooms = w.GetSystem<RoomService>();
  const bool offline = !rooms || rooms->OfflineMode();
  for (const RaycastHit2D& hit : physics.RaycastAll(at, toPlayer.Normalized(), 30, layer)) {
    if (!hit.gameObject() || !hit.gameObject()->CompareTag("CameraCollider")) continue;
    FirstPos = Vector3(hit.point.x + 2, hit.point.y + 2, transform().position().z);
    // In an online room the comet keeps its position and only the sign is placed.
    if (offline) transform().SetPosition(FirstPos);
    GameObject* sign = DangerObject.Get();
    FollowCamera* camera = hub->CMCamera.Get();
    GameObject* canvas = w.Find("Canvas");
    if (!sign || !camera || !canvas) break;
    // The sign sits on the screen where the comet will come in, a little lower to clear the edge.
    const Vector3 screen = camera->WorldToScreenPoint({hit.point.x, hit.point.y, 0});
    const Vector2 size = camera->screenSize();
    sign->transform().SetParent(&canvas->transform(), false);
    if (auto* rect = sign->GetComponent<RectTransform>()) {
      // The anchor is a share of the screen, held 3% off each edge: x 1300 on a 1280 wide screen
      // becomes 0.97.
      const Vector2 anchor{std::clamp(screen.x / size.x, 0.03f, 0.97f), std::clamp(screen.y / size.y, 0.03f, 0.97f)};
      rect->Place(anchor, {0, 20}, rect->sizeDelta);
    }
    sign->SetActive(true);
    w.Destroy(sign, 1);
    // The sign now hangs under the canvas and goes by its own one-second timer, so the comet lets
    // go of it.
    DangerObject.Reset();
    break;
  }
}

}  // namespace zv
