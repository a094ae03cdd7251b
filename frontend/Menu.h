#pragma once
// The hub's menu buttons: one is highlighted (selected colour, its header shown), the others are
// drawn in the unselected colour with their headers hidden. Outside "Main" the menu first waits
// for the online probe, so a press cannot outrun the login check.
#include <vector>

#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/UI.h"

namespace zv {

class Menu : public Component {
 public:
  Color SelectedColor = Color::Rgb(120, 200, 90);
  Color UnselectedColor = Color::Rgb(200, 200, 200);
  std::vector<Ref<Image>> buttons;
  std::vector<Ref<GameObject>> headers;  // by button id; may be shorter
  int StartButton = 0;
  std::string MainScene = "Main";
  double ProbeInterval = 0.1;  // real seconds between two looks at the probe
  int ProbeChecks = 36;

  void Start() override;
  void ButtonPressed(int ID);
  bool acceptingPresses() const { return accepting_; }
  int selected() const { return selected_; }

 private:
  Routine WaitForProbe();
  void Highlight(int ID);
  bool accepting_ = false;
  int selected_ = -1;
};

}  // namespace zv
