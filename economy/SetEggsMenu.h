#pragma once
// The menu of the older, device-only egg slots that earlier versions kept. It shows each slot's egg,
// the selected egg's metres against its goal and what opening it would cost. Opening does not roll
// on the device: the egg moves into the incubator's inventory on the backend (the slot on the
// device is emptied only once the backend took it), where it hatches like any other egg.
#include <vector>

#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class MainReferences;

class SetEggsMenu : public Component {
 public:
  Ref<MainReferences> mr;
  std::vector<Ref<Image>> SlotImages;  // the egg in each slot
  std::vector<Ref<Image>> SlotFrames;  // coloured selected or unselected
  Ref<Text> MetersText, MessageText;
  Ref<Text> PriceText;  // the open-now button's label, with the price in amber
  Ref<GameObject> Bar;  // scaled along x to metres / goal
  Ref<GameObject> OpenButton, OpenNowButton;
  Sprite StandardEggImage;
  Color SelectedColor{1.f, 0.85f, 0.3f, 1}, UnselectedColor = Color::White();
  int SelectedSlot = -1;

  void Start() override;
  void Update() override;
  void SelectSlot(int slot);
  // Both buttons hand the selected egg to the incubator.
  void OpenEgg();
  void OpenNow();
  // Whole amber to open now: 1 below 150 metres to go, else one per full 150.
  static int OpenNowPrice(int remaining);

 private:
  void MoveToIncubator();
  void Say(const std::string& text);
  bool moving_ = false;
};

// One slot of the menu: a click selects it.
class EggSlot : public Component {
 public:
  Ref<SetEggsMenu> menu;
  int index = 0;
  void Select();
};

}  // namespace zv
