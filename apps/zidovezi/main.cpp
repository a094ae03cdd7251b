// The game: reads the options, builds the world and hands it to the host.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "apps/zidovezi/AutoplayBot.h"
#include "apps/zidovezi/GameSetup.h"
#include "apps/zidovezi/Options.h"
#include "apps/zidovezi/RaceBots.h"
#include "backend/SignInAtStart.h"
#include "frontend/OnlineProbe.h"
#include "platform/RoomService.h"
#include "platform/World.h"
#include "runtime/core/Version.h"
#include "runtime/render/Host.h"
#include "scenes/GameScenes.h"
#include "scenes/menus/MenuScenes.h"

using namespace zv;

int main(int argc, char** argv) {
  std::string error;
  auto parsed = ParseGameOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!parsed) {
    std::fprintf(stderr, "zidovezi: %s\n%s", error.c_str(), GameUsage());
    return 2;
  }
  GameOptions opt = *parsed;
  if (opt.autoplay > 0) opt.headless = true;  // the bot needs no window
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
  // Races need a room server: --rooms, else ZIDOVEZI_ROOMS, else one inside the game (bots fill its
  // rooms). It outlives the worlds below.
  if (opt.rooms.empty())
    if (const char* env = std::getenv("ZIDOVEZI_ROOMS"); env && *env) opt.rooms = env;
  EmbeddedRoomServer embedded;
  bool embeddedRooms = false;
  if (opt.rooms.empty() && opt.autoplay <= 0 && !opt.offline) {
    std::string why;
    if (embedded.Start(&why)) {
      opt.rooms = embedded.Address();
      embeddedRooms = true;
    } else {
      std::fprintf(stderr, "zidovezi: no room server for races: %s\n", why.c_str());
    }
  }
  int status = 0;
  {
    World world(seed);
    GameSetup setup;
    if (!SetUpGameWorld(world, opt, setup)) {
      std::fprintf(stderr, "zidovezi: %s\n", setup.error.c_str());
      return 1;
    }
    // Bot racers fill the rooms of the server inside, or of any server for the race demo.
    const bool bots = embeddedRooms || (opt.raceBots > 0 && !opt.rooms.empty() && !opt.offline);
    if (bots) world.ExposeSystem<RaceBots>(world.AddSystem(std::make_unique<RaceBotPool>(opt, setup.dataDir)));
    RegisterGameScenes(world);
    RegisterMenuScenes(world);

    // Signed in from the first frame, and again whenever the backend comes back. The bot's run
    // (simulated far faster than real time) stays off the player's account unless a server is named.
    if (opt.autoplay <= 0 || !opt.backend.empty())
    {
      GameObject* signIn = world.CreateObject("SignIn");
      signIn->AddComponent<SignInAtStart>();  // keeps itself across scenes
      signIn->AddComponent<OnlineProbe>();
    }

    // The bot plays one endless run and says how it went; a player starts in the menu.
    Ref<AutoplayBot> bot;
    if (opt.autoplay > 0) {
      GameObject* botObject = world.CreateObject("AutoplayBot");
      world.DontDestroyOnLoad(botObject);
      bot = botObject->AddComponent<AutoplayBot>(opt.autoplay);
      world.GetSystem<RoomService>()->SetOfflineMode(true);
    }
    // The race demo: the bot opens a room, fills it with bot racers and races them, lobby after lobby.
    if (opt.raceBots > 0 && bots) {
      RaceBotPlan plan;
      plan.entry = RaceEntry::Create;
      plan.roomCode = std::make_shared<std::string>();
      plan.startAfter = 1;
      plan.addBots = opt.raceBots;
      plan.useItems = true;
      plan.pressPlayAt = opt.raceBots + 1;
      plan.run = true;
      GameObject* driver = world.CreateObject("RaceDemo");
      driver->AddComponent<RaceBotDriver>(std::move(plan));
    }
    world.LoadSceneNow(bot ? "levelStart" : "Main");

    HostOptions host;
    host.headless = opt.headless;
    host.frames = opt.frames > 0 ? opt.frames : (opt.headless ? 600 : 0);
    host.screenshotPath = opt.screenshot;
    host.width = opt.width;
    host.height = opt.height;
    host.mobile = opt.mobile;
    host.recordPath = opt.record;
    host.replayPath = opt.replay;
    if (bot && opt.screenshot.empty()) {
      // Nothing to look at: step the world alone, as fast as it goes.
      while (bot && !bot->finished()) world.Step(1.0 / 60.0);
    } else {
      if (bot) {
        host.headless = true;
        host.frames = 0;
        host.onFrame = [&bot](World&) { return bot && !bot->finished(); };
      }
      status = RunHost(world, host);
    }
    if (bot) std::printf("%s\n", bot->summary().Json().c_str());
    world.store().Save();
  }  // the world (and its audio) goes before the host library shuts SDL down
  return status;
}
