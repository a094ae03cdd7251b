/*
 * Compares the title text with four fixed titles each frame and, on a match, gives the banner
 * image that picture at its natural size.
 */
#include "world/BiomeBanner.h"

#include <array>
#include <string_view>

namespace zv {

void BiomeBanner::LateUpdate() {
  if (!BannerImageHolder || !biomeText) return;
  static constexpr std::array<std::string_view, 4> kTitles = {"Rocky Moss Biome", "Dusty Desert Biome",
                                                              "Iconic Icelands", "Thirsty Thornwoods"};
  size_t picture = 0;
  for (size_t i = 0; i < kTitles.size(); ++i)
    if (biomeText->text == kTitles[i]) picture = i + 1;
  // Picture 0 means no match, so showing all four titles takes a list of five entries.
  if (picture == 0 || picture >= BiomeBanners.size()) return;
  const Sprite& s = BiomeBanners[picture];
  BannerImageHolder->sprite = s;
  if (auto* rect = BannerImageHolder->GetComponent<RectTransform>(); rect && s.size.x > 0 && s.size.y > 0)
    rect->sizeDelta = s.size * s.pixelsPerUnit;
}

}  // namespace zv
