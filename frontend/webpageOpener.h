#pragma once
// Opens the game's information page (its address is a setting).
#include <string>

#include "platform/GameObject.h"

namespace zv {

class webpageOpener : public Component {
 public:
  std::string infoAddress;
  void ULRinfo();
};

}  // namespace zv
