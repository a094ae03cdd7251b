#pragma once
// One emerald of a level part. Its kind (0 plain, 1 blue, 2 red, 3 gold, 4 not placed) is chosen
// by the master client and shared per spawner, so every player sees the same emeralds. Taken, it
// vanishes for everybody (room event 25) and comes back 10 s later one kind lower.
#include <array>

#include "platform/GameObject.h"
#include "platform/Physics.h"
#include "platform/Ref.h"
#include "platform/Render.h"
#include "platform/RoomService.h"
#include "platform/UI.h"

namespace zv {

class EmeraldSpawner;
class MainReferences;

class Emerald : public Component {
 public:
  static constexpr double kRespawnSeconds = 10;

  Ref<EmeraldSpawner> emeraldSpawner;
  Ref<MainReferences> mr;
  std::array<Sprite, 4> EmeraldSprites;
  Ref<GameObject> Particles, ParticlesBlue, ParticlesRed, ParticlesGold;
  Ref<SpriteRenderer> SR;
  Ref<SpriteRenderer> Glint;  // the flash over the emerald, hidden with it
  Ref<BoxCollider2D> Col;
  Ref<Text> PlusText, PlusTextOutline;
  Ref<Animator> anm;
  int coinValue = 1;
  int CurrentRarenessN = 4;
  bool RarenessSet = false;
  bool Done = false;
  int ID = -1;

  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void OnTriggerEnter2D(const Contact2D& contact) override;

  void SetEmeraldRareness(int ID);
  void SetInactive() { gameObject().SetActive(false); }
  // Starts (or restarts) "Respawn" for the given server time.
  void StartRespawn(double Time);
  // This client knows the emerald's kind: the master drew it, or the master's kinds arrived.
  bool KindKnown() const;
  // The emerald hears pickups itself (it is switched on and knows its kind); the generator keeps
  // the others until it does.
  bool TakesPickupsNow() const { return listener_ != 0 && KindKnown(); }
  // Another player took it (room event 25): gone until the respawn time, also while switched off.
  void TakenByOther(double respawnTime);
  // The value of a kind; -1 for kind 4 and anything else.
  static int ValueOf(int kind);

  Routine Respawn(double Time);
  Routine CheckRareness();
  Routine WaitForGameStart();

  // The "+N" over a taken emerald rises and fades; one taken soon after another takes over its
  // label with the sum, so a row of emeralds reads "+5", not "+1+1+1+1+1".
  static constexpr double kLabelSeconds = 0.8;
  static constexpr double kLabelMergeSeconds = 0.6;
  int labelSum() const { return labelShown_ ? labelSum_ : 0; }

 private:
  void ShowLabel(int amount);
  void HideLabel();
  void HideLabelTexts();
  Routine LabelIE();
  bool labelShown_ = false;
  int labelSum_ = 0;
  double labelAt_ = 0;

  void OnRoomEvent(const RoomEvent& e);
  // Back after a pickup, one kind lower.
  void ComeBack();
  void Show(bool on);
  void ShowParticles();
  void PlaySound(const char* name);
  bool MatchStarted() const;
  bool IsMaster() const;
  bool Offline() const;
  double ServerTime() const;
  RoomListenerId listener_ = 0;
  double respawnAt_ = 0;  // a respawn pending while the part was switched off
};

}  // namespace zv
