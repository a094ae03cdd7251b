/*
 * Mirrors the state of the ad network on a panel each frame and passes the skip press back to it.
 */
#include "commerce/AdOverlay.h"

#include <cmath>

#include "platform/RewardedAds.h"

namespace zv {

void AdOverlay::Awake() { world().ClaimSingleton(this); }

void AdOverlay::Update() {
  auto* ads = world().GetSystem<RewardedAds>();
  auto showing = ads ? ads->Showing() : std::nullopt;
  // Switched only on a change, not every frame.
  if (panel && panel->activeSelf() != showing.has_value()) panel->SetActive(showing.has_value());
  if (!showing) return;
  // Clamped at zero and rounded up below: 12.4 of 30 seconds shown leaves 17.6 and reads "Reward
  // in 18 s".
  const double left = std::max(0.0, showing->lengthSeconds - showing->secondsShown);
  const double untilSkip = showing->skippableAfterSeconds - showing->secondsShown;
  if (countdown) countdown->text = "Reward in " + std::to_string(static_cast<int>(std::ceil(left))) + " s";
  if (skipLabel)
    skipLabel->text = untilSkip > 0 ? "Skip in " + std::to_string(static_cast<int>(std::ceil(untilSkip))) : "Skip";
  if (skipButton) skipButton->SetInteractable(untilSkip <= 0);
  // The length test avoids a division by zero.
  if (progress && showing->lengthSeconds > 0)
    progress->fillAmount = static_cast<float>(std::min(1.0, showing->secondsShown / showing->lengthSeconds));
}

void AdOverlay::SkipPressed() {
  // The panel closes in Update, once Showing() is empty.
  if (auto* ads = world().GetSystem<RewardedAds>()) ads->Skip();
}

}  // namespace zv
