#pragma once
// The egg incubator: six inventory slots, the incubator slots, the eggs collected in runs, the
// metres of runs and the hatch. The backend keeps the incubator and decides every change (its
// incubator operations); this manager shows what it answered, keeps device copies of the slots
// for runs to check for room, and re-reads the backend every 3 s while the panel is open. One per
// world, kept across scenes; the menu's panel hands it its slots and texts each time it is built.
#include <string>
#include <vector>

#include "economy/DinoEgg.h"
#include "economy/DinoEggSlot.h"
#include "platform/GameBackend.h"
#include "platform/UI.h"

namespace zv {

class IncubatorManager : public Component {
 public:
  int32_t incubatorLevel = 1;
  Ref<DinoEggSlot> IncubatorSlotStandard, IncubatorSlotLeft, IncubatorSlotRight;
  Ref<Button> OpenEggButton, BreedEggButton, TrashEggButton;
  Ref<Text> OpenEggButtonText;
  Ref<Image> OpenEggWithAmberButtonImage, OpenEggButtonImage;
  Ref<GameObject> standardIncubator, leftIncubator, rightIncubator;
  std::vector<Ref<DinoEggSlot>> EggSlots;  // the six inventory slots
  Ref<DinoEgg> selectedEgg;
  Ref<DinoEggSlot> selectedEggSlot;
  Ref<Text> eggName, eggInfo;
  Ref<GameObject> hatchPanel, LoadingPanel, OfflinePanel;
  Ref<Text> infoTitle, gainText;
  Ref<Image> gainImage;
  Sprite defaultGainImage, amberImage, emeraldImage, TrizeraImage, BrachioImage, EuploImage, ParaImage;
  Ref<DinoEgg> eggToAdd;  // the kind given for every egg collected in a run
  bool AddedPocketEggs = false, alreadyGatheringInfos = false, uploading = false, openable = false;
  bool gotEggs = false, skipUpdaterOneTurn = false;
  Callbacks<> noMoneyEvent;
  int RunsAdded = 0;  // runs whose metres reached the incubator

  void Awake() override;
  void Update() override;
  void LateUpdate() override;

  // The panel's opening and closing (its object's enable and disable).
  void OnPanelOpened();
  void OnPanelClosed();

  void openEggButtonAction();
  void OpenWithAmber(int amber);
  void OnClickBreed();
  void OnClickTrashEgg();
  // `egg` from the slot holding it into the first free incubator slot (the backend has one).
  void BreedEgg(DinoEgg* egg);
  void AddEggToIncubator(DinoEgg* egg);
  // One egg of the kind into the first free inventory slot, on the backend.
  void AddEggToInventory(DinoEgg* egg);
  void RemoveEggFromInventory(DinoEggSlot* slot);
  // Hatches when the goal is reached.
  void openEgg();
  void SelectEggSlot(DinoEggSlot* slot);
  void AddMeterstoCurrentEggs(int meters);
  // A run's metres: the device copy at once, the backend as an increment when signed in.
  void AddRunMeters(int meters);
  void ShowHatchPanel(int amount, const std::string& content);
  void ShowEggsAddedWindow(int amount);
  void HideHatchPanel();
  void ShowLoadingPanel(bool on);
  void ShowOfflinePanel(bool on);

  DinoEgg* Kind(const std::string& name);
  const std::vector<Ref<DinoEgg>>& Kinds() const { return kinds_; }
  // The device copy of the inventory has no free slot (checked by eggs in runs).
  static bool DeviceInventoryFull(World& world);
  // The early price: one whole amber per started 100 m still to go, at least 1.
  static int EarlyPrice(int goalMeters, int currentMeters);

 private:
  void ReadIncubator();
  void Updater();
  void Apply(const IncubatorState& state);
  void ApplyUserData(const GetUserDataResult& data);
  void AddPocketEggs();
  void Move(const std::string& from, const std::string& to);
  void Hatch(bool withAmber, int price);
  std::string PlaceOf(const DinoEggSlot* slot) const;
  void StoreBalances(const std::map<std::string, int>& balances);

  std::vector<Ref<DinoEgg>> kinds_;
  bool open_ = false;
  int requestsInFlight_ = 0;
};

// On the menu's incubator panel: its showing and hiding open and close the manager's view.
class IncubatorPanelHook : public Component {
 public:
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace zv
