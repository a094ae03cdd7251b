// The room server's semantics, exercised by headless probe clients over real UDP on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "services/rooms/common/RoomProtocol.h"
#include "tests/rooms_net/NetHarness.h"

namespace zv::rooms::test {
namespace {

// Sets the three options the tests vary and leaves the others as WireRoomOptions has them. With
// ttlMs at 0 a player who drops out is gone at once; a test about inactive slots has to pass a
// time.
WireRoomOptions Options(uint8_t maxPlayers = 8, uint32_t ttlMs = 0, bool cleanup = true) {
  WireRoomOptions o;
  o.maxPlayers = maxPlayers;
  o.playerTtlMs = ttlMs;
  o.cleanupCacheOnLeave = cleanup;
  return o;
}

// Googletest builds a new fixture for each test, so each one gets its own server with fresh
// counters, rooms and connection numbers. A derived fixture changes the server by handing another
// config to the constructor.
class RoomServerTest : public ::testing::Test {
 protected:
  explicit RoomServerTest(ServerConfig config = ServerFixture::Defaults()) : server_(config) {}

  // Pumps the new probe alone until it is welcomed. A failure is recorded with EXPECT, because
  // ASSERT cannot be used in a function that returns a value; the test then goes on with a probe
  // that is not connected.
  std::unique_ptr<Probe> Connect(const std::string& nick = "probe") {
    auto p = std::make_unique<Probe>(server_.port(), nick);
    Probe* raw = p.get();
    EXPECT_TRUE(PumpUntil({raw}, [raw] { return raw->welcomed; })) << nick << " was not welcomed";
    return p;
  }
  // A room with `n` players, created by the first.
  std::vector<std::unique_ptr<Probe>> Room(const std::string& name, int n, WireRoomOptions options = Options()) {
    // The result is ordered by arrival: ps[i] is actor i + 1, and ps[0], who created the room, is
    // its master. The tests rely on this when they write room[1] and "left 2" for the same player.
    std::vector<std::unique_ptr<Probe>> ps;
    for (int i = 0; i < n; ++i) {
      std::string nick = "p";
      nick += std::to_string(i + 1);
      ps.push_back(Connect(nick));
      Probe* p = ps.back().get();
      if (i == 0)
        p->Create(name, options);
      else
        p->Join(name);
      // Waiting here before the next player connects is what fixes the actor numbers. Joins sent
      // together could reach the server in another order.
      EXPECT_TRUE(PumpUntil({p}, [p] { return p->inRoom; })) << "player " << i + 1 << " did not get in";
    }
    // Everyone has heard of everyone who came after them.
    for (int i = 0; i < n; ++i) {
      // Player i hears of those who came later, which is n - 1 - i. With n = 3 the counts are 2, 1
      // and 0, so the last player waits for nothing.
      Probe* raw = ps[size_t(i)].get();
      EXPECT_TRUE(PumpUntil({raw}, [raw, i, n] { return raw->Count("entered ") == size_t(n - 1 - i); }));
    }
    return ps;
  }
  // Builds a call with n as its one argument. Giving calls different numbers lets a test tell them
  // apart after they have passed through the server.
  static RoomValue Rpc(int viewId, const std::string& method, zv::RpcTarget target, int32_t n) {
    return RpcCall{viewId, method, target, 0.0, {RoomValue(n)}}.ToValue();
  }

