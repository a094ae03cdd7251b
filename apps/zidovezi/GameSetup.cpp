#include "apps/zidovezi/GameSetup.h"

#include "commerce/CommerceSettings.h"
#include "platform/Physics.h"
#include "runtime/audio/AudioRuntime.h"
#include "runtime/core/SqliteKeyValueStore.h"
#include "runtime/core/Version.h"
#include "runtime/credentials/CredentialStores.h"
#include "runtime/render/DesktopApplication.h"
#include "services/backend/client/BackendClient.h"
#include "services/rooms/client/RoomServiceBase.h"
#include "services/sandbox/client/SandboxStore.h"
#include "services/rooms/client/network/NetworkRoomService.h"
#include "world/PhysicsLayers.h"

namespace zv {

bool SetUpGameWorld(World& world, const GameOptions& options, GameSetup& setup) {
  if (options.verbose) world.log().SetEchoLevel(LogLevel::Debug);
  setup.dataDir = ResolveDataDir(options.dataDir);
  std::string whyNot;
  auto store = SqliteKeyValueStore::Open(setup.dataDir + "/device.db", world.log(), &whyNot);
  if (!store) {
    setup.error = whyNot;
    return false;
  }
  world.SetStore(std::move(store));

  DesktopOptions app;
  if (!options.platform.empty()) ParsePlatformKind(options.platform, app.platform);
  app.language = ResolveLanguage(options.lang);
  app.dataDir = setup.dataDir;
  app.version = kZidoveziVersion;
  world.SetApplication(std::make_unique<DesktopApplication>(app));

  layers::Configure(Physics2D::Of(world));
  AddAudio(world, options.headless);

  // Races reach a room server; the endless run uses the same service in its offline mode.
  if (options.rooms.empty()) {
    world.AddSystem(MakeOfflineCapableRoomService(world));
  } else {
    auto settings = ParseRoomsAddress(options.rooms);
    if (!settings) {
      setup.error = "--rooms needs HOST:PORT, got \"" + options.rooms + "\"";
      return false;
    }
    RoomService* rooms = world.AddSystem(MakeNetworkRoomService(world, *settings));
    world.ExposeSystem<RoomService>(rooms);
  }

  // Secrets (a remembered login) go to the keyring, or to a file only the user can read.
  world.AddSystem<CredentialStore>(MakeCredentialStore(setup.dataDir, &world.log()));

  // Accounts and balances: the embedded service on a local file unless a server is named; none
  // at all when playing offline.
  if (options.offline) return true;

  // Purchases and ads: the sandbox's code in process (its own keys, which the embedded backend
  // trusts) unless a zidovezi-sandbox is named.
  CommerceSettings& commerce = CommerceSettings::Of(world);
  commerce.AdsOnDesktop = options.desktopAds;
  std::string storeKey;
  if (options.store.empty()) storeKey = sandbox::AddEmbeddedSandbox(world, commerce.StoreID, setup.dataDir);
  else sandbox::AddSandboxServer(world, options.store);

  if (options.backend.empty())
    world.AddSystem(MakeEmbeddedBackend(world, setup.dataDir + "/backend.db", "", storeKey));
  else
    world.AddSystem(MakeHttpBackend(world, options.backend));
  return true;
}

}  // namespace zv
