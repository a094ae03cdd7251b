// zidovezi-rooms-probe: a headless client process for the cross-process test. It connects, meets
// its peers in a room, sends an event, a networked object and a remote call, and exits 0 once it
// has received the same from every peer (1 on time-out).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "platform/NetworkView.h"
#include "platform/World.h"
#include "services/rooms/client/network/NetworkRoomService.h"

namespace {

using namespace zv;

// Plays one client of a multi-process meeting and reports the outcome through its exit code. After
// reading the flags it builds a world with the room service, then steps that world in a loop while
// a phase variable moves forward from connecting to done. Listeners and remote calls only add
// sender numbers to sets, and the loop compares the set sizes with the expected number of peers.
// The event, the object and the greetings are sent only once enough players are in the room.
constexpr uint8_t kHelloEvent = 9;

class Greeter : public Component {
 public:
  // Set by the template after the component has been added; the handler reads it when a call
  // arrives, not when it is registered.
  std::set<int>* greetedBy = nullptr;
  void Awake() override {
    GetComponent<NetworkView>()->RegisterRpc(this, "Greet", [this](const RoomValue::Array&, const RpcInfo& info) {
      if (greetedBy) greetedBy->insert(info.sender);
    });
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string room = "PROBE", nick = "probe", address = "127.0.0.1:27015";
  int peers = 2;
  double timeout = 10;
  // Flags are read in pairs, so a last flag without a value is ignored, as are unknown names:
  // "--nick ann --room" sets only the nick.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--rooms") address = v;
    else if (a == "--room") room = v;
    else if (a == "--nick") nick = v;
    else if (a == "--players") peers = std::atoi(v.c_str());
    else if (a == "--timeout") timeout = std::atof(v.c_str());
  }
  auto settings = ParseRoomsAddress(address);
  if (!settings) {
    std::fprintf(stderr, "bad address %s\n", address.c_str());
    // 2 marks bad settings, distinct from 1 for a time-out.
    return 2;
  }
  World world(1);
  world.log().SetEchoLevel(LogLevel::Warning);
  auto* rooms = world.AddSystem(MakeNetworkRoomService(world, *settings));
  world.ExposeSystem<RoomService>(rooms);
  std::set<int> greetedBy;
  world.RegisterTemplate("probeChar", [&greetedBy](World& w) {
    GameObject* o = w.CreateObject("probeChar");
    o->AddComponent<NetworkView>();
    o->AddComponent<Greeter>()->greetedBy = &greetedBy;
    return o;
  });
  // A set of senders, so repeated events from one peer count once.
  std::set<int> eventsFrom;
  rooms->AddEventListener(nullptr, [&](const RoomEvent& e) {
    if (e.code == kHelloEvent) eventsFrom.insert(e.sender);
  });
  rooms->SetNickName(nick);
  rooms->ConnectUsingSettings("1.8.44");

  enum { Connecting, Joining, Waiting, Sent, Done } phase = Connecting;
  GameObject* mine = nullptr;
  std::set<int> greeted;
  auto start = std::chrono::steady_clock::now();
  auto doneAt = start;
  for (;;) {
    world.Step(1.0 / 60.0);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Checked on each pass before the phases, so the limit bounds the whole exchange whichever
    // phase is stuck.
    if (elapsed > timeout) {
      std::fprintf(stderr, "%s: timed out (phase %d, events %zu, greeted %zu)\n", nick.c_str(), int(phase),
                   eventsFrom.size(), greetedBy.size());
      return 1;
    }
    if (phase == Connecting && rooms->IsConnectedAndReady()) {
      RoomOptions options;
      options.maxPlayers = 8;
      options.playerTtl = 5000;
      // Peers may start in any order: whichever comes first creates the room and the others join
      // it.
      rooms->JoinOrCreateRoom(room, options);
      phase = Joining;
    } else if (phase == Joining && rooms->InRoom()) {
      phase = Waiting;
    } else if (phase == Waiting && int(rooms->PlayerList().size()) >= peers) {
      // The event is not cached, so a peer joining later would miss it; that is why Waiting holds
      // until the player list is full.
      rooms->RaiseEvent(kHelloEvent, RoomValue::Array{RoomValue(nick)}, {ReceiverGroup::Others, EventCaching::DoNotCache},
                        {true});
      mine = rooms->Instantiate("probeChar", {0, 0, 0}, 0, 0, {RoomValue(nick)});
      phase = Sent;
    } else if (phase == Sent) {
      // Greet every peer's object once it has arrived.
      for (auto& p : rooms->PlayerList()) {
        if (p.isLocal || greeted.count(p.actorNumber)) continue;
        // A peer's exact view id is not known here, so the first nine of its block are tried: for
        // actor 2, 2 * kViewIdsPerActor + 1 to + 9. If none exists yet, the peer stays out of
        // greeted and is tried again on the next pass.
        for (int seq = 1; seq < 10; ++seq)
          if (NetworkView* v = rooms->FindView(p.actorNumber * kViewIdsPerActor + seq)) {
            v->RPC("Greet", RpcTarget::AllViaServer);
            greeted.insert(p.actorNumber);
            break;
          }
      }
      // With the default of 2 players each set needs at least one entry.
      if (int(eventsFrom.size()) >= peers - 1 && int(greetedBy.size()) >= peers - 1 && int(greeted.size()) >= peers - 1) {
        phase = Done;
        doneAt = std::chrono::steady_clock::now();
      }
    } else if (phase == Done) {
      // Stay a moment so the peers get what we sent last.
      if (std::chrono::steady_clock::now() - doneAt > std::chrono::milliseconds(500)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::printf("%s ok: actor %d, events from %zu, greeted by %zu, object %d\n", nick.c_str(),
              rooms->LocalPlayer().actorNumber, eventsFrom.size(), greetedBy.size(),
              mine ? mine->GetComponent<NetworkView>()->ViewID() : 0);
  rooms->LeaveRoom(false);
  // A few more steps let the leave go out before the connection is dropped.
  for (int i = 0; i < 10; ++i) {
    world.Step(1.0 / 60.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  rooms->Disconnect();
  world.Step(1.0 / 60.0);
  return 0;
}
