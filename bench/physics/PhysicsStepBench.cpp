// Cost of one physics step with 1,000 dynamic boxes dropped onto static ground: through the
// game's physics layer (components, transform sync, contact dispatch) and through bare Box2D
// with the same bodies, side by side; prints both figures and their ratio.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "platform/Physics.h"
#include "platform/World.h"
#include "runtime/physics/PhysicsSystem.h"

namespace {

constexpr int kBodies = 1000;
constexpr int kColumns = 50;
constexpr int kSteps = 250;  // 5 s: the fall, the pile-up and the settling
constexpr float kDt = 0.02f;
constexpr float kHalf = 0.25f;

// Rows are staggered so the stacks topple and keep many contacts changing.
b2Vec2 Start(int i) {
  int row = i / kColumns, col = i % kColumns;
  return {(col - kColumns / 2) * 0.6f + (row % 2) * 0.3f, 0.5f + row * 0.6f};
}

// Counts what the layer hands to the game, so the dispatch cannot be optimised away.
struct ContactCounter : zv::Component {
  int64_t* count;
  explicit ContactCounter(int64_t* c) : count(c) {}
  void OnCollisionEnter2D(const zv::Contact2D&) override { ++*count; }
  void OnCollisionStay2D(const zv::Contact2D&) override { ++*count; }
};

void OurLayer(benchmark::State& state) {
  int64_t contacts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<zv::World>(1);
    world->log().SetEcho(false);
    zv::GameObject* ground = world->CreateObject("ground");
    ground->transform().SetPosition({0, -0.5f});
    ground->AddComponent<zv::BoxCollider2D>()->SetSize({200, 1});
    for (int i = 0; i < kBodies; ++i) {
      zv::GameObject* o = world->CreateObject("box");
      b2Vec2 p = Start(i);
      o->transform().SetPosition({p.x, p.y});
      o->AddComponent<zv::Rigidbody2D>();
      o->AddComponent<zv::BoxCollider2D>()->SetSize({2 * kHalf, 2 * kHalf});
      o->AddComponent<ContactCounter>(&contacts);
    }
    zv::PhysicsSystem& physics = zv::PhysicsSystem::Of(*world);
    state.ResumeTiming();
    for (int s = 0; s < kSteps; ++s) physics.PhysicsStep(*world, kDt);
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
  state.counters["callbacks/step"] =
      benchmark::Counter(static_cast<double>(contacts) / (static_cast<double>(state.iterations()) * kSteps));
}

// The same scene straight in Box2D: one static ground, boxes of mass 1 (as the layer's bodies
// weigh by default), the layer's friction and damping, 8 velocity and 3 position iterations.
void BareBox2D(benchmark::State& state) {
  int64_t contacts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<b2World>(b2Vec2(0, -9.81f));
    b2BodyDef gd;
    gd.position = {0, -0.5f};
    b2PolygonShape gs;
    gs.SetAsBox(100, 0.5f);
    b2FixtureDef gf;
    gf.shape = &gs;
    gf.friction = 0.4f;
    world->CreateBody(&gd)->CreateFixture(&gf);
    b2PolygonShape bs;
    bs.SetAsBox(kHalf, kHalf);
    b2FixtureDef bf;
    bf.shape = &bs;
    bf.friction = 0.4f;
    bf.density = 1.f / (4 * kHalf * kHalf);
    for (int i = 0; i < kBodies; ++i) {
      b2BodyDef bd;
      bd.type = b2_dynamicBody;
      bd.position = Start(i);
      bd.angularDamping = 0.05f;
      world->CreateBody(&bd)->CreateFixture(&bf);
    }
    state.ResumeTiming();
    for (int s = 0; s < kSteps; ++s) {
      world->Step(kDt, 8, 3);
      for (b2Contact* c = world->GetContactList(); c; c = c->GetNext()) contacts += c->IsTouching();
    }
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
  state.counters["touching/step"] =
      benchmark::Counter(static_cast<double>(contacts) / (static_cast<double>(state.iterations()) * kSteps));
}

// Queries on the settled pile, as the character's ground probe and the replication ray use them;
// each one first matches the physics to the transforms as they are now.
void Queries(benchmark::State& state) {
  zv::World world(1);
  world.log().SetEcho(false);
  zv::GameObject* ground = world.CreateObject("ground");
  ground->transform().SetPosition({0, -0.5f});
  ground->AddComponent<zv::BoxCollider2D>()->SetSize({200, 1});
  for (int i = 0; i < kBodies; ++i) {
    zv::GameObject* o = world.CreateObject("box");
    b2Vec2 p = Start(i);
    o->transform().SetPosition({p.x, p.y});
    o->AddComponent<zv::Rigidbody2D>();
    o->AddComponent<zv::BoxCollider2D>()->SetSize({2 * kHalf, 2 * kHalf});
  }
  zv::PhysicsSystem& physics = zv::PhysicsSystem::Of(world);
  for (int s = 0; s < kSteps; ++s) physics.PhysicsStep(world, kDt);
  int64_t hits = 0;
  float x = -15;
  for (auto _ : state) {
    x = x > 15 ? -15 : x + 0.37f;
    hits += static_cast<bool>(physics.Raycast({x, 20}, {0, -1}, 30, zv::Physics2D::AllLayers()));
    hits += static_cast<int64_t>(physics.CircleCastAll({x, 0.2f}, 0.04f, {0, 0}, 0, zv::Physics2D::AllLayers()).size());
    hits += physics.OverlapCircle({x, 1}, 0.2f, zv::Physics2D::AllLayers()) != nullptr;
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * 3);
}

BENCHMARK(Queries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareBox2D)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(OurLayer)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps the per-iteration times to print the comparison after the table.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> perStepMicros;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        perStepMicros[r.benchmark_name()] =
            r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1000.0 : 1.0) / kSteps;
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto bare = reporter.perStepMicros.find("BareBox2D/min_time:2.000");
  auto ours = reporter.perStepMicros.find("OurLayer/min_time:2.000");
  if (bare == reporter.perStepMicros.end() || ours == reporter.perStepMicros.end()) {
    std::printf("physics step: both benchmarks must run for the comparison\n");
    return 0;
  }
  std::printf("physics step, %d dynamic boxes on static ground, mean over %d steps:\n", kBodies, kSteps);
  std::printf("  bare Box2D   %8.1f us\n  our layer    %8.1f us\n  ratio        %8.3f (layer adds %.1f %%)\n",
              bare->second, ours->second, ours->second / bare->second, (ours->second / bare->second - 1) * 100);
  return 0;
}
