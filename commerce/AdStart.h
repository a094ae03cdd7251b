#pragma once
// The run scene's rewarded-ad buttons, kept across scene loads: after a run with emeralds the "x2"
// button shows an ad and the run's emeralds are credited once more; another button shows an ad
// for one amber. What an ad pays is decided by the backend on the ad network's signed call; the
// counts and the device balance follow the backend's answer.
#include <string>

#include "commerce/AdRewardFlow.h"
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/RewardedAds.h"

namespace zv {

class MainReferences;

class AdStart : public Component {
 public:
  Ref<MainReferences> mr;
  std::string rewardedVideo = "rewardedVideo";
  bool AdReady = false;
  int ExpectedLast = 0;  // 1 doubling, 2 amber; 0 once its ad's result is in

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void LoadAd();
  void OnDeath();
  void Adx2ButtonPressed();
  void AddAmberPressed();

  // The ad network's callbacks (registered in Start).
  void OnUnityAdsReady(const std::string& placement);
  void OnUnityAdsDidError(const std::string& message);
  void OnUnityAdsDidFinish(const std::string& placement, ShowResult result, const std::string& nonce);

 private:
  void ShowX2(bool shown, bool usable);
  void ShowPanel(Ref<GameObject>& panel, bool on);
  void Refused(const std::string& message);

  AdRewardFlow flow_;
  int listener_ = 0;
  bool claimed_ = false;
};

}  // namespace zv
