#pragma once
// Shows one catalog item on a figure: a hat on the head renderer or a weapon on the weapon
// renderer, as the item is drawn when worn, with its sound.
#include <memory>

#include "economy/EquipmentData.h"
#include "frontend/AudioManager.h"
#include "platform/GameObject.h"
#include "platform/Render.h"

namespace zv {

class Equipment : public Component {
 public:
  std::shared_ptr<EquipmentData> data;
  EquipmentType slot = EquipmentType::Head;
  Ref<SpriteRenderer> head_sr, weapon_sr;
  Ref<AudioManager> am;

  void Start() override;
};

}  // namespace zv
