#pragma once
// The hub of one character (a caveman riding a dinosaur). It picks the active dinosaur and rider,
// applies the outfit skins, names the character and registers it with the scene hub; on the own
// client it wires the camera, the generator and the score. During the run it keeps the name
// plate, the see-through state near the watched player, the no-connection sign and the distance
// record, and it leaves a named death marker when the player dies or leaves. Its second half holds
// the power-ups: their records, the timed effects, the item physics and the one-shot items.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "character/CollectableItem.h"
#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/Physics.h"
#include "platform/Ref.h"
#include "platform/Render.h"
#include "platform/UI.h"

namespace zv {

class MainReferences;
class MultiplayerUI;
class NetworkPlayer;
class NetworkView;
class PlayerMovement;
class impulse;

// One wearable skin: its picture and the rotation it is worn at.
struct OutfitSkin {
  Sprite image;
  float RealSpriteRotation = 0;
};

class PlayerReferences : public Component {
 public:
  // Item numbers (the held item of the match interface uses the same).
  static constexpr int kCarrot = 0, kBalloons = 1, kUmbrella = 2, kDoubleJump = 3, kLightning = 4,
                       kImpulse = 5, kInvert = 6, kEmeralds = 7, kBubble = 8;
  static constexpr uint8_t kNoSkin = 255;

  // --- appearance ---
  bool IsMine = false;
  int ThisID = 1;
  Ref<MainReferences> mr, mrTemp;
  Ref<NetworkPlayer> networkPlayer;
  Ref<PlayerMovement> playerMovement;
  Ref<Rigidbody2D> rigid;
  std::vector<Ref<GameObject>> AllDinos;
  std::vector<Ref<Collider2D>> AllNormalCollider, AllTriggerCollider;
  std::vector<std::vector<Ref<GameObject>>> AllPlayers;  // rider variants per dinosaur group
  std::vector<std::vector<Ref<SpriteRenderer>>> playerHeadItemGroups, playerWeaponItemGroups;
  std::vector<Ref<SpriteRenderer>> AllDinoHeadItemSprites;
  int CurrentDinoID = -1;
  Ref<GameObject> CurrentDino;
  Ref<SpriteRenderer> CurrentDinoHeadItem;
  Ref<Animator> AnmDinoCurrent;
  int CurrentPlayerID = -1;
  Ref<GameObject> CurrentPlayer;
  Ref<SpriteRenderer> CurrentPlayerHeadItem, CurrentPlayerWeapon;
  Ref<Animator> AnmPlayerCurrent;
  bool GameLoadedDino = false;
  std::vector<Ref<SpriteRenderer>> AllSprites;
  Ref<Text> PlayerName, PlayerNameOutline;
  Ref<GameObject> PlayerCanvas;
  Ref<SpriteRenderer> Vignette;
  Ref<GameObject> NoConnection;
  // The outfit list skins index into (filled by the outfit catalogue; empty until it exists).
  std::vector<OutfitSkin> ThisOutfits;
  float StandardGravity = 2.4f;
  float DeathMarkX = 0.4f;
  float NamePlateBaseY = 1.25f;  // the plate's height over the character before the dinosaur's offset
  Vector3 LastPositionOnHighscoreWhenGrounded{};
  float posx = 0;
  Vector2 LastGroundedPos{};
  float DiedAtMetersLast = -1;
  bool IsTransparent = false;
  bool MayChange = true;
  bool DeadExecuted = false;
  bool AlreadyDiedByCactus = false;
  Ref<ParticleSystem> PlayerLavaParticles;

  // --- items ---
  std::array<CollectableItem, 9> AllCollectableItems{};
  std::vector<Ref<GameObject>> CarotRod, Balloons, Umbrellas, WeaponArmParent, ImpulseHolder;
  Ref<GameObject> Bubble;
  // Shown by other players' lightning and invert (the match object runs them), and the darkness
  // of a lightning over the followed character.
  Ref<GameObject> LightningEffect, InvertEffect, Darkening;
  Ref<Animator> LightningAnm, InvertAnm;
  Ref<Animator> DoubleJumpAnm;  // the double jump indicator
  Ref<ParticleSystem> ParticleSystemEmeraldItem;
  Ref<Text> EmeraldTextItem, EmeraldOutlineTextItem;
  Ref<Animator> EmeraldTextAnm;
  std::string Impulse = "Impulse";  // the bomb template
  Ref<impulse> ThisImpulse;
  int BubblesUsed = 0;  // bubbles started on this character

