// The level generator in a headless world: the first parts, packs as the player runs, and a client
// that rebuilds the master's level from its packs.
#include <gtest/gtest.h>

#include <set>

#include "character/PlayerReferences.h"
#include "core/MainReferences.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/NetworkMessages.h"
#include "platform/Physics.h"
#include "services/rooms/client/RoomServiceBase.h"
#include "tests/testkit/TestWorld.h"
#include "world/Emerald.h"
#include "world/EmeraldSpawner.h"
#include "world/HazardsAssembly.h"
#include "world/LevelGeneratorN.h"
#include "world/comet.h"
#include "world/PhysicsLayers.h"
#include "world/levels/LevelLibrary.h"
#include "world/levels/LevelPartBuilder.h"

namespace zv {
namespace {

// A room service that also takes events as if they came from the server, and counts the comets
// it was asked to create (a comet lives a few seconds; the count keeps every one). Set `race`, it
// plays a race client instead of the offline room: master or not as `master` says, and what it
// raises is kept in `raised` (and, unless `echo` is cleared, comes back to it when meant for all).
class FedRooms : public RoomServiceBase {
 public:
  using RoomServiceBase::RoomServiceBase;
  void Feed(const RoomEvent& e) { DispatchIncoming(e); }
  GameObject* Instantiate(std::string_view templateName, Vector3 position, float rotation, uint8_t group,
                          RoomValue::Array data) override {
    if (templateName == "comet") ++cometsLaunched;
    return RoomServiceBase::Instantiate(templateName, position, rotation, group, std::move(data));
  }
  bool OfflineMode() const override { return !race && RoomServiceBase::OfflineMode(); }
  bool IsMasterClient() const override { return race ? master : RoomServiceBase::IsMasterClient(); }
  bool RaiseEvent(uint8_t code, const RoomValue& content, const RaiseEventOptions& options,
                  const SendOptions& sendOptions) override {
    if (!race) return RoomServiceBase::RaiseEvent(code, content, options, sendOptions);
    RoomEvent e{code, content, LocalPlayer().actorNumber};
    raised.push_back(e);
    if (echo && options.receivers == ReceiverGroup::All) Defer([this, e] { DispatchIncoming(e); });
    return true;
  }
  int cometsLaunched = 0;
  bool race = false;
  bool master = true;
  bool echo = true;  // what is meant for all comes back in the next pump
  std::vector<RoomEvent> raised;
};

struct GeneratorWorld {
  test::TestWorld tw;
  FedRooms* rooms = nullptr;
  LevelGeneratorN* gen = nullptr;
  GameObject* runner = nullptr;

