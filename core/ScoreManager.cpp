#include "core/ScoreManager.h"

#include <cmath>
#include <string>

#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "platform/World.h"

namespace zv {

int ScoreManager::Metres(float x, float m) {
  float v = std::nearbyint(x / m);  // the default rounding mode is to nearest, halves to even
  return v > 0 ? static_cast<int>(v) : 0;
}

void ScoreManager::Start() {
  meter = 0.4f;
  if (!mr)
    if (GameObject* refs = world().Find("References")) mr = refs->GetComponent<MainReferences>();
  for (auto* t : {meterText.Get(), meterTextOutline.Get()})
    if (t) t->text = "0m";
}

void ScoreManager::Update() {
  GameObject* p = player.Get();
  if (!p || !p->activeInHierarchy()) return;
  float x = p->transform().position().x;
  if (!seeded_) {
    playerDistanceScore = x;
    seeded_ = true;
  }
  playerDistanceRecent = x;
  if (playerDistanceRecent > playerDistanceScore) {
    playerDistanceScore = playerDistanceRecent;
    meterRun = Metres(playerDistanceScore, meter);
    for (auto* t : {meterText.Get(), meterTextOutline.Get()})
      if (t) t->text = std::to_string(meterRun) + "m";
  }
  CurrentMeterRun = Metres(playerDistanceRecent, meter);
}

void ScoreManager::ChangeScore(int coinValue) {
  emeraldRun += coinValue * 8;
  if (!mr) return;
  for (auto* t : {mr->emeraldCurrentText.Get(), mr->emeraldCurrentTextOutline.Get()})
    if (t) t->text = std::to_string(emeraldRun / 8);
}

void ScoreManager::UpdateScore() {
  KeyValueStore& store = world().store();
  int d = Metres(playerDistanceRecent, meter);
  for (auto key : {keys::highscore, keys::weekly_record, keys::daily_record, keys::monthly_record}) {
    if (store.GetInt(key, 0) < d) {
      store.SetInt(key, d);
      store.Save();
    }
  }
}

}  // namespace zv
