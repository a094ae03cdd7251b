/*
 * Opens and closes the pause menu and, where allowed, stops the world's time with it. The button's
 * click and Escape both end in TogglePauseN, which reads the direction from whether the menu panel
 * is active and swaps the panel with the button, hints and phone controls. TogglePause decides
 * separately whether time may change, so the menu can open while the game runs on.
 */
#include "core/pause.h"

#include <cmath>

#include "character/PlayerMovement.h"
#include "core/MainReferences.h"
#include "platform/Input.h"
#include "platform/RoomService.h"
#include "platform/UI.h"
#include "platform/World.h"

namespace zv {

namespace {

// Only the first two children are switched; later ones keep their state, and a missing child is
// skipped.
void SetChildrenActive(GameObject* parent, bool on) {
  if (!parent) return;
  for (size_t i = 0; i < 2; ++i)
    if (Transform* c = parent->transform().GetChild(i)) c->gameObject().SetActive(on);
}

// Disables just the Image components, so the children themselves stay active.
void SetChildImagesEnabled(GameObject* parent, bool on) {
  if (!parent) return;
  for (size_t i = 0; i < 2; ++i)
    if (Transform* c = parent->transform().GetChild(i))
      if (Image* img = c->gameObject().GetComponent<Image>()) img->SetEnabled(on);
}

}  // namespace

MainReferences* pause::Hub() {
  // Looked up again on each call until found, so a hub that appears after Start is still picked
  // up.
  if (!mr)
    if (GameObject* refs = world().Find("References")) mr = refs->GetComponent<MainReferences>();
  return mr.Get();
}

void pause::Start() {
  Hub();
  // The pause button hides while the menu is open, so this lives on an object that stays on.
  Button* own = pauseButton ? pauseButton->GetComponent<Button>() : GetComponent<Button>();
  if (own) {
    // The listener holds a Ref and checks it, so a click after this component is gone does
    // nothing.
    Ref<pause> self = this;
    own->onClick.AddListener([self] {
      if (pause* p = self.Get()) p->TogglePauseN();
    });
  }
  if (pauseGUI) pauseGUI->SetActive(false);
}

void pause::Update() {
  // Escape opens and closes the menu like the button; the button's own rules apply (hidden
  // while dead or before the run starts).
  if (!Input::Of(world()).GetKeyDown(KeyCode::Escape)) return;
  // The button is hidden while the menu is open, so the button's state alone would never let
  // Escape close it.
  const bool menuOpen = pauseGUI && pauseGUI->activeSelf();
  const bool buttonShown = pauseButton && pauseButton->activeInHierarchy();
  if (menuOpen || buttonShown) TogglePauseN();
}

void pause::TogglePause() {
  World& w = world();
  auto* rooms = w.GetSystem<RoomService>();
  // Without a room service the run counts as single-player.
  const bool singlePlayer = !rooms || rooms->OfflineMode();
  MainReferences* hub = Hub();
  const bool alive = hub && hub->playerMovement && hub->playerMovement->isAlive;
  if (!singlePlayer || !alive) return;
  Time& t = w.time();
  // Compared with a tolerance, as the scale is a floating-point number. Resuming gives 1, not the
  // earlier scale: 0.5 goes to 0 and then to 1.
  t.timeScale = std::fabs(t.timeScale) < 0.001 ? 1 : 0;
}

void pause::TogglePauseN() {
  if (pauseGUI && pauseGUI->activeSelf()) {
    TogglePause();
    pauseGUI->SetActive(false);
    ShowPhoneControls();
    ShowHints(true);
    if (pauseButton) pauseButton->SetActive(true);
  } else {
    HidePhoneControls();
    ShowHints(false);
    if (pauseButton) pauseButton->SetActive(false);
    if (pauseGUI) pauseGUI->SetActive(true);
    TogglePause();
  }
}

// Only the drawing is switched: the hints keep which of them are up.
void pause::ShowHints(bool on) {
  if (GameObject* h = hints.Get())
    for (Text* t : h->GetComponentsInChildren<Text>(true)) t->SetEnabled(on);
}

// Set without TogglePause's conditions, so time runs again even when the player is no longer
// alive.
void pause::LeaveGame() { world().time().timeScale = 1; }

void pause::HidePhoneControls() {
  SetChildrenActive(fixedJoystick.Get(), false);
  // Both kinds of control are hidden whatever the device; ShowPhoneControls brings back just the
  // one in use, and only on mobile.
  MainReferences* hub = Hub();
  SetChildImagesEnabled(hub ? hub->ArrowsParent.Get() : nullptr, false);
}

void pause::ShowPhoneControls() {
  MainReferences* hub = Hub();
  if (!hub || !hub->IsMobile) return;
  if (hub->JoystickIsSlider)
    SetChildrenActive(fixedJoystick.Get(), true);
  else
    SetChildImagesEnabled(hub->ArrowsParent.Get(), true);
}

}  // namespace zv
