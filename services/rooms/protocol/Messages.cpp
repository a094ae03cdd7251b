/*
 * Encodes and decodes the packets of the room service, between client and server and between the
 * servers themselves. A packet is one type byte followed by the message's fields with no names or
 * tags, so each decoder must read in exactly the order its encoder writes. Encoders build on Start
 * and the Write helpers; decoders run Begin, read the fields through the Read helpers, and let End
 * give the verdict. A failed read is remembered in the ByteReader, so fields are read without a
 * check after each one. The conversions at the end link the client-facing option and property
 * types to their wire forms.
 */
#include "services/rooms/protocol/Messages.h"

#include <algorithm>
#include <initializer_list>

namespace zv::rooms {

const char* JoinErrorMessage(JoinError e) {
  switch (e) {
    case JoinError::None: return "";
    case JoinError::GameClosed: return "Game closed";
    case JoinError::GameFull: return "Game full";
    case JoinError::GameDoesNotExist: return "Game does not exist";
    case JoinError::GameAlreadyExists: return "Game already exists";
    case JoinError::NoMatchFound: return "No match found";
    case JoinError::TooManyRooms: return "Server has no room for more games";
    case JoinError::InvalidOptions: return "Invalid room options";
    case JoinError::AlreadyInRoom: return "Already in a room";
    case JoinError::NotReady: return "Not connected";
  }
  // Reached when e holds a number outside the enum, which a cast from a byte can produce. With no
  // default in the switch, compilers can warn when a new enumerator has no text.
  return "Unknown error";
}

const char* OpErrorMessage(OpErrorCode e) {
  switch (e) {
    case OpErrorCode::NotInRoom: return "Not in a room";
    case OpErrorCode::NotMaster: return "Only the master client may do this";
    case OpErrorCode::NotOwner: return "Not the owner";
    case OpErrorCode::NoSuchActor: return "No such player";
    case OpErrorCode::TooLarge: return "Message too large";
    case OpErrorCode::CacheFull: return "Room cache full";
    case OpErrorCode::InvalidValue: return "Invalid value";
  }
  return "Unknown error";
}

// Null has two spellings: no bytes at all, as a sender may leave it, and the lone Null tag that
// WriteProps puts on the wire for it. A property that was sent empty comes back from ReadProps in
// the second form, so test with this and not with empty().
bool IsNullValue(std::span<const uint8_t> encoded) {
  return encoded.empty() || (encoded.size() == 1 && encoded[0] == uint8_t(RoomValueType::Null));
}

namespace {

// The type has to be the first byte, since PeekType and Begin look for it there.
ByteWriter Start(MsgType t) {
  ByteWriter w;
  w.U8(uint8_t(t));
  return w;
}

// Consumes the type byte and checks it against the types that share this layout. An empty packet
// returns false as well, because U8 fails the reader when there is nothing to read.
bool Begin(ByteReader& r, std::initializer_list<MsgType> types) {
  uint8_t t = r.U8();
  if (!r.ok()) return false;
  for (auto allowed : types)
    if (t == uint8_t(allowed)) return true;
  r.Fail();
  return false;
}

// Bytes left over make the packet invalid, not just missing ones. A field added to an encoder
// alone therefore makes its decoder return false.
bool End(ByteReader& r) { return r.ok() && r.AtEnd(); }

// Checks the upper bound only, so maxValue must be raised when the enum grows, or the new value is
// rejected. An oversized byte is still cast and returned, and it is the failed reader that makes
// End turn the packet down.
template <class E>
E ReadEnum(ByteReader& r, uint8_t maxValue) {
  uint8_t v = r.U8();
  if (v > maxValue) r.Fail();
  return static_cast<E>(v);
}

void WritePayload(ByteWriter& w, const std::vector<uint8_t>& p) { w.Bytes(p); }
// The payload's own encoding is checked by whoever reads it (RoomCodec's strict decoder).
std::vector<uint8_t> ReadPayload(ByteReader& r) {
  // The view points into the packet, so the bytes are copied to let the message outlive it. An
  // oversized length yields an empty vector and a failed reader.
  auto view = r.BytesView(kMaxPayloadBytes);
  return {view.begin(), view.end()};
}

void WriteProps(ByteWriter& w, const PropertyList& props) {
  w.VarU32(static_cast<uint32_t>(props.size()));
  for (auto& p : props) {
    w.String(p.key);
    // Values go out without a length, since the decoder finds where each one ends. An empty value
    // would add no bytes and the next key would be read as its value, so it becomes a Null tag.
    // One property "a" with an empty value is written as 01 01 61 00: count, key length, key, tag.
    if (p.value.empty())
      w.U8(uint8_t(RoomValueType::Null));
    else
      w.Append(p.value);
  }
}
PropertyList ReadProps(ByteReader& r) {
  PropertyList out;
  uint32_t n = r.VarU32();
  // The count is checked before the reserve, so a huge number in a short packet can't cause a
  // large allocation.
  if (n > kMaxProperties) r.Fail();
  if (!r.ok()) return out;
  out.reserve(n);
  for (uint32_t i = 0; i < n && r.ok(); ++i) {
    Property p;
    p.key = r.String(kMaxNameLength);
    if (!r.ok()) break;
    auto rest = r.Rest();
    // The value is decoded only to validate it and learn its length, which comes back as offset;
    // the decoded result is dropped. The window is capped so that a single value can't exceed the
    // payload limit.
    auto decoded = DecodeRoomValuePrefix(rest.subspan(0, std::min(rest.size(), kMaxPayloadBytes)));
    if (!decoded.ok()) {
      r.Fail();
      break;
    }
    // The raw encoding is kept, so it can be passed on without encoding it again; FromProperties
    // decodes it when the values are needed. Skip then moves the reader to the next key, as
    // decoding worked on a separate span.
    p.value.assign(rest.begin(), rest.begin() + decoded.offset);
    r.Skip(decoded.offset);
    out.push_back(std::move(p));
  }
  return out;
}

void WriteOptions(ByteWriter& w, const WireRoomOptions& o) {
  // Visible is bit 0 and open is bit 1 here, while SetRoomProps and GameServerReport have them the
  // other way round. Default RoomOptions give 1 + 2 + 4 = 7.
  uint8_t flags = (o.visible ? 1 : 0) | (o.open ? 2 : 0) | (o.cleanupCacheOnLeave ? 4 : 0) | (o.publishUserId ? 8 : 0);
  w.U8(flags);
  w.U8(o.maxPlayers);
  w.U32(o.playerTtlMs);
  w.U32(o.emptyRoomTtlMs);
}
WireRoomOptions ReadOptions(ByteReader& r) {
  WireRoomOptions o;
  uint8_t flags = r.U8();
  // Unknown flag bits are an error and are not ignored, so a new flag needs this mask changed
  // along with the writer.
  if (flags & 0xF0) r.Fail();
  o.visible = flags & 1;
  o.open = flags & 2;
  o.cleanupCacheOnLeave = flags & 4;
  o.publishUserId = flags & 8;
  o.maxPlayers = r.U8();
  o.playerTtlMs = r.U32();
  o.emptyRoomTtlMs = r.U32();
  return o;
}

void WritePlayer(ByteWriter& w, const PlayerInfo& p) {
  w.I32(p.actor);
  w.String(p.nickname);
  w.String(p.userId);
  w.Bool(p.active);
  WriteProps(w, p.properties);
}
PlayerInfo ReadPlayer(ByteReader& r) {
  PlayerInfo p;
  p.actor = r.I32();
  // Actor numbers start at 1. Zero or less fails the reader, and with it the whole Joined or
  // PlayerJoined packet that holds this player.
  if (p.actor <= 0) r.Fail();
  p.nickname = r.String(kMaxNameLength);
  p.userId = r.String(kMaxNameLength);
  p.active = r.Bool();
  p.properties = ReadProps(r);
  return p;
}

}  // namespace

std::optional<MsgType> PeekType(std::span<const uint8_t> packet) {
  // Looks at the first byte only and doesn't check that it names a known type, so a switch on the
  // result needs to cope with other values.
  if (packet.empty()) return std::nullopt;
  return static_cast<MsgType>(packet[0]);
}

// --- encoders ---

std::vector<uint8_t> Encode(const HelloMsg& m) {
  // Encoders don't enforce the size limits. A name longer than kMaxNameLength is written in full
  // and then refused by the decoder, so callers must keep to the limits themselves.
  auto w = Start(MsgType::Hello);
  w.U16(m.protocol);
  w.String(m.appVersion);
  w.String(m.nickname);
  w.String(m.userId);
  return w.Take();
}
std::vector<uint8_t> Encode(const PingMsg& m) {
  auto w = Start(MsgType::Ping);
  w.F64(m.clientTime);
  return w.Take();
}
std::vector<uint8_t> EncodeEmpty(MsgType type) { return Start(type).Take(); }
std::vector<uint8_t> Encode(const CreateRoomMsg& m, MsgType type) {
  // The layout is shared, and Decode accepts CreateRoom and JoinOrCreate for it. Any other type
  // passed here gives a packet that the decoder rejects.
  auto w = Start(type);
  w.String(m.name);
  WriteOptions(w, m.options);
  WriteProps(w, m.properties);
  return w.Take();
}
std::vector<uint8_t> Encode(const JoinRoomMsg& m) {
  auto w = Start(MsgType::JoinRoom);
  w.String(m.name);
  w.U64(m.rejoinToken);
  return w.Take();
}
std::vector<uint8_t> Encode(const JoinRandomMsg& m) {
  auto w = Start(MsgType::JoinRandom);
  w.U8(m.expectedMaxPlayers);
  return w.Take();
}
std::vector<uint8_t> Encode(const LeaveRoomMsg& m) {
  auto w = Start(MsgType::LeaveRoom);
  w.Bool(m.becomeInactive);
  return w.Take();
}
std::vector<uint8_t> Encode(const SetRoomPropsMsg& m) {
  auto w = Start(MsgType::SetRoomProps);
  // The flags say which fields are present, not what they hold. Closing a room and setting its
  // limit to 4 gives flags 1 + 4 = 5, then 00 for open and 04 for the limit; visible is left out
  // entirely.
  uint8_t flags = (m.open ? 1 : 0) | (m.visible ? 2 : 0) | (m.maxPlayers ? 4 : 0);
  w.U8(flags);
  if (m.open) w.Bool(*m.open);
  if (m.visible) w.Bool(*m.visible);
  if (m.maxPlayers) w.U8(*m.maxPlayers);
  WriteProps(w, m.properties);
  return w.Take();
}
std::vector<uint8_t> Encode(const SetPlayerPropsMsg& m) {
  auto w = Start(MsgType::SetPlayerProps);
  WriteProps(w, m.properties);
  return w.Take();
}
std::vector<uint8_t> Encode(const RaiseEventMsg& m) {
  auto w = Start(MsgType::RaiseEvent);
  w.U8(m.code);
  w.U8(uint8_t(m.receivers));
  w.U8(uint8_t(m.caching));
  WritePayload(w, m.payload);
  return w.Take();
}
std::vector<uint8_t> Encode(const ClearCacheMsg& m) {
  auto w = Start(MsgType::ClearCache);
  w.U8(m.scope);
  return w.Take();
}
std::vector<uint8_t> Encode(const LoadSceneMsg& m, MsgType type) {
  auto w = Start(type);
  w.String(m.scene);
  return w.Take();
}
std::vector<uint8_t> Encode(const ActorMsg& m, MsgType type) {
  auto w = Start(type);
  w.I32(m.actor);
  return w.Take();
}
std::vector<uint8_t> Encode(const NicknameMsg& m, MsgType type) {
  auto w = Start(type);
  w.I32(m.actor);
  w.String(m.nickname);
  return w.Take();
}
std::vector<uint8_t> Encode(const WelcomeMsg& m) {
  auto w = Start(MsgType::Welcome);
  w.U32(m.connectionId);
  w.F64(m.serverTime);
  return w.Take();
}
std::vector<uint8_t> Encode(const RefusedMsg& m) {
  auto w = Start(MsgType::Refused);
  w.U8(uint8_t(m.code));
  w.String(m.reason);
  return w.Take();
}
std::vector<uint8_t> Encode(const PongMsg& m) {
  auto w = Start(MsgType::Pong);
  w.F64(m.clientTime);
  w.F64(m.serverTime);
  return w.Take();
}
std::vector<uint8_t> Encode(const LobbyStatsMsg& m) {
  auto w = Start(MsgType::LobbyStats);
  w.U32(m.players);
  w.U32(m.playersInRooms);
  w.U32(m.playersLooking);
  w.U32(m.rooms);
  return w.Take();
}
std::vector<uint8_t> Encode(const JoinFailedMsg& m) {
  auto w = Start(MsgType::JoinFailed);
  w.U8(uint8_t(m.op));
  w.U8(uint8_t(m.code));
  w.String(m.message);
  return w.Take();
}
std::vector<uint8_t> Encode(const JoinedMsg& m) {
  auto w = Start(MsgType::Joined);
  w.String(m.roomName);
  w.I32(m.actor);
  w.U64(m.rejoinToken);
  w.Bool(m.created);
  WriteOptions(w, m.options);
  WriteProps(w, m.properties);
  w.I32(m.master);
  w.String(m.scene);
  w.F64(m.serverTime);
  // The player count precedes the records because they vary in size and carry no end mark.
  w.VarU32(static_cast<uint32_t>(m.players.size()));
  for (auto& p : m.players) WritePlayer(w, p);
  return w.Take();
}
std::vector<uint8_t> Encode(const PlayerInfo& m) {
  // Writes the same player record that Joined carries in its list, so a change to WritePlayer
  // affects both messages.
  auto w = Start(MsgType::PlayerJoined);
  WritePlayer(w, m);
  return w.Take();
}
std::vector<uint8_t> Encode(const PlayerLeftMsg& m) {
  auto w = Start(MsgType::PlayerLeft);
  w.I32(m.actor);
  w.Bool(m.inactive);
  return w.Take();
}
std::vector<uint8_t> Encode(const RoomPropsChangedMsg& m) {
  auto w = Start(MsgType::RoomPropsChanged);
  w.Bool(m.open);
  w.Bool(m.visible);
  w.U8(m.maxPlayers);
  WriteProps(w, m.properties);
  w.I32(m.by);
  return w.Take();
}
std::vector<uint8_t> Encode(const PlayerPropsChangedMsg& m) {
  auto w = Start(MsgType::PlayerPropsChanged);
  w.I32(m.actor);
  WriteProps(w, m.properties);
  return w.Take();
}
std::vector<uint8_t> Encode(const EventInMsg& m) {
  auto w = Start(MsgType::EventIn);
  w.I32(m.sender);
  w.U8(m.code);
  WritePayload(w, m.payload);
  return w.Take();
}
std::vector<uint8_t> Encode(const LeftRoomMsg& m) {
  auto w = Start(MsgType::LeftRoom);
  w.U8(uint8_t(m.reason));
  return w.Take();
}
std::vector<uint8_t> Encode(const OpErrorMsg& m) {
  auto w = Start(MsgType::OpError);
  w.U8(uint8_t(m.op));
  w.U8(uint8_t(m.code));
  w.String(m.message);
  return w.Take();
}

// --- decoders ---

bool Decode(std::span<const uint8_t> p, HelloMsg& m) {
  ByteReader r(p);
  // When a decoder returns false, m may already be partly overwritten, so callers must not use it.
  if (!Begin(r, {MsgType::Hello})) return false;
  m.protocol = r.U16();
  m.appVersion = r.String(kMaxNameLength);
  m.nickname = r.String(kMaxNameLength);
  m.userId = r.String(kMaxNameLength);
  return End(r);
}
bool Decode(std::span<const uint8_t> p, PingMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::Ping})) return false;
  m.clientTime = r.F64();
  return End(r);
}
bool DecodeEmpty(std::span<const uint8_t> p) {
  ByteReader r(p);
  // These types have no body, so the type byte must be the entire packet. The caller learns which
  // of the three it was from PeekType.
  if (!Begin(r, {MsgType::JoinLobby, MsgType::LeaveLobby, MsgType::JoinComplete})) return false;
  return End(r);
}
bool Decode(std::span<const uint8_t> p, CreateRoomMsg& m) {
  ByteReader r(p);
  // The message doesn't record which of the two types arrived; the caller has to keep that from
  // PeekType.
  if (!Begin(r, {MsgType::CreateRoom, MsgType::JoinOrCreate})) return false;
  m.name = r.String(kMaxNameLength);
  m.options = ReadOptions(r);
  m.properties = ReadProps(r);
  return End(r);
}
bool Decode(std::span<const uint8_t> p, JoinRoomMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::JoinRoom})) return false;
  m.name = r.String(kMaxNameLength);
  m.rejoinToken = r.U64();
  return End(r);
}
bool Decode(std::span<const uint8_t> p, JoinRandomMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::JoinRandom})) return false;
  m.expectedMaxPlayers = r.U8();
  return End(r);
}
bool Decode(std::span<const uint8_t> p, LeaveRoomMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::LeaveRoom})) return false;
  m.becomeInactive = r.Bool();
  return End(r);
}
bool Decode(std::span<const uint8_t> p, SetRoomPropsMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::SetRoomProps})) return false;
  uint8_t flags = r.U8();
  // Only the three low bits have a meaning. A field whose bit is clear isn't touched and keeps
  // what m held before, so pass a freshly made message.
  if (flags & 0xF8) r.Fail();
  if (flags & 1) m.open = r.Bool();
  if (flags & 2) m.visible = r.Bool();
  if (flags & 4) m.maxPlayers = r.U8();
  m.properties = ReadProps(r);
  return End(r);
}
bool Decode(std::span<const uint8_t> p, SetPlayerPropsMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::SetPlayerProps})) return false;
  m.properties = ReadProps(r);
  return End(r);
}
bool Decode(std::span<const uint8_t> p, RaiseEventMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::RaiseEvent})) return false;
  m.code = r.U8();
  // The limits 2 and 1 are the highest values of ReceiverGroup and EventCaching and must follow
  // those enums.
  m.receivers = ReadEnum<ReceiverGroup>(r, 2);
  m.caching = ReadEnum<EventCaching>(r, 1);
  m.payload = ReadPayload(r);
  return End(r);
}
bool Decode(std::span<const uint8_t> p, ClearCacheMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::ClearCache})) return false;
  m.scope = r.U8();
  // The scope is a set of bits. Zero would ask for nothing to be cleared, and a bit outside
  // kCacheAll has no meaning here, so both are refused.
  if (m.scope == 0 || (m.scope & ~kCacheAll)) r.Fail();
  return End(r);
}
bool Decode(std::span<const uint8_t> p, LoadSceneMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::LoadScene, MsgType::SceneLoad})) return false;
  m.scene = r.String(kMaxNameLength);
  // A scene change must name its scene, whereas Joined accepts an empty scene name.
  if (m.scene.empty()) r.Fail();
  return End(r);
}
bool Decode(std::span<const uint8_t> p, ActorMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::TransferMaster, MsgType::Kick, MsgType::MasterChanged})) return false;
  m.actor = r.I32();
  return End(r);
}
bool Decode(std::span<const uint8_t> p, NicknameMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::SetNickname, MsgType::NicknameChanged})) return false;
  m.actor = r.I32();
  m.nickname = r.String(kMaxNameLength);
  return End(r);
}
bool Decode(std::span<const uint8_t> p, WelcomeMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::Welcome})) return false;
  m.connectionId = r.U32();
  m.serverTime = r.F64();
  return End(r);
}
bool Decode(std::span<const uint8_t> p, RefusedMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::Refused})) return false;
  // String limits count bytes and are inclusive: a reason of 256 bytes passes and one of 257 fails
  // the packet.
  m.code = ReadEnum<RefuseCode>(r, 9);
  m.reason = r.String(256);
  return End(r);
}
bool Decode(std::span<const uint8_t> p, PongMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::Pong})) return false;
  m.clientTime = r.F64();
  m.serverTime = r.F64();
  return End(r);
}
bool Decode(std::span<const uint8_t> p, LobbyStatsMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::LobbyStats})) return false;
  m.players = r.U32();
  m.playersInRooms = r.U32();
  m.playersLooking = r.U32();
  m.rooms = r.U32();
  return End(r);
}
bool Decode(std::span<const uint8_t> p, JoinFailedMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::JoinFailed})) return false;
  // The byte is cast without a check, so op may match no enumerator.
  m.op = static_cast<MsgType>(r.U8());
  m.code = ReadEnum<JoinError>(r, 9);
  m.message = r.String(256);
  return End(r);
}
bool Decode(std::span<const uint8_t> p, JoinedMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::Joined})) return false;
  m.roomName = r.String(kMaxNameLength);
  m.actor = r.I32();
  m.rejoinToken = r.U64();
  m.created = r.Bool();
  m.options = ReadOptions(r);
  m.properties = ReadProps(r);
  m.master = r.I32();
  m.scene = r.String(kMaxNameLength);
  m.serverTime = r.F64();
  uint32_t n = r.VarU32();
  // Failing the reader here also keeps the loop below from running, so an excessive count is never
  // followed.
  if (n > kMaxPlayersInMessage || m.actor <= 0) r.Fail();
  // Players are appended, so a reused message would otherwise keep those from its last decode.
  m.players.clear();
  for (uint32_t i = 0; i < n && r.ok(); ++i) m.players.push_back(ReadPlayer(r));
  return End(r);
}
bool Decode(std::span<const uint8_t> p, PlayerInfo& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::PlayerJoined})) return false;
  m = ReadPlayer(r);
  return End(r);
}
bool Decode(std::span<const uint8_t> p, PlayerLeftMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::PlayerLeft})) return false;
  m.actor = r.I32();
  m.inactive = r.Bool();
  return End(r);
}
bool Decode(std::span<const uint8_t> p, RoomPropsChangedMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::RoomPropsChanged})) return false;
  m.open = r.Bool();
  m.visible = r.Bool();
  m.maxPlayers = r.U8();
  m.properties = ReadProps(r);
  m.by = r.I32();
  return End(r);
}
bool Decode(std::span<const uint8_t> p, PlayerPropsChangedMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::PlayerPropsChanged})) return false;
  m.actor = r.I32();
  m.properties = ReadProps(r);
  return End(r);
}
bool Decode(std::span<const uint8_t> p, EventInMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::EventIn})) return false;
  m.sender = r.I32();
  m.code = r.U8();
  m.payload = ReadPayload(r);
  return End(r);
}
bool Decode(std::span<const uint8_t> p, LeftRoomMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::LeftRoom})) return false;
  m.reason = ReadEnum<LeaveReason>(r, 1);
  return End(r);
}
bool Decode(std::span<const uint8_t> p, OpErrorMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::OpError})) return false;
  m.op = static_cast<MsgType>(r.U8());
  m.code = ReadEnum<OpErrorCode>(r, 7);
  // ReadEnum only guards the top of the range, so zero needs its own check; codes 1 to 7 pass.
  if (uint8_t(m.code) == 0) r.Fail();
  m.message = r.String(256);
  return End(r);
}

