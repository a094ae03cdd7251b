// The master's directory: where creates and joins go, from what the game servers report.
#include <gtest/gtest.h>

#include <cstdlib>

#include "services/rooms/server/MasterDirectory.h"

namespace zv::rooms {
namespace {

GameServerInfo Server(uint32_t id, uint32_t capacity, uint32_t players = 0) {
  GameServerInfo s;
  s.id = id;
  s.host = "10.0.0." + std::to_string(id);
  s.port = 27016;
  s.capacity = capacity;
  s.players = players;
  return s;
}

GameServerReportMsg Report(uint32_t players, std::vector<RoomEntry> changed, std::vector<std::string> closed = {}) {
  return GameServerReportMsg{players, players, std::move(changed), std::move(closed)};
}

TEST(MasterDirectoryTest, CreatesGoToTheLeastLoadedServerAndNamesStayUnique) {
  MasterDirectory d;
  d.AddServer(Server(1, 100, 50));
  d.AddServer(Server(2, 100, 10));
  d.AddServer(Server(3, 10, 10));  // full
  auto a = d.Create("ALPHA", false, "", 0);
  ASSERT_EQ(a.error, JoinError::None);
  EXPECT_EQ(a.server->id, 2u);
  EXPECT_EQ(a.room, "ALPHA");
  // Sent players count at once, so a burst spreads before the next report comes.
  for (int i = 0; i < 40; ++i) EXPECT_NE(d.Create("", false, "FRESH" + std::to_string(i), 0).server->id, 3u);
  const int one = int(d.Server(1)->players), two = int(d.Server(2)->players);
  EXPECT_LE(std::abs(one - two), 1) << one << " " << two;
  EXPECT_EQ(one + two, 50 + 10 + 41);
  EXPECT_EQ(d.Server(3)->players, 10u);
  auto later = d.Create("", false, "UNNAMED", 0);
  EXPECT_EQ(later.room, "UNNAMED");

  EXPECT_EQ(d.Create("ALPHA", false, "", 0).error, JoinError::GameAlreadyExists);
  auto same = d.Create("ALPHA", /*joinOrCreate=*/true, "", 0);
  ASSERT_EQ(same.error, JoinError::None);
  EXPECT_EQ(same.server->id, 2u);

  MasterDirectory none;
  EXPECT_EQ(none.Create("X", false, "", 0).error, JoinError::TooManyRooms);
}

TEST(MasterDirectoryTest, JoinsFollowTheReportedRooms) {
  MasterDirectory d;
  d.AddServer(Server(1, 100));
  d.AddServer(Server(2, 100));
  d.Apply(1, Report(13, {{"OPEN8", true, true, 8, 5}, {"FULL8", true, true, 8, 8}, {"SHUT8", false, true, 8, 2}}), 1);
  d.Apply(2, Report(4, {{"HIDE8", true, false, 8, 1}, {"OPEN4", true, true, 4, 3}, {"OPEN8", true, true, 8, 1}}), 1);
  // The first server keeps a name; the second's claim of it changes nothing.
  EXPECT_EQ(d.Join("OPEN8", false).server->id, 1u);
  EXPECT_EQ(d.rooms(), 5u);
  EXPECT_EQ(d.players(), 18u);

  struct Case {
    const char* room;
    bool rejoin;
    JoinError expected;
  } cases[] = {
      {"FULL8", false, JoinError::GameFull},   {"SHUT8", false, JoinError::GameClosed},
      {"FULL8", true, JoinError::None},        {"NOPE8", false, JoinError::GameDoesNotExist},
      {"HIDE8", false, JoinError::None},  // hidden rooms are joined by name
  };
  for (auto& c : cases) EXPECT_EQ(d.Join(c.room, c.rejoin).error, c.expected) << c.room;

  // Random joins take open, visible rooms with a free slot and the expected size only.
  std::mt19937_64 rng(3);
  auto four = d.JoinRandom(4, rng);
  ASSERT_EQ(four.error, JoinError::None);
  EXPECT_EQ(four.room, "OPEN4");
  EXPECT_EQ(d.JoinRandom(4, rng).error, JoinError::NoMatchFound);  // the slot just taken was its last
  for (int i = 0; i < 10; ++i) {
    auto any = d.JoinRandom(0, rng);
    if (any.error != JoinError::None) break;
    EXPECT_EQ(any.room, "OPEN8");
  }

  d.Apply(1, Report(0, {}, {"OPEN8", "FULL8"}), 2);
  EXPECT_FALSE(d.HasRoom("OPEN8"));
  EXPECT_TRUE(d.HasRoom("SHUT8"));
}

TEST(MasterDirectoryTest, AGoneServerTakesItsRoomsAndReservationsExpire) {
  MasterDirectory d;
  d.AddServer(Server(1, 100));
  d.AddServer(Server(2, 100));
  d.Apply(1, Report(2, {{"ONE01", true, true, 8, 2}}), 0);
  d.Apply(2, Report(2, {{"TWO01", true, true, 8, 2}}), 0);
  // A reserved room is not offered to random joins, and goes if its server never reports it.
  auto reserved = d.Create("NEW01", false, "", 0);
  ASSERT_EQ(reserved.error, JoinError::None);
  d.Apply(1, Report(3, {}), 4);
  d.Apply(2, Report(3, {}), 4);
  std::mt19937_64 rng(1);
  for (int i = 0; i < 8; ++i) EXPECT_NE(d.JoinRandom(0, rng).room, "NEW01");
  EXPECT_TRUE(d.Sweep(5, 3).empty());
  EXPECT_TRUE(d.HasRoom("NEW01"));
  d.Apply(1, Report(3, {}), MasterDirectory::kReservationSeconds);
  EXPECT_EQ(d.Sweep(MasterDirectory::kReservationSeconds + 0.5, 3), std::vector<uint32_t>{2});
  EXPECT_FALSE(d.HasRoom("NEW01"));

  EXPECT_EQ(d.RemoveServer(2), 1u);
  EXPECT_FALSE(d.HasRoom("TWO01"));
  EXPECT_TRUE(d.HasRoom("ONE01"));
  EXPECT_EQ(d.Join("TWO01", false).error, JoinError::GameDoesNotExist);
  EXPECT_EQ(d.Create("LATER", false, "", 20).server->id, 1u);
}

}  // namespace
}  // namespace zv::rooms