  // Outlives the probes a test holds as locals: those are destroyed when the test body ends, the
  // fixture after that.
  ServerFixture server_;
};

TEST_F(RoomServerTest, DifferentApplicationVersionIsRefusedWithTheReason) {
  // Made directly and not through Connect, which would record a failure when no welcome comes.
  Probe old(server_.port(), "old", "1.7.0");
  ASSERT_TRUE(PumpUntil({&old}, [&] { return old.closed; }));
  EXPECT_FALSE(old.welcomed);
  EXPECT_NE(old.closeReason.find("\"1.7.0\" does not match the server's version \"1.8.44\""), std::string::npos)
      << old.closeReason;
  EXPECT_EQ(server_.server().counters().refused.load(), 1u);
}

// The figures add up as players = in rooms + looking: the watcher and three room members make 4,
// of whom 3 are in rooms and 1 is looking. A player who leaves a room stays connected and moves
// from one group to the other, giving 2 and 2.
TEST_F(RoomServerTest, LobbyCountsPlayersInRoomsLookingAndRooms) {
  auto watcher = Connect("watcher");
  watcher->conn().Send(EncodeEmpty(MsgType::JoinLobby));
  auto room = Room("ABCDE", 2);
  auto other = Room("FGHIJ", 1);
  // The players arrive one at a time, so earlier lobby updates may show smaller figures. Waiting
  // for all three values at once skips those.
  ASSERT_TRUE(PumpUntil({watcher.get()}, [&] {
    return watcher->lobby.players == 4 && watcher->lobby.playersInRooms == 3 && watcher->lobby.rooms == 2;
  })) << watcher->lobby.players << " " << watcher->lobby.playersInRooms << " " << watcher->lobby.rooms;
  EXPECT_EQ(watcher->lobby.playersLooking, 1u);
  room[1]->conn().Send(Encode(LeaveRoomMsg{false}));
  ASSERT_TRUE(PumpUntil({watcher.get(), room[1].get()}, [&] { return watcher->lobby.playersInRooms == 2; }));
  EXPECT_EQ(watcher->lobby.playersLooking, 2u);
}

// The room holds 2 of 2 players, so it serves the name clash and the full room, and it cannot
// match a random join for 8. The same probe asks each time, which also shows that a failed join
// leaves the connection usable.
TEST_F(RoomServerTest, JoinFailuresCarryTheirMessages) {
  auto room = Room("ABCDE", 2, Options(2));
  auto b = Connect("late");
  struct Case {
    const char* what;
    std::function<void()> send;
    const char* expected;
  } cases[] = {
      {"name clash", [&] { b->Create("ABCDE"); }, "failed Game already exists"},
      {"unknown room", [&] { b->Join("ZZZZZ"); }, "failed Game does not exist"},
      {"full room", [&] { b->Join("ABCDE"); }, "failed Game full"},
      {"no random match", [&] { b->conn().Send(Encode(JoinRandomMsg{8})); }, "failed No match found"},
  };
  for (auto& c : cases) {
    // Waits for any new log line and then takes the last one as the answer. That works because
    // this probe is in no room and so hears none of the room's traffic.
    size_t before = b->log.size();
    c.send();
    ASSERT_TRUE(PumpUntil({b.get()}, [&] { return b->log.size() > before; })) << c.what;
    EXPECT_EQ(b->log.back(), c.expected) << c.what;
  }
  SetRoomPropsMsg close;
  close.open = false;
  // Raising the size to 4 leaves two places free, so the refusal below can come from the room
  // being closed and not from it being full.
  close.maxPlayers = 4;
  room[0]->conn().Send(Encode(close));
  ASSERT_TRUE(PumpUntil({room[0].get()}, [&] { return room[0]->Has("roomprops"); }));
  b->Join("ABCDE");
  // Four failures from the table plus this one.
  ASSERT_TRUE(PumpUntil({b.get()}, [&] { return b->Count("failed ") == 5; }));
  EXPECT_EQ(b->log.back(), "failed Game closed");
}

// CLOSD and HIDDN have the expected size of 8 and a free place, so only their open or visible flag
// can rule them out. SMALL is open and visible but made for 4, which leaves GOODR as the one match
// for 8.
TEST_F(RoomServerTest, RandomJoinPicksOnlyOpenVisibleRoomsOfTheExpectedSize) {
  auto closed = Room("CLOSD", 1);
  SetRoomPropsMsg m;
  m.open = false;
  closed[0]->conn().Send(Encode(m));
  auto hidden = Room("HIDDN", 1);
  SetRoomPropsMsg h;
  h.visible = false;
  hidden[0]->conn().Send(Encode(h));
  auto small = Room("SMALL", 1, Options(4));
  auto full = Room("FULLR", 2, Options(2));
  auto good = Room("GOODR", 1, Options(8));
  // Both changes must have come back before anyone asks for a random room; a join handled earlier
  // could still find these rooms open and visible.
  PumpUntil({closed[0].get(), hidden[0].get()}, [&] { return closed[0]->Has("roomprops") && hidden[0]->Has("roomprops"); });
  // A single right answer could be luck if the server picks among several candidates, so the
  // question is asked five times.
  for (int i = 0; i < 5; ++i) {
    auto p = Connect("rnd");
    p->conn().Send(Encode(JoinRandomMsg{8}));
    ASSERT_TRUE(PumpUntil({p.get()}, [&] { return p->inRoom || p->Count("failed "); }));
    ASSERT_TRUE(p->inRoom) << p->log.back();
    EXPECT_EQ(p->joined.roomName, "GOODR");
    p->conn().Send(Encode(LeaveRoomMsg{false}));
    PumpUntil({p.get()}, [&] { return !p->inRoom; });
  }
  auto four = Connect("four");
  // The same rooms with another size: SMALL, passed over above, is now the match.
  four->conn().Send(Encode(JoinRandomMsg{4}));
  ASSERT_TRUE(PumpUntil({four.get()}, [&] { return four->inRoom; }));
  EXPECT_EQ(four->joined.roomName, "SMALL");
}

TEST_F(RoomServerTest, LateJoinerGetsPropertiesThenCachedEventsInServerOrderThenLiveTraffic) {
  auto room = Room("CACHE", 2);
  Probe& a = *room[0];
  Probe& b = *room[1];
  a.conn().Send(Encode(SetPlayerPropsMsg{ToProperties({{"Ping", RoomValue(int32_t(42))}})}));
  SetRoomPropsMsg rp;
  rp.properties = ToProperties({{"stage", RoomValue(int32_t(3))}});
  a.conn().Send(Encode(rp));
  // Interleaved senders: the cache keeps the order the server received them in.
  a.Raise(7, Ints({1}), ReceiverGroup::All, EventCaching::AddToRoomCacheGlobal);
  // Two clients' messages can overtake each other on the way. Waiting until the other side has the
  // event before that side raises its own pins the server's order to #1, #2, #3.
  PumpUntil({&a, &b}, [&] { return b.Count("event 7") == 1; });
  b.Raise(25, Ints({2}), ReceiverGroup::Others, EventCaching::AddToRoomCacheGlobal);
  PumpUntil({&a, &b}, [&] { return a.Count("event 25") == 1; });
  a.Raise(7, Ints({3}), ReceiverGroup::All, EventCaching::AddToRoomCacheGlobal);
  // Also serves as a marker: it follows #3 from the same sender, so once b has it the server has
  // dealt with the cached events before it.
  a.Raise(8, Ints({99}), ReceiverGroup::Others);  // not cached
  PumpUntil({&a, &b}, [&] { return b.Count("event 8") == 1; });

  auto c = Connect("late");
  c->Join("CACHE");
  // "complete" is logged when the catch-up is over. The live event is raised after that, so it
  // cannot be mixed up with the replay.
  ASSERT_TRUE(PumpUntil({c.get()}, [&] { return c->Has("complete"); }));
  a.Raise(8, Ints({4}), ReceiverGroup::Others, EventCaching::DoNotCache, /*reliable=*/false);
  ASSERT_TRUE(PumpUntil({&a, &b, c.get()}, [&] { return c->Count("event 8") == 1; }));
  // Comparing the whole log checks the order and also that nothing else came: the uncached event
  // #99 must be absent. The number after # is the integer given to Ints.
  std::vector<std::string> expected = {"welcome",           "joined CACHE actor=3 master=1", "event 7 from 1 #1",
                                       "event 25 from 2 #2", "event 7 from 1 #3",            "complete",
                                       "event 8 from 1 #4"};
  EXPECT_EQ(c->log, expected);
  // The snapshot carried the properties.
  auto roomProps = FromProperties(c->joined.properties);
  ASSERT_TRUE(roomProps);
  EXPECT_EQ((*roomProps)["stage"], RoomValue(int32_t(3)));
  // Looks the player up by actor number, so the test does not depend on the order of players in
  // the snapshot.
  auto first = std::find_if(c->joined.players.begin(), c->joined.players.end(), [](auto& p) { return p.actor == 1; });
  ASSERT_NE(first, c->joined.players.end());
  EXPECT_EQ((*FromProperties(first->properties))["Ping"], RoomValue(int32_t(42)));
}

TEST_F(RoomServerTest, LeaverTakesCachedEventsObjectsAndBufferedCallsWithCleanup) {
  // Each round uses its own room name, so the second does not depend on how soon the first room is
  // closed.
  for (bool cleanup : {true, false}) {
    std::string name = cleanup ? "CLEAN" : "KEEPS";
    auto room = Room(name, 2, Options(8, 0, cleanup));
    Probe& a = *room[0];
    Probe& b = *room[1];
    a.Raise(7, Ints({1}), ReceiverGroup::Others, EventCaching::AddToRoomCacheGlobal);
    b.Raise(25, Ints({2}), ReceiverGroup::Others, EventCaching::AddToRoomCacheGlobal);
    // 2001 lies in the id block of actor 2, which is b. An id such as 1001 belongs to actor 1 and
    // would be refused from b, as SenderIsStampedAndObjectsBelongToTheirCreator shows.
    InstantiateCall obj{"character", {1, 2, 0}, 0, 0, 2001, 2, 0.0, {RoomValue(int32_t(1))}};
    b.Raise(kInstantiateEventCode, obj.ToValue());
    b.Raise(kRpcEventCode, Rpc(1, "CountPlaying", zv::RpcTarget::AllBufferedViaServer, 2));
    // a receives event 25, the object and the call. Its own event 7 went to the others and is not
    // counted here.
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.Count("event ") == 3; }));
    b.conn().Send(Encode(LeaveRoomMsg{false}));
    // The late player may join only after the server has handled the departure, or it could still
    // be sent what is about to be removed.
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.Has("left 2"); }));
    auto c = Connect("late");
    c->Join(name);
    ASSERT_TRUE(PumpUntil({c.get()}, [&] { return c->Has("complete"); }));
    std::vector<std::string> got;
    for (auto& l : c->log)
      if (l.rfind("event ", 0) == 0) got.push_back(l);
    // With cleanup, what a cached is all that remains. Without it, b's event and object stay too,
    // yet no event 200 is expected in either round.
    std::vector<std::string> expected = {"event 7 from 1 #1"};
    if (!cleanup) expected = {"event 7 from 1 #1", "event 25 from 2 #2", "event 202 from 2"};
    // A buffered call dies with its caller either way.
    EXPECT_EQ(got, expected) << name;
  }
}

