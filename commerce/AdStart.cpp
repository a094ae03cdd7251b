/*
 * Drives the run scene's two ad buttons, doubling the run's emeralds or earning an amber. Start
 * registers the listener and loads an ad; OnUnityAdsReady sets AdReady, and OnDeath offers the x2
 * button if the run has emeralds. A press records its kind in ExpectedLast and begins the shared
 * flow_, whose result comes to OnUnityAdsDidFinish. There the backend's grant is matched with the
 * expected kind before balances, counts and panels change, and the next ad is loaded.
 */
#include "commerce/AdStart.h"

#include "commerce/CommerceSettings.h"
#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "core/ScoreManager.h"
#include "platform/KeyValueStore.h"
#include "platform/Log.h"
#include "platform/Render.h"
#include "platform/UI.h"
#include "platform/World.h"

namespace zv {

namespace {
// "+5 Bonus": the whole emeralds the doubling added.
std::string BonusText(int emeralds) {
  std::string text = "+";
  text.append(std::to_string(emeralds));
  text.append(" Bonus");
  return text;
}
}  // namespace

void AdStart::Awake() { claimed_ = world().ClaimSingleton(this); }

void AdStart::Start() {
  // A duplicate without the claim must not listen or initialize anything.
  if (!claimed_) return;
  World& w = world();
  CommerceSettings& settings = CommerceSettings::Of(w);
  rewardedVideo = settings.rewardedVideo;
  auto* ads = w.GetSystem<RewardedAds>();
  // Without an ad network AdReady stays false, so OnDeath keeps the x2 button hidden.
  if (!ads) return;
  listener_ = ListenToAds(w, Ref<AdStart>(this));
  const std::string gameId = settings.GameIdFor(w);
  if (!gameId.empty() && !ads->IsInitialized()) ads->Initialize(gameId, mr && mr->IsTest);
  if (!AdReady) LoadAd();
}

void AdStart::OnDestroy() {
  if (auto* ads = world().GetSystem<RewardedAds>(); ads && listener_) ads->RemoveListener(listener_);
}

void AdStart::LoadAd() {
  auto* ads = world().GetSystem<RewardedAds>();
  if (!ads || !ads->IsInitialized()) return;
  // An ad that is already loaded is reported through the own callback, which sets AdReady and
  // enables the button without a new load.
  if (ads->IsReady(rewardedVideo)) OnUnityAdsReady(rewardedVideo);
  else ads->Load(rewardedVideo);
}

void AdStart::ShowPanel(Ref<GameObject>& panel, bool on) {
  if (panel) panel->SetActive(on);
}

void AdStart::ShowX2(bool shown, bool usable) {
  MainReferences* hub = mr.Get();
  // Tolerates a missing hub or button, so callers need not check first.
  if (!hub || !hub->x2GemsButton) return;
  hub->x2GemsButton->SetActive(shown);
  if (auto* b = hub->x2GemsButton->GetComponent<Button>()) b->SetInteractable(usable);
}

void AdStart::OnUnityAdsReady(const std::string& placement) {
  if (placement != rewardedVideo) return;
  AdReady = true;
  // The panel goes up when the x2 ad is pressed, refused or left unfinished; a ready ad takes it
  // down.
  if (MainReferences* hub = mr.Get()) ShowPanel(hub->x2GemsPanel, false);
  if (MainReferences* hub = mr.Get(); hub && hub->x2GemsButton)
    if (auto* b = hub->x2GemsButton->GetComponent<Button>()) b->SetInteractable(true);
}

void AdStart::OnDeath() {
  MainReferences* hub = mr.Get();
  const int emeralds = hub && hub->scoreManager ? hub->scoreManager->emeraldRun : 0;
  // Both are needed: emeralds to double and a loaded ad. Otherwise the button is hidden and
  // disabled.
  if (emeralds != 0 && AdReady) {
    world().log().Info("ad ready");
    ShowX2(true, true);
  } else {
    world().log().Info("ad not ready or 0 emeralds");
    ShowX2(false, false);
  }
}

void AdStart::Refused(const std::string& message) {
  world().log().Warning("Ad not shown: " + message);
  // No ad was shown, so no result is expected.
  ExpectedLast = 0;
  if (MainReferences* hub = mr.Get()) ShowPanel(hub->x2GemsPanel, true);
  LoadAd();
}

void AdStart::Adx2ButtonPressed() {
  World& w = world();
  // The nonce comes from the backend, so an unreachable one ends the press here with the
  // connection check.
  if (!PlayfabIsReachable(w)) {
    if (mr) mr->StartCheckIfNoInternet();
    return;
  }
  if (!AdReady || flow_.Active()) return;
  w.log().Info("AD READY");
  // Set before Begin, because Begin can refuse at once and Refused sets it back to 0.
  ExpectedLast = 1;
  MainReferences* hub = mr.Get();
  const std::string run = hub && hub->scoreManager ? hub->scoreManager->RunId() : std::string();
  Ref<AdStart> self = this;
  flow_.Begin(w, rewardedVideo, "doubleEmeralds", run, [self](const std::string& m) {
    if (self) self->Refused(m);
  });
  if (hub) ShowPanel(hub->x2GemsPanel, true);
  // Keeps the button as visible as it was and only stops it from being pressed.
  ShowX2(hub && hub->x2GemsButton && hub->x2GemsButton->activeSelf(), false);
  // This ad is spent; OnUnityAdsReady sets the flag again for the next one.
  AdReady = false;
}

void AdStart::AddAmberPressed() {
  World& w = world();
  if (!PlayfabIsReachable(w)) {
    if (mr) mr->StartCheckIfNoInternet();
    return;
  }
  // Shares flow_ with the x2 button, so an ad in progress for one blocks the other.
  if (flow_.Active()) return;
  ExpectedLast = 2;
  Ref<AdStart> self = this;
  flow_.Begin(w, rewardedVideo, "amber", "", [self](const std::string& m) {
    if (self) self->Refused(m);
  });
  AdReady = false;
}

void AdStart::OnUnityAdsDidFinish(const std::string& placement, ShowResult result, const std::string& nonce) {
  // Every ad component hears every result; this one answers only for the ad it showed.
  if (!flow_.Owns(nonce)) return;
  AdReady = false;
  World& w = world();
  MainReferences* hub = mr.Get();
  // Copied before the reset, since the grant arrives later and still has to know which button was
  // pressed.
  const int expected = ExpectedLast;
  ExpectedLast = 0;
  if (result != ShowResult::Finished) {
    // Nothing is collected for an unfinished ad; forgetting the nonce lets the buttons begin a new
    // flow.
    flow_.Forget();
    if (hub) ShowPanel(hub->x2GemsPanel, true);
    ShowX2(hub && hub->x2GemsButton && hub->x2GemsButton->activeSelf(), false);
    if (result == ShowResult::Failed) w.log().Info("Ad failed to finish");
    LoadAd();
    return;
  }
  Ref<AdStart> self = this;
  flow_.Collect(
      *this,
      [self, expected](const AdRewardResult& r) {
        if (!self) return;
        AdStart& me = *self.Get();
        World& world = me.world();
        MainReferences* h = me.mr.Get();
        // The currency must fit the button pressed; a grant that matches neither case changes no
        // balance, and only the next ad is loaded.
        if (expected == 2 && r.VirtualCurrency == "AM") {
          world.store().SetInt(keys::TotalAmber, r.Balance);
          world.store().Save();
          if (h) me.ShowPanel(h->AdCompletedAmberPanel, true);
        } else if (expected == 1 && r.VirtualCurrency == "EM") {
          // The backend's total replaces the stored one and is saved even when the hub is gone;
          // the rest only updates the display and the run.
          world.store().SetInt(keys::emeraldTotal, r.Balance);
          world.store().Save();
          if (h) {
            h->emeraldTotal = r.Balance;
            if (ScoreManager* score = h->scoreManager.Get()) {
              // emeraldRun is in eighths: a run at 43, or 5 whole emeralds, gains 5 * 8 and stands
              // at 83, or 10 whole, with the 3 eighths kept.
              score->emeraldRun += r.Amount * 8;
              score->RefreshEmeraldText();
              score->UpdateScore();
            }
            // The run has been doubled, so the button goes away.
            me.ShowX2(false, false);
            me.ShowPanel(h->x2GemsPanel, true);
            if (Text* bonus = h->BonusEmeraldAmount.Get()) {
              bonus->text = BonusText(r.Amount);
              // Its outline copy, where the scene gave it one.
              if (Transform* o = bonus->transform().Find("Outline"))
                if (auto* outline = o->gameObject().GetComponent<Text>()) outline->text = bonus->text;
            }
            if (h->AdFinishedx2Gems) {
              h->AdFinishedx2Gems->SetActive(true);
              if (auto* anim = h->AdFinishedx2Gems->GetComponent<Animator>()) anim->Play("Emerald x2");
            }
          }
        }
        // Loaded only now that the flow has let go of its nonce, ready for the next press.
        me.LoadAd();
      },
      [self] {
        if (!self) return;
        self->world().log().Warning("The ad was finished but the backend granted nothing");
        self->LoadAd();
      });
}

void AdStart::OnUnityAdsDidError(const std::string& message) {
  // The flag drops on an error of the network; a later ready callback raises it again.
  AdReady = false;
  world().log().Info("Ad error: " + message);
}

}  // namespace zv
