/*
 * Runs one collectable through its cycle: shown, taken, hidden, and back one kind lower. A touch
 * by the local player's character scores, raises a room event and starts the respawn; the same
 * event from another client arrives in OnRoomEvent and hides the emerald without scoring. Done
 * marks the taken state and keeps the once-a-second CheckRareness from showing it again. The
 * respawn moment is a time on the server clock, shared through the event.
 */
#include "world/Emerald.h"

#include <algorithm>
#include <string>

#include "core/MainReferences.h"
#include "core/ScoreManager.h"
#include "frontend/AudioManager.h"
#include "multiplayer/NetworkMessages.h"
#include "platform/World.h"
#include "world/EmeraldSpawner.h"

namespace zv {

namespace {
// Indexed by kind, in the same order as the values in ValueOf.
constexpr const char* kSounds[4] = {"emeraldSound", "emeraldblueSound", "emeraldredSound", "emeraldgoldSound"};
}

int Emerald::ValueOf(int kind) {
  switch (kind) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 5;
    case 3: return 50;
    default: return -1;
  }
}

bool Emerald::Offline() const {
  auto* rooms = world().GetSystem<RoomService>();
  return !rooms || rooms->OfflineMode();
}
bool Emerald::IsMaster() const {
  auto* rooms = world().GetSystem<RoomService>();
  return !rooms || rooms->OfflineMode() || rooms->IsMasterClient();
}
double Emerald::ServerTime() const {
  auto* rooms = world().GetSystem<RoomService>();
  return rooms ? rooms->ServerTime() : world().time().time;
}
bool Emerald::MatchStarted() const { return mr && mr->MatchStarted(); }

// Either the spawner has sent or received the kinds, or this client is the master and has set this
// one itself.
bool Emerald::KindKnown() const {
  const EmeraldSpawner* spawner = emeraldSpawner.Get();
  return (spawner && (spawner->EmeraldsReceived || spawner->EmeraldsSent)) || (IsMaster() && RarenessSet);
}

void Emerald::OnEnable() {
  if (auto* rooms = world().GetSystem<RoomService>())
    listener_ = rooms->AddEventListener(this, [this](const RoomEvent& e) { OnRoomEvent(e); });
  if (coinValue == -1) coinValue = 1;
  // Routines end while the part is switched off; a part switched on again picks up where it was.
  if (started()) {
    RestartRoutine("CheckRareness", CheckRareness());
    if (Done && respawnAt_ > 0) StartRespawn(respawnAt_);
  }
}

void Emerald::OnDisable() {
  if (auto* rooms = world().GetSystem<RoomService>(); rooms && listener_) rooms->RemoveEventListener(listener_);
  listener_ = 0;
}

void Emerald::Start() {
  if (!emeraldSpawner)
    world().log().Error("Emerald without Emerald spawner, parent name: " + transform().root().gameObject().name());
  StartRoutine("CheckRareness", CheckRareness());
  StartRoutine("WaitForGameStart", WaitForGameStart());
}

void Emerald::Show(bool on) {
  if (SR) SR->SetEnabled(on);
  if (Glint) Glint->SetEnabled(on);
  if (Col) Col->SetEnabled(on);
}

void Emerald::ShowParticles() {
  // Guards the array index below; kind 4 and an unset kind have no particles.
  if (CurrentRarenessN < 0 || CurrentRarenessN > 3) return;
  GameObject* p = std::array<Ref<GameObject>, 4>{Particles, ParticlesBlue, ParticlesRed, ParticlesGold}[size_t(CurrentRarenessN)].Get();
  if (!p) return;
  p->SetActive(true);
  if (auto* ps = p->GetComponent<ParticleSystem>()) ps->Play();
}

void Emerald::PlaySound(const char* name) {
  if (AudioManager* am = mr ? mr->FindAudioManager() : nullptr) am->Play(name);
}

