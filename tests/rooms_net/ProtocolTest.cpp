// Every decoder of the wire protocol: what an encoder writes decodes back, and anything cut short,
// padded or out of range is rejected.
#include <gtest/gtest.h>

#include <functional>

#include "services/rooms/protocol/Messages.h"

namespace zv::rooms {
namespace {

// Pairs an encoded packet with a type-erased decoder, so one loop can run messages of different
// C++ types. The name goes into the failure text, since the bytes alone would not tell which
// message broke.
struct Sample {
  const char* name;
  std::vector<uint8_t> packet;
  std::function<bool(std::span<const uint8_t>)> decode;
};

// Decodes into a fresh M on each call and returns the verdict alone; the filled message is
// dropped. A sample therefore shows that a packet is accepted, while DecodedFieldsEqualTheEncoded
// compares values. M has to be given explicitly, as no argument lets it be deduced.
template <class M>
std::function<bool(std::span<const uint8_t>)> Decoder() {
  return [](std::span<const uint8_t> p) {
    M m;
    return Decode(p, m);
  };
}

std::vector<Sample> Samples() {
  // Shared by several samples below, so their shortened packets also break off inside a nested
  // property list.
  PropertyList props = ToProperties({{"Ping", RoomValue(int32_t(42))}, {"name", RoomValue("Varoved#12345")}});
  WireRoomOptions options;
  options.maxPlayers = 8;
  options.playerTtlMs = 5000;
  JoinedMsg joined;
  joined.roomName = "ABCDE";
  joined.actor = 2;
  joined.master = 1;
  joined.scene = "Lobby";
  joined.properties = props;
  // One player has properties and the other has none, which puts an empty list next to a filled
  // one in the same packet.
  joined.players = {PlayerInfo{1, "a", "", true, props}, PlayerInfo{2, "b", "", false, {}}};
  // visible stays unset, so this sample mixes present and absent optional fields.
  SetRoomPropsMsg roomProps;
  roomProps.open = false;
  roomProps.maxPlayers = 16;
  roomProps.properties = props;
  GameServerReportMsg report{40, 38, {RoomEntry{"ABCDE", true, false, 8, 5}, RoomEntry{"FGHIJ", false, true, 4, 4}}, {"KLMNO"}};
  RaiseEventMsg event{7, ReceiverGroup::All, EventCaching::AddToRoomCacheGlobal,
                      EncodeRoomValue(RoomValue::Array{RoomValue(1.5), RoomValue(uint8_t(3))})};
  // A message type is covered by the cut and padding checks once it has a line here. The decoder's
  // template argument must match the encoded struct, or the uncut packet is rejected.
  return {
      {"hello", Encode(HelloMsg{kProtocolVersion, "1.8.44", "nick", "id"}), Decoder<HelloMsg>()},
      {"create", Encode(CreateRoomMsg{"ABCDE", options, props}), Decoder<CreateRoomMsg>()},
      {"join", Encode(JoinRoomMsg{"ABCDE", 77}), Decoder<JoinRoomMsg>()},
      {"room properties", Encode(roomProps), Decoder<SetRoomPropsMsg>()},
      {"event", Encode(event), Decoder<RaiseEventMsg>()},
      {"event in", Encode(EventInMsg{3, 7, event.payload}), Decoder<EventInMsg>()},
      {"joined", Encode(joined), Decoder<JoinedMsg>()},
      {"player joined", Encode(PlayerInfo{4, "d", "uid", true, props}), Decoder<PlayerInfo>()},
      {"join failed", Encode(JoinFailedMsg{MsgType::JoinRoom, JoinError::GameClosed, "Game closed"}), Decoder<JoinFailedMsg>()},
      {"refused", Encode(RefusedMsg{RefuseCode::AppVersion, "no"}), Decoder<RefusedMsg>()},
      {"pong", Encode(PongMsg{1.25, 99.5}), Decoder<PongMsg>()},
      {"nickname", Encode(NicknameMsg{2, "x"}, MsgType::NicknameChanged), Decoder<NicknameMsg>()},
      {"register game server", Encode(RegisterGameServerMsg{"10.0.0.5", 27016, 4000, "key"}), Decoder<RegisterGameServerMsg>()},
      {"game server report", Encode(report), Decoder<GameServerReportMsg>()},
      {"go to game server", Encode(GoToGameServerMsg{MsgType::JoinRandom, "10.0.0.5", 27016, "ABCDE"}), Decoder<GoToGameServerMsg>()},
  };
}

TEST(RoomProtocolTest, EveryMessageDecodesWholeAndFailsCutShortOrPadded) {
  for (auto& s : Samples()) {
    EXPECT_TRUE(s.decode(s.packet)) << s.name;
    // n starts at 0 and stops one short of the full size, so the empty packet is tried and the
    // whole one is not. A packet of 10 bytes is cut to lengths 0 to 9.
    for (size_t n = 0; n < s.packet.size(); ++n)
      EXPECT_FALSE(s.decode(std::span(s.packet).first(n))) << s.name << " cut to " << n << " bytes";
    auto padded = s.packet;
    // A decoder that stopped after its last field without checking that the input is used up would
    // pass the cuts above and fail here.
    padded.push_back(0);
    EXPECT_FALSE(s.decode(padded)) << s.name << " with a trailing byte";
  }
}

TEST(RoomProtocolTest, DecodedFieldsEqualTheEncoded) {
  WireRoomOptions options;
  options.visible = false;
  options.maxPlayers = 8;
  options.playerTtlMs = 5000;
  options.emptyRoomTtlMs = 100;
  options.publishUserId = true;
  CreateRoomMsg out;
  // The packet is a temporary that is gone after this statement, so the checks below read fields
  // that must not point into it.
  ASSERT_TRUE(Decode(Encode(CreateRoomMsg{"ROOMX", options, ToProperties({{"k", RoomValue(2.5f)}})}), out));
  EXPECT_EQ(out.name, "ROOMX");
  EXPECT_EQ(out.options, options);
  auto props = FromProperties(out.properties);
  ASSERT_TRUE(props);
  EXPECT_EQ(props->at("k"), RoomValue(2.5f));

  GameServerReportMsg report;
  // The room's two flags differ, as do its 8 and 5 and the totals 40 and 38, so a decoder that
  // swapped neighbouring fields would be caught.
  ASSERT_TRUE(Decode(Encode(GameServerReportMsg{40, 38, {RoomEntry{"ABCDE", false, true, 8, 5}}, {"GONE1"}}), report));
  EXPECT_EQ(report.players, 40u);
  EXPECT_EQ(report.playersInRooms, 38u);
  EXPECT_EQ(report.changed, (std::vector<RoomEntry>{RoomEntry{"ABCDE", false, true, 8, 5}}));
  EXPECT_EQ(report.closed, std::vector<std::string>{"GONE1"});
  GoToGameServerMsg go;
  ASSERT_TRUE(Decode(Encode(GoToGameServerMsg{MsgType::CreateRoom, "h", 9, "R"}), go));
  EXPECT_EQ(go.op, MsgType::CreateRoom);
  EXPECT_EQ(go.host + ":" + std::to_string(go.port) + "/" + go.roomName, "h:9/R");

  // Just visible is set. The unset fields must come back unset and not as false or 0, because a
  // receiver could not tell those from a request to close the room or change its size.
  SetRoomPropsMsg partial;
  partial.visible = true;
  SetRoomPropsMsg back;
  ASSERT_TRUE(Decode(Encode(partial), back));
  EXPECT_FALSE(back.open.has_value());
  EXPECT_EQ(back.visible, std::optional<bool>(true));
  EXPECT_FALSE(back.maxPlayers.has_value());
}

TEST(RoomProtocolTest, OutOfRangeFieldsAreRejected) {
  // Takes the packet by value, so the packet passed in stays intact for the next case. One byte
  // differs from a valid packet, which ties the rejection to that field. The index is not checked,
  // so it must lie inside the packet.
  auto with = [](std::vector<uint8_t> p, size_t at, uint8_t value) {
    p[at] = value;
    return p;
  };
  auto event = Encode(RaiseEventMsg{1, ReceiverGroup::Others, EventCaching::DoNotCache, {}});
  auto leave = Encode(LeaveRoomMsg{true});
  auto clear = Encode(ClearCacheMsg{});
  auto go = Encode(GoToGameServerMsg{MsgType::JoinRoom, "h", 9, "R"});
  // Offsets count from the type byte at 0: in event the receiver group is byte 2 and the caching
  // byte 3, and in go the operation is byte 1. They follow the wire layout, so a field added in
  // front of them means new offsets here.
  struct Case {
    const char* what;
    std::vector<uint8_t> packet;
    std::function<bool(std::span<const uint8_t>)> decode;
  } cases[] = {
      {"receiver group 3", with(event, 2, 3), Decoder<RaiseEventMsg>()},
      {"caching 2", with(event, 3, 2), Decoder<RaiseEventMsg>()},
      {"bool 2", with(leave, 1, 2), Decoder<LeaveRoomMsg>()},
      {"empty cache scope", with(clear, 1, 0), Decoder<ClearCacheMsg>()},
      {"unknown cache scope bit", with(clear, 1, 0x10), Decoder<ClearCacheMsg>()},
      {"wrong type byte", with(leave, 0, uint8_t(MsgType::Ping)), Decoder<LeaveRoomMsg>()},
      {"property value that does not decode",
       {uint8_t(MsgType::SetPlayerProps), 1, 1, 'k', uint8_t(RoomValueType::Bool), 5}, Decoder<SetPlayerPropsMsg>()},
      // The master only sends a client on to join or create: anything else could make it do another op.
      {"hop for another operation", with(go, 1, uint8_t(MsgType::LeaveRoom)), Decoder<GoToGameServerMsg>()},
      {"hop to port 0", Encode(GoToGameServerMsg{MsgType::JoinRoom, "h", 0, "R"}), Decoder<GoToGameServerMsg>()},
      {"report room with unknown flags",
       with(Encode(GameServerReportMsg{1, 1, {RoomEntry{"A", true, true, 8, 1}}, {}}), 12, 4), Decoder<GameServerReportMsg>()},
      {"more properties than allowed", {uint8_t(MsgType::SetPlayerProps), 200, 1}, Decoder<SetPlayerPropsMsg>()},
      {"name longer than allowed", [] {
         // One character above the limit is the shortest name that must fail. The case counts on
         // the encoder writing it in full, so that the decoder does the refusing.
         JoinRoomMsg m{std::string(kMaxNameLength + 1, 'A'), 0};
         return Encode(m);
       }(), Decoder<JoinRoomMsg>()},
  };
  for (auto& c : cases) EXPECT_FALSE(c.decode(c.packet)) << c.what;
}

}  // namespace
}  // namespace zv::rooms
