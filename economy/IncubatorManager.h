#pragma once
// Stand-in for the egg incubator until the economy subsystem builds it: it takes the metres of
// each run and keeps their sum, which is all a run hands it. One per world, kept across scenes.
#include "platform/GameObject.h"

namespace zv {

class IncubatorManager : public Component {
 public:
  int MetersAdded = 0;  // metres received since the game started
  int RunsAdded = 0;

  void Awake() override;
  void AddMeterstoCurrentEggs(int meters);
};

}  // namespace zv