// Merges quick pickups into one label. If a +5 still shows when a +2 follows within the merge
// time, the old label goes and this one reads +7. The merged sum is stored, so a third pickup adds
// to 7.
void Emerald::ShowLabel(int amount) {
  // The world's last label: the slot of this type holds the emerald whose "+N" shows last.
  Ref<Emerald>& last = world().Instance<Emerald>();
  const double now = world().time().time;
  Emerald* previous = last.Get();
  if (previous && previous != this && previous->labelShown_ && now - previous->labelAt_ < kLabelMergeSeconds) {
    amount += previous->labelSum_;
    previous->HideLabel();
  }
  last = this;
  labelShown_ = true;
  labelSum_ = amount;
  labelAt_ = now;
  std::string plus(1, '+');  // appended: g++ 12 warns falsely (-Wrestrict) on "+" + to_string
  plus.append(std::to_string(amount));
  for (Text* t : {PlusText.Get(), PlusTextOutline.Get()}) {
    if (!t) continue;
    t->text = plus;
    t->color.a = 1;
    t->gameObject().SetActive(true);
    if (Transform* parent = t->transform().parent()) parent->gameObject().SetActive(true);
  }
  RestartRoutine("Label", LabelIE());
}

// For callers outside the label routine. LabelIE itself ends through HideLabelTexts, so it does
// not stop the routine it is running in.
void Emerald::HideLabel() {
  StopRoutine("Label");
  HideLabelTexts();
}

void Emerald::HideLabelTexts() {
  labelShown_ = false;
  for (Text* t : {PlusText.Get(), PlusTextOutline.Get()}) {
    if (!t) continue;
    t->gameObject().SetActive(false);
    // When the texts hang directly under the emerald, switching off their parent would switch off
    // the emerald itself.
    if (Transform* parent = t->transform().parent(); parent && parent != &transform())
      parent->gameObject().SetActive(false);
  }
}

Routine Emerald::LabelIE() {
  Transform* label = PlusText ? PlusText->transform().parent() : nullptr;
  if (label == &transform()) label = nullptr;
  const Vector3 base = label ? label->localPosition() : Vector3{};
  const double start = world().time().time;
  for (;;) {
    // Progress from 0 to 1. At 0.75 the label has risen by 0.2625 and its alpha is 0.5.
    const float k = static_cast<float>((world().time().time - start) / kLabelSeconds);
    if (k >= 1) break;
    if (label) label->SetLocalPosition({base.x, base.y + 0.35f * k, base.z});
    // Full for the first half, then fading out.
    const float alpha = k < 0.5f ? 1.f : 1.f - (k - 0.5f) * 2;
    for (Text* t : {PlusText.Get(), PlusTextOutline.Get()})
      if (t) t->color.a = alpha;
    co_await NextFrame();
  }
  if (label) label->SetLocalPosition(base);
  HideLabelTexts();
}

// Kinds 0 to 3 set picture, value and animation. Kind 4 means no emerald here: the value becomes
// -1 and the object is made inactive.
void Emerald::SetEmeraldRareness(int kind) {
  CurrentRarenessN = kind;
  RarenessSet = true;
  if (kind >= 0 && kind <= 3) {
    if (SR) SR->sprite = EmeraldSprites[size_t(kind)];
    coinValue = ValueOf(kind);
    if (anm) anm->SetInteger("ID", kind);
  } else if (kind == 4) {
    coinValue = -1;
    SetInactive();
  }
}

void Emerald::StartRespawn(double Time) {
  respawnAt_ = Time;
  RestartRoutine("Respawn", Respawn(Time));
}

