/*
 * Checks the room service when no server is involved, mainly in offline mode, where the local
 * player is actor 1 and also the master. An operation changes the room state before it returns,
 * while its notifications, and events or calls that go by way of the server, wait in a queue until
 * the next stepped frame. The tests therefore look at state right after a call, step frames, and
 * then look at what was delivered. The fixture builds a world with the service, a recorder of
 * notifications and a networked template. The last test feeds hand-made events into the shared
 * dispatch, so that they seem to come from other actors.
 */
#include <gtest/gtest.h>

#include "multiplayer/NetworkMessages.h"
#include "platform/NetworkView.h"
#include "services/rooms/client/RoomServiceBase.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

// Writes down every notification it gets, in order.
class Recorder : public Component, public RoomCallbacks {
 public:
  // Tests mostly compare the whole vector, so a missing, extra or misplaced notification fails
  // them, not just a wrong one.
  std::vector<std::string> seen;
  void OnConnectedToMaster() override { seen.push_back("connected"); }
  void OnDisconnected(DisconnectCause cause) override {
    seen.push_back(std::string("disconnected:") + DisconnectCauseName(cause));
  }
  void OnJoinedLobby() override { seen.push_back("lobby"); }
  void OnCreatedRoom() override { seen.push_back("created"); }
  void OnJoinedRoom() override { seen.push_back("joined"); }
  void OnLeftRoom() override { seen.push_back("left"); }
  void OnRoomPropertiesUpdate(const RoomProperties& changed) override {
    // One entry per changed key, so an update that carries two keys shows up as two entries.
    for (const auto& [k, v] : changed) seen.push_back("room:" + k);
  }
  void OnPlayerPropertiesUpdate(const RoomPlayer& p, const RoomProperties& changed) override {
    // The actor number goes into the text, so a change of Ping on the local player reads
    // "player1:Ping".
    for (const auto& [k, v] : changed) seen.push_back("player" + std::to_string(p.actorNumber) + ":" + k);
  }
};

// Reads the character creation data when its object wakes, as a character's set-up does.
class CreationProbe : public Component {
 public:
  // Empty until Awake has run, so a value here shows that the creation data could be read during
  // the wake-up itself.
  std::optional<net::CharacterCreationData> data;
  // Taken in Awake and kept, because asking the view after creation would not show whether
  // ownership was already settled when the object woke.
  bool mineAtAwake = false;
  void Awake() override {
    auto* view = GetComponent<NetworkView>();
    data = net::CharacterCreationData::FromData(view->InstantiationData());
    mineAtAwake = view->IsMine();
  }
};

// Every test gets a fresh world that starts disconnected. Tests that need a room call GoOffline
// first, and the others make the transitions themselves.
class OfflineRooms : public ::testing::Test {
 protected:
  void SetUp() override {
    rooms = tw->AddSystem(MakeOfflineCapableRoomService(tw.world()));
    recorder = tw->CreateObject("Recorder")->AddComponent<Recorder>();
    rooms->AddCallbackTarget(recorder, recorder);
    // CreationProbe::Awake reads the view on its own object, so the template has to supply a
    // NetworkView along with the probe.
    tw->RegisterTemplate("character", [](World& w) {
      GameObject* o = w.CreateObject("character");
      o->AddComponent<NetworkView>();
      o->AddComponent<CreationProbe>();
      return o;
    });
  }
  // Brings the test into an offline room with an empty recorder. The ASSERT leaves only this
  // helper when it fails, so the calling test still runs on.
  void GoOffline(std::string_view room = "Main") {
    rooms->SetOfflineMode(true);
    ASSERT_TRUE(rooms->JoinOrCreateRoom(room, RoomOptions{}));
    // Delivers the connected, created and joined reports so that the next line can clear them.
    // Without this frame they would turn up in the test's first comparison.
    tw.StepFrames(1);
    recorder->seen.clear();
  }
  // A scene object with a networked view and a remote method that counts its runs.
  NetworkView* MatchObject(int viewId, std::vector<std::string>* runs) {
    GameObject* o = tw->CreateObject("Network");
    auto* view = o->AddComponent<NetworkView>();
    view->SetViewID(viewId);
    // Two methods are registered so that a call that reached the wrong one would be visible. The
    // method name is captured by value because the loop variable is gone by the time a call
    // arrives.
    for (std::string method : {"Ping", "Other"})
      view->RegisterRpc(view, method, [runs, method](const RoomValue::Array& args, const RpcInfo& info) {
        // A call of Ping by the local player is written as "Ping@1". The vector belongs to the
        // caller and must outlive every call on the view.
        runs->push_back(method + "@" + std::to_string(info.sender));
      });
    return view;
  }

