/*
 * Runs one comet from creation to explosion and builds the template it is made from. Awake starts
 * the lifetime timer, Start reads the network creation data and then waits for the launch time,
 * and trigger contacts tell a crash into the level from a hit on the local dinosaur. Online, each
 * client moves its own copy, while only the master asks the room service to destroy it. Explode
 * and OnDestroy share the explosion child: whichever runs first detaches it, plays it and clears
 * the reference.
 */
#include "world/comet.h"

#include <algorithm>

#include "character/PlayerMovement.h"
#include "character/PlayerReferences.h"
#include "core/MainReferences.h"
#include "frontend/AudioManager.h"
#include "multiplayer/NetworkMessages.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "platform/NetworkView.h"
#include "platform/Render.h"
#include "platform/RoomService.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "world/CometDanger.h"
#include "world/HazardRegistry.h"
#include "world/PhysicsLayers.h"

namespace zv {

bool comet::Offline() const {
  auto* rooms = world().GetSystem<RoomService>();
  return !rooms || rooms->OfflineMode();
}
// With no room service, or offline, this instance counts as the master, so a single-player comet
// can remove itself.
bool comet::IsMaster() const {
  auto* rooms = world().GetSystem<RoomService>();
  return !rooms || rooms->OfflineMode() || rooms->IsMasterClient();
}
double comet::ServerTime() const {
  auto* rooms = world().GetSystem<RoomService>();
  return rooms ? rooms->ServerTime() : world().time().time;
}

void comet::Awake() {
  if (GameObject* r = world().Find("References")) mr = r->GetComponent<MainReferences>();
  rb = GetComponent<Rigidbody2D>();
  // The timer runs from creation, not from launch, so waiting for TimeToExecute uses up part of
  // secondsToDestroy.
  StartRoutine("Lifetime", Lifetime());
}

void comet::Start() {
  if (auto* view = GetComponent<NetworkView>())
    if (auto data = net::CometCreationData::FromData(view->InstantiationData())) {
      TimeToExecute = data->timeToExecute;
      RSpeed = data->speedFactor;
    }
  // Must follow the reading of the creation data, because the routine compares the clock with
  // TimeToExecute and Launch multiplies by RSpeed.
  StartRoutine("LaunchAtTime", LaunchAtTime());
}

Routine comet::Lifetime() {
  co_await WaitForSeconds(secondsToDestroy);
  // Only the master removes its own copy; the room service takes it from every client.
  if (!IsMaster()) co_return;
  auto* rooms = world().GetSystem<RoomService>();
  // A refusal by the room service falls back to a plain local destroy, so the comet does not stay
  // behind.
  if (!rooms || !rooms->Destroy(&gameObject())) world().Destroy(&gameObject());
}

Routine comet::LaunchAtTime() {
  if (Offline()) {
    co_await WaitForSeconds(1);
  } else {
    while (ServerTime() < TimeToExecute) co_await NextFrame();
  }
  Launch();
}

std::optional<double> comet::SecondsUntilLaunch() const {
  if (Offline()) return std::nullopt;
  // Clamped at zero once the start has passed: with TimeToExecute 100, server time 98.5 gives 1.5
  // and server time 103 gives 0.
  return std::max(0.0, TimeToExecute - ServerTime());
}

void comet::Launch() {
  // Sets the velocity rather than adding to it, so a second call, from the timer after the camera
  // contact, changes nothing. With speed 5.8 and RSpeed 1.5 both components are -8.7.
  if (rb) rb->SetVelocity({-speed * RSpeed, -speed * RSpeed});
}

void comet::SetVisible(bool on) {
  if (auto* col = GetComponent<Collider2D>()) col->SetEnabled(on);
  if (auto* sr = GetComponent<SpriteRenderer>()) sr->SetEnabled(on);
}

void comet::ShakeIfNear() {
  MainReferences* hub = mr.Get();
  GameObject* followed = hub && hub->CMCamera ? hub->CMCamera->followed() : nullptr;
  if (!followed) return;
  const float d = Vector2::Distance(followed->transform().position().XY(), transform().position().XY());
  // The shake grows as the comet gets closer: at distance 2 the value passed is 5, and from
  // distance 7 on there is no shake.
  if (d < kShakeReach) hub->StartShake(kShakeReach - d);
}

void comet::OnTriggerEnter2D(const Contact2D& contact) {
  if (Offline() && contact.CompareTag("CameraCollider")) {
    SetVisible(true);
    Launch();
  }
  // The level parts' roots carry "Platforms"; "Level" is kept for scenery tagged so.
  const bool level = !contact.isTrigger && (contact.CompareRootTag("Level") || contact.CompareRootTag("Platforms"));
  const bool moving = !contact.isTrigger && contact.CompareTag("LevelPart_moving");
  // The running check stops a second contact from asking for another destroy. Explode is not
  // called on this path; the burst and the sound come from OnDestroy.
  if (DiesOnCollision && !contact.CompareRootTag("Emerald") && (level || moving || contact.CompareTag("Protecting Item")) &&
      IsMaster() && !IsRoutineRunning("WaitForDestroy"))
    StartRoutine("WaitForDestroy", WaitForDestroy());

  MainReferences* hub = mr.Get();
  // Each client handles only the hit on its own dinosaur; the other players' dinosaurs are left to
  // their clients.
  if (contact.isTrigger || !contact.CompareTag("PlayerDino") || !hub || !contact.gameObject ||
      !hub->IsMyDino(&contact.gameObject->transform()))
    return;
  ShakeIfNear();
  PlayerReferences* player = hub->playerReferences.Get();
  HazardRegistry& registry = HazardRegistry::Of(world());
  if (player) {
    // An active protecting item is tried before the bubble and is used up by the hit; -1 means
    // there is none.
    const int item = registry.ProtectingItem(*player);
    if (item != -1) {
      registry.EndItem(*player, item);
      SetVisible(false);
      Explode();
      return;
    }
  }
  // Switched off first so that the comet cannot hit again while it waits to be destroyed.
  if (auto* col = GetComponent<Collider2D>()) col->SetEnabled(false);
  // Online, a client's copy lives on until the master's destroy arrives, so it is hidden at once.
  if (!Offline())
    if (auto* sr = GetComponent<SpriteRenderer>()) sr->SetEnabled(false);
  Explode();
  if (!player) return;
  MultiplayerUI* ui = hub->multiplayerUI.Get();
  if (ui && ui->CurrentItem == PlayerReferences::kBubble) {
    player->StartUseBubble();
    ui->ItemReset();
    hub->StartWaitBubbleEnd();
  } else if (player->AllCollectableItems[PlayerReferences::kBubble].ItemActive) {
    // The bubble takes the hit.
  } else if (PlayerMovement* move = player->playerMovement.Get()) {
    move->StartStopKill(PlayerMovement::kComet);
  }
}

void comet::Explode() {
  if (GameObject* fx = ParticleSystem.Get()) {
    fx->SetActive(true);
    // Detached from the comet, otherwise the burst would vanish with its parent.
    fx->transform().SetParent(nullptr);
    // The zv:: is needed because the member named ParticleSystem hides the type inside this class.
    if (auto* ps = fx->GetComponent<zv::ParticleSystem>()) ps->Play();
    world().Destroy(fx, 1);
    ParticleSystem.Reset();
  }
  if (!IsRoutineRunning("WaitForDestroy")) StartRoutine("WaitForDestroy", WaitForDestroy());
  if (AudioManager* am = mr ? mr->FindAudioManager() : nullptr) am->Play("cometdestroySound");
}

Routine comet::WaitForDestroy() {
  auto* rooms = world().GetSystem<RoomService>();
  // A client's copy is removed when the master's destroy arrives.
  if (!rooms) world().Destroy(&gameObject());
  else if (IsMaster() && !rooms->Destroy(&gameObject())) world().Destroy(&gameObject());
  // Keeps the routine running for another 0.1 seconds of real time, during which the
  // IsRoutineRunning checks hold back a repeated destroy.
  co_await WaitForSecondsRealtime(0.1);
}

void comet::OnDestroy() {
  // The hub goes first when the scene itself is torn down; then there is nothing to show.
  if (!mr) return;
  ShakeIfNear();
  if (AudioManager* am = mr->FindAudioManager()) am->Play("cometdestroySound");
  SetVisible(false);
  if (GameObject* fx = ParticleSystem.Get()) {
    fx->SetActive(true);
    fx->transform().SetParent(nullptr);
    if (auto* ps = fx->GetComponent<zv::ParticleSystem>()) ps->Play();
    world().Destroy(fx, 1);
    ParticleSystem.Reset();
  }
}

// ------------------------------------------------------------------ the template

void RegisterCometTemplate(World& world) {
  world.RegisterTemplate("comet", [](World& w) {
    GameObject* c = w.CreateObject("comet");
    c->SetLayer(layers::Hazards);
    c->AddComponent<NetworkView>();
    auto* body = c->AddComponent<Rigidbody2D>();
    body->SetGravityScale(0);
    body->SetFreezeRotation(true);
    // The trigger stays enabled while the sprite starts disabled: offline, its contact with the
    // camera collider is what shows the comet.
    auto* circle = c->AddComponent<CircleCollider2D>();
    circle->SetRadius(0.28f);
    circle->SetIsTrigger(true);
    auto* sprite = c->AddComponent<SpriteRenderer>(Sprite::File("hazards/comet.svg", {1.5f, 1.5f}, {0.3f, 0.3f}));
    sprite->sortingOrder = 20;
    sprite->SetEnabled(false);  // switched on at its first frame, after the warning has placed it

    GameObject* fx = w.CreateObject("Explosion", &c->transform());
    auto* ps = fx->AddComponent<zv::ParticleSystem>();
    ps->sprite = Sprite::File("hazards/explosion_particle.svg");
    ps->playOnAwake = false;
    ps->looping = false;
    ps->duration = 0.3f;
    ps->rateOverTime = 0;
    // With no steady rate and no looping, this burst is the only source of particles. They live at
    // most 0.8 seconds, so they are gone before the delayed destroy one second after the
    // explosion.
    ps->bursts = {{0, 26}};
    ps->lifetimeMin = 0.35f;
    ps->lifetimeMax = 0.8f;
    ps->speedMin = 1.2f;
    ps->speedMax = 3.2f;
    ps->sizeMin = 0.12f;
    ps->sizeMax = 0.3f;
    ps->endSizeFactor = 0.3f;
    ps->coneAngle = 180;
    ps->startColor = Color::Rgb(255, 190, 70);
    ps->endColor = {0.9f, 0.25f, 0.1f, 0};
    ps->sortingOrder = 21;
    fx->SetActive(false);

    GameObject* sign = w.CreateObject("DangerSign", &c->transform());
    sign->AddComponent<RectTransform>()->Place({0.5f, 0.5f}, {0, 0}, {56, 56});
    sign->AddComponent<Image>(Sprite::File("hazards/comet_warning.svg"));
    sign->SetActive(false);

    auto* script = c->AddComponent<comet>();
    script->ParticleSystem = fx;
    auto* danger = c->AddComponent<CometDanger>();
    danger->SR = sprite;
    danger->DangerObject = sign;
    danger->layer = LayerMask::Only(layers::CameraArea);
    return c;
  });
}

}  // namespace zv
