#pragma once
// A comet falling diagonally from the sky, made by the level generator through the room service
// with [start time, speed factor]. It starts moving at a common server time (single-player: after
// a second, or at once when it comes into view), kills the local dinosaur it hits unless an item
// protects it, shakes the camera near the followed character and explodes on the level.
#include <optional>

#include "platform/GameObject.h"
#include "platform/Physics.h"
#include "platform/Ref.h"

namespace zv {

class MainReferences;
class World;

class comet : public Component {
 public:
  static constexpr float kShakeReach = 7;

  Ref<MainReferences> mr;
  Ref<Rigidbody2D> rb;
  bool DiesOnCollision = true;
  float speed = 5.8f;
  float RSpeed = 1;
  double TimeToExecute = 0;
  float secondsToDestroy = 7;
  Ref<GameObject> ParticleSystem;  // the explosion

  void Awake() override;
  void Start() override;
  void OnTriggerEnter2D(const Contact2D& contact) override;
  void OnDestroy() override;

  // Flies down and to the left at 45 degrees.
  void Launch();
  // Seconds until it flies, in a race (at its common start time); none single-player, where it
  // flies a second after it appears or at once when it comes into view.
  std::optional<double> SecondsUntilLaunch() const;
  void Explode();

  Routine Lifetime();
  Routine LaunchAtTime();
  Routine WaitForDestroy();

 private:
  void ShakeIfNear();
  void SetVisible(bool on);
  bool Offline() const;
  bool IsMaster() const;
  double ServerTime() const;
};

// The named template "comet".
void RegisterCometTemplate(World& world);

}  // namespace zv
