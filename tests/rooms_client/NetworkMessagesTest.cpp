#include <gtest/gtest.h>

#include "multiplayer/NetworkMessages.h"
#include "services/rooms/common/RoomCodec.h"

namespace zv::net {
namespace {

// Writes a message, sends it through the wire encoding and reads it back.
template <class M>
std::optional<M> ThroughTheWire(const M& m) {
  auto bytes = EncodeRoomValue(m.ToPayload());
  auto decoded = DecodeRoomValue(std::span<const uint8_t>(bytes));
  if (!decoded.ok()) return std::nullopt;
  return M::FromPayload(decoded.value);
}

template <class R>
std::optional<R> ArgsThroughTheWire(const R& r) {
  auto bytes = EncodeRoomValue(RoomValue(r.ToArgs()));
  auto decoded = DecodeRoomValue(std::span<const uint8_t>(bytes));
  if (!decoded.ok() || !decoded.value.AsArray()) return std::nullopt;
  return R::FromArgs(*decoded.value.AsArray());
}

TEST(NetworkMessages, EveryEventRoundTrips) {
  MovementState ms{12.5, 2.5f, -1.f, 30.f, 4.f, Vector3{0.1f, -0.2f, 0}, 20, false, 17, 48, 2};
  EXPECT_EQ(ThroughTheWire(ms), ms);
  MovementInput mi{13.25, -2.5f, 9.f, 31.f, 4.5f, true, Vector3{1, 2, 0}, 0, 5, false};
  EXPECT_EQ(ThroughTheWire(mi), mi);
  EXPECT_EQ(ThroughTheWire(InputStartTime{99.75}), InputStartTime{99.75});
  EXPECT_EQ(ThroughTheWire(GadgetUse{-3}), GadgetUse{-3});
  LevelChunk lc{5.0, {0, 1, 2, 0}, {3, 10, 11, 4}, 42.5f, 2, 7};
  EXPECT_EQ(ThroughTheWire(lc), lc);
  ItemBoxTaken box{4, 21.5, 3, 255};
  EXPECT_EQ(ThroughTheWire(box), box);
  EXPECT_EQ(ThroughTheWire(EggTaken{9}), EggTaken{9});
  EXPECT_EQ(ThroughTheWire(EmeraldTaken{30.0, 12}), (EmeraldTaken{30.0, 12}));
  EmeraldRarities er{6, {0, 1, 2, 3, 4}};
  EXPECT_EQ(ThroughTheWire(er), er);
  ImpulseExplode ie{8.6, Vector2{3.f, -1.f}, -1, 2};
  EXPECT_EQ(ThroughTheWire(ie), ie);
  EXPECT_EQ(ThroughTheWire(FlytrapSnap{4.1, 3}), (FlytrapSnap{4.1, 3}));
  MatchStart start{"ABCDE", 5};
  EXPECT_EQ(ThroughTheWire(start), start);
  EXPECT_TRUE(ThroughTheWire(StartCountdown{}).has_value());
}

TEST(NetworkMessages, PayloadLayoutsFollowTheCatalogue) {
  // Element counts and a few element types, as other clients read them.
  EXPECT_EQ(MovementState{}.ToPayload().AsArray()->size(), 11u);
  EXPECT_EQ(MovementInput{}.ToPayload().AsArray()->size(), 10u);
  EXPECT_TRUE((*MovementInput{}.ToPayload().AsArray())[8].Is<int16_t>());
  EXPECT_TRUE(InputStartTime{}.ToPayload().Is<double>());  // a single double, not an array
  EXPECT_TRUE(GadgetUse{}.ToPayload().Is<int16_t>());
  EXPECT_EQ(LevelChunk{}.ToPayload().AsArray()->size(), 6u);
  EXPECT_EQ(ItemBoxTaken{}.ToPayload().AsArray()->size(), 4u);
  EXPECT_EQ(EggTaken{7}.ToPayload(), RoomValue(RoomValue::Array{int32_t(7), int32_t(0)}));
  EXPECT_TRUE(StartCountdown{}.ToPayload().IsNull());
  EXPECT_EQ(CharacterCreationData{}.ToData().size(), 5u);

  // Codes, receivers and caching of the events that later joiners must see.
  EXPECT_EQ(LevelChunk::Code, 7);
  EXPECT_EQ(LevelChunk::Traits.caching, EventCaching::AddToRoomCacheGlobal);
  EXPECT_EQ(EmeraldTaken::Traits.caching, EventCaching::AddToRoomCacheGlobal);
  EXPECT_EQ(EmeraldTaken::Traits.receivers, ReceiverGroup::Others);
  EXPECT_EQ(EmeraldRarities::Traits.caching, EventCaching::AddToRoomCacheGlobal);
  EXPECT_EQ(StartCountdown::Traits.caching, EventCaching::AddToRoomCacheGlobal);
  EXPECT_EQ(MatchStart::Traits.caching, EventCaching::DoNotCache);
  EXPECT_FALSE(MovementState::Traits.reliable);
  EXPECT_FALSE(FlytrapSnap::Traits.reliable);
}

TEST(NetworkMessages, EveryRemoteCallRoundTrips) {
  EXPECT_EQ(ArgsThroughTheWire(StartGame{106.5}), StartGame{106.5});
  EXPECT_EQ(ArgsThroughTheWire(CountPlaying{3}), CountPlaying{3});
  EXPECT_EQ(ArgsThroughTheWire(GameStartTimeF{0.25}), GameStartTimeF{0.25});
  EXPECT_EQ(ArgsThroughTheWire(StartNextGame{50.0, true}), (StartNextGame{50.0, true}));
  EXPECT_EQ(ArgsThroughTheWire(GameOver{812.5f, 2}), (GameOver{812.5f, 2}));
  EXPECT_TRUE(ArgsThroughTheWire(GameOverDiedBefore{}).has_value());
  EXPECT_EQ(ArgsThroughTheWire(UseItem{13}), UseItem{13});
  EXPECT_EQ(ArgsThroughTheWire(UseItemWithPowerFactor{16, 40}), (UseItemWithPowerFactor{16, 40}));
  EXPECT_EQ(ArgsThroughTheWire(UseImpulseRPC{3.05, Vector2{1, 2}}), (UseImpulseRPC{3.05, Vector2{1, 2}}));
  EXPECT_EQ(ArgsThroughTheWire(DieAnm{6, 120.f}), (DieAnm{6, 120.f}));

  EXPECT_EQ(StartGame::Target, RpcTarget::AllBufferedViaServer);
  EXPECT_EQ(CountPlaying::Target, RpcTarget::AllBufferedViaServer);
  EXPECT_EQ(GameStartTimeF::Target, RpcTarget::AllBuffered);
  EXPECT_EQ(StartNextGame::Target, RpcTarget::Others);
  EXPECT_EQ(DieAnm::Target, RpcTarget::AllViaServer);
}

TEST(NetworkMessages, CreationDataAndPingPropertyRoundTrip) {
  CharacterCreationData d{3, 255, 4, 2, 5};
  auto bytes = EncodeRoomValue(RoomValue(d.ToData()));
  auto decoded = DecodeRoomValue(std::span<const uint8_t>(bytes));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(CharacterCreationData::FromData(*decoded.value.AsArray()), d);

  CometCreationData comet{14.5, 1.1f};
  EXPECT_EQ(CometCreationData::FromData(comet.ToData()), comet);
  EXPECT_FALSE(CometCreationData::FromData({RoomValue(14.5), RoomValue(1.1)}));

  RoomProperties props;
  EXPECT_FALSE(PingProperty::Read(props).has_value());  // missing reads as nothing (the lobby shows 0)
  PingProperty::Write(props, 73);
  EXPECT_EQ(props.begin()->first, "Ping");
  EXPECT_EQ(PingProperty::Read(props), 73);
  props["Ping"] = RoomValue(73.0);  // a double is not the int the catalogue says
  EXPECT_FALSE(PingProperty::Read(props).has_value());
}

// Payloads of the wrong shape: each reader refuses them.
TEST(NetworkMessages, WrongShapesAreRefused) {
  RoomValue good = MovementState{}.ToPayload();
  RoomValue::Array shorter = *good.AsArray();
  shorter.pop_back();
  RoomValue::Array longer = *good.AsArray();
  longer.push_back(int32_t(0));
  RoomValue::Array retyped = *good.AsArray();
  retyped[0] = RoomValue(1.0f);  // float where the time is a double
  RoomValue::Array badInput = *good.AsArray();
  badInput[6] = RoomValue(uint8_t(21));

  EXPECT_TRUE(MovementState::FromPayload(good));
  EXPECT_FALSE(MovementState::FromPayload(shorter));
  EXPECT_FALSE(MovementState::FromPayload(longer));
  EXPECT_FALSE(MovementState::FromPayload(retyped));
  EXPECT_FALSE(MovementState::FromPayload(badInput));
  EXPECT_FALSE(MovementState::FromPayload(RoomValue()));
  EXPECT_FALSE(MovementState::FromPayload(RoomValue(1.0)));

  EXPECT_FALSE(InputStartTime::FromPayload(RoomValue(RoomValue::Array{1.0})));
  EXPECT_FALSE(GadgetUse::FromPayload(RoomValue(int32_t(1))));
  EXPECT_FALSE(LevelChunk::FromPayload(LevelChunk{1.0, {}, {}, 0, 0, 0}.ToPayload()))
      << "a chunk array without its number";
  EXPECT_FALSE(ItemBoxTaken::FromPayload(EggTaken{2}.ToPayload()));
  EXPECT_FALSE(EggTaken::FromPayload(ItemBoxTaken{}.ToPayload()));
  EXPECT_FALSE(EggTaken::FromPayload(RoomValue(RoomValue::Array{int32_t(2), int32_t(1)})));
  EXPECT_FALSE(ItemBoxTaken::FromPayload(ItemBoxTaken{-1, 0, 1, 0}.ToPayload()));
  EXPECT_FALSE(EmeraldRarities::FromPayload(EmeraldRarities{1, {0, 5}}.ToPayload()));
  EXPECT_FALSE(ImpulseExplode::FromPayload(ImpulseExplode{0, {}, -2, 1}.ToPayload()));
  EXPECT_FALSE(MatchStart::FromPayload(RoomValue(RoomValue::Array{std::string("ABCDE"), int32_t(5)})));
  EXPECT_FALSE(StartCountdown::FromPayload(RoomValue(RoomValue::Array{})));

  EXPECT_FALSE(StartGame::FromArgs({}));
  EXPECT_FALSE(StartGame::FromArgs({RoomValue(1.0f)}));
  EXPECT_FALSE(GameOverDiedBefore::FromArgs({RoomValue(true)}));
  EXPECT_FALSE(UseItem::FromArgs({RoomValue(uint8_t(8))}));
  EXPECT_FALSE(UseItem::FromArgs({RoomValue(uint8_t(18))}));
  EXPECT_FALSE(UseItem::FromArgs({RoomValue(int32_t(13))}));
  EXPECT_FALSE(CharacterCreationData::FromData({int32_t(0), uint8_t(255), uint8_t(255), uint8_t(255), uint8_t(1)}));
  EXPECT_FALSE(CharacterCreationData::FromData({int32_t(1), uint8_t(255), uint8_t(255), uint8_t(255)}));

  // Either form of code 8 gives the index; anything else gives none.
  EXPECT_EQ(ItemBoxTaken::ReadIndex(ItemBoxTaken{4, 1.0, 2, 3}.ToPayload()), 4);
  EXPECT_EQ(ItemBoxTaken::ReadIndex(EggTaken{6}.ToPayload()), 6);
  EXPECT_FALSE(ItemBoxTaken::ReadIndex(RoomValue(RoomValue::Array{int32_t(6)})));
}

TEST(NetworkMessages, InputByteAndItemCodes) {
  struct Case { float input; uint8_t byte; float back; };
  for (Case c : {Case{-1.f, 0, -1.f}, Case{1.f, 20, 1.f}, Case{0.f, 10, 0.f}, Case{0.55f, 15, 0.5f},
                 Case{-0.55f, 4, -0.6f}, Case{3.f, 20, 1.f}, Case{-7.f, 0, -1.f}}) {
    EXPECT_EQ(InputToByte(c.input), c.byte) << c.input;
    EXPECT_FLOAT_EQ(InputFromByte(c.byte), c.back) << c.input;
  }

  EXPECT_EQ(RouletteToItemCode(0), 9);   // carrot
  EXPECT_EQ(RouletteToItemCode(8), 17);  // bubble
  EXPECT_EQ(ItemCodeToRoulette(13), 4);  // lightning
  for (uint8_t code : {9, 10, 11, 12, 17}) EXPECT_EQ(UseItem::TargetFor(code), RpcTarget::Others) << int(code);
  EXPECT_EQ(UseItem::TargetFor(13), RpcTarget::All);
  EXPECT_EQ(UseItem::TargetFor(15), RpcTarget::AllViaServer);
  EXPECT_FALSE(UseItem::TargetFor(14));  // impulse has its own call
  EXPECT_FALSE(UseItem::TargetFor(16));  // so do emeralds
}

}  // namespace
}  // namespace zv::net
