#pragma once
// One upgradable run item of the upgrade menu: its picture (whose sprite names its device key)
// and one progress mark per level.
#include <array>
#include <string>
#include <string_view>

#include "platform/GameObject.h"

namespace zv {

class Image;

class ItemUpgrade : public Component {
 public:
  static constexpr int kMaxLevel = 5;
  // The device keys of the three items in use, in the order the refund message lists them.
  static constexpr std::array<std::string_view, 3> kItemSprites = {"carot", "umbrella_v2", "balloons small"};
  static std::string Key(std::string_view sprite) { return "ITEMUPGRADE" + std::string(sprite); }

  Ref<Image> ItemImage;
  std::array<Ref<Image>, kMaxLevel> UpgradeProgressImages;
  std::string sprite;  // the name of ItemImage's sprite, which names the key

  std::string KeyName() const { return Key(sprite); }
};

}  // namespace zv