  test::TestWorld tw;
  RoomService* rooms = nullptr;
  Recorder* recorder = nullptr;
};

TEST_F(OfflineRooms, OfflineModeIsConnectedAtOnceAndReportsInTheNextPump) {
  // The service starts out disconnected, so the connection seen below comes from SetOfflineMode
  // alone.
  EXPECT_FALSE(rooms->IsConnected());
  rooms->SetOfflineMode(true);
  EXPECT_TRUE(rooms->OfflineMode());
  EXPECT_TRUE(rooms->IsConnectedAndReady());
  EXPECT_TRUE(rooms->IsMasterClient());
  EXPECT_TRUE(recorder->seen.empty()) << "nothing is delivered from inside an operation";

  ASSERT_TRUE(rooms->JoinOrCreateRoom("Main", RoomOptions{}));
  EXPECT_TRUE(rooms->InRoom());
  ASSERT_NE(rooms->CurrentRoom(), nullptr);
  EXPECT_EQ(rooms->CurrentRoom()->name, "Main");
  EXPECT_EQ(rooms->LocalPlayer().actorNumber, 1);
  EXPECT_TRUE(rooms->LocalPlayer().isMasterClient);
  ASSERT_EQ(rooms->PlayerList().size(), 1u);
  EXPECT_EQ(rooms->CurrentRoom()->masterClientId, 1);
  // Joining does not switch rooms: the current one has to be left first.
  EXPECT_FALSE(rooms->JoinRoom("Other")) << "already in a room";

  tw.StepFrames(1);
  // JoinOrCreateRoom reports both created and joined, because the room did not exist. The
  // connected report comes first since SetOfflineMode ran before it.
  EXPECT_EQ(recorder->seen, (std::vector<std::string>{"connected", "created", "joined"}));

  // Leaving drops only the room. The service stays connected, which lets the next JoinOrCreateRoom
  // succeed without another SetOfflineMode.
  ASSERT_TRUE(rooms->LeaveRoom());
  EXPECT_FALSE(rooms->InRoom());
  EXPECT_TRUE(rooms->IsConnectedAndReady());
  // The invisible "Offline" room of a run scene, with its options kept.
  RoomOptions hidden;
  hidden.isVisible = false;
  hidden.playerTtl = 5000;
  ASSERT_TRUE(rooms->JoinOrCreateRoom("Offline", hidden));
  EXPECT_FALSE(rooms->CurrentRoom()->isVisible);
  EXPECT_EQ(rooms->CurrentRoom()->playerTtl, 5000);

  // Disconnecting from inside a room also leaves the room, so this one call adds two entries, left
  // and then disconnected. It ends offline mode as well.
  rooms->Disconnect();
  EXPECT_FALSE(rooms->OfflineMode());
  EXPECT_FALSE(rooms->IsConnected());
  tw.StepFrames(1);
  // The recorder was not cleared, so the list runs on from the first three entries. Entries four
  // to six come from the leave and the second room, the last two from Disconnect.
  EXPECT_EQ(recorder->seen,
            (std::vector<std::string>{"connected", "created", "joined", "left", "created", "joined",
                                      "left", "disconnected:DisconnectByClientLogic"}));
}

TEST_F(OfflineRooms, WithoutAServerAConnectFailsAndOperationsAreRefused) {
  // True means only that the attempt was started. The failure arrives later as a disconnect
  // notification, so a caller cannot rely on the return value alone.
  EXPECT_TRUE(rooms->ConnectUsingSettings("1.8.44"));
  EXPECT_EQ(rooms->AppVersion(), "1.8.44");
  // Refused operations answer with false at once and queue nothing, which is why the recorder
  // holds a single entry below.
  EXPECT_FALSE(rooms->JoinRandomRoom(8));
  EXPECT_FALSE(rooms->CreateRoom("ABCDE", RoomOptions{}));
  EXPECT_FALSE(rooms->IsMasterClient());
  tw.StepFrames(1);
  EXPECT_EQ(recorder->seen, (std::vector<std::string>{"disconnected:ServerUnreachable"}));
  // A disconnect asked for while already disconnected is still answered, so a caller waiting
  // for the report (the endless run's start) goes on.
  rooms->Disconnect();
  tw.StepFrames(1);
  EXPECT_EQ(recorder->seen.back(), "disconnected:DisconnectByClientLogic");
}

