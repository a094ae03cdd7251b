#pragma once
// Picks a banner picture from a biome's title text: "Rocky Moss Biome" picture 1, "Dusty Desert
// Biome" 2, "Iconic Icelands" 3, "Thirsty Thornwoods" 4; any other text keeps the picture.
#include <vector>

#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/Render.h"
#include "platform/UI.h"

namespace zv {

class BiomeBanner : public Component {
 public:
  Ref<Image> BannerImageHolder;
  std::vector<Sprite> BiomeBanners;
  Ref<Text> biomeText;

  void LateUpdate() override;
};

}  // namespace zv
