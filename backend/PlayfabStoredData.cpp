/*
 * Keeps local copies of the player's backend data and of two store listings. StartAttemptIE polls
 * until somebody is signed in, while Init is the direct way in after a login; both fetch
 * everything once and then start the repetition in StartRefresh. Refresh and ServerData send one
 * request per kind of data, and the answers arrive in no fixed order. Begin, Accept and Failed
 * therefore number the requests and count those under way, so that an old answer cannot overwrite
 * a newer one.
 */
#include "backend/PlayfabStoredData.h"

#include <charconv>

#include "backend/BackendNames.h"
#include "backend/PlayFabManager.h"
#include "frontend/LoadingManager.h"
#include "platform/World.h"

namespace zv {

namespace {

constexpr std::string_view kPreloader = "Preloader";

}  // namespace

// The tag wins over the name. Callers must expect null, both for a missing object and for one
// without this component.
PlayfabStoredData* PlayfabStoredData::Find(World& world) {
  GameObject* obj = world.FindWithTag(kPreloader);
  if (!obj) obj = world.Find(kPreloader);
  return obj ? obj->GetComponent<PlayfabStoredData>() : nullptr;
}

bool PlayfabStoredData::SignedIn() const { return PlayFabManager::SignedIn(world()) != nullptr; }

// Only showing depends on a backend; hiding always goes through, so a screen already up can be
// closed.
void PlayfabStoredData::ShowLoading(bool show) {
  // A game without a backend (offline) has nobody to wait for.
  if (show && !world().GetSystem<GameBackend>()) return;
  LoadingManager& lm = LoadingManager::Get(world());
  if (show) lm.ActivateLoadingScreen();
  else lm.DisableLoadingScreen();
}

void PlayfabStoredData::Start() { RestartRoutine("StartAttempt", StartAttemptIE()); }

Routine PlayfabStoredData::StartAttemptIE() {
  for (;;) {
    // Both hooks run on every pass, including the one that finds the player signed in, so they
    // must bear being repeated.
    settings.Invoke();
    incubator.Invoke();
    if (SignedIn()) {
      GetPlayerData();
      GetServerData();
      StartRefresh(StartRefreshInterval);
      ShowLoading(false);
      co_return;
    }
    // Passes 1 to 9 put the screen up if it is down, pass 10 leaves it, and from pass 11 on it is
    // taken down. At 0.25 s a pass that is about 2.5 s after the first. The loop goes on without
    // the screen, so a late sign-in is still noticed.
    ++conTry;
    if (conTry <= 9 && !isShowingLoadingScreen) ShowLoading(true);
    if (conTry > 10) ShowLoading(false);
    co_await WaitForSecondsRealtime(RetryInterval);
  }
}

void PlayfabStoredData::LateUpdate() {
  if (LoginPanel && LoginPanel->activeSelf() && LoadingIndicator) LoadingIndicator->SetActive(false);
  isShowingLoadingScreen = LoadingManager::Get(world()).LoadingScreenShown();
}

void PlayfabStoredData::Init() {
  // Starts the count again, so a new round of attempts may show the loading screen again.
  conTry = 0;
  if (!SignedIn()) {
    RestartRoutine("StartAttempt", StartAttemptIE());
    return;
  }
  // Left running, the loop would see the login on its next pass and put its own refresh interval
  // in place of the one set below.
  StopRoutine("StartAttempt");
  ShowLoading(true);
  GetPlayerData();
  GetServerData();
  fetchEquipment.Invoke();
  refreshMannequin.Invoke();
  StartRefresh(LoginRefreshInterval);
  ShowLoading(false);
}

void PlayfabStoredData::StartRefresh(double interval) {
  // One repetition: a later start or login changes its pace instead of adding a second one.
  refreshInterval_ = interval;
  Ref<PlayfabStoredData> self = this;
  CancelSchedule("UpdateData");
  ScheduleRepeating("UpdateData", FirstRefreshDelay, interval, [self] {
    if (!self) return;
    // True leaves out each kind whose last request is still unanswered, so a slow backend does not
    // pile up requests.
    self->Refresh(true);
    self->ServerData(true);
  });
}

void PlayfabStoredData::UpdateData() {
  GetPlayerData();
  GetServerData();
}

void PlayfabStoredData::Refresh(bool skipIfBusy) {
  if (!SignedIn()) return;
  GameBackend* backend = PlayFabManager::SignedIn(world());
  Ref<PlayfabStoredData> self = this;

  // Numbers start at 1, which leaves 0 free to mean that no request was started.
  if (uint64_t seq = Begin(kAccount, skipIfBusy)) {
    backend->GetAccountInfo(
        {},
        [self, seq](const GetAccountInfoResult& r) {
          // Accept also counts the request as finished, so it must run exactly once for each
          // successful answer.
          if (!self || !self->Accept(kAccount, seq)) return;
          self->PlayfabID = r.AccountInfo.PlayFabId;
          self->DisplayName = r.AccountInfo.TitleDisplayName;
        },
        [self](const BackendError& e) {
          if (self) self->Failed(kAccount, e);
        });
  }
  if (uint64_t seq = Begin(kInventory, skipIfBusy)) {
    backend->GetUserInventory(
        {},
        [self, seq](const GetUserInventoryResult& r) {
          if (!self || !self->Accept(kInventory, seq)) return;
          // Items and balances are taken from the same answer, so they fit together.
          self->PlayerInventory = r.Inventory;
          self->VirtualCurrency = r.VirtualCurrency;
        },
        [self](const BackendError& e) {
          if (self) self->Failed(kInventory, e);
        });
  }
  if (uint64_t seq = Begin(kUserData, skipIfBusy)) {
    backend->GetUserData(
        {},
        [self, seq](const GetUserDataResult& r) {
          if (!self || !self->Accept(kUserData, seq)) return;
          self->UserData = r.Data;
          auto it = r.Data.find(std::string(names::INC1METERS));
          if (it == r.Data.end()) return;
          int metres = 0;
          const std::string& v = it->second.Value;
          auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), metres);
          // The whole text has to be a number that fits an int: "120" is stored, while "120m", an
          // empty text or a value out of range leaves the stored distance as it was.
          if (ec == std::errc() && end == v.data() + v.size()) {
            self->world().store().SetInt(names::INC_BASE_EGG_METERS, metres);
            self->world().store().Save();
          }
        },
        [self](const BackendError& e) {
          if (!self) return;
          self->Failed(kUserData, e);
          self->world().log().Error(e.GenerateErrorReport());
          if (e.code == BackendErrorCode::AccountBanned)
            for (const auto& [reason, texts] : e.details) self->banHandler.Invoke(reason, texts.empty() ? "" : texts[0]);
        });
  }
  // Runs the hook on the first signed-in refresh only, without waiting for the answers. Init calls
  // it by itself after a login.
  if (!gotdino) {
    gotdino = true;
    fetchEquipment.Invoke();
  }
}