std::vector<uint8_t> Encode(const RegisterGameServerMsg& m) {
  auto w = Start(MsgType::RegisterGameServer);
  w.String(m.host);
  w.U16(m.port);
  w.U32(m.capacity);
  w.String(m.key);
  return w.Take();
}
std::vector<uint8_t> Encode(const GameServerReportMsg& m) {
  auto w = Start(MsgType::GameServerReport);
  w.U32(m.players);
  w.U32(m.playersInRooms);
  // Two counted lists follow one another, first the rooms that changed and then the names of those
  // that closed. The second count can only be found by reading the first list to its end.
  w.VarU32(static_cast<uint32_t>(m.changed.size()));
  for (auto& e : m.changed) {
    w.String(e.name);
    // Open is bit 0 and visible is bit 1, so an open but hidden room gives 1 and an open, visible
    // one gives 3.
    w.U8(uint8_t((e.open ? 1 : 0) | (e.visible ? 2 : 0)));
    w.U8(e.maxPlayers);
    w.U8(e.players);
  }
  w.VarU32(static_cast<uint32_t>(m.closed.size()));
  for (auto& n : m.closed) w.String(n);
  return w.Take();
}
std::vector<uint8_t> Encode(const GoToGameServerMsg& m) {
  auto w = Start(MsgType::GoToGameServer);
  w.U8(uint8_t(m.op));
  w.String(m.host);
  w.U16(m.port);
  w.String(m.roomName);
  return w.Take();
}

