/*
 * Passes an address on only if IsOpenableWebAddress accepts it; a refused one is logged and
 * nothing opens.
 */
#include "frontend/SocialButtons.h"

#include "frontend/WebLinks.h"
#include "platform/World.h"

namespace zv {

void SocialButtons::OpenWebsite(const std::string& address) {
  if (!IsOpenableWebAddress(address)) {
    world().log().Warning("Not a web address: " + address);
    return;
  }
  world().app().OpenUrl(address);
}

}  // namespace zv
