// The level generator in a headless world: the first parts, packs as the player runs, and a client
// that rebuilds the master's level from its packs.
#include <gtest/gtest.h>

#include "core/MainReferences.h"
#include "multiplayer/NetworkMessages.h"
#include "platform/Physics.h"
#include "services/rooms/client/RoomServiceBase.h"
#include "tests/testkit/TestWorld.h"
#include "world/LevelGeneratorN.h"
#include "world/comet.h"
#include "world/PhysicsLayers.h"
#include "world/levels/LevelLibrary.h"
#include "world/levels/LevelPartBuilder.h"

namespace zv {
namespace {

// A room service that also takes events as if they came from the server, and counts the comets
// it was asked to create (a comet lives a few seconds; the count keeps every one).
class FedRooms : public RoomServiceBase {
 public:
  using RoomServiceBase::RoomServiceBase;
  void Feed(const RoomEvent& e) { DispatchIncoming(e); }
  GameObject* Instantiate(std::string_view templateName, Vector3 position, float rotation, uint8_t group,
                          RoomValue::Array data) override {
    if (templateName == "comet") ++cometsLaunched;
    return RoomServiceBase::Instantiate(templateName, position, rotation, group, std::move(data));
  }
  int cometsLaunched = 0;
};

struct GeneratorWorld {
  test::TestWorld tw;
  FedRooms* rooms = nullptr;
  LevelGeneratorN* gen = nullptr;
  GameObject* runner = nullptr;

  explicit GeneratorWorld(uint64_t seed) : tw(seed) {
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
    tw.StepFrames(1);  // the generator's first frame takes the start position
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
