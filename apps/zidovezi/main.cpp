// The game: picks the runtime and services, builds the world and runs it.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/zidovezi/Options.h"
#include "platform/World.h"
#include "runtime/core/HeadlessApplication.h"
#include "runtime/core/SqliteKeyValueStore.h"
#include "runtime/core/Version.h"

using namespace zv;

int main(int argc, char** argv) {
  std::string error;
  auto parsed = ParseGameOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!parsed) {
    std::fprintf(stderr, "zidovezi: %s\n%s", error.c_str(), GameUsage());
    return 2;
  }
  const GameOptions& opt = *parsed;
  if (opt.help) {
    std::fputs(GameUsage(), stdout);
    return 0;
  }
  if (opt.version) {
    std::printf("zidovezi %s\n", kZidoveziVersion);
    return 0;
  }

  const uint64_t seed = opt.seedGiven ? opt.seed
                                      : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  World world(seed);
  const std::string dataDir = ResolveDataDir(opt.dataDir);
  auto store = SqliteKeyValueStore::Open(dataDir + "/device.db", world.log());
  if (!store) {
    std::fprintf(stderr, "zidovezi: cannot create the device store in %s\n", dataDir.c_str());
    return 1;
  }
  world.SetStore(std::move(store));

  world.RegisterScene("Empty", [](World&) {});
  world.LoadSceneNow("Empty");

  const int frames = opt.frames >= 0 ? opt.frames : (opt.headless ? 600 : -1);
  const double frameTime = 1.0 / 60.0;
  for (int i = 0; frames < 0 || i < frames; ++i) {
    world.Step(frameTime);
    if (world.app().QuitRequested()) break;
  }
  world.store().Save();
  return 0;
}