void Emerald::OnTriggerEnter2D(const Contact2D& contact) {
  if (Done || !mr || !contact.gameObject || !mr->IsMyDino(&contact.gameObject->transform())) return;
  // Set before anything else, so another contact cannot score the same emerald twice.
  Done = true;
  if (CurrentRarenessN >= 0 && CurrentRarenessN <= 3) {
    ShowParticles();
    PlaySound(kSounds[CurrentRarenessN]);
  }
  ShowLabel(coinValue);
  if (mr->scoreManager) mr->scoreManager->ChangeScore(coinValue);
  // The event carries the moment of return, not a duration, so a client that receives it late
  // still brings the emerald back on time.
  const double respawn = ServerTime() + kRespawnSeconds;
  if (auto* rooms = world().GetSystem<RoomService>())
    if (!net::Raise(*rooms, net::EmeraldTaken{respawn, ID})) world().log().Warning("An emerald pickup could not be sent");
  StartRespawn(respawn);
  Show(false);
}

void Emerald::OnRoomEvent(const RoomEvent& e) {
  if (e.code != net::EmeraldTaken::Code || !KindKnown()) return;  // the generator keeps it meanwhile
  auto taken = net::EmeraldTaken::FromPayload(e.content);
  // An emerald without a valid ID ignores all pickup events, even one whose index matches.
  if (!taken || taken->index != ID || ID < 0) return;
  TakenByOther(taken->respawnTime);
}

void Emerald::TakenByOther(double respawnTime) {
  Done = true;
  // Stored even if the object is switched off, since OnEnable restarts the respawn from it.
  respawnAt_ = respawnTime;
  Show(false);
  if (!gameObject().activeInHierarchy()) {
    // Switched off: a pickup long over (a late joiner's cached one) is over here too; the others
    // wait for the part to come back.
    if (ServerTime() >= respawnTime) ComeBack();
    return;
  }
  StartRespawn(respawnTime);
  // A pickup replayed to a late joiner long after it happened makes no sound.
  if (ServerTime() < respawnTime) {
    PlaySound("emeraldSound");
    ShowParticles();
  }
}

// Online, the server clock is read every frame, so the return follows the room's time. Offline, a
// single wait covers the time left, and a moment already past gives a wait of 0.
Routine Emerald::Respawn(double Time) {
  if (Offline()) {
    co_await WaitForSeconds(std::max(0.0, Time - ServerTime()));
  } else {
    while (ServerTime() < Time) co_await NextFrame();
  }
  ComeBack();
}

void Emerald::ComeBack() {
  // Each return costs one kind: 3 (worth 50) comes back as 2 (worth 5), and kind 0 stays 0.
  SetEmeraldRareness(std::max(CurrentRarenessN - 1, 0));
  HideLabel();
  // Cleared along with respawnAt_, so a later OnEnable does not start another respawn.
  Done = false;
  respawnAt_ = 0;
  Show(true);
}

Routine Emerald::CheckRareness() {
  for (;;) {
    co_await WaitForSeconds(1);
    // An animator still at -1 has not taken the kind, so it is set again here.
    if (anm && anm->GetInteger("ID") == -1 && RarenessSet) {
      anm->SetInteger("ID", CurrentRarenessN);
      if (CurrentRarenessN == 4) {
        SetInactive();
        co_return;
      }
    }
    if (Done) continue;
    EmeraldSpawner* spawner = emeraldSpawner.Get();
    // Until the kinds are known, clients other than the master keep the emerald hidden.
    const bool kindsKnown = (spawner && (spawner->EmeraldsReceived || spawner->EmeraldsSent)) || IsMaster();
    // Before the match starts the start screen shows no emeralds ("WaitForGameStart").
    Show(kindsKnown && MatchStarted() && !IsRoutineRunning("WaitForGameStart"));
  }
}

// Waits in real time, so a scaled or stopped game clock does not hold it up. CheckRareness leaves
// the emerald hidden while this routine runs.
Routine Emerald::WaitForGameStart() {
  Show(false);
  while (!MatchStarted()) co_await WaitForSecondsRealtime(0.2);
  co_await WaitForSecondsRealtime(0.3);
  if (!Done) Show(true);
}

}  // namespace zv