TEST_F(OfflineRooms, MasterOperationsWorkLocallyAndAreReported) {
  GoOffline();
  // Each of the three setters changes CurrentRoom before it returns, and its room notification
  // follows with the next frame.
  EXPECT_TRUE(rooms->SetRoomOpen(false));
  EXPECT_TRUE(rooms->SetRoomVisible(false));
  EXPECT_TRUE(rooms->SetRoomMaxPlayers(16));
  EXPECT_FALSE(rooms->CurrentRoom()->isOpen);
  EXPECT_FALSE(rooms->CurrentRoom()->isVisible);
  EXPECT_EQ(rooms->CurrentRoom()->maxPlayers, 16);
  // Clearing the cache, and naming actor 1 as master when it already is, both succeed without a
  // notification. Neither appears in the list at the end.
  EXPECT_TRUE(rooms->ClearRoomCache());
  EXPECT_TRUE(rooms->SetMasterClient(1));
  EXPECT_FALSE(rooms->SetMasterClient(2)) << "nobody else is in the room";
  EXPECT_FALSE(rooms->CloseConnection(1)) << "nobody kicks themselves";

  RoomProperties ping;
  net::PingProperty::Write(ping, 0);
  // The new value must be readable at once both through LocalPlayer and through PlayerList, so the
  // two views of the same player may not drift apart.
  EXPECT_TRUE(rooms->SetLocalPlayerProperties(ping));
  EXPECT_EQ(net::PingProperty::Read(rooms->LocalPlayer().customProperties), 0);
  EXPECT_EQ(net::PingProperty::Read(rooms->PlayerList()[0].customProperties), 0);
  EXPECT_EQ(rooms->RoundTripTime(), 0);
  EXPECT_EQ(rooms->ResentReliableCommands(), 0);

  tw.StepFrames(1);
  // Four successful changes give four entries in call order. The refused calls and the silent ones
  // add nothing.
  EXPECT_EQ(recorder->seen,
            (std::vector<std::string>{"room:open", "room:visible", "room:maxPlayers", "player1:Ping"}));
}

TEST_F(OfflineRooms, EventsToAllComeBackInTheNextPumpAndToOthersGoNowhere) {
  GoOffline();
  std::vector<RoomEvent> got;
  GameObject* listenerObject = tw->CreateObject("Listener");
  // The listener is tied to listenerObject and stops with it, as the second half of the test
  // shows.
  rooms->AddEventListener(listenerObject, [&](const RoomEvent& e) { got.push_back(e); });

  net::LevelChunk chunk{1.0, {1, 0}, {0, 3, 4}, 20.f, 1, 2};
  EXPECT_TRUE(net::Raise(*rooms, chunk));                               // all, cached
  EXPECT_TRUE(net::Raise(*rooms, net::EmeraldTaken{11.0, 3}));          // others
  // The local player is the master, so an event for the master client comes back here like one to
  // all.
  EXPECT_TRUE(rooms->RaiseEvent(9, RoomValue(true), {ReceiverGroup::MasterClient}, {}));
  // Code 200 is the one remote calls travel under, as the warning text in the dispatch test shows,
  // so it is closed to ordinary events.
  EXPECT_FALSE(rooms->RaiseEvent(200, RoomValue(), {ReceiverGroup::All}, {})) << "reserved code";
  EXPECT_TRUE(got.empty()) << "an event to all is not delivered at once";

  tw.StepFrames(1);
  // Of the four raises, the level chunk and code 9 arrive, in that order. The one for others has
  // no receiver and the reserved one was refused.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].code, net::LevelChunk::Code);
  EXPECT_EQ(got[0].sender, 1);
  EXPECT_EQ(net::LevelChunk::FromPayload(got[0].content), chunk);
  EXPECT_EQ(got[1].code, 9);

  // The listener ends with its owner.
  tw->Destroy(listenerObject);
  tw.StepFrames(1);
  EXPECT_TRUE(net::Raise(*rooms, net::StartCountdown{}));
  tw.StepFrames(1);
  // The raise itself succeeded, as the room still exists, but the count stays at two because the
  // listener is gone.
  EXPECT_EQ(got.size(), 2u);

  ASSERT_TRUE(rooms->LeaveRoom());
  EXPECT_FALSE(net::Raise(*rooms, net::StartCountdown{})) << "no room, no event";
}

