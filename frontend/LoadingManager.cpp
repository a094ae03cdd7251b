#include "frontend/LoadingManager.h"

#include <algorithm>

#include "core/MainReferences.h"
#include "frontend/LoadingScreenFeatures.h"

namespace zv {

LoadingManager& LoadingManager::Get(World& world) {
  auto& slot = world.Instance<LoadingManager>();
  if (!slot) {
    GameObject* obj = nullptr;
    if (world.HasTemplate("LoadingManager")) {
      obj = world.Instantiate("LoadingManager");
    } else {
      World::Construction scope(world);
      obj = world.CreateObject("LoadingManager");
      obj->AddComponent<LoadingManager>();
    }
    if (!slot && obj) slot = obj->GetComponent<LoadingManager>();
  }
  return *slot;
}

void LoadingManager::Awake() {
  if (!world().ClaimSingleton(this)) {
    duplicate_ = true;
    return;
  }
  if (!features) features = GetComponent<LoadingScreenFeatures>();
  if (loadingScreen) loadingScreen->SetActive(false);
  // A single-player run holds the screen until its character stands; see RunTakeOverIE.
  // Only the run scene takes the held screen over. A hold that lands anywhere else was asked for
  // a switch that never came (a run asked for while another switch already ran, and was ignored):
  // nothing would ever release it, so the screen would stay up over a scene that waits for input.
  world().AddSceneLoadedListener(this, [this](const std::string& scene) {
    if (!RC) return;
    if (scene != RunScene) {
      world().log().Debug("Loading screen: hold dropped, \"" + scene + "\" does not take it over");
      RC = false;
    } else if (!IsMultiplayer) {
      StartRoutine("RunTakeOver", RunTakeOverIE());
    }
  });
}

void LoadingManager::ActivateLoadingScreen() {
  if (features) {
    Random& random = world().random();
    if (infoText) infoText->text = features->RandomInfo(random);
    if (tipText) tipText->text = features->RandomTip(random);
  }
  if (loadingScreen) loadingScreen->SetActive(true);
}

void LoadingManager::DisableLoadingScreen() {
  if (RC) return;
  if (loadingScreen) loadingScreen->SetActive(false);
}

void LoadingManager::LoadLevelWithLoadingScreen(std::string scene) {
  if (duplicate_) return;
  ActivateLoadingScreen();
  if (SwitchingScene) return;
  SwitchingScene = true;
  StartRoutine("LoadLevel", LoadLevelIE(std::move(scene)));
}

void LoadingManager::SetProgress(float p) {
  if (progressBar) progressBar->fillAmount = std::clamp(p, 0.f, 1.f);
}

Routine LoadingManager::LoadLevelIE(std::string scene) {
  const bool other = scene != world().ActiveSceneName();
  hidePending_ = true;
  SetProgress(0);
  levelToLoad = world().LoadSceneAsync(scene);
  std::shared_ptr<AsyncOperation> op = levelToLoad;
  if (!op->isDone) {
    SetProgress(op->progress);
    co_await NextFrame();
  }
  // The bar follows the load and then fills over the hold, so it never sits still.
  const double hold = other ? HoldOtherScene : HoldSameScene;
  const double start = world().time().realtimeSinceStartup;
  for (;;) {
    const double elapsed = world().time().realtimeSinceStartup - start;
    SetProgress(std::max(op->isDone ? 1.f : op->progress * 0.5f, static_cast<float>(elapsed / hold)));
    if (elapsed + 1e-9 >= hold) break;
    co_await NextFrame();
  }
  SwitchingScene = false;
}

void LoadingManager::LateUpdate() {
  if (hidePending_ && !RC && levelToLoad && levelToLoad->isDone && !SwitchingScene) {
    hidePending_ = false;
    if (loadingScreen) loadingScreen->SetActive(false);
  }
}

void LoadingManager::ShowLoadingScreenWithoutHandling() {
  if (duplicate_) return;
  RestartRoutine("ShowWithoutHandling", ShowWithoutHandlingIE());
}

Routine LoadingManager::ShowWithoutHandlingIE() {
  ActivateLoadingScreen();
  co_await WaitForSecondsRealtime(ShowWithoutHandlingSeconds);
  DisableLoadingScreen();
}

// The run scene's own release of the hold comes with its race control; until then a single-player
// run counts as taken over once its character exists, so the screen never stays up over a run.
Routine LoadingManager::RunTakeOverIE() {
  for (;;) {
    if (!RC || IsMultiplayer) co_return;
    GameObject* refs = world().Find("References");
    MainReferences* hub = refs ? refs->GetComponent<MainReferences>() : nullptr;
    if (hub && hub->LocalPlayer) break;
    if (world().ActiveSceneName() != RunScene) co_return;
    co_await NextFrame();
  }
  RC = false;
}

}  // namespace zv
