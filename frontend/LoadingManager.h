#pragma once
// The loading screen and every scene switch of the game's flow. One per world, kept across scene
// loads; a second one removes itself. A switch asked for while one runs is ignored.
#include <memory>
#include <string>
#include <string_view>

#include "platform/GameObject.h"
#include "platform/UI.h"
#include "platform/World.h"

namespace zv {

class LoadingScreenFeatures;

class LoadingManager : public Component {
 public:
  // The next run scene is a network match.
  bool IsMultiplayer = false;
  // Hold: while set, the loading screen stays up until the scene that takes over clears it.
  bool RC = false;
  bool SwitchingScene = false;
  std::shared_ptr<AsyncOperation> levelToLoad;

  // The screen and its parts (set with the template; a bare manager has none and only switches).
  Ref<GameObject> loadingScreen;
  Ref<Text> infoText, tipText;
  Ref<Image> progressBar;  // a filled image: its fill shows the progress
  Ref<LoadingScreenFeatures> features;

  // How long the screen stays up after a switch starts, real seconds.
  double HoldOtherScene = 2.1;
  double HoldSameScene = 0.7;
  double ShowWithoutHandlingSeconds = 2.5;
  // The run scene a single-player run switches to (see the run take-over in the .cpp).
  std::string RunScene = "levelStart";

  // The world's manager: made from the template "LoadingManager" when one is registered, else a
  // bare one, so a scene started directly (tests, the bot) still switches.
  static LoadingManager& Get(World& world);

  void Awake() override;
  void LateUpdate() override;

  // A new random information text and tip, and the screen shown.
  void ActivateLoadingScreen();
  // Hides the screen unless the hold is set.
  void DisableLoadingScreen();
  void LoadLevelWithLoadingScreen(std::string scene);
  // Shows the screen for a moment on its own, then hides it unless held.
  void ShowLoadingScreenWithoutHandling();

  bool LoadingScreenShown() const { return loadingScreen && loadingScreen->activeSelf(); }

 private:
  Routine LoadLevelIE(std::string scene);
  Routine ShowWithoutHandlingIE();
  Routine RunTakeOverIE();
  void SetProgress(float p);
  bool duplicate_ = false;
  // A finished switch still has to hide the screen once (late in a frame, when nothing holds it).
  bool hidePending_ = false;
};

}  // namespace zv
