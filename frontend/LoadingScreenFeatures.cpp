/*
 * Supplies the loading screen with random texts: Awake fills the two tables from the loading text
 * file, and each draw then picks one entry.
 */
#include "frontend/LoadingScreenFeatures.h"

#include "platform/World.h"

namespace zv {

void LoadingScreenFeatures::Awake() {
  // One filled table is enough to skip the file, so preset Infos without Tipps leave the tips
  // empty.
  if (!Infos.empty() || !Tipps.empty()) return;
  std::string error;
  if (auto texts = LoadLoadingTexts(LoadingTextsPath(), error)) {
    Infos = std::move(texts->Infos);
    Tipps = std::move(texts->Tipps);
  } else {
    world().log().Error("Loading screen texts: " + error);
  }
}

std::string LoadingScreenFeatures::RandomInfo(Random& random) const {
  if (Infos.empty()) return {};
  return Infos[static_cast<size_t>(random.Range(0, static_cast<int>(Infos.size()) - 1))].infoText;
}

std::string LoadingScreenFeatures::RandomTip(Random& random) const {
  if (Tipps.empty()) return {};
  return Tipps[static_cast<size_t>(random.Range(0, static_cast<int>(Tipps.size()) - 1))].tipText;
}

}  // namespace zv
