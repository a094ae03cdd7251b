#pragma once
// Buttons to the game's pages (store pages, community): each opens its address in the browser.
#include <string>

#include "platform/GameObject.h"

namespace zv {

class SocialButtons : public Component {
 public:
  void OpenWebsite(const std::string& address);
};

}  // namespace zv
