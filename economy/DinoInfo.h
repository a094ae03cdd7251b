#pragma once
// One dinosaur of the selection menu. The starter (number 0) is everyone's; the others are owned
// when the backend inventory holds "DINO" + number from the dinosaurs' catalog. A locked one shows
// its hidden picture and "???" and can never be the selected one.
#include <string>

#include "platform/GameObject.h"
#include "platform/Render.h"

namespace zv {

class Image;
class PlayfabStoredData;

// The dinosaur number that "LastDinoID" stands for: its value + 1, and the starter (0) for a value
// no dinosaur has.
int DinoNumberOf(int lastDinoId);
inline constexpr int kDinosaurs = 5;

class DinoInfo : public Component {
 public:
  int id = 0;  // the dinosaur number
  Sprite dinoImage;
  std::string dinoName, dinoInfo;
  std::string showName, showInfo;
  Ref<GameObject> ImageHolder;
  Sprite HiddenImage;
  Ref<GameObject> check;
  bool isSelected = false;
  bool owned = false;
  Ref<PlayfabStoredData> Preloader;

  void Start() override;
  void Update() override;

  bool CheckIfOwned();
  void ShowImage();
  void CheckSelected();
  void Use() { isSelected = owned; }
};

}  // namespace zv
