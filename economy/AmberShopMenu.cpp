/*
 * Each frame compares the panel with the advertisement's state and switches it only on a mismatch;
 * a missing hub or advertisement counts as not ready.
 */
#include "economy/AmberShopMenu.h"

#include "commerce/AdStart.h"
#include "core/MainReferences.h"

namespace zv {

void AmberShopMenu::Update() {
  const MainReferences* hub = mr.Get();
  const AdStart* ads = hub ? hub->adStart.Get() : nullptr;
  const bool ready = ads && ads->AdReady;
  if (UnavailablePanel && UnavailablePanel->activeSelf() == ready) UnavailablePanel->SetActive(!ready);
}

}  // namespace zv