TEST_F(RoomServerTest, MasterPassesToTheLowestActiveActorWhenItLeavesOrGoesInactive) {
  // The time-to-live of 5000 ms is long compared with the steps below, so actor 2 stays inactive
  // and its slot does not expire halfway through.
  auto room = Room("MASTR", 4, Options(8, 5000));
  room[0]->conn().Send(Encode(LeaveRoomMsg{false}));
  // room[0] is not among the probes pumped below, so its leave message has to be pushed out here.
  room[0]->conn().Flush();
  ASSERT_TRUE(PumpUntil({room[1].get(), room[2].get(), room[3].get()},
                        [&] { return room[1]->master == 2 && room[2]->master == 2 && room[3]->master == 2; }));
  // Dropping out keeps the slot inactive, but the master role moves on at once.
  room[1]->conn().Close();
  ASSERT_TRUE(PumpUntil({room[1].get(), room[2].get(), room[3].get()},
                        [&] { return room[2]->master == 3 && room[3]->master == 3; }));
  EXPECT_TRUE(room[3]->Has("inactive 2"));
  // An inactive player must not be reported as gone, or the others would drop someone who can
  // still come back.
  EXPECT_FALSE(room[3]->Has("left 2"));
  // The master may hand the role on; a non-master may not.
  room[3]->conn().Send(Encode(ActorMsg{4}, MsgType::TransferMaster));
  // room[3] is actor 4 and asks for the role itself. The refusal arrives as an operation error and
  // the connection stays open, so the same probe can receive the role further down.
  ASSERT_TRUE(PumpUntil({room[3].get()}, [&] { return room[3]->errors.size() == 1; }));
  EXPECT_EQ(room[3]->errors[0].code, OpErrorCode::NotMaster);
  room[2]->conn().Send(Encode(ActorMsg{4}, MsgType::TransferMaster));
  ASSERT_TRUE(PumpUntil({room[2].get(), room[3].get()}, [&] { return room[2]->master == 4 && room[3]->master == 4; }));
}