  // Without `firstFrame` the world is left before its first frame, as a scene that is loading.
  explicit GeneratorWorld(uint64_t seed, bool firstFrame = true) : tw(seed) {
    layers::Configure(Physics2D::Of(tw.world()));
    rooms = tw->AddSystem(std::make_unique<FedRooms>(tw.world()));
    tw->ExposeSystem<RoomService>(rooms);
    rooms->SetOfflineMode(true);
    rooms->JoinOrCreateRoom("solo", RoomOptions{});
    const LevelLibrary& lib = LevelLibrary::Of(tw.world());
    RegisterCometTemplate(tw.world());
    GameObject* start = BuildStartLand(tw.world(), lib.catalogue().stages.front());
    GameObject* obj = tw->CreateObject("LevelGenerator");
    gen = obj->AddComponent<LevelGeneratorN>();
    gen->levelPart_Start = start;
    runner = tw->CreateObject("runner");
    if (firstFrame) tw.StepFrames(1);  // the generator's first frame takes the start position
  }
  // Level parts built from now on carry their emerald rows.
  void WithEmeralds() {
    World* w = &tw.world();
    LevelHooks(*w).emeraldRow = [w](GameObject& spawner, const EmeraldRowDef&) { DressEmeraldRow(*w, spawner); };
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (auto& p : gen->AllTileObjects) out.push_back(p ? p->name() : "(gone)");
    return out;
  }
};

TEST(LevelGenerator, AFreshRunSpawnsTwentyPartsThenFifteenAsThePlayerNearsTheEnd) {
  GeneratorWorld g(4);
  g.gen->player = g.runner;
  g.gen->StartGame();
  EXPECT_EQ(g.gen->AllTileObjects.size(), 20u);
  EXPECT_TRUE(g.tw.log().Contains("length: "));
  // Only the first parts are switched on; the rest wait for the runner.
  EXPECT_TRUE(g.gen->AllTileObjects[0]->activeSelf());
  EXPECT_FALSE(g.gen->AllTileObjects[10]->activeSelf());

  // Standing still, nothing more is needed.
  g.tw.RunFor(3, true);
  EXPECT_EQ(g.gen->AllTileObjects.size(), 20u);

  // Running along switches parts on ahead; near the last ones a pack of 15 follows.
  for (int i = 0; i < 20 && g.gen->AllTileObjects.size() == 20; ++i) {
    g.runner->transform().SetPosition(g.gen->AllTileObjects[static_cast<size_t>(i)]->transform().position());
    g.tw.RunFor(0.5, true);
  }
  g.tw.RunFor(2.5, true);
  EXPECT_EQ(g.gen->AllTileObjects.size(), 35u);
  // Parts far behind the runner are switched off, never destroyed.
  EXPECT_FALSE(g.gen->AllTileObjects[0]->activeSelf());
  EXPECT_TRUE(g.gen->AllTileObjects[0]);
  EXPECT_TRUE(g.tw.log().Contains("Turn OFF: "));

  // Each part attaches where the one before it ends.
  for (size_t i = 1; i < g.gen->AllTileObjects.size(); ++i) {
    Transform* end = g.gen->AllTileObjects[i - 1]->transform().Find("EndPosition");
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(g.gen->AllTileObjects[i]->transform().position(), end->position()) << i;
  }
}

// The drawn blends of a part: the copies of the biome before it laid over its first tiles.
int BlendTiles(const GameObject& part) {
  int n = 0;
  for (Transform* ground : part.transform().children())
    for (Transform* t : ground->children()) n += t->gameObject().name() == "Blend";
  return n;
}

TEST(LevelGenerator, APartOfANewBiomeBlendsFromTheOneBeforeAndOnlyThen) {
  GeneratorWorld g(4);
  g.gen->player = g.runner;
  g.gen->StartGame();
  const LevelPlan& plan = LevelLibrary::Of(g.tw.world()).plan();
  auto biome = [&](const GameObject& part) {
    const auto found = plan.CheckLevelPartStage(part.name());
    return found ? plan.Groups()[size_t(found->group)].Stages[size_t(found->stage)].def->art : std::string();
  };
  int changes = 0;
  for (size_t i = 1; i < g.gen->AllTileObjects.size(); ++i) {
    const GameObject& before = *g.gen->AllTileObjects[i - 1];
    const GameObject& part = *g.gen->AllTileObjects[i];
    const bool change = biome(before) != biome(part);
    changes += change;
    if (change) EXPECT_GT(BlendTiles(part), 0) << part.name() << " after " << before.name();
    else EXPECT_EQ(BlendTiles(part), 0) << part.name() << " after " << before.name();
  }
  EXPECT_GT(changes, 0) << "the first parts of this seed cross a biome";
}

TEST(LevelGenerator, AClientFedTheMastersPacksBuildsTheSameLevel) {
  GeneratorWorld master(7);
  std::vector<RoomEvent> packs;
  master.rooms->AddEventListener(master.gen, [&](const RoomEvent& e) {
    if (e.code == net::LevelChunk::Code) packs.push_back(e);
  });
  master.gen->player = master.runner;
  master.gen->StartGame();
  master.runner->transform().SetPosition(master.gen->AllTileObjects[17]->transform().position());
  master.tw.RunFor(4, true);
  ASSERT_EQ(packs.size(), 2u);
  ASSERT_EQ(master.gen->AllTileObjects.size(), 35u);
  EXPECT_EQ(master.gen->TilePacksAdded, (std::vector<uint8_t>{0, 1}));

  // A late joiner gets every cached pack at once, from another player.
  GeneratorWorld client(99);
  client.gen->player = client.runner;
  for (RoomEvent e : packs) {
    e.sender = 2;
    client.rooms->Feed(e);
  }
  client.tw.RunFor(5, true);
  EXPECT_EQ(client.Names(), master.Names());
  EXPECT_EQ(client.gen->TilePacksAdded, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(client.gen->StageToSpawnNow, master.gen->StageToSpawnNow);
  EXPECT_EQ(client.gen->AllTileObjects.back()->transform().position(),
            master.gen->AllTileObjects.back()->transform().position());
  EXPECT_EQ(client.gen->StillExecuting, 0);

  // A broken pack is dropped with a warning and changes nothing.
  client.rooms->Feed(RoomEvent{net::LevelChunk::Code, RoomValue(std::string("junk")), 2});
  client.tw.StepFrames(2);
  EXPECT_TRUE(client.tw.log().Contains("A malformed level pack was dropped"));
  EXPECT_EQ(client.gen->AllTileObjects.size(), 35u);
}

std::vector<int> KindsOf(const LevelGeneratorN& gen) {
  std::vector<int> out;
  for (const auto& e : gen.AllEmeralds) out.push_back(e ? e->CurrentRarenessN : -1);
  return out;
}

TEST(LevelGenerator, ALateJoinerTakesTheMastersEmeraldKindsAndCachedPickupsForPartsItBuildsLater) {
  GeneratorWorld master(7);
  master.WithEmeralds();
  master.rooms->race = true;
  auto* hub = master.tw->CreateObject("References")->AddComponent<MainReferences>();
  hub->GameStarted = true;
  master.gen->mr = hub;
  master.gen->player = master.runner;
  master.gen->StartGame();
  // The kinds of every row go out once the race runs, those of switched-off parts too.
  master.tw.RunFor(2, true);
  std::vector<RoomEvent> cached;
  for (const RoomEvent& e : master.rooms->raised)
    if (e.code == net::LevelChunk::Code) cached.push_back(e);
  std::set<int> shared;
  for (const RoomEvent& e : master.rooms->raised)
    if (e.code == net::EmeraldRarities::Code) {
      cached.push_back(e);
      shared.insert(net::EmeraldRarities::FromPayload(e.content)->spawnerId);
    }
  ASSERT_FALSE(master.gen->AllEmeraldSpawner.empty());
  EXPECT_EQ(shared.size(), master.gen->AllEmeraldSpawner.size());

  // Two placed emeralds far ahead were taken: a rare one long ago (it is back, one kind lower), and
  // one just now.
  std::vector<int> placed;
  for (int want : {1, 0})
    for (size_t i = master.gen->AllEmeralds.size() / 2; i < master.gen->AllEmeralds.size(); ++i)
      if (const Emerald* e = master.gen->AllEmeralds[i].Get();
          e && e->CurrentRarenessN >= want && e->CurrentRarenessN < 4 && (placed.empty() || placed[0] != int(i))) {
        placed.push_back(int(i));
        break;
      }
  ASSERT_EQ(placed.size(), 2u);
  const double now = master.rooms->ServerTime();
  for (const net::EmeraldTaken& t : {net::EmeraldTaken{now - 5, placed[0]}, net::EmeraldTaken{now + 60, placed[1]}})
    cached.push_back(RoomEvent{net::EmeraldTaken::Code, t.ToPayload(), 1});

  // The late joiner gets it all at once, before it has built a single part.
  GeneratorWorld client(99);
  client.WithEmeralds();
  client.rooms->race = true;
  client.rooms->master = false;
  client.gen->player = client.runner;
  for (RoomEvent e : cached) {
    e.sender = 2;  // the master, as the late joiner is actor 1 here
    client.rooms->Feed(e);
  }
  client.tw.RunFor(8, true);
  ASSERT_EQ(client.gen->AllEmeralds.size(), master.gen->AllEmeralds.size());
  std::vector<int> expected = KindsOf(*master.gen);
  expected[size_t(placed[0])] = std::max(expected[size_t(placed[0])] - 1, 0);
  EXPECT_EQ(KindsOf(*client.gen), expected);
  EXPECT_FALSE(client.gen->AllEmeralds[size_t(placed[0])]->Done);
  EXPECT_TRUE(client.gen->AllEmeralds[size_t(placed[1])]->Done);
  EXPECT_TRUE(client.gen->MissingTakenEmeralds.empty());
  // A client never draws kinds of its own, nor sends any.
  for (const RoomEvent& e : client.rooms->raised) EXPECT_NE(e.code, net::EmeraldRarities::Code);
}

std::vector<net::LevelChunk> PacksOf(const FedRooms& rooms) {
  std::vector<net::LevelChunk> out;
  for (const RoomEvent& e : rooms.raised)
    if (e.code == net::LevelChunk::Code) out.push_back(*net::LevelChunk::FromPayload(e.content));
  return out;
}

TEST(LevelGenerator, PacksHeardWhileTheSceneLoadsAreBuiltFromTheEndOfTheStartLand) {
  GeneratorWorld master(7);
  master.rooms->race = true;
  master.gen->player = master.runner;
  master.gen->StartGame();
  GeneratorWorld client(99, false);
  for (const net::LevelChunk& pack : PacksOf(*master.rooms))
    client.rooms->Feed(RoomEvent{net::LevelChunk::Code, pack.ToPayload(), 2});
  client.tw.RunFor(5, true);
  ASSERT_EQ(client.gen->AllTileObjects.size(), master.gen->AllTileObjects.size());
  EXPECT_EQ(client.gen->AllTileObjects.front()->transform().position(),
            master.gen->AllTileObjects.front()->transform().position());
}

TEST(LevelGenerator, PackIdsDoNotRepeatWhenTheMastersOwnPackComesBackLateNorLosePacksAfterWrapping) {
  // The master's first pack has not come back yet when it starts the second.
  GeneratorWorld master(7);
  master.rooms->race = true;
  master.rooms->echo = false;
  master.gen->player = master.runner;
  master.gen->StartGame();
  master.runner->transform().SetPosition(master.gen->AllTileObjects[30]->transform().position());
  master.tw.RunFor(3, true);
  const std::vector<net::LevelChunk> sent = PacksOf(*master.rooms);
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0].ChunkNumber(), 0);
  EXPECT_EQ(sent[1].ChunkNumber(), 1);

