#pragma once
// Stand-in for the loading manager until the front end builds the loading screen: it switches
// scenes on request, refuses a second switch while one runs and remembers whether the next run
// is a network match. One instance per world, kept across scene loads.
#include <memory>
#include <string>
#include <string_view>

#include "platform/GameObject.h"
#include "platform/World.h"

namespace zv {

class LoadingManager : public Component {
 public:
  bool IsMultiplayer = false;
  bool RC = false;
  bool SwitchingScene = false;
  std::shared_ptr<AsyncOperation> levelToLoad;

  // The world's manager, made on first use so a scene started directly (tests, the bot) has one.
  static LoadingManager& Get(World& world);

  void Awake() override;
  void LoadLevelWithLoadingScreen(std::string scene);
  void DisableLoadingScreen() {}
  void ActivateLoadingScreen() {}

 private:
  Routine SwitchIE(std::string scene);
};

}  // namespace zv
