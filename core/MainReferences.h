#pragma once
// The hub of a scene, on the object "References": the scene's collaborators, the follow camera's
// zoom and shake, the table of players of a match, the online badge, the bank, the settings and
// the run lifecycle (start screen, zoom-out, run, death, continue or menu).
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "economy/OutfitImages.h"
#include "platform/Audio.h"
#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/Physics.h"
#include "platform/Ref.h"
#include "platform/Render.h"
#include "platform/UI.h"

namespace zv {

// The stage an egg kind of the older egg slots lies in.
enum class Stages { Grassland = 0, Desert = 1 };

// An egg kind of the older, device-only egg slots (their device keys "EGG" + n and "METEREGG" + n).
struct LegacyEgg {
  int MetersToOpen = 1500;
  Sprite EggImageSprite;
  int ConntectedDino = 1;  // the dinosaur number it may hold
  Stages SpawnsInStage = Stages::Grassland;
  int EmeraldWorth = 50;
};
struct LegacyEggSlot {
  bool SlotIsFree = true;
  int CurrentEggID = -1;  // index into AllEggs
  int MetersToOpen = 0;   // the metres it has run, up to its egg's MetersToOpen
};

// The kinds the older versions shipped, in their index order; and the incubator's kind of the
// same stage, which is what such an egg becomes on the backend.
std::vector<LegacyEgg> LegacyEggKinds();
std::string IncubatorKindOf(const LegacyEgg& egg);

class PlayerReferences;
class PlayerMovement;
class ScoreManager;
class LevelGeneratorN;
class ZoneMove;
class MultiplayerUI;
class SetStatusImage;
class InGameNetwork;
class NetworkPlayer;
class BackgroundLoop;
class Menu;
class AudioManager;
class AdStart;
class SliderJoystick;

// One player of a match, indexed by player number - 1.
struct PlayerProfile {
  int ActorID = 0;
  std::string Name;
  float Meters = 0;  // greatest x reached, world units
  int EmeraldsCollected = 0;
  int BonusEmeralds = 0;
  bool Alive = false;
  Ref<PlayerReferences> playerReferences;
  Ref<GameObject> DeathPrefab;
};

class MainReferences : public Component {
 public:
  // --- the local character ---
  Ref<GameObject> LocalPlayer;
  Ref<GameObject> LocalPlayerS;  // what the camera follows, refreshed every frame
  Ref<PlayerReferences> playerReferences;
  Ref<PlayerMovement> playerMovement;
  Ref<Rigidbody2D> rigid;
  Ref<Animator> AnmPlayer, AnmDino;

  // --- the players of the scene ---
  std::vector<Ref<PlayerReferences>> AllPlayerReferences;
  std::vector<int> AllPlayerActorIDs;
  std::array<Ref<GameObject>, 100> AllPlayerObjectsByIDs;
  std::vector<Color> AllPlayerColors;
  std::vector<PlayerProfile> playerProfiles;
  // The death marker template and where markers go (the scene root while unset).
  std::string PlayerDeathPrefab = "PlayerDeathMarker";
  Ref<GameObject> WorldCanvas;

  // --- camera ---
  Ref<FollowCamera> CMCamera;
  CameraFraming* CMCameraComposer = nullptr;  // the camera's framing, known from the first frame
  float CameraZoomedIn = 31.3f;
  float CameraZoomedOut = 50;
  float ZoomSpeed = 2;
  float ShakeF = 1;
  float TransparencyDistance = 1;

  // --- outfits ---
  // The authored outfit entries (the game's outfit content when the scene sets none) and the
  // ordered list built from them when the hub is created; its indexes go to the other players.
  std::vector<OutfitImages> OutfitsN;
  std::vector<OutfitImages> ThisOutfits;
  // What the local character wears, as indexes into `ThisOutfits` (-1: nothing), and the worn
  // skin's position in the weapon's sorted skin list (0 when none).
  int ActiveOutfitIDPlayerHead = -1, ActiveOutfitIDDinoHead = -1, ActiveOutfitIDWeapon = -1;
  int ActiveOutfitIDWeaponSkin = 0;
  // Worn when everything is taken off.
  Sprite StandardSpear = Sprite::File("outfits/spear.svg", {0.14f, 0.7f}, {0.5f, 0.25f});
  float StandardSpearRotation = 330;
  Color SelectedColor = Color::Rgb(190, 240, 150), UnselectedColor = Color::White();

