#pragma once
// The login window's online probe as the menus read it: whether the backend answered, and whether
// the menu was opened without a connection. The login screens set PlayfabIsReachable once they
// exist; until then it stays false and the menu takes the unconnected path.
#include "platform/GameObject.h"

namespace zv {

class OnlineProbe : public Component {
 public:
  bool PlayfabIsReachable = false;
  bool MenuToUnconnected = false;
};

}  // namespace zv