bool Decode(std::span<const uint8_t> p, RegisterGameServerMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::RegisterGameServer})) return false;
  m.host = r.String(255);
  m.port = r.U16();
  m.capacity = r.U32();
  m.key = r.String(256);
  return End(r);
}
bool Decode(std::span<const uint8_t> p, GameServerReportMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::GameServerReport})) return false;
  m.players = r.U32();
  m.playersInRooms = r.U32();
  uint32_t n = r.VarU32();
  // The limit applies to each list separately. Once the reader has failed, both loops are skipped
  // and the second count reads as zero.
  if (n > kMaxRoomsInReport) r.Fail();
  m.changed.clear();
  for (uint32_t i = 0; i < n && r.ok(); ++i) {
    RoomEntry e;
    e.name = r.String(kMaxNameLength);
    uint8_t flags = r.U8();
    if (flags & 0xFC) r.Fail();
    e.open = flags & 1;
    e.visible = flags & 2;
    e.maxPlayers = r.U8();
    e.players = r.U8();
    // The entry is still appended after this, but the failed reader ends the loop and makes End
    // return false.
    if (e.name.empty()) r.Fail();
    m.changed.push_back(std::move(e));
  }
  n = r.VarU32();
  if (n > kMaxRoomsInReport) r.Fail();
  m.closed.clear();
  for (uint32_t i = 0; i < n && r.ok(); ++i) m.closed.push_back(r.String(kMaxNameLength));
  return End(r);
}
bool Decode(std::span<const uint8_t> p, GoToGameServerMsg& m) {
  ByteReader r(p);
  if (!Begin(r, {MsgType::GoToGameServer})) return false;
  m.op = static_cast<MsgType>(r.U8());
  // Unlike the op in JoinFailed and OpError, this one is limited to the four requests that lead
  // into a room.
  if (m.op != MsgType::CreateRoom && m.op != MsgType::JoinOrCreate && m.op != MsgType::JoinRoom &&
      m.op != MsgType::JoinRandom)
    r.Fail();
  m.host = r.String(255);
  m.port = r.U16();
  m.roomName = r.String(kMaxNameLength);
  // Port 0 can't be connected to, and a redirect must name its room. An empty host passes this
  // check.
  if (m.port == 0 || m.roomName.empty()) r.Fail();
  return End(r);
}