  // --- state and settings ---
  bool GameStarted = false;  // the camera has zoomed out for the run
  // The race has begun on the master's start time; a single-player run once it zoomed out.
  bool MatchStarted() const;
  bool IsMobile = false;
  bool IsTest = false;
  bool UseEnglishAnyway = false;
  bool MusicEnabled = true;
  bool SoundEffectsEnabled = true;
  bool ShowFPS = false;
  bool JoystickIsSlider = false;
  bool IsInLava = false;
  int emeraldTotal = 0;
  std::string MainScene = "Main";
  float BonusMultiplier = 2;
  int EmeraldToAmberRatio = 9;
  std::string StoreIDAndroid, StoreIDIOS;  // advertising game identifiers (settings)
  std::string rewardedVideo = "rewardedVideo";
  int StateCurrency = 0;
  // The web page the internet check asks for (a setting).
  std::string ConnectivityProbeAddress;

  // --- collaborators ---
  Ref<LevelGeneratorN> LevelGenerator;
  Ref<ZoneMove> zoneScript;
  Ref<GameObject> Zone;
  Ref<ScoreManager> scoreManager;
  Ref<MultiplayerUI> multiplayerUI;
  Ref<SetStatusImage> setStatusImage;  // the icons of the local player's active items
  Ref<InGameNetwork> IG;
  Ref<NetworkPlayer> NP;
  Ref<BackgroundLoop> backgroundLoop;
  Ref<Menu> MenuScript;
  Ref<AudioManager> audioManager;
  Ref<AdStart> adStart;
  // Menus of the menu scene (their components come with the economy and leaderboards).
  Ref<GameObject> inventoryMenu, selectItemMenu, itemUpgradeMenu, leaderboardMenu, EggMenu;

  // --- HUD and panels ---
  Ref<Text> OnlineText;
  Ref<Image> OnlineStatusRenderer;
  Ref<Text> emeraldTotalText, emeraldTotalTextOutline;
  Ref<Text> emeraldCurrentText, emeraldCurrentTextOutline;
  Ref<Text> AmberText;
  Ref<GameObject> FPSText;
  Ref<GameObject> MusicToggleButton, SoundEffectToggleButton, FPSToggleButton, JoystickToggleButton;
  Ref<GameObject> Joystick, ArrowsParent, LeftArrow, RightArrow, JumpButton;
  Ref<GameObject> PauseButton, pauseButton;
  Ref<GameObject> TapToPlayPanel, TapToPlayText;
  Ref<GameObject> Slidetext, Taptext, JumpHoldText, TutorialText;
  Ref<GameObject> MenuAmberParentObject, EmeraldInGameTextParent;
  Ref<GameObject> deathGUI, LoadingMultiplayerScreen;
  // The death panel's rewarded ads: the "x2" button, the panel over it while no ad is offered,
  // the amber reward's panel and the doubling's bonus with its text.
  Ref<GameObject> x2GemsButton, x2GemsPanel, AdCompletedAmberPanel, AdFinishedx2Gems;
  Ref<Text> BonusEmeraldAmount;
  // The start land of each background index (the background loop shows the run's one) and the
  // biome banner with its animator (state "BiomeBannerAnm").
  std::vector<Ref<GameObject>> StartLands;
  Ref<Image> StageBiomeImage;
  Ref<Animator> StageBiomeBanner;
  Ref<GameObject> EggAttention, UpgradeAttention;
  Ref<AudioSource> Music;
  std::vector<Ref<SpriteRenderer>> AddSpriteAll;

  // --- moments ---
  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void Update() override;
  void LateUpdate() override;
  void OnApplicationPause(bool) override {}

