#pragma once
// A platform going to and fro between two points. Its place comes from time alone (in a race the
// server time since the match start), so every client sees it in the same place. It carries the
// local player standing on it and tells the replication sender which platform that is.
#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/Physics.h"
#include "platform/Ref.h"

namespace zv {

class MainReferences;

class movingPlatform : public Component {
 public:
  Ref<GameObject> PointA, PointB;
  Vector3 PointAPos{-4, 0, 0};
  Vector3 PointBPos{4, 0, 0};
  float speed = 1;
  float TimeToLast = 0;
  float elapsedTime = 0;
  Ref<MainReferences> mr;

  void Awake() override;
  void OnEnable() override;
  void FixedUpdate() override;
  void OnCollisionEnter2D(const Contact2D& contact) override;
  void OnCollisionExit2D(const Contact2D& contact) override;

  // Where between the points the platform stands (0 at A, 1 at B) at time t.
  static float Fraction(float t, float speed, float timeScale);
  // Its index in the match's list of platforms, -1 before it registered.
  int Index() const { return index_; }

  Routine SetBack();

 private:
  GameObject* LocalPlayerOf(const Contact2D& contact) const;
  void TellSender(GameObject& player, int platform);
  double MatchStartTime() const;
  bool Race() const;
  int index_ = -1;
  int touching_ = 0;  // the player's colliders on the platform
};

}  // namespace zv
