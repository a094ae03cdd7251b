#include "core/ButtonBehaviours.h"

#include "core/DeviceKeys.h"
#include "frontend/LoadingManager.h"
#include "platform/Application.h"
#include "platform/CredentialStore.h"
#include "platform/GameBackend.h"
#include "platform/World.h"

namespace zv {

void SpecialButtonBehaviours::Awake() {
  if (!audioMixer) audioMixer = &Audio::Of(world()).mixer();
}

void SpecialButtonBehaviours::OnClickExitGame() { world().app().Quit(); }

void SpecialButtonBehaviours::RestartGame() { world().app().Quit(); }

void SpecialButtonBehaviours::ToggleMusic(bool on) {
  if (!audioMixer) return;
  const float stored = static_cast<float>(world().store().GetInt(keys::MusicVolume, 0));
  audioMixer->SetFloat("MusicVolume", on ? stored : kSilentDecibels);
}

void SpecialButtonBehaviours::OnClickLogout() {
  ResetGameData();
  world().log().Info("Logout");
}

void SpecialButtonBehaviours::ResetGameData() {
  World& w = world();
  KeyValueStore& store = w.store();
  store.DeleteAll();
  // The remembered login goes with the device's data; the panels' Google flag and their start
  // panel come with the login screens. Until then the panels are only shown.
  if (auto* credentials = w.GetSystem<CredentialStore>()) credentials->Erase(std::string(keys::PlayFabIdPassGuid));
  if (auto* backend = w.GetSystem<GameBackend>()) backend->ForgetAllCredentials();
  LoadingManager::Get(w).LoadLevelWithLoadingScreen("Main");
  store.SetInt(keys::ClickedLogout, 1);
  store.Save();
  if (LoginPaneL) LoginPaneL->SetActive(true);
}

}  // namespace zv