void PlayfabStoredData::GetPlayerData() { Refresh(false); }

void PlayfabStoredData::GetServerData() { ServerData(false); }

void PlayfabStoredData::ServerData(bool skipIfBusy) {
  GameBackend* backend = PlayFabManager::SignedIn(world());
  if (!backend) return;
  Ref<PlayfabStoredData> self = this;
  const struct {
    Kind kind;
    std::string_view store;
  } stores[] = {{kNormalShop, names::normal_shop}, {kRotShop, names::rot_shop}};
  for (const auto& s : stores) {
    uint64_t seq = Begin(s.kind, skipIfBusy);
    if (!seq) continue;
    // Copied because the answer may come after the loop and its table are gone.
    const Kind kind = s.kind;
    backend->GetStoreItems(
        GetStoreItemsRequest{std::string(names::All_Items), std::string(s.store)},
        [self, seq, kind](const GetStoreItemsResult& r) {
          if (!self || !self->Accept(kind, seq)) return;
          (kind == kNormalShop ? self->normalShop : self->rotationalShop) = r.Store;
        },
        [self, kind](const BackendError& e) {
          if (!self) return;
          self->Failed(kind, e);
          self->world().log().Error(e.GenerateErrorReport());
        });
  }
}

// A count and not a flag, since a direct refresh (skipIfBusy false) starts a request even while
// another of its kind is under way.
uint64_t PlayfabStoredData::Begin(Kind kind, bool skipIfBusy) {
  if (skipIfBusy && inFlight_[kind] > 0) return 0;
  ++inFlight_[kind];
  return ++nextSeq_;
}

// For example, inventory requests 7 and 12 are both out and 12 answers first: applied_ becomes 12,
// and the answer to 7 is then dropped. The numbers are shared by all kinds, so within one kind
// they rise but have gaps.
bool PlayfabStoredData::Accept(Kind kind, uint64_t seq) {
  if (inFlight_[kind] > 0) --inFlight_[kind];
  if (seq < applied_[kind]) return false;  // a newer answer is already in the copy
  applied_[kind] = seq;
  return true;
}

// The count must drop here too, or the repeating refresh would skip this kind from then on.
// applied_ stays, so an earlier request still under way can deliver its data.
void PlayfabStoredData::Failed(Kind kind, const BackendError&) {
  // A failed refresh leaves the previous copy in place.
  if (inFlight_[kind] > 0) --inFlight_[kind];
}

}  // namespace zv