  // --- moments ---
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void OnCollisionEnter2D(const Contact2D& contact) override;
  void OnTriggerEnter2D(const Contact2D& contact) override;

  // --- appearance operations ---
  void UpdateReferneces();
  void SetDino(int ID);
  void EquipDino(int ID);
  void ActivateSkin(uint8_t CaveHead, uint8_t DinoHead, uint8_t CaveWeapon);
  // Dresses the own character from the saved equip keys (the scene hub's outfit operations).
  void RefreshOutfit();
  // The creation data's dinosaur number (0 starter .. 4).
  int CreationDino() const { return creationDino_; }
  void StartGetTransparent();
  void StartGetNonTransparent();
  void StartGetTransparentDead(float DiedAtMeters);
  // Where a new marker goes given the others (the neighbour rule): within `radius` of one and less
  // than 3 higher in absolute height, it moves `step` away from it vertically.
  static Vector3 PlaceMarker(Vector3 at, const std::vector<Vector3>& others, float radius, float step);

  // --- item operations ---
  void UseItem(uint8_t item);
  void UseItemWithPowerFactor(uint8_t item, uint8_t PowerFactor);
  void UseImpulseRPC(double Time, Vector2 pos);
  int ProtectingItemActive() const;
  void ItemInstantEnd(int ID);
  // Starts an item won from a box on the own character (the match interface's use control).
  void StartHeldItem(int item);
  void StartUseBubble();
  void EndBubble() { ItemInstantEnd(kBubble); }
  bool IsItemOn(int item) const { return AllCollectableItems[size_t(item)].ItemActive; }

  // --- routines, started by name ---
  Routine GetTransparent();
  Routine GetNonTransparent();
  Routine GetTransparentDead(float DiedAtMeters);
  Routine DisableIE();
  Routine WaitForDeath();
  Routine UseCarot();
  Routine UseBalloons();
  Routine UseUmbrella();
  Routine UseDoubleJump();
  Routine UseBubble();
  Routine UseLightning();
  Routine UseInvert();
  Routine UseEmeralds();
  Routine UseImpulse();
  Routine UseImpulseRPCIE(double Time, Vector2 pos);

  // Turns the name plate with the character so its name stays readable, keeping the plate's size.
  void TurnNamePlate();

 private:
  void SetAlpha(float a);
  void ItemPhysics();
  void RaceFrame(bool race);
  MultiplayerUI* UI() const;
  bool Race() const;
  bool Offline() const;
  double ServerTime() const;
  void PlaySound(std::string_view name);
  void Show(const Ref<GameObject>& o, bool on);
  void ShowPerDino(std::vector<Ref<GameObject>>& list, bool on);
  void ShowWeapon(bool on);
  void SetArm(float degrees);
  void SetJumpSpeed(float factor);
  // Common start of the timed items: tell the others, the status icon and the zoom.
  void TimedItemStart(int item, uint8_t code, int slot);
  void TimedItemEnd();
  bool AnyMovementItemActive() const;
  void MarkActiveOnPlayer();
  void ApplyCarotEnd();
  void ApplyBalloonsEnd();
  void ApplyUmbrellaEnd();
  void ApplyDoubleJumpEnd();
  void ApplyBubbleEnd();
  GameObject* PlaceDeathMarker(Vector3 at, float radius, float step);
  void MarkProfileDead();
  Routine WaitWhileAirborne(bool untilJumpedToo);

  int creationDino_ = 1;
  uint8_t skins_[3] = {kNoSkin, kNoSkin, kNoSkin};
  Ref<NetworkView> view_;
};

}  // namespace zv
