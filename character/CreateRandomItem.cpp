#include "character/CreateRandomItem.h"

#include "character/PlayerReferences.h"
#include "core/MainReferences.h"
#include "frontend/AudioManager.h"
#include "multiplayer/NetworkMessages.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "platform/Physics.h"
#include "platform/World.h"
#include "world/LevelGeneratorN.h"

namespace zv {

double CreateRandomItem::ServerTime() const {
  auto* rooms = world().GetSystem<RoomService>();
  return rooms ? rooms->ServerTime() : world().time().time;
}

bool CreateRandomItem::Race() const { return IG && IG->IsMultiplayer; }

void CreateRandomItem::Awake() {
  if (GameObject* net = world().Find("Network")) IG = net->GetComponent<InGameNetwork>();
  if (GameObject* refs = world().Find("References")) mr = refs->GetComponent<MainReferences>();
  if (IG) {
    PlaceInItemList = int(IG->AllItems.size());
    IG->AllItems.push_back(&gameObject());
  }
  if (IsEgg) {
    if (Bubble) Bubble->SetActive(false);
    if (Anm) Anm->SetEnabled(false);
  }
}

uint8_t CreateRandomItem::DrawKind(bool isEgg, bool race, int n, Random& random) {
  if (isEgg) {
    const bool first = race ? random.Range(1, 11) == 1 : random.Range(1, 23) == 1;
    return first && random.Range(1, 9) == 1 ? 100 : 0;
  }
  if (!race) return uint8_t(random.Range(0, 4));
  int draw = random.Range(0, 2);
  if (n > 3 && draw != 1) draw = random.Range(0, 2);
  if (n > 6 && draw != 1) draw = random.Range(0, 2);
  return uint8_t(draw);
}

void CreateRandomItem::Start() {
  auto* rooms = world().GetSystem<RoomService>();
  const bool master = !rooms || rooms->OfflineMode() || rooms->IsMasterClient();
  if (!master || Completed) return;
  int n = 0;
  if (mr)
    for (auto& p : mr->AllPlayerReferences)
      if (p && p->gameObject().activeInHierarchy()) ++n;
  RandomIntG = DrawKind(IsEgg, Race(), n, world().random());
  if (mr && mr->LevelGenerator) mr->LevelGenerator->AllItemsToSpawn.push_back(RandomIntG);
  Completed = true;
  if (IsEgg) {
    if (RandomIntG == 100)
      PlaceEgg();
    else
      gameObject().SetActive(false);
  } else if (RandomIntG != 1) {
    gameObject().SetActive(false);
  }
}

void CreateRandomItem::PlaceEgg() {
  const Vector3 p = transform().position();
  if (GameObject* egg = world().Instantiate(EggSpawn, {p.x, p.y + 0.1f, p.z}))
    egg->transform().SetParent(&transform());
  if (auto* box = GetComponent<BoxCollider2D>()) box->SetEnabled(false);
}

void CreateRandomItem::SpawnFromExternal(uint8_t kind) {
  Completed = true;
  if (IsEgg) {
    if (kind == 100) {
      PlaceEgg();
      gameObject().SetActive(true);
    } else {
      gameObject().SetActive(false);
    }
  } else {
    gameObject().SetActive(kind == 1);
  }
  ExternalTaken = kind;
}

void CreateRandomItem::OnEnable() {
  if (listener_) return;
  if (RoomService* r = world().GetSystem<RoomService>())
    listener_ = r->AddEventListener(this, [this](const RoomEvent& e) { OnRoomEvent(e); });
}

void CreateRandomItem::OnDestroy() {
  if (RoomService* r = world().GetSystem<RoomService>(); r && listener_) r->RemoveEventListener(listener_);
  listener_ = 0;
}

void CreateRandomItem::ShowBox(bool on) {
  if (Bubble) Bubble->SetActive(on);
  if (Anm) Anm->SetEnabled(on);
}

void CreateRandomItem::OnTriggerEnter2D(const Contact2D& contact) {
  if (IsEgg || Collected || !contact.gameObject || !contact.CompareTag("PlayerDino") || !mr) return;
  if (!mr->IsMyDino(&contact.gameObject->transform())) return;
  MultiplayerUI* ui = mr->multiplayerUI.Get();
  // A player who already holds an item passes through.
  if (!ui || ui->isHoldingItem()) return;
  if (AudioManager* am = mr->FindAudioManager()) {
    am->Play("popSound");
    am->Play("itemrouletteSound");
  }
  Collected = true;
  NextRespawn = ServerTime() + kRespawnSeconds;
  const int start = ui->RandomItemFound();
  if (auto* rooms = world().GetSystem<RoomService>(); rooms && Race()) {
    net::ItemBoxTaken m;
    m.index = PlaceInItemList;
    m.respawnTime = NextRespawn;
    m.collectorThisID = mr->playerReferences ? mr->playerReferences->ThisID : 0;
    m.rouletteStartIndex = uint8_t(start < 0 ? 255 : start);
    net::Raise(*rooms, m);
  }
  ShowBox(false);
  StartRoutine("WaitForRespawn", WaitForRespawn());
}

void CreateRandomItem::OnRoomEvent(const RoomEvent& e) {
  if (e.code != net::ItemBoxTaken::Code) return;
  auto index = net::ItemBoxTaken::ReadIndex(e.content);
  if (!index || *index != PlaceInItemList) return;
  Collected = true;
  if (IsEgg) {
    gameObject().SetActive(false);
    return;
  }
  auto m = net::ItemBoxTaken::FromPayload(e.content);
  if (!m) return;
  ShowBox(false);
  NextRespawn = m->respawnTime;
  if (mr && mr->multiplayerUI) mr->multiplayerUI->DistantItemFound(m->collectorThisID, m->rouletteStartIndex);
  StartRoutine("WaitForRespawn", WaitForRespawn());
}

Routine CreateRandomItem::WaitForRespawn() {
  if (!Race()) {
    co_await WaitForSeconds(std::max(0.0, NextRespawn - ServerTime()));
  } else {
    while (ServerTime() < NextRespawn) co_await WaitForSecondsRealtime(0.1);
  }
  if (!gameObject().activeSelf()) gameObject().SetActive(true);
  Collected = false;
  ShowBox(true);
}

}  // namespace zv
