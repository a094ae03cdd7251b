#pragma once
// The backend data cache on the object "Preloader" (tagged "Preloader"): the account information,
// the inventory with its balances, the user data and the two store listings, refreshed every few
// seconds while a player is signed in. While nobody is signed in it drives the loading screen and
// tries again every 0.25 s. The economy reads ownership and balances from here.
#include <map>
#include <string>
#include <vector>

#include "platform/GameBackend.h"
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class PlayfabStoredData : public Component {
 public:
  Ref<GameObject> LoadingIndicator, LoginPanel;

  std::string PlayfabID, DisplayName;
  std::vector<ItemInstance> PlayerInventory;
  std::map<std::string, int> VirtualCurrency;  // the balances that came with the inventory
  std::map<std::string, UserDataRecord> UserData;
  std::vector<StoreItem> normalShop, rotationalShop;

  // Run at every start attempt (scene configuration).
  Callbacks<> settings, incubator;
  // Hooks of the pieces that build on the cache: the equipment fetch, the mannequin's refresh and
  // the ban window (reason, the first text of the ban).
  Callbacks<> fetchEquipment, refreshMannequin;
  Callbacks<const std::string&, const std::string&> banHandler;

  bool gotdino = false;
  bool isShowingLoadingScreen = false;
  int conTry = 0;

  // Refresh intervals, real seconds.
  double StartRefreshInterval = 2.0;
  double LoginRefreshInterval = 3.0;
  double FirstRefreshDelay = 2.0;
  double RetryInterval = 0.25;

  // The cache of the world: the component on the object tagged "Preloader", or on "Preloader".
  static PlayfabStoredData* Find(World& world);

  void Start() override;
  void LateUpdate() override;

  // After every successful login. Replaces the running repetition instead of adding one.
  void Init();
  // One refresh of everything.
  void UpdateData();
  void GetPlayerData();
  void GetServerData();

  // The refresh interval in use; 0 while none repeats.
  double RefreshInterval() const { return refreshInterval_; }

 private:
  enum Kind { kAccount, kInventory, kUserData, kNormalShop, kRotShop, kKinds };
  Routine StartAttemptIE();
  void StartRefresh(double interval);
  void ShowLoading(bool show);
  bool SignedIn() const;
  // Starts a request of `kind` unless one is in flight (for the repeating refresh); returns its
  // number, or 0 when none was started.
  uint64_t Begin(Kind kind, bool skipIfBusy);
  // True when the answer numbered `seq` is the newest so far (older ones are dropped).
  bool Accept(Kind kind, uint64_t seq);
  void Refresh(bool skipIfBusy);
  void ServerData(bool skipIfBusy);
  void Failed(Kind kind, const BackendError& error);

  double refreshInterval_ = 0;
  uint64_t nextSeq_ = 0;
  uint64_t applied_[kKinds] = {};
  int inFlight_[kKinds] = {};
};

}  // namespace zv
