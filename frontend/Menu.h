#pragma once
// Stand-in for the menu until the front end builds it: only the two colours the hub paints its
// setting buttons with.
#include "platform/GameObject.h"
#include "platform/Math.h"

namespace zv {

class Menu : public Component {
 public:
  Color SelectedColor = Color::Rgb(120, 200, 90);
  Color UnselectedColor = Color::Rgb(200, 200, 200);
};

}  // namespace zv
