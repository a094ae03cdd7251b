// libFuzzer target: what the room server does with a client's packet before any room logic runs,
// the message decoder by type and the payload decoders behind it. Built on request (ZV_FUZZ).
#include <cstddef>
#include <cstdint>
#include <span>

#include "services/rooms/common/RoomProtocol.h"
#include "services/rooms/protocol/Messages.h"

using namespace zv::rooms;

// Each input is treated as one packet: its message type is read first, then the decoder for that
// type runs over the same bytes. Messages that carry properties or an event payload go on to a
// second layer of decoding once the first succeeds. Results are dropped, because a run looks only
// for crashes and whatever else the fuzzer's build detects.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> p(data, size);
  auto type = PeekType(p);
  if (!type) return 0;
  switch (*type) {
    case MsgType::Hello: { HelloMsg m; Decode(p, m); break; }
    case MsgType::Ping: { PingMsg m; Decode(p, m); break; }
    case MsgType::JoinLobby:
    case MsgType::LeaveLobby: DecodeEmpty(p); break;
    case MsgType::CreateRoom:
    case MsgType::JoinOrCreate: {
      CreateRoomMsg m;
      // The properties are converted only after a successful decode, so a half-filled message does
      // not reach FromProperties.
      if (Decode(p, m)) FromProperties(m.properties);
      break;
    }
    case MsgType::JoinRoom: { JoinRoomMsg m; Decode(p, m); break; }
    case MsgType::JoinRandom: { JoinRandomMsg m; Decode(p, m); break; }
    case MsgType::LeaveRoom: { LeaveRoomMsg m; Decode(p, m); break; }
    case MsgType::SetRoomProps: {
      SetRoomPropsMsg m;
      if (Decode(p, m)) FromProperties(m.properties);
      break;
    }
    case MsgType::SetPlayerProps: {
      SetPlayerPropsMsg m;
      if (Decode(p, m)) FromProperties(m.properties);
      break;
    }
    case MsgType::RaiseEvent: {
      RaiseEventMsg m;
      if (!Decode(p, m)) break;
      auto v = zv::DecodeRoomValue(m.payload);
      if (!v.ok()) break;
      // The same value goes to all three readers, whichever call it encodes, so each also meets
      // values shaped for the other two.
      zv::RpcCall::FromValue(v.value);
      zv::InstantiateCall::FromValue(v.value);
      zv::DestroyCall::FromValue(v.value);
      break;
    }
    case MsgType::ClearCache: { ClearCacheMsg m; Decode(p, m); break; }
    case MsgType::LoadScene: { LoadSceneMsg m; Decode(p, m); break; }
    case MsgType::TransferMaster:
    case MsgType::Kick: { ActorMsg m; Decode(p, m); break; }
    case MsgType::SetNickname: { NicknameMsg m; Decode(p, m); break; }
    default: break;
  }
  return 0;
}
