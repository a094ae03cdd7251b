#include "multiplayer/race/InGameNetwork.h"

#include <algorithm>

#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "economy/OutfitImages.h"
#include "frontend/LoadingManager.h"
#include "platform/NetworkView.h"
#include "platform/RoomService.h"
#include "platform/World.h"

namespace zv {

RoomService* InGameNetwork::Rooms() const { return world().GetSystem<RoomService>(); }

void InGameNetwork::Awake() {
  if (auto& lm = world().Instance<LoadingManager>()) IsMultiplayer = lm->IsMultiplayer;
  if (GameObject* refs = world().Find("References")) mr = refs->GetComponent<MainReferences>();
  if (auto* view = GetComponent<NetworkView>()) {
    view->RegisterRpc(this, "GameStartTimeF", [this](const RoomValue::Array& args, const RpcInfo&) {
      if (!args.empty())
        if (const double* t = args[0].Get<double>()) GameStartTimeF(*t);
    });
    view->RegisterRpc(this, "CountPlaying", [this](const RoomValue::Array& args, const RpcInfo&) {
      if (!args.empty())
        if (const int32_t* id = args[0].Get<int32_t>()) CountPlaying(*id);
    });
  }
}

void InGameNetwork::Start() {
  RoomService* rooms = Rooms();
  if (!rooms) {
    world().log().Error("InGameNetwork: no room service in this world");
    return;
  }
  if (IsMultiplayer) {
    world().log().Warning("InGameNetwork: network matches are not available in this build");
    return;
  }
  // A run started without the play menu (tests, the bot) still runs on the offline room.
  if (!rooms->OfflineMode() && !rooms->InRoom()) rooms->SetOfflineMode(true);
  GlobalAdditionalInputDelay = 0;
  if (rooms->OfflineMode() && !rooms->InRoom()) rooms->JoinOrCreateRoom("Main", RoomOptions{});
  StartLocalTimeInRoom = static_cast<float>(world().time().time);
  StartRoutine("Spawn", SpawnIE());
}

Routine InGameNetwork::SpawnIE() {
  RoomService* rooms = Rooms();
  GameStartTimeR = world().time().time;
  GameStarted = true;
  if (!rooms->InRoom()) rooms->JoinOrCreateRoom("Main", RoomOptions{});
  while (!(rooms = Rooms()) || !rooms->InRoom()) co_await NextFrame();

  if (mr && mr->playerProfiles.empty())
    mr->playerProfiles.resize(std::max<size_t>(1, rooms->PlayerList().size()));

  if (JustSpectator || AlreadySpawned) co_return;
  int thisId = 1;
  auto players = rooms->PlayerList();
  for (size_t i = 0; i < players.size(); ++i)
    if (players[i].actorNumber == rooms->LocalPlayer().actorNumber) thisId = int(i) + 1;
  const EquippedIndexes worn = mr ? EquippedOutfits(world().store(), mr->ThisOutfits) : EquippedIndexes{};
  int lastDino = world().store().GetInt(keys::LastDinoID, keys::kStarterDino);
  RoomValue::Array data{int32_t(thisId), worn.CaveHead, worn.DinoHead, worn.CaveWeapon,
                        uint8_t(std::clamp(lastDino + 1, 0, 254))};
  SpawnedCharacter = rooms->Instantiate(ToSpawn, transform().position(), 0, 0, std::move(data));
  if (!SpawnedCharacter) world().log().Error("InGameNetwork: could not create " + ToSpawn);
  CountPlaying(rooms->LocalPlayer().actorNumber);
  AlreadySpawned = true;
}

void InGameNetwork::MasterClientGameStart() {
  RoomService* rooms = Rooms();
  if (!rooms) return;
  if (AlreadySent % 400 == 0) {
    double now = rooms->ServerTime();
    auto* view = GetComponent<NetworkView>();
    if (!view || !view->RPC("GameStartTimeF", RpcTarget::AllBuffered, {now})) GameStartTimeF(now);
  }
  ++AlreadySent;
}

void InGameNetwork::GameStartTimeF(double time) {
  RoomService* rooms = Rooms();
  if (rooms && rooms->OfflineMode()) GameStartTimeR = time;
}

void InGameNetwork::CountPlaying(int ID) {
  if (std::find(PlayingPlayerIDs.begin(), PlayingPlayerIDs.end(), ID) == PlayingPlayerIDs.end())
    PlayingPlayerIDs.push_back(ID);
}

double InGameNetwork::GetWaitTime() const {
  RoomService* rooms = Rooms();
  if (!rooms) return world().time().time;
  return rooms->ServerTime() + GlobalAdditionalInputDelay + rooms->RoundTripTime() / 2000.0;
}

}  // namespace zv
