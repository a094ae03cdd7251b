#pragma once
// The kept rewarded-ad controller with its info panel: an ad for one amber, or for the run's
// emeralds once more. The backend grants either on the ad network's signed call; the device
// balances follow its answer.
#include <string>

#include "commerce/AdRewardFlow.h"
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/Render.h"
#include "platform/UI.h"

namespace zv {

enum class AdTargetStore { None, AppStore, GooglePlay };

class AdManager : public Component {
 public:
  std::string rewardedVideoAd = "rewardedVideo";
  AdTargetStore targetStore = AdTargetStore::None;
  bool isTestAd = true;
  bool isForDoublingEM = false;
  Ref<Button> playAddButton;
  Ref<GameObject> infoPanel;
  Ref<Text> infoTitle, infoMessage;
  Ref<Image> imageHolder;
  Sprite amberIcon, emeraldIcon, errorIcon;

  static Ref<AdManager>& instance(World& world) { return world.Instance<AdManager>(); }

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void PlayRewardedVideo();
  void PlayDoubleEmeralds();

  void OnUnityAdsReady(const std::string&) {}
  void OnUnityAdsDidError(const std::string& message);
  void OnUnityAdsDidFinish(const std::string& placement, ShowResult result, const std::string& nonce);

 private:
  void Play(bool doubling);
  void Info(const std::string& title, const std::string& message, const Sprite& icon);

  AdRewardFlow flow_;
  int listener_ = 0;
  bool claimed_ = false;
};

// A button that asks the AdManager for the doubling and hides itself.
class OnClickDoubleEM : public Component {
 public:
  Ref<GameObject> ClickButton;
  void DoubleEMWithAdvertisment();
};

// A stand-alone button: an ad for the run's emeralds once more on the backend.
class DoubleEmeraldsWithAd : public Component {
 public:
  std::string rewardedVideoAd = "rewardedVideo";
  AdTargetStore targetStore = AdTargetStore::None;
  bool isTestAd = true;
  Ref<Button> button;

  void Start() override;
  void OnDestroy() override;
  void DoubleEmeralds();

  void OnUnityAdsReady(const std::string&) {}
  void OnUnityAdsDidError(const std::string& message);
  void OnUnityAdsDidFinish(const std::string& placement, ShowResult result, const std::string& nonce);

 private:
  AdRewardFlow flow_;
  int listener_ = 0;
};

// The store the ad network is set up for on this platform (desktop: as the settings say).
AdTargetStore ChooseAdStore(World& world);
// The run's whole emeralds and its id, from the world's score keeper (0 and empty without one).
int RunWholeEmeralds(World& world);
std::string RunIdOf(World& world);

}  // namespace zv
