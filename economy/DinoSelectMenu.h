#pragma once
// The dinosaur selection menu: a click shows the dinosaur, "use" rides it. The choice goes to the
// device ("LastDinoID" = number - 1), to the backend user data ("EquippedDino" = its menu name)
// and to the menu's mannequin.
#include <string>
#include <vector>

#include "platform/GameObject.h"

namespace zv {

class DinoInfo;
class MainReferences;
class Text;

class DinoSelectMenu : public Component {
 public:
  Ref<DinoInfo> selectedDino;
  std::vector<Ref<DinoInfo>> allDinos;
  Ref<MainReferences> mr;
  Ref<Text> dname, dinfo, dnr;

  void ClickedOnDino(int index);
  void UseSelectedDino();
  void UnUseAllDinos();
  void SetUserData(const std::string& key, const std::string& value);
  void UpdateMannequin();
};

}  // namespace zv
