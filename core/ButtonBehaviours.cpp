/*
 * Carries out the menus' quit, music and logout actions. Logging out is the full reset: the
 * key-value store is emptied, saved credentials are dropped, the main scene is loaded and the
 * login panel is brought up.
 */
#include "core/ButtonBehaviours.h"

#include "backend/LoginPanelManager.h"
#include "backend/PlayFabAuthService.h"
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
  // The stored volume is in decibels, so the default 0 means unchanged loudness, not silence.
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
  // The secrets live beside the device keys, in the credential store: they go too.
  LoginPanelManager::ForgetSavedPassword(w);
  if (auto* credentials = w.GetSystem<CredentialStore>()) credentials->Erase(std::string(keys::PlayFabIdPassGuid));
  if (auto& auth = w.Instance<PlayFabAuthService>()) auth->ClearRememberMe();
  if (auto* backend = w.GetSystem<GameBackend>()) backend->ForgetAllCredentials();
  LoadingManager::Get(w).LoadLevelWithLoadingScreen("Main");
  // Must be written after DeleteAll, which would wipe it; it is the one key this method itself
  // sets, and Save follows at once.
  store.SetInt(keys::ClickedLogout, 1);
  store.Save();
  if (LoginPanelManager* panels = w.FindObjectOfType<LoginPanelManager>(true)) {
    panels->loggedInGoogle = false;
    panels->StartPanel();
  }
  if (LoginPaneL) LoginPaneL->SetActive(true);
}

}  // namespace zv