TEST_F(OfflineRooms, EventsRaisedByAHandlerWaitForTheFollowingPump) {
  GoOffline();
  int received = 0;
  // No owner is given, so no object's end stops this listener. It stays active for the whole test.
  rooms->AddEventListener(nullptr, [&](const RoomEvent& e) {
    ++received;
    rooms->RaiseEvent(e.code, e.content, {ReceiverGroup::All}, {});  // an echo chain
  });
  rooms->RaiseEvent(50, RoomValue(), {ReceiverGroup::All}, {});
  tw.StepFrames(1);
  EXPECT_EQ(received, 1);
  // Each frame delivers one event, and its handler queues the next: one after the first frame,
  // three after two more. If a pump also delivered what was raised during it, this chain would
  // never end.
  tw.StepFrames(2);
  EXPECT_EQ(received, 3);
}

// Both counts are totals since the call, not increments: All is 1 and 1 because it runs at once
// and the frame adds nothing, while AllViaServer is 0 and 1.
struct TargetCase {
  const char* name;
  RpcTarget target;
  int runsAtOnce;
  int runsAfterAPump;
};

class OfflineRpcTargets : public OfflineRooms, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(OfflineRpcTargets, RunLocallyByTheirRules) {
  GoOffline();
  std::vector<std::string> runs;
  NetworkView* view = MatchObject(1, &runs);
  // The call has to be accepted for every target, even Others, where nobody is there to run it.
  ASSERT_TRUE(view->RPC("Ping", GetParam().target, {RoomValue(1.0)}));
  EXPECT_EQ(int(runs.size()), GetParam().runsAtOnce);
  tw.StepFrames(1);
  EXPECT_EQ(int(runs.size()), GetParam().runsAfterAPump);
  for (const auto& r : runs) EXPECT_EQ(r, "Ping@1");
}

