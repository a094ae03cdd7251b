#pragma once
// Stand-in for the character's hub until the character set-up and the items are built. It does
// the least a run needs: reads the player number from the creation data, registers the own
// character with the scene hub, the camera, the score keeper and the level generator, starts the
// zoom-out, keeps the sprites, animators and item slots the controller uses, tells the
// controller about ice and cactus contacts, and fades a character that died in a race. Outfits,
// dinosaur choice, the name plate's looks and the death marker are not built here.
#include <array>
#include <string>
#include <vector>

#include "platform/GameObject.h"
#include "platform/Physics.h"
#include "platform/Ref.h"
#include "platform/Render.h"
#include "platform/UI.h"

namespace zv {

class MainReferences;
class NetworkPlayer;
class PlayerMovement;

struct CollectableItem {
  bool ItemActive = false;
  float Duration = 0;
};

class PlayerReferences : public Component {
 public:
  static constexpr int kBubble = 8;
  static constexpr float kBubbleSeconds = 7;

  bool IsMine = false;
  int ThisID = 1;
  Ref<MainReferences> mr, mrTemp;
  Ref<NetworkPlayer> networkPlayer;
  Ref<PlayerMovement> playerMovement;
  Ref<Rigidbody2D> rigid;
  Ref<Animator> AnmDinoCurrent, AnmPlayerCurrent, DoubleJumpAnm;
  Ref<ParticleSystem> PlayerLavaParticles;
  Ref<GameObject> PlayerCanvas;
  Ref<Text> PlayerName, PlayerNameOutline;
  std::vector<Ref<SpriteRenderer>> AllSprites;
  std::array<CollectableItem, 9> AllCollectableItems{};
  float StandardGravity = 2.4f;
  float DiedAtMetersLast = -1;
  bool IsTransparent = false;
  bool MayChange = true;
  bool DeadExecuted = false;
  bool AlreadyDiedByCactus = false;
  int BubblesUsed = 0;

  void Awake() override;
  void Start() override;
  void OnCollisionEnter2D(const Contact2D& contact) override;

  void StartGetTransparent();
  void StartGetNonTransparent();
  void StartGetTransparentDead(float DiedAtMeters);
  void StartUseBubble();
  void EndBubble();

  Routine GetTransparent();
  Routine GetNonTransparent();
  Routine GetTransparentDead(float DiedAtMeters);
  Routine UseBubble();
  Routine DisableIE();

 private:
  void SetAlpha(float a);
};

}  // namespace zv
