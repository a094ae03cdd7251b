#pragma once
// The icons of the items working on the local player, each with the seconds it has left. A switch
// makes sure a slot exists for the item and shows its icon; two seconds before its time is up the
// slot blinks ("Switch") and then goes, unless a newer switch for the same item came meanwhile.
#include <array>
#include <functional>

#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/Render.h"

namespace zv {

class SetStatusImage : public Component {
 public:
  // The identifiers of the icons: 0 carrot, 1 balloons, 2 umbrella, 3 double jump, 4 lightning,
  // 5 invert, 6 impulse, 7 bubble, 8 emeralds, 9 spare.
  static constexpr int kIds = 10;
  static constexpr float kSwitchSeconds = 2;  // the blink at the end of an icon's time
  // The art of each icon, by identifier.
  static const char* IconArt(int ID);
  // A child of a slot that shows icon `ID`.
  static std::string IconName(int ID);

  // Makes a slot: icons named by IconName, an optional "Seconds" text, an animator with "Switch".
  std::function<GameObject*(World&)> SlotTemplate;
  // Game time of each identifier's last switch; -1 when none counts any more.
  std::array<double, kIds> LastSwitched;
  std::array<Ref<GameObject>, kIds> Slots;
  std::array<double, kIds> EndTime{};  // game time an icon's item runs out

  SetStatusImage() { LastSwitched.fill(-1); }
  void Update() override;

  // Shows icon ID for `Duration` seconds of game time; 0 hides it at once.
  void SwitchImageStatus(int ID, float Duration);
  // Removes every slot at once (the player died); their timers have nothing more to do.
  void Clear();

 private:
  Routine Run(int ID, float Duration, double stamp);
  // Whether a switch for ID came after the one made at `stamp` (times compared to the millisecond).
  bool Superseded(int ID, double stamp) const;
  GameObject* EnsureSlot(int ID);
  void RemoveSlot(int ID);
};

// The slot the game uses: a rounded frame, the icon of each identifier, the seconds left and a
// pulse that blinks the icon.
GameObject* BuildStatusSlot(World& w);
// The icon row under the held-item slot, top right of the run's canvas.
SetStatusImage& BuildStatusImages(World& w, Transform* canvas);

}  // namespace zv