// The map has unique, sorted keys, so equal properties give the same list order whatever order
// they were set in.
PropertyList ToProperties(const RoomProperties& props) {
  PropertyList out;
  out.reserve(props.size());
  for (auto& [k, v] : props) out.push_back({k, EncodeRoomValue(v)});
  return out;
}

// All or nothing: one value that doesn't decode discards the entire set. If a key occurs twice,
// the later entry wins, and an empty encoding becomes a null value under its key.
std::optional<RoomProperties> FromProperties(const PropertyList& props) {
  RoomProperties out;
  for (auto& p : props) {
    if (p.value.empty()) {
      out[p.key] = RoomValue{};
      continue;
    }
    auto v = DecodeRoomValue(p.value);
    if (!v.ok()) return std::nullopt;
    out[p.key] = std::move(v.value);
  }
  return out;
}

// Custom properties aren't carried over here; they travel in the separate property list that
// ToProperties makes.
WireRoomOptions ToWire(const RoomOptions& o) {
  WireRoomOptions w;
  w.visible = o.isVisible;
  w.open = o.isOpen;
  // The limit has to fit one byte: 300 becomes 255, and -1 becomes 0, which means no limit.
  w.maxPlayers = static_cast<uint8_t>(std::clamp(o.maxPlayers, 0, 255));
  // Negative times become 0. Cast directly, -1 would turn into 4294967295 ms, close to 50 days.
  w.playerTtlMs = static_cast<uint32_t>(std::max(o.playerTtl, 0));
  w.emptyRoomTtlMs = static_cast<uint32_t>(std::max(o.emptyRoomTtl, 0));
  w.cleanupCacheOnLeave = o.cleanupCacheOnLeave;
  w.publishUserId = o.publishUserId;
  return w;
}

}  // namespace zv::rooms
