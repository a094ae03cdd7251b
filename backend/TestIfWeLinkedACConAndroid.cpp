/*
 * Repeats a Google account link check while a player is signed in, skipping rounds as long as an
 * earlier check is unanswered.
 */
#include "backend/TestIfWeLinkedACConAndroid.h"

#include "backend/GooglePlayGames.h"
#include "platform/GameBackend.h"
#include "platform/World.h"

namespace zv {

void TestIfWeLinkedACConAndroid::OnEnable() {
  // Clears a flag left from before a disable, which would otherwise block the new rounds.
  busy_ = false;
  CancelSchedule("CheckLink");
  Ref<TestIfWeLinkedACConAndroid> self = this;
  ScheduleRepeating("CheckLink", FirstCheckSeconds, CheckSeconds, [self] {
    if (self) self->CheckLink();
  });
}

void TestIfWeLinkedACConAndroid::CheckLink() {
  auto* backend = world().GetSystem<GameBackend>();
  if (busy_ || !backend || !backend->IsClientLoggedIn()) return;
  busy_ = true;
  Ref<TestIfWeLinkedACConAndroid> self = this;
  google_play::CheckLinked(world(), {}, [self] {
    if (self) self->busy_ = false;
  });
}

}  // namespace zv
