/*
 * Puts the record's picture on the renderer for its slot, turned and scaled by the record's own
 * values.
 */
#include "economy/Equipment.h"

#include "platform/World.h"

namespace zv {

void Equipment::Start() {
  if (!data) return;
  if (data->eType != slot) {
    world().log().Warning(std::string("Falsches Item für diesen Slot: ") +
                          (slot == EquipmentType::Head ? "Head" : "Weapon"));
  } else if (SpriteRenderer* r = slot == EquipmentType::Weapon ? weapon_sr.Get() : head_sr.Get()) {
    r->sprite = data->eTexture;
    r->transform().SetLocalEulerZ(data->RealSpriteRotation);
    r->transform().SetLocalScale({data->ImageScale, data->ImageScale, 1});
  }
  // A silent record ends here, so the audio manager is looked up only when something is to play.
  if (data->eSound.empty()) return;
  if (!am) am = world().Instance<AudioManager>();
  if (am) am->Play(data->eSound);
}

}  // namespace zv
