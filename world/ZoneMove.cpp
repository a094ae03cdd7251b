/*
 * Computes the zone's x afresh from elapsed time on each physics step instead of adding
 * increments. Both routines begun in Start idle until the match start time is nonzero. In a race
 * SetBack then keeps TimeToLast current from the server clock for FixedUpdate to read; offline
 * FixedUpdate advances elapsedTime itself and eases it.
 */
#include "world/ZoneMove.h"

#include <algorithm>

#include "core/MainReferences.h"
#include "multiplayer/race/InGameNetwork.h"
#include "platform/RoomService.h"
#include "platform/World.h"

namespace zv {

namespace {
constexpr double kRaceDelay = 4;  // a race's zone sets off this long after the match start
}

double ZoneMove::MatchStartTime() const { return mr && mr->IG ? mr->IG->GameStartTimeR : 0; }
bool ZoneMove::Race() const {
  auto* rooms = world().GetSystem<RoomService>();
  return rooms && !rooms->OfflineMode();
}
double ZoneMove::ServerTime() const {
  auto* rooms = world().GetSystem<RoomService>();
  return rooms ? rooms->ServerTime() : world().time().time;
}

void ZoneMove::Start() {
  if (!mr)
    if (GameObject* r = world().Find("References")) mr = r->GetComponent<MainReferences>();
  // A zone that begins with DontMove set gets no Wait, because its end would clear the flag.
  if (!DontMove) StartRoutine("Wait", Wait());
  StartPos = transform().position();
  StartRoutine("SetBack", SetBack());
  TimeToLast = 0;
  elapsedTime = -1;
}

Routine ZoneMove::Wait() {
  DontMove = true;
  while (MatchStartTime() == 0) co_await NextFrame();
  co_await WaitForSecondsRealtime(0.2);
  DontMove = false;
}

Routine ZoneMove::SetBack() {
  while (MatchStartTime() == 0) co_await NextFrame();
  for (;;) {
    co_await WaitForEndOfFrame();
    if (Race()) TimeToLast = static_cast<float>(ServerTime() - (MatchStartTime() + kRaceDelay));
  }
}

float ZoneMove::EasedTime(float t, float startSpeed, float rampSeconds) {
  if (t <= 0 || rampSeconds <= 0 || startSpeed >= 1) return t;
  // The speed share grows linearly from startSpeed to 1 over the ramp; this is its integral.
  const float r = std::min(t, rampSeconds);
  // With 0.35 and 20 s, t = 20 gives 7 + 6.5 = 13.5, and t = 30 gives 23.5.
  const float ramped = startSpeed * r + (1 - startSpeed) * r * r / (2 * rampSeconds);
  return ramped + (t - r);
}

void ZoneMove::FixedUpdate() {
  if (DontMove || MatchStartTime() == 0) return;
  float x;
  if (Race()) {
    x = MoveSpeed * 1.5f * TimeToLast - StartX;
  } else {
    // elapsedTime starts at -1 and EasedTime returns negatives unchanged, so the first second runs
    // at full speed.
    x = MoveSpeed * 1.5f * EasedTime(elapsedTime, EasyStartSpeed, EasyStartSeconds) - 2 * StartX;
    elapsedTime += static_cast<float>(world().time().fixedDeltaTime);
  }
  transform().SetPosition({x, transform().position().y, 0});
}

}  // namespace zv
