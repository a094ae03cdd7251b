/*
 * Start launches a routine that waits, checks sign-in, the once-per-run flag and the "later"
 * counter in that order, and then asks the backend for the user data. The panel opens in the
 * answer's callback, if ShouldAsk agrees.
 */
#include "frontend/Funnelsystem.h"

#include <cstdlib>
#include <memory>

#include "platform/KeyValueStore.h"
#include "platform/World.h"

namespace zv {

bool Funnelsystem::ShouldAsk(const std::map<std::string, UserDataRecord>& data) {
  auto it = data.find("ratedGame");
  if (it == data.end()) return true;
  const std::string& v = it->second.Value;
  char* end = nullptr;
  const double n = std::strtod(v.c_str(), &end);
  // The whole value must parse: "1" counts as rated, while "0", "1x" and an empty value still ask.
  const bool number = !v.empty() && end && *end == '\0';
  return !(number && n > 0);
}

namespace {
// Whether this run of the game has had its chance to ask; the hub is built again after every run.
struct RatingPromptSession final : WorldSystem {
  bool considered = false;
};
}  // namespace

void Funnelsystem::Decline(World& world) {
  world.store().SetInt(kLaterKey, kSessionsAfterLater);
  world.store().Save();
}

void Funnelsystem::Start() { StartRoutine("Ask", AskIE()); }

Routine Funnelsystem::AskIE() {
  co_await WaitForSecondsRealtime(Delay);
  auto* backend = world().GetSystem<GameBackend>();
  // Leaving before the flag is set keeps this run's chance for a later hub visit with a player
  // signed in.
  if (!backend || !backend->IsClientLoggedIn()) co_return;
  auto* session = world().GetSystem<RatingPromptSession>();
  if (!session) session = world().AddSystem(std::make_unique<RatingPromptSession>());
  if (session->considered) co_return;
  // Set before the request, so a failed one is not repeated in this run.
  session->considered = true;
  KeyValueStore& store = world().store();
  if (const int later = store.GetInt(kLaterKey, 0); later > 0) {
    // Decline stores 5, so five runs count down to 0 without asking and the sixth may ask.
    store.SetInt(kLaterKey, later - 1);
    store.Save();
    co_return;
  }
  Ref<Funnelsystem> self = this;
  World* w = &world();
  backend->GetUserData(
      GetUserDataRequest{},
      [self](const GetUserDataResult& r) {
        // The hub may be gone by the time the answer arrives, hence the test of self.
        if (self && self->ratingPanel && ShouldAsk(r.Data)) self->ratingPanel->SetActive(true);
      },
      [w](const BackendError& e) { w->log().Error("Could not read the user data: " + e.GenerateErrorReport()); });
}

}  // namespace zv
