#pragma once
// The thrown bomb of the impulse item. It lands on the level (riding a moving platform it lands
// on), and the thrower's client announces the blast time to every screen; until the blast it
// stuns the local dinosaur that touches it.
#include "platform/GameObject.h"
#include "platform/Physics.h"
#include "platform/Ref.h"
#include "platform/Render.h"
#include "platform/RoomService.h"

namespace zv {

class MainReferences;
class PlayerReferences;
class PlayerMovement;

class impulse : public Component {
 public:
  static constexpr float kStunSeconds = 1.8f;

  Ref<MainReferences> mr;
  Ref<PlayerReferences> ImpulseOwner;
  Ref<SpriteRenderer> sprite;
  Ref<Rigidbody2D> rigid;
  Ref<Collider2D> circleNonTrigger, circleTrigger;
  Ref<Animator> anm;
  bool IsMine = false;
  bool Exploded = false;
  double WaitUntilExplode = 0;

  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void OnCollisionEnter2D(const Contact2D& contact) override;
  void OnTriggerEnter2D(const Contact2D& contact) override;

  void OnRoomEvent(const RoomEvent& e);

  Routine EnableSolid();
  Routine Explode();
  static Routine WaitForStunned(Ref<PlayerMovement> pm);

 private:
  void Land(GameObject* platform);
  double ServerTime() const;
  RoomListenerId listener_ = 0;
};

}  // namespace zv