  // A client hears 300 packs of one part each; the ids wrap after 255, and none is skipped.
  GeneratorWorld client(99);
  client.rooms->race = true;
  client.rooms->master = false;
  client.gen->player = client.runner;
  const uint8_t part = sent[0].chunk[1];
  for (int i = 0; i < 300; ++i) {
    net::LevelChunk pack = sent[0];
    pack.chunk = {static_cast<uint8_t>(i & 0xFF), part};
    client.rooms->Feed(RoomEvent{net::LevelChunk::Code, pack.ToPayload(), 2});
  }
  // ... and one of them twice, as a resend would bring it.
  net::LevelChunk again = sent[0];
  again.chunk = {static_cast<uint8_t>(299 & 0xFF), part};
  client.rooms->Feed(RoomEvent{net::LevelChunk::Code, again.ToPayload(), 2});
  client.tw.RunFor(40, true);
  EXPECT_EQ(client.gen->AllTileObjects.size(), 300u);
  EXPECT_EQ(client.gen->StillExecuting, 0);
}

TEST(LevelGenerator, AClientThatBecomesMasterKeepsTheLevelGrowingFromTheLastPack) {
  GeneratorWorld master(7);
  master.rooms->race = true;
  master.gen->player = master.runner;
  master.gen->StartGame();
  GeneratorWorld client(99);
  client.rooms->race = true;
  client.rooms->master = false;
  client.gen->player = client.runner;
  for (const net::LevelChunk& pack : PacksOf(*master.rooms))
    client.rooms->Feed(RoomEvent{net::LevelChunk::Code, pack.ToPayload(), 2});
  client.tw.RunFor(5, true);
  ASSERT_EQ(client.gen->AllTileObjects.size(), 35u);
  EXPECT_FALSE(client.gen->Started);

  // The master leaves; this client takes over as its character nears the end of the level.
  client.rooms->master = true;
  client.runner->transform().SetPosition(client.gen->AllTileObjects[32]->transform().position());
  client.tw.RunFor(4, true);
  EXPECT_GT(client.gen->AllTileObjects.size(), 35u);
  const std::vector<net::LevelChunk> sent = PacksOf(*client.rooms);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].ChunkNumber(), 1);
  // Each part attaches where the one before it ends, across the change of master.
  for (size_t i = 1; i < client.gen->AllTileObjects.size(); ++i) {
    Transform* end = client.gen->AllTileObjects[i - 1]->transform().Find("EndPosition");
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(client.gen->AllTileObjects[i]->transform().position(), end->position()) << i;
  }
}

