/*
 * Shows and hides the ban window from two sources: bans reported by the data cache, and a repeated
 * account query of its own. Both a cache report and a query refused because of a ban end in
 * WeAreBanned, which fills in the text and opens the window. A query that succeeds sets the flag
 * and the window from the account, so a lifted ban closes the window again.
 */
#include "backend/CheckForBan.h"

#include "backend/PlayfabStoredData.h"
#include "platform/GameBackend.h"
#include "platform/World.h"

namespace zv {

CheckForBan* CheckForBan::instance(World& world) { return world.FindObjectOfType<CheckForBan>(true); }

void CheckForBan::Start() {
  Ref<CheckForBan> self = this;
  // The data cache reports a ban it meets in its answers here.
  if (PlayfabStoredData* cache = PlayfabStoredData::Find(world()))
    cache->banHandler.AddListener([self](const std::string& reason, const std::string& duration) {
      if (self) self->WeAreBanned(reason, duration);
    });
  ScheduleRepeating("Check", FirstCheckSeconds, CheckSeconds, [self] {
    if (self) self->Check();
  });
}

std::string CheckForBan::BanText(const std::string& reason, const std::string& duration) {
  std::string text = "Your account has been banned!\nReason: " + reason + "\nDuration: " + duration;
  // A date gets its time zone, as in "Duration: 2030-01-01 00:00:00 UTC"; "Indefinite" stays bare.
  if (duration != "Indefinite") text += " UTC";
  return text;
}

void CheckForBan::WeAreBanned(const std::string& reason, const std::string& duration) {
  banned = true;
  if (msg) {
    msg->richText = true;  // the operator's own text; the lines break at "\n"
    msg->text = BanText(reason, duration);
  }
  if (BanWindow) BanWindow->SetActive(true);
}

void CheckForBan::Check() {
  auto* backend = world().GetSystem<GameBackend>();
  if (!backend || !backend->IsClientLoggedIn()) return;
  Ref<CheckForBan> self = this;
  backend->GetAccountInfo(
      {},
      [self](const GetAccountInfoResult& info) {
        if (!self) return;
        self->banned = info.AccountInfo.isBanned;
        // Leaves the message as it is, since this answer is used for the flag alone and brings no
        // reason or duration.
        if (self->BanWindow) self->BanWindow->SetActive(self->banned);
      },
      [self](const BackendError& error) {
        // A ban refuses the call itself: its details are the message.
        if (!self || error.code != BackendErrorCode::AccountBanned) return;
        // Each key is a reason and its first text the duration, with "Indefinite" standing in for
        // an empty list. With several entries the last one stays on show.
        for (const auto& [reason, texts] : error.details) self->WeAreBanned(reason, texts.empty() ? "Indefinite" : texts.front());
      });
}

}  // namespace zv
