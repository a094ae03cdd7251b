#include "commerce/AdStart.h"

#include "platform/World.h"

namespace zv {

void AdStart::LoadAd() { ++LoadRequests; }

void AdStart::OnDeath() {
  ++Deaths;
  // Without an advertising service nothing is ever ready, so the doubling is never offered.
  world().log().Info("ad not ready or 0 emeralds");
}

void AdStart::Adx2ButtonPressed() {
  if (!AdReady) return;
  ExpectedLast = 1;
  AdReady = false;
}

void AdStart::AddAmberPressed() {
  ExpectedLast = 2;
  AdReady = false;
}

}  // namespace zv
