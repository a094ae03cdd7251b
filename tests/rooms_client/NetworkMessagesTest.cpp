/*
 * Checks the network messages, remote calls and creation data against layouts written out by hand,
 * so a change to the wire format shows up as a failure. Values go from a struct to a RoomValue,
 * through the binary encoding and back, and have to compare equal at the end. Further tests cover
 * how each event is sent, payloads the readers must refuse, and the small number codings for input
 * and items. Types count as much as values: an int32 in place of a byte, or a float in place of a
 * double, is a different layout.
 */
#include <gtest/gtest.h>

#include "multiplayer/NetworkMessages.h"
#include "services/rooms/common/RoomCodec.h"

namespace zv::net {
namespace {

// Writes a message, sends it through the wire encoding and reads it back.
template <class M>
std::optional<M> ThroughTheWire(const M& m) {
  // An empty result means that either the decoder or the message's own reader refused the data.
  // Callers compare the result with the original message, so both cases fail the test.
  auto bytes = EncodeRoomValue(m.ToPayload());
  auto decoded = DecodeRoomValue(std::span<const uint8_t>(bytes));
  if (!decoded.ok()) return std::nullopt;
  return M::FromPayload(decoded.value);
}

template <class R>
std::optional<R> ArgsThroughTheWire(const R& r) {
  // Call arguments are a bare array, so they are wrapped in a RoomValue for encoding. The decoded
  // value is checked to be an array before it is taken apart.
  auto bytes = EncodeRoomValue(RoomValue(r.ToArgs()));
  auto decoded = DecodeRoomValue(std::span<const uint8_t>(bytes));
  if (!decoded.ok() || !decoded.value.AsArray()) return std::nullopt;
  return R::FromArgs(*decoded.value.AsArray());
}

// Compares what a writer produced with the catalogue's layout element by element, so a failure
// names the element and both types.
void ExpectElements(const RoomValue& written, const RoomValue& catalogue, const std::string& what) {
  const RoomValue::Array* c = catalogue.AsArray();
  const RoomValue::Array* w = written.AsArray();
  // Some payloads are a single value or null rather than an array; these are compared whole.
  if (!c) {
    EXPECT_STREQ(RoomValueTypeName(written.type()), RoomValueTypeName(catalogue.type())) << what;
    EXPECT_TRUE(written == catalogue) << what;
    return;
  }
  // A fatal check leaves only this helper, so the caller's remaining checks still run. Both arrays
  // must exist and have equal length before the loop may index them together.
  ASSERT_NE(w, nullptr) << what << " is not an array";
  ASSERT_EQ(w->size(), c->size()) << what;
  for (size_t i = 0; i < c->size(); ++i) {
    // The type is compared by name first, so a mismatch such as int32 against byte reads clearly
    // in the output. Elements are numbered from 1.
    EXPECT_STREQ(RoomValueTypeName((*w)[i].type()), RoomValueTypeName((*c)[i].type())) << what << " element " << i + 1;
    EXPECT_TRUE((*w)[i] == (*c)[i]) << what << " element " << i + 1;
  }
}

// A message against the catalogue's payload written out by hand: the writer must produce it, and
// the reader must take the same fields back from it (so a mistake both sides share still fails).
template <class M>
void ExpectCatalogueEvent(const M& m, const RoomValue& catalogue, const std::string& what) {
  ExpectElements(m.ToPayload(), catalogue, what);
  // The reader gives an optional, and an empty one never equals m, so a refusal fails here as
  // well.
  EXPECT_EQ(M::FromPayload(catalogue), m) << what << " read from the catalogue's layout";
  EXPECT_EQ(ThroughTheWire(m), m) << what << " through the wire";
}

// The counterpart of ExpectCatalogueEvent for remote calls, whose arguments are always an array,
// even when there are none.
template <class R>
void ExpectCatalogueCall(const R& r, const RoomValue::Array& catalogue, const std::string& what) {
  ExpectElements(RoomValue(r.ToArgs()), RoomValue(catalogue), what);
  EXPECT_EQ(R::FromArgs(catalogue), r) << what << " read from the catalogue's layout";
  EXPECT_EQ(ArgsThroughTheWire(r), r) << what << " through the wire";
}

using A = RoomValue::Array;
using B = RoomValue::Bytes;

// Every element has a value no neighbour of the same type shares, so swapped elements show.
TEST(NetworkMessages, EveryEventRoundTrips) {
  ExpectCatalogueEvent(MovementState{12.5, 2.5f, -1.f, 30.f, 4.f, Vector3{0.1f, -0.2f, 0}, 20, false, 17, 48, 2},
                       A{12.5, 2.5f, -1.f, 30.f, 4.f, Vector3{0.1f, -0.2f, 0}, uint8_t(20), false, int32_t(17),
                         int32_t(48), int32_t(2)},
                       "MovementState");
  ExpectCatalogueEvent(MovementInput{13.25, -2.5f, 9.f, 31.f, 4.5f, true, Vector3{1, 2, 0}, 0, 5, false},
                       A{13.25, -2.5f, 9.f, 31.f, 4.5f, true, Vector3{1, 2, 0}, uint8_t(0), int16_t(5), false},
                       "MovementInput");
  // A single field travels as the bare value, not as an array of one.
  ExpectCatalogueEvent(InputStartTime{99.75}, RoomValue(99.75), "InputStartTime");
  ExpectCatalogueEvent(GadgetUse{-3}, RoomValue(int16_t(-3)), "GadgetUse");
  ExpectCatalogueEvent(LevelChunk{5.0, {0, 1, 2, 0}, {3, 10, 11, 4}, 42.5f, 2, 7},
                       A{5.0, B{0, 1, 2, 0}, B{3, 10, 11, 4}, 42.5f, int32_t(2), int32_t(7)}, "LevelChunk");
  ExpectCatalogueEvent(ItemBoxTaken{4, 21.5, 3, 255}, A{int32_t(4), 21.5, int32_t(3), uint8_t(255)}, "ItemBoxTaken");
  // The struct has one field but the payload two elements: the second is a constant 0, part of the
  // layout.
  ExpectCatalogueEvent(EggTaken{9}, A{int32_t(9), int32_t(0)}, "EggTaken");
  ExpectCatalogueEvent(EmeraldTaken{30.0, 12}, A{30.0, int32_t(12)}, "EmeraldTaken");
  ExpectCatalogueEvent(EmeraldRarities{6, {0, 1, 2, 3, 4}}, A{int32_t(6), B{0, 1, 2, 3, 4}}, "EmeraldRarities");
  ExpectCatalogueEvent(ImpulseExplode{8.6, Vector2{3.f, -1.f}, -1, 2}, A{8.6, Vector2{3.f, -1.f}, int32_t(-1), int32_t(2)},
                       "ImpulseExplode");
  ExpectCatalogueEvent(FlytrapSnap{4.1, 3}, A{4.1, int32_t(3)}, "FlytrapSnap");
  ExpectCatalogueEvent(MatchStart{"ABCDE", 5}, A{std::string("ABCDE"), uint8_t(5)}, "MatchStart");
  // No content is sent as null, which is not the same as an empty array.
  ExpectCatalogueEvent(StartCountdown{}, RoomValue(), "StartCountdown");
}

// Code, receivers, cache, delivery and flush of every event, as the catalogue's table gives them.
TEST(NetworkMessages, EveryEventTravelsAsTheCatalogueSays) {
  // Holds a message's own constants next to the values expected of them; name only labels
  // failures.
  struct Row {
    const char* name;
    uint8_t code;
    EventTraits traits;
    uint8_t wantCode;
    ReceiverGroup receivers;
    EventCaching caching;
    bool reliable;
    bool flush;
  };
  using R = ReceiverGroup;
  using C = EventCaching;
  // Code 8 appears twice on purpose: ItemBoxTaken and EggTaken share it and are told apart by the
  // shape of their payloads.
  const Row rows[] = {
      {"MovementState", MovementState::Code, MovementState::Traits, 1, R::Others, C::DoNotCache, false, true},
      {"MovementInput", MovementInput::Code, MovementInput::Traits, 2, R::Others, C::DoNotCache, false, true},
      {"InputStartTime", InputStartTime::Code, InputStartTime::Traits, 4, R::Others, C::DoNotCache, true, true},
      {"GadgetUse", GadgetUse::Code, GadgetUse::Traits, 6, R::Others, C::DoNotCache, true, false},
      {"LevelChunk", LevelChunk::Code, LevelChunk::Traits, 7, R::All, C::AddToRoomCacheGlobal, true, false},
      {"ItemBoxTaken", ItemBoxTaken::Code, ItemBoxTaken::Traits, 8, R::Others, C::DoNotCache, true, true},
      {"EggTaken", EggTaken::Code, EggTaken::Traits, 8, R::Others, C::DoNotCache, true, true},
      {"EmeraldTaken", EmeraldTaken::Code, EmeraldTaken::Traits, 25, R::Others, C::AddToRoomCacheGlobal, true, true},
      {"EmeraldRarities", EmeraldRarities::Code, EmeraldRarities::Traits, 26, R::All, C::AddToRoomCacheGlobal, true,
       false},
      {"ImpulseExplode", ImpulseExplode::Code, ImpulseExplode::Traits, 27, R::All, C::DoNotCache, true, true},
      {"FlytrapSnap", FlytrapSnap::Code, FlytrapSnap::Traits, 35, R::All, C::DoNotCache, false, true},
      {"MatchStart", MatchStart::Code, MatchStart::Traits, 100, R::All, C::DoNotCache, true, false},
      {"StartCountdown", StartCountdown::Code, StartCountdown::Traits, 101, R::All, C::AddToRoomCacheGlobal, true,
       false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.code, r.wantCode) << r.name;
    EXPECT_EQ(r.traits.receivers, r.receivers) << r.name;
    EXPECT_EQ(r.traits.caching, r.caching) << r.name;
    EXPECT_EQ(r.traits.reliable, r.reliable) << r.name;
    EXPECT_EQ(r.traits.flush, r.flush) << r.name;
  }
  // The input goes reliably exactly when it jumps, crouches or changes platform.
  EXPECT_FALSE((MovementInput{}).Reliable(false));
  // The trait for MovementInput is unreliable, and Reliable decides per message. The argument
  // alone can force reliable delivery, as can the jump flag or a nonzero platformChange in the
  // message.
  EXPECT_TRUE((MovementInput{}).Reliable(true));
  MovementInput jump;
  jump.jump = true;
  EXPECT_TRUE(jump.Reliable(false));
  MovementInput platform;
  platform.platformChange = 1;
  EXPECT_TRUE(platform.Reliable(false));
}

TEST(NetworkMessages, EveryRemoteCallRoundTrips) {
  ExpectCatalogueCall(StartGame{106.5}, A{106.5}, "StartGame");
  ExpectCatalogueCall(CountPlaying{3}, A{int32_t(3)}, "CountPlaying");
  ExpectCatalogueCall(GameStartTimeF{0.25}, A{0.25}, "GameStartTimeF");
  ExpectCatalogueCall(StartNextGame{50.0, true}, A{50.0, true}, "StartNextGame");
  ExpectCatalogueCall(GameOver{812.5f, 2}, A{812.5f, int32_t(2)}, "GameOver");
  // A call without arguments is an empty array, and it must still come back as an array after
  // decoding.
  ExpectCatalogueCall(GameOverDiedBefore{}, A{}, "GameOverDiedBefore");
  ExpectCatalogueCall(UseItem{13}, A{uint8_t(13)}, "UseItem");
  ExpectCatalogueCall(UseItemWithPowerFactor{16, 40}, A{uint8_t(16), uint8_t(40)}, "UseItemWithPowerFactor");
  ExpectCatalogueCall(UseImpulseRPC{3.05, Vector2{1, 2}}, A{3.05, Vector2{1, 2}}, "UseImpulseRPC");
  ExpectCatalogueCall(DieAnm{6, 120.f}, A{uint8_t(6), 120.f}, "DieAnm");

  // UseItem has no target line here because its target depends on the item code; TargetFor is
  // checked in InputByteAndItemCodes.
  EXPECT_EQ(StartGame::Name, "StartGame");
  EXPECT_EQ(StartGame::Target, RpcTarget::AllBufferedViaServer);
  EXPECT_EQ(CountPlaying::Target, RpcTarget::AllBufferedViaServer);
  EXPECT_EQ(GameStartTimeF::Target, RpcTarget::AllBuffered);
  EXPECT_EQ(StartNextGame::Target, RpcTarget::Others);
  EXPECT_EQ(GameOver::Target, RpcTarget::All);
  EXPECT_EQ(GameOverDiedBefore::Target, RpcTarget::All);
  EXPECT_EQ(UseItemWithPowerFactor::Target, RpcTarget::All);
  EXPECT_EQ(UseImpulseRPC::Target, RpcTarget::All);
  EXPECT_EQ(DieAnm::Target, RpcTarget::AllViaServer);
}

TEST(NetworkMessages, CreationDataAndPingPropertyRoundTrip) {
  CharacterCreationData d{3, 255, 4, 2, 5};
  // The first element is an int32 and the other four are bytes. ToData gives a plain array, so it
  // is wrapped for the comparison and for encoding.
  ExpectElements(RoomValue(d.ToData()), RoomValue(A{int32_t(3), uint8_t(255), uint8_t(4), uint8_t(2), uint8_t(5)}),
                 "CharacterCreationData");
  auto bytes = EncodeRoomValue(RoomValue(d.ToData()));
  auto decoded = DecodeRoomValue(std::span<const uint8_t>(bytes));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(CharacterCreationData::FromData(*decoded.value.AsArray()), d);

  CometCreationData comet{14.5, 1.1f};
  EXPECT_EQ(CometCreationData::FromData(comet.ToData()), comet);
  // The second element must be a float; 1.1 without the suffix is a double and is refused.
  EXPECT_FALSE(CometCreationData::FromData({RoomValue(14.5), RoomValue(1.1)}));

  RoomProperties props;
  EXPECT_FALSE(PingProperty::Read(props).has_value());  // missing reads as nothing (the lobby shows 0)
  // The property is stored under the key "Ping" as an int, and Read gives nothing for a missing
  // key or another type.
  PingProperty::Write(props, 73);
  EXPECT_EQ(props.begin()->first, "Ping");
  EXPECT_EQ(PingProperty::Read(props), 73);
  props["Ping"] = RoomValue(73.0);  // a double is not the int the catalogue says
  EXPECT_FALSE(PingProperty::Read(props).has_value());
}

// Payloads of the wrong shape: each reader refuses them.
TEST(NetworkMessages, WrongShapesAreRefused) {
  // Starts from a payload that the reader accepts and spoils one thing per copy, so each refusal
  // below can only come from that change.
  RoomValue good = MovementState{}.ToPayload();
  RoomValue::Array shorter = *good.AsArray();
  shorter.pop_back();
  RoomValue::Array longer = *good.AsArray();
  longer.push_back(int32_t(0));
  RoomValue::Array retyped = *good.AsArray();
  retyped[0] = RoomValue(1.0f);  // float where the time is a double
  RoomValue::Array badInput = *good.AsArray();
  // Element 6 is an input byte, whose range is 0 to 20 for -1 to 1. 21 would stand for 1.1.
  badInput[6] = RoomValue(uint8_t(21));

  EXPECT_TRUE(MovementState::FromPayload(good));
  EXPECT_FALSE(MovementState::FromPayload(shorter));
  EXPECT_FALSE(MovementState::FromPayload(longer));
  EXPECT_FALSE(MovementState::FromPayload(retyped));
  EXPECT_FALSE(MovementState::FromPayload(badInput));
  EXPECT_FALSE(MovementState::FromPayload(RoomValue()));
  EXPECT_FALSE(MovementState::FromPayload(RoomValue(1.0)));

  // The bare-value rule holds in reading too: an array of one double is not an InputStartTime.
  EXPECT_FALSE(InputStartTime::FromPayload(RoomValue(RoomValue::Array{1.0})));
  EXPECT_FALSE(GadgetUse::FromPayload(RoomValue(int32_t(1))));
  EXPECT_FALSE(LevelChunk::FromPayload(LevelChunk{1.0, {}, {}, 0, 0, 0}.ToPayload()))
      << "a chunk array without its number";
  // The two messages that share code 8 must refuse each other's payload, otherwise an egg could be
  // read as an item box or the reverse.
  EXPECT_FALSE(ItemBoxTaken::FromPayload(EggTaken{2}.ToPayload()));
  EXPECT_FALSE(EggTaken::FromPayload(ItemBoxTaken{}.ToPayload()));
  // The second element of an egg payload has to be exactly 0.
  EXPECT_FALSE(EggTaken::FromPayload(RoomValue(RoomValue::Array{int32_t(2), int32_t(1)})));
  // The next three have the right shape but a value out of range: index -1, rarity 5 where 0 to 4
  // are accepted above, and -2 where ImpulseExplode accepts -1.
  EXPECT_FALSE(ItemBoxTaken::FromPayload(ItemBoxTaken{-1, 0, 1, 0}.ToPayload()));
  EXPECT_FALSE(EmeraldRarities::FromPayload(EmeraldRarities{1, {0, 5}}.ToPayload()));
  EXPECT_FALSE(ImpulseExplode::FromPayload(ImpulseExplode{0, {}, -2, 1}.ToPayload()));
  EXPECT_FALSE(MatchStart::FromPayload(RoomValue(RoomValue::Array{std::string("ABCDE"), int32_t(5)})));
  // An empty array is refused because this event carries null.
  EXPECT_FALSE(StartCountdown::FromPayload(RoomValue(RoomValue::Array{})));

  // Calls are as strict as events: a missing argument, a float for a double and a surplus argument
  // are all refused.
  EXPECT_FALSE(StartGame::FromArgs({}));
  EXPECT_FALSE(StartGame::FromArgs({RoomValue(1.0f)}));
  EXPECT_FALSE(GameOverDiedBefore::FromArgs({RoomValue(true)}));
  // Item codes run from 9 to 17, so 8 and 18 are the nearest values outside. 13 is a valid code
  // but has to arrive as a byte.
  EXPECT_FALSE(UseItem::FromArgs({RoomValue(uint8_t(8))}));
  EXPECT_FALSE(UseItem::FromArgs({RoomValue(uint8_t(18))}));
  EXPECT_FALSE(UseItem::FromArgs({RoomValue(int32_t(13))}));
  // Here the types and the count are right, but the first number is 0; 1 and 3 are accepted
  // elsewhere in these tests.
  EXPECT_FALSE(CharacterCreationData::FromData({int32_t(0), uint8_t(255), uint8_t(255), uint8_t(255), uint8_t(1)}));
  // The dinosaur byte is the stored identifier plus 1: the starter dinosaur (-1) comes as 0.
  auto starter = CharacterCreationData::FromData({int32_t(1), uint8_t(255), uint8_t(255), uint8_t(255), uint8_t(0)});
  ASSERT_TRUE(starter);
  // The struct keeps the byte as it came, without taking the 1 off again, so a user of the field
  // has to do that.
  EXPECT_EQ(starter->dinosaur, 0);
  EXPECT_FALSE(CharacterCreationData::FromData({int32_t(1), uint8_t(255), uint8_t(255), uint8_t(255)}));

  // Either form of code 8 gives the index; anything else gives none.
  EXPECT_EQ(ItemBoxTaken::ReadIndex(ItemBoxTaken{4, 1.0, 2, 3}.ToPayload()), 4);
  // ReadIndex takes the first element of either layout, but still checks the shape: a lone index
  // in an array gives nothing.
  EXPECT_EQ(ItemBoxTaken::ReadIndex(EggTaken{6}.ToPayload()), 6);
  EXPECT_FALSE(ItemBoxTaken::ReadIndex(RoomValue(RoomValue::Array{int32_t(6)})));
}

TEST(NetworkMessages, InputByteAndItemCodes) {
  struct Case { float input; uint8_t byte; float back; };
  // The input is clamped to -1 to 1, shifted and scaled to 0 to 20, and cut to a whole number. So
  // 0.55 becomes 15.5, then 15, and reads back as 0.5. Cutting after the shift always rounds down:
  // -0.55 becomes 4.5, then 4, and reads back as -0.6. Inputs 3 and -7 end at the limits 20 and 0.
  for (Case c : {Case{-1.f, 0, -1.f}, Case{1.f, 20, 1.f}, Case{0.f, 10, 0.f}, Case{0.55f, 15, 0.5f},
                 Case{-0.55f, 4, -0.6f}, Case{3.f, 20, 1.f}, Case{-7.f, 0, -1.f}}) {
    EXPECT_EQ(InputToByte(c.input), c.byte) << c.input;
    EXPECT_FLOAT_EQ(InputFromByte(c.byte), c.back) << c.input;
  }

  // The item code is the roulette position plus 9, so positions 0 to 8 give codes 9 to 17 and code
  // 13 is position 4.
  EXPECT_EQ(RouletteToItemCode(0), 9);   // carrot
  EXPECT_EQ(RouletteToItemCode(8), 17);  // bubble
  EXPECT_EQ(ItemCodeToRoulette(13), 4);  // lightning
  // The cast to int makes a failure print the code as a number instead of a character.
  for (uint8_t code : {9, 10, 11, 12, 17}) EXPECT_EQ(UseItem::TargetFor(code), RpcTarget::Others) << int(code);
  EXPECT_EQ(UseItem::TargetFor(13), RpcTarget::All);
  EXPECT_EQ(UseItem::TargetFor(15), RpcTarget::AllViaServer);
  // TargetFor gives no target for these two codes, so a caller has to check the result before
  // sending.
  EXPECT_FALSE(UseItem::TargetFor(14));  // impulse has its own call
  EXPECT_FALSE(UseItem::TargetFor(16));  // so do emeralds
}

}  // namespace
}  // namespace zv::net
