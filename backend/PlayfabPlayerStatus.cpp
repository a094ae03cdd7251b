/*
 * Repeatedly asks the backend whether a player is signed in and shows the answer.
 */
#include "backend/PlayfabPlayerStatus.h"

#include "platform/GameBackend.h"
#include "platform/World.h"

namespace zv {

void PlayfabPlayerStatus::OnEnable() {
  // Enabling again replaces the earlier repetition, so that two never run side by side.
  CancelSchedule("Status");
  Ref<PlayfabPlayerStatus> self = this;
  ScheduleRepeating("Status", FirstCheckSeconds, CheckSeconds, [self] {
    if (self) self->CheckStatus();
  });
}

void PlayfabPlayerStatus::CheckStatus() {
  auto* backend = world().GetSystem<GameBackend>();
  const bool online = backend && backend->IsClientLoggedIn();
  if (statusImage) statusImage->sprite = online ? onlineSprite : offlineSprite;
  if (statusText) statusText->text = online ? "ONLINE" : "OFFLINE";
}

}  // namespace zv
