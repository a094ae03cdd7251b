// Cost of one frame of the runtime core: 10,000 objects with an empty every-frame call and 1,000
// routines waiting on game time.
#include <benchmark/benchmark.h>

#include "platform/World.h"

namespace zv {
namespace {

class EmptyUpdate : public Component {
 public:
  void Update() override { benchmark::DoNotOptimize(this); }
};

class Sleeper : public Component {
 public:
  Routine Sleep() {
    for (;;) co_await WaitForSeconds(3600);
  }
};

void BM_Frame(benchmark::State& state) {
  World world(1);
  world.log().SetEcho(false);
  const int objects = static_cast<int>(state.range(0));
  const int routines = static_cast<int>(state.range(1));
  for (int i = 0; i < objects; ++i) world.CreateObject("o")->AddComponent<EmptyUpdate>();
  for (int i = 0; i < routines; ++i) {
    auto* s = world.CreateObject("r")->AddComponent<Sleeper>();
    s->StartRoutine("sleep", s->Sleep());
  }
  world.Step(1.0 / 60.0);  // everything started
  for (auto _ : state) world.Step(1.0 / 60.0);
}
// The time per iteration is the cost of one frame.
BENCHMARK(BM_Frame)->Args({10000, 1000})->Args({1000, 100})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zv

BENCHMARK_MAIN();