// Buffering makes no difference to the local run, so each buffered target has the same counts as
// its plain form. Only the ViaServer targets wait for the frame.
INSTANTIATE_TEST_SUITE_P(Targets, OfflineRpcTargets,
                         ::testing::Values(TargetCase{"All", RpcTarget::All, 1, 1},
                                           TargetCase{"AllBuffered", RpcTarget::AllBuffered, 1, 1},
                                           TargetCase{"MasterClient", RpcTarget::MasterClient, 1, 1},
                                           TargetCase{"Others", RpcTarget::Others, 0, 0},
                                           TargetCase{"OthersBuffered", RpcTarget::OthersBuffered, 0, 0},
                                           TargetCase{"AllViaServer", RpcTarget::AllViaServer, 0, 1},
                                           TargetCase{"AllBufferedViaServer", RpcTarget::AllBufferedViaServer, 0, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(OfflineRooms, CatalogueCallsReachTheirHandlersAndBadShapesDoNot) {
  GoOffline();
  GameObject* o = tw->CreateObject("Network");
  auto* view = o->AddComponent<NetworkView>();
  view->SetViewID(1);
  std::vector<double> starts;
  net::OnRpc<net::StartGame>(*view, view, [&](const net::StartGame& s, const RpcInfo&) {
    starts.push_back(s.timeToStart);
  });
  tw->log().StartCapture();
  // The typed handler only sees calls whose arguments fit StartGame. The next call names a known
  // method and is accepted, but its int32 fails to decode, so it ends in a warning and not in the
  // handler.
  EXPECT_TRUE(net::Call(*view, net::StartGame{6.5}));
  EXPECT_TRUE(view->RPC("StartGame", RpcTarget::All, {RoomValue(int32_t(6))}));  // wrong type
  EXPECT_FALSE(view->RPC("NoSuchMethod", RpcTarget::All));
  tw.StepFrames(1);
  EXPECT_EQ(starts, std::vector<double>{6.5});
  EXPECT_TRUE(tw->log().Contains(LogLevel::Warning, "Malformed remote call StartGame"));

  // UseItem picks its target by item: an invert (15) comes back via the "server", a carrot (9) goes
  // only to the others, an impulse (14) has no UseItem target at all.
  int items = 0;
  net::OnRpc<net::UseItem>(*view, view, [&](const net::UseItem&, const RpcInfo&) { ++items; });
  EXPECT_TRUE(net::Call(*view, net::UseItem{15}));
  EXPECT_TRUE(net::Call(*view, net::UseItem{9}));
  EXPECT_FALSE(net::Call(*view, net::UseItem{14}));
  // Still zero, because the invert is waiting in the queue and the carrot never runs here. After
  // the frame only the invert has been counted.
  EXPECT_EQ(items, 0);
  tw.StepFrames(1);
  EXPECT_EQ(items, 1);
}

TEST_F(OfflineRooms, NetworkedCreationCarriesTheCreationDataToTheCreatedObject) {
  EXPECT_EQ(rooms->Instantiate("character", {}, 0, 0, {}), nullptr) << "outside a room";
  GoOffline();
  net::CharacterCreationData data{1, 255, 3, 255, 2};
  GameObject* c = rooms->Instantiate("character", Vector3{2, 3, 0}, 0, 0, data.ToData());
  ASSERT_NE(c, nullptr);
  auto* probe = c->GetComponent<CreationProbe>();
  ASSERT_TRUE(probe->data.has_value()) << "the data is there when the object wakes";
  EXPECT_EQ(*probe->data, data);
  EXPECT_TRUE(probe->mineAtAwake);
  EXPECT_EQ(c->transform().position(), (Vector3{2, 3, 0}));
  auto* view = c->GetComponent<NetworkView>();
  // The first object of actor 1 gets the first id of that actor's range. With 1000 ids per actor
  // that is 1001, the number looked up further down.
  EXPECT_EQ(view->ViewID(), 1 * kViewIdsPerActor + 1);
  EXPECT_EQ(view->OwnerActorNr(), 1);
  EXPECT_EQ(rooms->FindView(view->ViewID()), view);

  GameObject* second = rooms->Instantiate("character", {}, 0, 0, data.ToData());
  EXPECT_NE(second->GetComponent<NetworkView>()->ViewID(), view->ViewID());
  EXPECT_EQ(rooms->Instantiate("no such template", {}, 0, 0, {}), nullptr);

  // Destroy for all, and leaving the room takes the room's objects along.
  Ref<GameObject> first = c, other = second;
  EXPECT_TRUE(rooms->Destroy(c));
  tw.StepFrames(1);
  EXPECT_FALSE(first);
  EXPECT_EQ(rooms->FindView(1001), nullptr);
  EXPECT_TRUE(other);
  rooms->LeaveRoom();
  tw.StepFrames(1);
  EXPECT_FALSE(other);
  EXPECT_FALSE(rooms->Destroy(tw->CreateObject("plain"))) << "not a networked object";
}

TEST_F(OfflineRooms, TheClockIsTheLocalGameClock) {
  GoOffline();
  double t0 = rooms->ServerTime();
  EXPECT_DOUBLE_EQ(t0, tw->time().time);
  tw.RunFor(1.0);
  // RunFor advances in whole frames, so the elapsed time may differ from one second by up to a
  // frame.
  EXPECT_NEAR(rooms->ServerTime() - t0, 1.0, tw.FrameTime());
  EXPECT_DOUBLE_EQ(rooms->ServerTime(), tw->time().time);
  // Stopped game time (the death panel) stops the offline clock too.
  tw->time().timeScale = 0;
  double stopped = rooms->ServerTime();
  tw.StepFrames(30);
  EXPECT_DOUBLE_EQ(rooms->ServerTime(), stopped);
}

TEST_F(OfflineRooms, SceneViewsFollowTheMasterAndWorkWithoutAService) {
  GoOffline();
  std::vector<std::string> runs;
  NetworkView* view = MatchObject(2, &runs);
  EXPECT_TRUE(view->IsSceneView());
  // The local player owns this view because it is the master, not because the id lies in its own
  // range.
  EXPECT_TRUE(view->IsMine());

  // A world without a room service: the view is the only client.
  test::TestWorld alone;
  GameObject* o = alone->CreateObject("Network");
  auto* solo = o->AddComponent<NetworkView>();
  int n = 0;
  solo->RegisterRpc(solo, "Ping", [&](const RoomValue::Array&, const RpcInfo&) { ++n; });
  EXPECT_TRUE(solo->IsMine());
  // With no service there is no queue, so even a ViaServer call runs at once. Others is accepted
  // but runs nothing, which leaves n at 1 without any frame being stepped.
  EXPECT_TRUE(solo->RPC("Ping", RpcTarget::AllViaServer));
  EXPECT_TRUE(solo->RPC("Ping", RpcTarget::Others));
  EXPECT_EQ(n, 1);
}

// What a network client feeds in: the shared dispatch must hold calls for views that do not exist
// yet and refuse objects and destructions a sender has no right to.
class FedRooms : public RoomServiceBase {
 public:
  using RoomServiceBase::RoomServiceBase;
  // Opens the dispatch to the test, which picks the sender in the event freely and so can play any
  // actor.
  void Feed(const RoomEvent& e) { DispatchIncoming(e); }
};

TEST(RoomServiceDispatch, HoldsCallsForLateViewsAndChecksSenders) {
  test::TestWorld tw;
  auto* rooms = tw->AddSystem(std::make_unique<FedRooms>(tw.world()));
  tw->ExposeSystem<RoomService>(rooms);  // views find the service through its interface
  tw->RegisterTemplate("comet", [](World& w) {
    GameObject* o = w.CreateObject("comet");
    o->AddComponent<NetworkView>();
    return o;
  });
  // Joining the room makes the local player actor 1 and master. The events below use actors 2 and
  // 3 as remote senders.
  rooms->SetOfflineMode(true);
  rooms->JoinOrCreateRoom("Main", RoomOptions{});
  tw->log().StartCapture();

  // A buffered call that arrives before its scene view exists.
  RpcCall call{5, "StartGame", RpcTarget::AllBufferedViaServer, 1.0, net::StartGame{9.0}.ToArgs()};
  // No view has id 5 yet, so the call has to be kept with its sender until one appears.
  rooms->Feed(RoomEvent{kRpcEventCode, call.ToValue(), 2});
  GameObject* match = tw->CreateObject("Network");
  auto* view = match->AddComponent<NetworkView>();
  std::vector<int> senders;
  net::OnRpc<net::StartGame>(*view, view, [&](const net::StartGame& s, const RpcInfo& info) {
    EXPECT_EQ(s.timeToStart, 9.0);
    senders.push_back(info.sender);
  });
  // The id is set only after the handler is registered, so the held call finds a handler as soon
  // as it can be matched to the view.
  view->SetViewID(5);
  tw.StepFrames(1);
  EXPECT_EQ(senders, std::vector<int>{2});

  // Actor 2 may create objects in its own id range only.
  InstantiateCall own{"comet", Vector3{1, 1, 0}, 0, 0, 2 * kViewIdsPerActor + 1, 1, 0, {1.0}};
  // Same sender and content, but the first view id is 3001, which belongs to actor 3. Only the id
  // range can cause the refusal.
  InstantiateCall forged = own;
  forged.firstViewId = 3 * kViewIdsPerActor + 1;
  rooms->Feed(RoomEvent{kInstantiateEventCode, own.ToValue(), 2});
  rooms->Feed(RoomEvent{kInstantiateEventCode, forged.ToValue(), 2});
  NetworkView* comet = rooms->FindView(2001);
  ASSERT_NE(comet, nullptr);
  EXPECT_EQ(comet->OwnerActorNr(), 2);
  // Being master does not make actor 1 the owner of an object that another actor created.
  EXPECT_FALSE(comet->IsMine());
  EXPECT_EQ(comet->InstantiationData(), RoomValue::Array{1.0});
  EXPECT_EQ(rooms->FindView(3001), nullptr);
  EXPECT_TRUE(tw->log().Contains(LogLevel::Warning, "refused object comet from actor 2"));

  // Actor 3 neither owns the comet nor is master (actor 1 is): its destroy is ignored.
  Ref<GameObject> cometObject = &comet->gameObject();
  rooms->Feed(RoomEvent{kDestroyEventCode, DestroyCall{2001}.ToValue(), 3});
  tw.StepFrames(1);
  EXPECT_TRUE(cometObject);
  // The same event from the owner does destroy the object, so the earlier refusal depended on the
  // sender and not on the data.
  rooms->Feed(RoomEvent{kDestroyEventCode, DestroyCall{2001}.ToValue(), 2});
  tw.StepFrames(1);
  EXPECT_FALSE(cometObject);

  // Malformed service events are dropped with a warning.
  rooms->Feed(RoomEvent{kRpcEventCode, RoomValue(int32_t(1)), 2});
  EXPECT_TRUE(tw->log().Contains(LogLevel::Warning, "dropped malformed event 200 from actor 2"));

  // A call whose view never appears is dropped after a while.
  RpcCall lost{77, "StartGame", RpcTarget::AllBuffered, 1.0, {}};
  rooms->Feed(RoomEvent{kRpcEventCode, lost.ToValue(), 2});
  // Runs one second past the holding time, so the call for view 77 must have expired.
  tw.RunFor(RoomServiceBase::kPendingRpcSeconds + 1, true);
  EXPECT_TRUE(tw->log().Contains(LogLevel::Warning, "dropped call StartGame for missing view 77"));
}

}  // namespace
}  // namespace zv