  // --- operations ---
  void StatusBadge();
  void TapToPlay();
  void StartZoomOut();
  void StartZoomIn();
  void ZoomInInstant();
  void StartZoomInBalloon();
  void StartZoomOutBalloon();
  void StartShake(float Distance);
  void StartCheckIfNoInternet();
  void StartWaitBubbleEnd();
  bool IsMyDino(const Transform* t) const;
  void PlayerSpritesSetToBackground(bool DoB);
  void OnDeath();
  void deathContinue();
  void GoToMain();
  void GameContinue();
  void ContinueAfterDeath() {}
  void Adx2ButtonPressed();
  void AdGetAmberPressed();
  void ToggleFPS();
  void ToggleMusic();
  void ToggleSoundEffects();
  void ToggleJoystick();
  void toggleNewJoystick(int value);
  void TurnJoystickOn();
  void TestMobile();
  bool isIPAD() const { return false; }
  void LoginUI() {}
  // --- wallet (MainReferencesWallet.cpp) ---
  // The wallet's emerald credit (the bank "emeraldTotal").
  void addEmeralds(int n);
  // Checks the device balance; when it covers n the spend goes to the backend and the device copy
  // takes the balance of the answer (offline, the device copy is the only one and is lowered).
  bool subtractEmeralds(int n);
  // The same spend for callers that must know the backend's decision: done(true) once charged.
  void SpendEmeralds(int n, std::function<void(bool)> done);
  int AmberToEmeraldCost(int emeralds);
  void UIConvertAmberToEmeralds();
  void UIDontConvertAmberToEmeralds() { ConvertAmberComplete = 2; }
  // Whether the amber covers the missing emeralds; a check only (the exchange is a bundle purchase).
  bool ConvertAmberToEmeralds();
  // An exchange bundle was bought on the backend: the missing-emeralds prompt is answered.
  void AmberExchanged();
  void AddAmber(int amber);
  void BuyAmber(int amount);
  void addEmeraldsEggWithoutDino();
  void addAmberEggWithoutDino();
  void addAmber5EggWithoutDino();
  void UpdateBankUI();
  void GetInventory();
  void UpdateCurrency(const std::string&, int) {}
  // The missing-emeralds prompt for a price above the bank: fills its panel ("Buy " + the missing
  // emeralds, the amber they cost) and waits for the answer; `retry` runs once an exchange covered it.
  void AskToConvertAmber(int price, Ref<GameObject> panel, Ref<Text> buyText, Ref<Text> costText, std::function<void()> retry);
  Routine WaitForAmberConversion(std::function<void()> retry);
  int LastRequestedEmeralds = 0;
  int ConvertAmberComplete = 0;  // 0 open, 1 exchanged, 2 declined or not covered
  int LastEggEmeralds = 0;       // the emerald worth of the last opened egg
  Ref<GameObject> NotEnoughAmber;
  // The panel with the two exchange bundles that the missing-emeralds prompt opens.
  Ref<GameObject> AmberExchangePanel;
  // The run's metres for the incubated eggs.
  void AddEggMeters(int meters);
  // An egg collected in the run: hidden, and one more in the pockets (saved at once).
  void PickUpEgg();
  // The older egg slots from the device keys, and the incubator's view when it is open.
  void RefreshEggSlots();
  std::vector<LegacyEgg> AllEggs = LegacyEggKinds();
  std::vector<LegacyEggSlot> AllEggSlots;  // keys::kEggSlots of them
  int LastEggID = -1;
  Ref<GameObject> LastFoundEgg;

  // --- outfits (MainReferencesOutfits.cpp) ---
  // Puts the entry whose outfit key is `name` on the caveman or the dinosaur (a weapon always on
  // the caveman), with the weapon skin `skin` when one is named. Writes the equip keys.
  void EquipOutfit(const std::string& name, bool toCaveman, bool toDino, bool isForHead, bool isWeapon,
                   const std::string& skin);
  // Dresses the local character from the saved equip keys.
  void RefreshOutfit();
  // Takes everything off (the skins owned and "OUTFITLASTWEAPON" stay).
  void ResetOutfit();
  // Removes what is attached to the worn items (a weapon skin).
  void ClearAllVariants();
  // Shows entry `index` on the caveman without wearing it (trying on in the outfit menu).
  void TryOnOutfit(int index);
  // The first entry of `ThisOutfits` with this outfit key, -1 if none.
  int OutfitIndex(const std::string& key) const;

  // The slider joystick of the `Joystick` object, if there is one.
  SliderJoystick* JoystickSlider() const;
  // The audio player on the object "AudioManager", looked up by name as the callers do.
  AudioManager* FindAudioManager() const;

  // The routines, started by name through the operations above.
  Routine ZoomOut();
  Routine ZoomIn();
  Routine ZoomInBalloon();
  Routine ZoomOutBalloon();
  Routine Shake(float Distance);
  Routine CheckIfNoInternet();
  Routine WaitBubbleEnd();

 private:
  void FrameStep();
  void ApplyFraming(float fov, float x, float y);
  void ColorButton(GameObject* button, bool on) const;
  bool IsSpectator() const;
  bool Offline() const;
  void Show(Ref<GameObject>& obj, bool on);
  void FollowAndLookAt(GameObject* target);
  // The renderers outfits are worn on: the local character's, or in the menu the menu figure's.
  struct WornSlots {
    SpriteRenderer *caveHead = nullptr, *weapon = nullptr, *dinoHead = nullptr;
  };
  WornSlots OutfitSlots() const;
  void WearSkin(SpriteRenderer& weapon, const ItemVariants& skin);
  // Re-attaches the first skin of the weapon entry marked worn; false when none is.
  bool WearMarkedSkin(SpriteRenderer* weapon, const OutfitImages& entry);
};

}  // namespace zv