TEST(LevelGenerator, ASpectatorsLevelSwitchesOnAroundTheRacersThoughItHasNoCharacter) {
  GeneratorWorld g(7);
  auto* hub = g.tw->CreateObject("References")->AddComponent<MainReferences>();
  auto* ig = g.tw->CreateObject("Match")->AddComponent<InGameNetwork>();
  ig->JustSpectator = true;
  hub->IG = ig;
  g.gen->mr = hub;
  g.gen->StartGame();
  ASSERT_FALSE(g.gen->AllTileObjects[12]->activeSelf());
  // Another player's character far along; this client has none of its own.
  GameObject* racer = g.tw->CreateObject("racer");
  racer->transform().SetPosition(g.gen->AllTileObjects[12]->transform().position());
  PlayerProfile profile;
  profile.playerReferences = racer->AddComponent<PlayerReferences>();
  hub->playerProfiles = {profile};
  g.tw.StepFrames(2);
  EXPECT_TRUE(g.gen->AllTileObjects[12]->activeSelf());
}

TEST(LevelGenerator, CometsComeOnlyOnceTheRunHasStarted) {
  GeneratorWorld g(3);
  g.gen->player = g.runner;
  g.gen->StartGame();
  // No hub says the run has started: no comet however long we wait.
  g.tw.RunFor(30);
  EXPECT_EQ(g.rooms->cometsLaunched, 0);
  // Once the hub says so they come: its next 6 s check, then one interval (about 11 s at 0 m).
  auto* hub = g.tw->CreateObject("References")->AddComponent<MainReferences>();
  hub->GameStarted = true;
  g.gen->mr = hub;
  g.tw.RunFor(25);
  const int launched = g.rooms->cometsLaunched;
  EXPECT_GE(launched, 1);
  g.gen->spawnEnemy();
  EXPECT_EQ(g.rooms->cometsLaunched, launched + 1);
  std::vector<GameObject*> comets;
  for (auto* o : g.tw->FindGameObjectsWithTag("Untagged"))
    if (o->name() == "comet") comets.push_back(o);
  ASSERT_FALSE(comets.empty());
  GameObject* comet = comets.back();
  const Vector3 at = comet->transform().position();
  EXPECT_GE(at.x, 1.5f);  // runner at 0: between -2 + 3.5 and 5 + 3.5
  EXPECT_LE(at.x, 8.5f);
  EXPECT_FLOAT_EQ(at.y, 4.f);
}

}  // namespace
}  // namespace zv