TEST_F(RoomServerTest, InactiveSlotIsFreedAfterItsTimeToLiveAndCanBeRejoinedBefore) {
  auto room = Room("TTLRM", 3, Options(3, 300));
  // The token is read before the drop, since it is what lets another connection claim this slot.
  uint64_t token = room[1]->joined.rejoinToken;
  room[1]->conn().Close();
  ASSERT_TRUE(PumpUntil({room[0].get()}, [&] { return room[0]->Has("inactive 2"); }));
  // Still counts against the room's size while inactive.
  auto d = Connect("d");
  d->Join("TTLRM");
  ASSERT_TRUE(PumpUntil({d.get()}, [&] { return d->Count("failed "); }));
  EXPECT_EQ(d->log.back(), "failed Game full");
  // Back within the time-to-live: the same actor number.
  auto back = Connect("back");
  // A new connection takes over the slot with the token of the old one. All steps since the drop
  // have to fit into the slot's 300 ms.
  back->Join("TTLRM", token);
  ASSERT_TRUE(PumpUntil({back.get()}, [&] { return back->inRoom; }));
  EXPECT_EQ(back->joined.actor, 2);
  // A second drop runs out: the slot goes.
  back->conn().Close();
  ASSERT_TRUE(PumpUntil({room[0].get(), room[2].get()}, [&] { return room[0]->Has("left 2"); }, 2));
  // One notice for each of the two drops. If the rejoin had not made the player active again, the
  // second could not have appeared.
  EXPECT_GE(room[0]->Count("inactive 2"), 2u);
  d->Join("TTLRM");
  ASSERT_TRUE(PumpUntil({d.get()}, [&] { return d->inRoom; }));
  // The place is free again but the number is not: the newcomer becomes actor 4, as 3 is in use
  // and 2 is not handed out a second time.
  EXPECT_EQ(d->joined.actor, 4);
}

TEST_F(RoomServerTest, MasterOnlyOperationsAreRefusedForOthers) {
  auto room = Room("ONLYM", 3);
  Probe& a = *room[0];
  Probe& b = *room[1];
  SetRoomPropsMsg hide;
  hide.visible = false;
  // b is actor 2. It tries to remove actor 3 and to make itself master; the packets are well
  // formed, so the sender's role is the one ground for refusal.
  std::vector<std::pair<const char*, std::vector<uint8_t>>> ops = {
      {"kick", Encode(ActorMsg{3}, MsgType::Kick)},
      {"room properties", Encode(hide)},
      {"clear cache", Encode(ClearCacheMsg{})},
      {"scene load", Encode(LoadSceneMsg{"levelStart"})},
      {"hand over", Encode(ActorMsg{2}, MsgType::TransferMaster)},
  };
  for (auto& [what, packet] : ops) {
    // Errors pile up over the loop, so each round waits for one more than before and checks the
    // last.
    size_t before = b.errors.size();
    b.conn().Send(packet);
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.errors.size() > before; })) << what;
    EXPECT_EQ(b.errors.back().code, OpErrorCode::NotMaster) << what;
  }
  // There is no message to wait for when nothing should happen. This short pump gives a wrongly
  // applied operation time to reach the third player before the checks.
  PumpFor({room[2].get()}, 0.05);
  EXPECT_FALSE(room[2]->closed);
  EXPECT_FALSE(room[2]->Has("roomprops"));
  EXPECT_FALSE(room[2]->Has("scene levelStart"));
  EXPECT_EQ(room[2]->master, 1);
  // The master's kick ends the player's connection; the others see it leave.
  a.conn().Send(Encode(ActorMsg{3}, MsgType::Kick));
  ASSERT_TRUE(PumpUntil({&a, &b, room[2].get()}, [&] { return room[2]->closed && b.Has("left 3"); }));
  EXPECT_EQ(room[2]->closeReason, "Kicked by the master client");
}

