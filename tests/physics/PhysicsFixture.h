/*
 * Gives the physics tests a common way to build a scene, step it and look at what was reported.
 * Box puts an object with a box collider into the world, Steps advances it by whole physics steps,
 * and a Recorder added to an object turns its contact callbacks into Seen entries in order of
 * arrival. Tests then compare the kinds, counts and step numbers of those entries. Recorders have
 * to be added before the steps they should witness.
 */
#pragma once
// Small scene builders and a contact recorder shared by the physics tests.
#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Physics.h"
#include "platform/World.h"
#include "runtime/physics/PhysicsSystem.h"
#include "tests/testkit/TestWorld.h"

namespace zv::test {

enum class Kind { TriggerEnter, TriggerStay, TriggerExit, CollisionEnter, CollisionStay, CollisionExit };

// Holds copies rather than pointers, so an entry stays readable after the other object is
// destroyed.
struct Seen {
  Kind kind;
  std::string other;  // the other object's name, "" once it is gone
  std::string tag;
  std::string root;
  bool otherIsTrigger;
  bool hasPoint;
  Vector2 normal;
  uint64_t step;
};

// Writes down every contact callback its object receives.
class Recorder : public Component {
 public:
  std::vector<Seen> seen;
  size_t Count(Kind k) const {
    size_t n = 0;
    for (auto& s : seen) n += s.kind == k;
    return n;
  }
  void OnTriggerEnter2D(const Contact2D& c) override { Note(Kind::TriggerEnter, c); }
  void OnTriggerStay2D(const Contact2D& c) override { Note(Kind::TriggerStay, c); }
  void OnTriggerExit2D(const Contact2D& c) override { Note(Kind::TriggerExit, c); }
  void OnCollisionEnter2D(const Contact2D& c) override { Note(Kind::CollisionEnter, c); }
  void OnCollisionStay2D(const Contact2D& c) override { Note(Kind::CollisionStay, c); }
  void OnCollisionExit2D(const Contact2D& c) override { Note(Kind::CollisionExit, c); }

 private:
  void Note(Kind k, const Contact2D& c) {
    // Box2D forbids creating or destroying bodies while its world is locked, so each recorded
    // callback also checks that it came after the step.
    EXPECT_FALSE(PhysicsSystem::Of(world()).box2d().IsLocked()) << "callback inside the Box2D step";
    seen.push_back({k, c.gameObject ? c.gameObject->name() : "", c.tag(),
                    c.rootObject ? c.rootObject->name() : "", c.isTrigger, c.hasPoint, c.normal,
                    world().time().fixedStepCount});
  }
};

inline GameObject* Box(World& w, std::string name, Vector2 pos, Vector2 size, bool body,
                       RigidbodyType2D type = RigidbodyType2D::Dynamic, bool trigger = false) {
  GameObject* o = w.CreateObject(std::move(name));
  o->transform().SetPosition(pos);
  // Without a body the type argument has no effect and the collider stands alone.
  if (body) o->AddComponent<Rigidbody2D>()->SetBodyType(type);
  auto* col = o->AddComponent<BoxCollider2D>();
  col->SetSize(size);
  col->SetIsTrigger(trigger);
  return o;
}

inline Vector2 Pos(GameObject* o) { return o->transform().position().XY(); }
inline Rigidbody2D* Body(GameObject* o) { return o->GetComponent<Rigidbody2D>(); }

// Steps whole physics steps: one frame per fixed step.
inline void Steps(TestWorld& tw, int n) {
  // A frame as long as the fixed step, so n calls advance n steps: 50 are one second at 0.02 s.
  for (int i = 0; i < n; ++i) tw->Step(tw->time().fixedDeltaTime);
}

}  // namespace zv::test
