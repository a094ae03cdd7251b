/*
 * Checks infoAddress on each call; a refused address is logged and the browser stays closed.
 */
#include "frontend/webpageOpener.h"

#include "frontend/WebLinks.h"
#include "platform/World.h"

namespace zv {

void webpageOpener::ULRinfo() {
  if (!IsOpenableWebAddress(infoAddress)) {
    world().log().Warning("Not a web address: " + infoAddress);
    return;
  }
  world().app().OpenUrl(infoAddress);
}

}  // namespace zv
