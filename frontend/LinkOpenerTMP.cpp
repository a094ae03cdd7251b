/*
 * Awake makes the text take pointer hits, so that clicks reach it. A click beside any link does
 * nothing, and a link is opened only if IsOpenableWebAddress accepts it; others are logged.
 */
#include "frontend/LinkOpenerTMP.h"

#include "frontend/WebLinks.h"
#include "platform/World.h"

namespace zv {

void LinkOpenerTMP::Awake() {
  if (!text) text = GetComponent<Text>();
  if (text) text->raycastTarget = true;
}

void LinkOpenerTMP::OnPointerClick(PointerEventData& e) {
  if (!text) return;
  const std::string link = text->LinkAt(e.position);
  if (link.empty()) return;
  if (!IsOpenableWebAddress(link)) {
    world().log().Warning("Not a web address: " + link);
    return;
  }
  world().app().OpenUrl(link);
}

}  // namespace zv