TEST_F(RoomServerTest, SenderIsStampedAndObjectsBelongToTheirCreator) {
  auto room = Room("STAMP", 2);
  Probe& a = *room[0];
  Probe& b = *room[1];
  b.Raise(1, Ints({5}), ReceiverGroup::Others, EventCaching::DoNotCache, false);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return !a.events.empty(); }));
  // RaiseEventMsg has no field for a sender; the number seen here was put in by the server when it
  // turned the message into an EventInMsg.
  EXPECT_EQ(a.events[0].sender, 2);
  // Creating in someone else's id block, or destroying someone else's object, is refused.
  InstantiateCall forged{"character", {}, 0, 0, 1001, 1, 0.0, {}};
  b.Raise(kInstantiateEventCode, forged.ToValue());
  // The same id and owner as the forged call, now sent by actor 1, so the sender is the only
  // difference between refusal and success.
  InstantiateCall mine{"character", {}, 0, 0, 1001, 1, 0.0, {}};
  a.Raise(kInstantiateEventCode, mine.ToValue());
  // A single event 202 at b, together with the one error, shows that the refused call did not use
  // up the id for its rightful owner.
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.errors.size() == 1 && b.Count("event 202") == 1; }));
  EXPECT_EQ(b.errors[0].code, OpErrorCode::NotOwner);
  b.Raise(kDestroyEventCode, DestroyCall{1001}.ToValue());
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.errors.size() == 2; }));
  EXPECT_EQ(b.errors[1].code, OpErrorCode::NotOwner);
  // An error to the sender is not enough: the destroy must also not have been passed on, or a
  // would lose its object.
  EXPECT_EQ(a.Count("event 204"), 0u);
  // Player properties are always the sender's own.
  b.conn().Send(Encode(SetPlayerPropsMsg{ToProperties({{"Ping", RoomValue(int32_t(80))}})}));
  // SetPlayerPropsMsg names no player, so the change has to show up at a under actor 2, the
  // connection it came from.
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.Has("playerprops 2"); }));
}

TEST_F(RoomServerTest, AllViaServerCallsArriveInOneOrderOnEveryClientTheCallerIncluded) {
  auto room = Room("ORDER", 3);
  // The three clients take turns, ten calls each, and the arguments 0 to 29 are all different, so
  // a call can be recognised in each client's list.
  for (int i = 0; i < 30; ++i) room[i % 3]->Raise(kRpcEventCode, Rpc(1, "DieAnm", zv::RpcTarget::AllViaServer, i));
  std::vector<Probe*> ps = {room[0].get(), room[1].get(), room[2].get()};
  ASSERT_TRUE(PumpUntil({ps[0], ps[1], ps[2]}, [&] {
    return std::all_of(ps.begin(), ps.end(), [](Probe* p) { return p->events.size() == 30; });
  }));
  // Reduces a client's events to pairs of sender and argument; a payload that is not a call
  // becomes -1. The lists are compared with each other and not with 0 to 29, since calls of
  // different clients may reach the server in any order.
  auto order = [](Probe* p) {
    std::vector<std::pair<int, int>> o;
    for (auto& e : p->events) {
      auto call = RpcCall::FromValue(DecodeRoomValue(e.payload).value);
      o.emplace_back(e.sender, call ? *call->args[0].Get<int32_t>() : -1);
    }
    return o;
  };
  EXPECT_EQ(order(ps[0]), order(ps[1]));
  EXPECT_EQ(order(ps[1]), order(ps[2]));
}

TEST_F(RoomServerTest, BufferedCallReachesJoinersUntilItsCallerLeaves) {
  auto room = Room("BUFFR", 2);
  room[0]->Raise(kRpcEventCode, Rpc(1, "StartGame", zv::RpcTarget::AllBufferedViaServer, 1));
  room[1]->Raise(kRpcEventCode, Rpc(1, "CountPlaying", zv::RpcTarget::AllBufferedViaServer, 2));
  room[1]->Raise(kRpcEventCode, Rpc(1, "StartNextGame", zv::RpcTarget::Others, 3));  // not kept
  // Actor 1 gets its own call back from the server as well as the two of actor 2. Once all three
  // are in, the server has handled them and a joiner can be let in.
  ASSERT_TRUE(PumpUntil({room[0].get(), room[1].get()}, [&] { return room[0]->events.size() == 3; }));
  auto c = Connect("c");
  c->Join("BUFFR");
  ASSERT_TRUE(PumpUntil({c.get()}, [&] { return c->Has("complete"); }));
  EXPECT_EQ(c->Count("event 200 from 1"), 1u);
  // Actor 2 made two calls, so a count of 1 shows that the one sent to the others was not kept.
  EXPECT_EQ(c->Count("event 200 from 2"), 1u);
  room[1]->conn().Send(Encode(LeaveRoomMsg{true}));  // no time-to-live in this room: gone at once
  ASSERT_TRUE(PumpUntil({room[0].get(), room[1].get()}, [&] { return room[0]->Has("left 2"); }));
  auto d = Connect("d");
  d->Join("BUFFR");
  ASSERT_TRUE(PumpUntil({d.get()}, [&] { return d->Has("complete"); }));
  EXPECT_EQ(d->Count("event 200 from 1"), 1u);
  EXPECT_EQ(d->Count("event 200 from 2"), 0u);
}

TEST_F(RoomServerTest, MasterClearsTheCacheAndJoinersGetTheSceneOfTheMaster) {
  auto room = Room("CLEAR", 2);
  room[0]->Raise(7, Ints({1}), ReceiverGroup::All, EventCaching::AddToRoomCacheGlobal);
  room[0]->conn().Send(Encode(LoadSceneMsg{"levelStart"}));
  ASSERT_TRUE(PumpUntil({room[0].get(), room[1].get()}, [&] { return room[1]->Has("scene levelStart"); }));
  room[0]->conn().Send(Encode(ClearCacheMsg{}));
  // Gives the clear request time to be handled before the next player joins, as the test has no
  // reply to wait for.
  PumpFor({room[0].get(), room[1].get()}, 0.02);
  auto c = Connect("c");
  c->Join("CLEAR");
  ASSERT_TRUE(PumpUntil({c.get()}, [&] { return c->Has("complete"); }));
  EXPECT_EQ(c->Count("event "), 0u);
  // The scene comes with the join snapshot and not from the event cache, so clearing the cache
  // leaves it in place.
  EXPECT_EQ(c->joined.scene, "levelStart");
}

