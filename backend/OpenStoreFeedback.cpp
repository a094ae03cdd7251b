/*
 * Opens the store or feedback link through the application and then writes the rated flag to the
 * signed-in account's user data, without waiting for the player to do anything on the page.
 */
#include "backend/OpenStoreFeedback.h"

#include "backend/BackendNames.h"
#include "platform/Application.h"
#include "platform/GameBackend.h"
#include "platform/World.h"

namespace zv {

bool OpenStoreFeedback::HasStorePage() const { return world().app().IsMobile(); }

void OpenStoreFeedback::openStorePage() {
  Application& app = world().app();
  if (app.Platform() == PlatformKind::Android) app.OpenUrl(AndroidStoreURL);
  else if (app.Platform() == PlatformKind::IPhone) app.OpenUrl(AppleStoreURL);
  RecordRated();
}

void OpenStoreFeedback::openFeedbackForms() {
  world().app().OpenUrl(FeedbackURL);
  RecordRated();
}

void OpenStoreFeedback::RecordRated() {
  auto* backend = world().GetSystem<GameBackend>();
  // Without a signed-in account there is nowhere to keep the flag, so nothing is written; the link
  // opens all the same.
  if (!backend || !backend->IsClientLoggedIn()) return;
  UpdateUserDataRequest request;
  request.Data.emplace(names::ratedGame, std::string(1, '1'));
  World* w = &world();
  backend->UpdateUserData(
      request, [w](const UpdateUserDataResult&) { w->log().Info("Successfully updated user data"); },
      [w](const BackendError& error) { w->log().Error(error.GenerateErrorReport()); });
}

}  // namespace zv