TEST_F(RoomServerTest, TwoClientsShareTheServerClock) {
  auto a = Connect("a");
  auto b = Connect("b");
  PumpFor({a.get(), b.get()}, 0.4);  // the first pings settle
  ASSERT_TRUE(a->conn().HasClock() && b->conn().HasClock());
  // The three clocks are read one right after the other, because time spent between the readings
  // counts against the tolerance. Put no other work between these lines.
  double server = server_.server().Now();
  double ta = a->conn().ServerTime(), tb = b->conn().ServerTime();
  EXPECT_NEAR(ta, server, 0.005);
  EXPECT_NEAR(ta, tb, 0.005);
  EXPECT_LT(a->conn().RoundTripMs(), 50);
}

// Malformed and hostile packets: dropped and counted, the sender told, the server unharmed.
TEST_F(RoomServerTest, HostilePacketsAreDroppedAndTheServerStaysUp) {
  auto room = Room("SAFER", 2);
  Probe& bad = *room[1];
  // Puts the type byte in front of the given body. It adds no length, so the bodies below write
  // their own where they need one.
  auto withLength = [](MsgType t, std::vector<uint8_t> rest) {
    rest.emplace(rest.begin(), uint8_t(t));
    return rest;
  };
  std::vector<std::pair<const char*, std::vector<uint8_t>>> hostile = {
      {"empty", {}},
      {"unknown type", {0xEE, 1, 2, 3}},
      {"server-to-client type", Encode(LeftRoomMsg{})},
      {"truncated create", withLength(MsgType::CreateRoom, {5, 'A', 'B'})},
      {"string longer than packet", withLength(MsgType::JoinRoom, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      {"overlong varint", withLength(MsgType::JoinRoom, {0x80, 0x80, 0x80, 0x80, 0x80, 0x01})},
      {"bool out of range", withLength(MsgType::LeaveRoom, {7})},
      {"trailing bytes", withLength(MsgType::Ping, {0, 0, 0, 0, 0, 0, 0, 0, 9})},
      {"property count bomb", withLength(MsgType::SetPlayerProps, {0xFF, 0xFF, 0x03})},
      {"bad receiver group", withLength(MsgType::RaiseEvent, {1, 9, 0, 0})},
      {"event payload length lie", withLength(MsgType::RaiseEvent, {1, 0, 0, 0x10, 11, 0xFF, 0xFF, 0xFF, 0x7F})},
  };
  // The counter covers the whole server, so the test measures the rise from here and not the
  // absolute value.
  uint64_t before = server_.server().counters().malformed.load();
  for (auto& [what, packet] : hostile) bad.conn().Send(packet);
  // An event whose payload does not decode is refused, not relayed.
  bad.Raise(5, RoomValue{}, ReceiverGroup::Others);
  // Uses code 5 like the valid event before it. Exactly one event 5 at the other player therefore
  // means that this one was held back.
  RaiseEventMsg broken;
  broken.code = 5;
  broken.payload = {uint8_t(RoomValueType::Array), 0xFF, 0xFF, 0xFF, 0xFF};
  bad.conn().Send(Encode(broken));
  // Wait for the well-formed event too: the counter can be reached before its relay arrives.
  ASSERT_TRUE(PumpUntil({room[0].get(), &bad}, [&] {
    // The table has 11 packets and the broken event makes 12, so the counter must rise by at least
    // 12.
    return server_.server().counters().malformed.load() >= before + hostile.size() + 1 &&
           room[0]->Count("event 5") >= 1;
  })) << server_.server().counters().malformed.load() - before;
  EXPECT_EQ(room[0]->Count("event 5"), 1u);  // only the empty, well-formed one
  // These 12 malformed packets must still be tolerated; the 20 sent at the end must be too many.
  EXPECT_FALSE(bad.closed);
  // Still serving: a new client gets in and the room works.
  auto fresh = Connect("fresh");
  fresh->Join("SAFER");
  ASSERT_TRUE(PumpUntil({fresh.get()}, [&] { return fresh->inRoom; }));
  // Too much garbage and the sender is shown the door.
  for (int i = 0; i < 20; ++i) bad.conn().Send({0xEE});
  ASSERT_TRUE(PumpUntil({&bad}, [&] { return bad.closed; }));
  EXPECT_EQ(bad.closeReason, "Too many malformed packets");
}

TEST_F(RoomServerTest, OversizedEventIsRefusedWithoutReachingOthers) {
  auto room = Room("LARGE", 2);
  // The 5000 bytes form a valid value, so the refusal concerns the size and carries its own error
  // code, TooLarge.
  RoomValue::Bytes big(5000, 0xAB);
  room[1]->Raise(7, RoomValue::Array{RoomValue(big)});
  ASSERT_TRUE(PumpUntil({room[0].get(), room[1].get()}, [&] { return !room[1]->errors.empty(); }));
  EXPECT_EQ(room[1]->errors[0].code, OpErrorCode::TooLarge);
  EXPECT_EQ(room[0]->Count("event 7"), 0u);
}

class FloodTest : public RoomServerTest {
 protected:
  // Static because it is called to build the argument for the base constructor, before there is an
  // object to call it on.
  static ServerConfig Config() {
    auto c = ServerFixture::Defaults();
    c.messagesPerSecond = 50;
    return c;
  }
  FloodTest() : RoomServerTest(Config()) {}
};

TEST_F(FloodTest, ClientFloodingPastItsLimitIsDisconnectedWithTheReason) {
  auto a = Connect("calm");
  auto f = Connect("flood");
  // Sent in one go, 300 messages are six times the 50 allowed per second.
  for (int i = 0; i < 300; ++i) f->conn().Send(Encode(PingMsg{0}));
  ASSERT_TRUE(PumpUntil({f.get(), a.get()}, [&] { return f->closed; }));
  EXPECT_EQ(f->closeReason, "Too many messages");
  // The limit applies to each client by itself: one client's flood must not cost another its
  // connection.
  EXPECT_FALSE(a->closed);
}

TEST_F(RoomServerTest, ServerLogsConnectsRoomsAndDisconnects) {
  {
    // The inner block destroys the probe at its closing brace, and that is what causes the
    // disconnect and the closing of the room.
    auto room = Room("LOGME", 1);
  }
  PumpFor({}, 0.1);
  EXPECT_TRUE(server_.LogContains("connect 1 from 127.0.0.1:"));
  EXPECT_TRUE(server_.LogContains("room created LOGME by 1"));
  // The probe went away with its room.
  for (int i = 0; i < 100 && !server_.LogContains("room closed LOGME"); ++i) PumpFor({}, 0.02);
  EXPECT_TRUE(server_.LogContains("disconnect 1 from"));
  EXPECT_TRUE(server_.LogContains("room closed LOGME"));
  // A name cannot forge a log line.
  auto forger = Room("X\nstats players=999", 1);
  PumpFor({forger[0].get()}, 0.05);
  EXPECT_TRUE(server_.LogContains("room created X?stats players=999"));
  for (auto& line : server_.LogLines()) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

// With a send interval a client's messages wait to share a datagram; none is lost or reordered.
class SendIntervalTest : public RoomServerTest {
 protected:
  // Sets the interval in the server's config. The test sends with Raise as usual and sees the
  // effect just in how messages are grouped on the way.
  static ServerConfig Spaced() {
    ServerConfig c = ServerFixture::Defaults();
    c.sendIntervalMs = 20;
    return c;
  }
  SendIntervalTest() : RoomServerTest(Spaced()) {}
};

TEST_F(SendIntervalTest, HeldMessagesAllArriveInTheirOrder) {
  auto ps = Room("SPACE", 3);
  for (int32_t i = 0; i < 30; ++i) {
    ps[0]->Raise(7, Ints({i}), ReceiverGroup::Others, EventCaching::DoNotCache, /*reliable=*/true);
    // Flushes after 9, 19 and 29. Messages pushed out early and messages sent when the interval is
    // up must still form one sequence.
    if (i % 10 == 9) ps[0]->conn().Flush();
  }
  ps[0]->conn().Flush();
  ASSERT_TRUE(PumpUntil({ps[0].get(), ps[1].get(), ps[2].get()},
                        [&] { return ps[1]->events.size() == 30 && ps[2]->events.size() == 30; }, 15));
  // Event i must carry the number i. Together with the count of 30 this catches a lost, repeated
  // or swapped message for both receivers.
  for (auto* p : {ps[1].get(), ps[2].get()})
    for (int32_t i = 0; i < 30; ++i) EXPECT_EQ(FirstInt(p->events[size_t(i)]), i);
}

// Players go wherever a registered game server says it is, so registering is for the cluster's
// own: a wrong key is refused, and a player cannot report rooms.
TEST(GameServerRegistrationTest, OnlyGameServersWithTheClusterKeyRegister) {
  // Both servers are derived from this config, so the game server started further down holds the
  // same key as the master.
  ServerConfig config = ServerFixture::Defaults();
  config.clusterKey = "right key";
  ServerConfig master = config;
  master.role = ServerRole::Master;
  ServerFixture m(master);

  Probe player(m.port(), "player");
  ASSERT_TRUE(PumpUntil({&player}, [&] { return player.welcomed; }, 15));
  // The report goes out before any registration, while the sender is still an ordinary player. Its
  // room must not be listed, which the join at the end checks.
  player.conn().Send(Encode(GameServerReportMsg{1, 1, {RoomEntry{"FAKE1", true, true, 8, 1}}, {}}));
  player.conn().Send(Encode(RegisterGameServerMsg{"203.0.113.9", 27016, 4000, "wrong key"}));
  ASSERT_TRUE(PumpUntil({&player}, [&] { return player.closed; }, 15));
  EXPECT_EQ(player.closeReason, "Not a game server of this cluster");
  EXPECT_TRUE(m.LogContains("refused a game server"));

  ServerConfig game = config;
  game.role = ServerRole::Game;
  game.masterPort = m.port();
  ServerFixture g(game);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // No probe takes part in the registration, so there is nothing to pump: the two servers work by
  // themselves and the test just looks at the counter until the time is up.
  while (m.server().counters().gameServers.load() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Exactly one, so the refused registration was not counted along with the real one.
  EXPECT_EQ(m.server().counters().gameServers.load(), 1u);

  // The fake room never reached the directory: a join by its name is refused by the master.
  Probe joiner(m.port(), "joiner");
  ASSERT_TRUE(PumpUntil({&joiner}, [&] { return joiner.welcomed; }, 15));
  joiner.Join("FAKE1");
  ASSERT_TRUE(PumpUntil({&joiner}, [&] { return joiner.Count("failed") == 1; }, 15));
  EXPECT_TRUE(joiner.Has("failed Game does not exist")) << joiner.log.back();
}

// An address of this machine other than loopback, or empty.
std::string NonLoopbackAddress() {
  ifaddrs* all = nullptr;
  // On failure there is no list to release, so returning at once is fine. The caller takes the
  // empty string as a reason to skip its test.
  if (getifaddrs(&all) != 0) return {};
  std::string found;
  for (ifaddrs* i = all; i && found.empty(); i = i->ifa_next) {
    // getifaddrs can list an interface without an address, so the pointer is tested before the
    // family is read. Other families, IPv6 among them, are passed over.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    in_addr a = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr;
    if ((ntohl(a.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &a, text, sizeof(text))) found = text;
  }
  // Releases the whole list. The result is a copy in a string and stays valid.
  freeifaddrs(all);
  return found;
}

// A master bound to a network address has its game servers beside it connect from there, not
// from loopback: they register by the process's own key, and a stranger from that address does not.
TEST(GameServerRegistrationTest, GameServersBesideAMasterOnANetworkAddressRegister) {
  const std::string address = NonLoopbackAddress();
  // A machine with nothing but loopback cannot show the difference this test is about, so it is
  // skipped and not failed.
  if (address.empty()) GTEST_SKIP() << "this machine has no address but loopback";
  ServerConfig config = ServerFixture::Defaults();
  config.bind = address;
  config.siblingKey = "key of this process";
  ServerConfig master = config;
  master.role = ServerRole::Master;
  ServerFixture m(master);

  ServerConfig stranger = config;
  stranger.role = ServerRole::Game;
  // The stranger has the same address and settings as a real game server but no sibling key.
  // Coming from the master's own address must not be enough to register.
  stranger.siblingKey.clear();
  stranger.masterHost = address;
  stranger.masterPort = m.port();
  auto refused = [&] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!m.LogContains("refused a game server") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return m.LogContains("refused a game server");
  };
  {
    // Lives in its own block, so the stranger has been shut down before the next server starts and
    // cannot be the one counted at the end.
    ServerFixture g(stranger);
    ASSERT_TRUE(refused());
  }
  EXPECT_EQ(m.server().counters().gameServers.load(), 0u);

  // Copied from the stranger with the key put back, so that key alone decides between refusal and
  // registration.
  ServerConfig game = stranger;
  game.siblingKey = config.siblingKey;
  ServerFixture g(game);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (m.server().counters().gameServers.load() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(m.server().counters().gameServers.load(), 1u);
}

// A master that comes back (restarted on its port) learns every room again from its game servers.
TEST(GameServerRegistrationTest, ARestartedMasterLearnsTheRoomsAgain) {
  ServerConfig master = ServerFixture::Defaults();
  master.role = ServerRole::Master;
  // Held by pointer so that the test can end this master in the middle and start another.
  auto first = std::make_unique<ServerFixture>(master);
  // Takes over the port the first master is really using. The second is started with the same
  // config, and the game server is told this port once and must find the new master there.
  master.port = first->port();
  ServerConfig game = ServerFixture::Defaults();
  game.role = ServerRole::Game;
  game.masterPort = master.port;
  ServerFixture g(game);
  auto registered = [](ServerFixture& m) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m.server().counters().gameServers.load() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return m.server().counters().gameServers.load() == 1;
  };
  ASSERT_TRUE(registered(*first));
  // Connects to the game server itself and not to the master, so the room and its player are not
  // on the server that is about to be replaced.
  Probe host(g.port(), "host");
  ASSERT_TRUE(PumpUntil({&host}, [&] { return host.welcomed; }, 15));
  host.Create("KEPT1");
  ASSERT_TRUE(PumpUntil({&host}, [&] { return host.inRoom; }, 15));

  // The first master has to be gone before the second is built, because both use the same port.
  first.reset();
  ServerFixture second(master);
  ASSERT_TRUE(registered(second));
  Probe joiner(second.port(), "joiner");
  ASSERT_TRUE(PumpUntil({&joiner}, [&] { return joiner.welcomed; }, 15));
  // The full report may follow the registration by a round: asked again until the room is known.
  const std::string expected = "go to :" + std::to_string(g.port()) + " KEPT1";
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!joiner.Has(expected) && std::chrono::steady_clock::now() < until) {
    // The answers so far are counted before asking, so each round waits for one new reply of
    // either kind. A "failed" just means the room is not known yet, and the loop asks again until
    // the deadline.
    const size_t answers = joiner.Count("failed") + joiner.Count("go to ");
    joiner.Join("KEPT1");
    PumpUntil({&joiner, &host}, [&] { return joiner.Count("failed") + joiner.Count("go to ") > answers; }, 15);
  }
  EXPECT_TRUE(joiner.Has(expected)) << (joiner.log.empty() ? "" : joiner.log.back());
}

}  // namespace
}  // namespace zv::rooms::test
