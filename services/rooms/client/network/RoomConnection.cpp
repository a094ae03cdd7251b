/*
 * Drives one ENet client peer through a small state machine. Connect opens a host with a single
 * peer, Service pumps it, and Dispatch turns arriving packets into listener calls. The status goes
 * from Idle to Connecting, to AwaitingWelcome once the transport is up, to Connected when the
 * welcome decodes, and back to Idle through Destroy. Service must be called repeatedly, because
 * connects, receives, pings and the closing deadline are handled there. Pings carry the local
 * clock out and pongs bring the server's back, which gives the offset ServerTime adds.
 */
#include "services/rooms/client/network/RoomConnection.h"

#include <enet/enet.h>

#include "services/rooms/client/network/EnetSetup.h"

#include <algorithm>

namespace zv::rooms {

namespace {
constexpr double kPingInterval = 0.5;
constexpr double kBurstInterval = 0.05;
// At the steady pace of one ping per 0.5 s this is about eight seconds of history, so an old best
// sample ages out and the offset can follow clock drift.
constexpr size_t kClockSamples = 16;
}  // namespace

RoomConnection::RoomConnection() { InitEnet(); }
RoomConnection::~RoomConnection() {
  // Going away without a word would leave the server waiting for the time-out.
  if (peer_ && status_ != Status::Idle && status_ != Status::Closing) {
    // Sends the notice immediately and raises no event, so no further Service call is needed. ENet
    // resets the peer here, hence the null that keeps Destroy from resetting it again.
    enet_peer_disconnect_now(peer_, 0);
    peer_ = nullptr;
  }
  Destroy();
}

double RoomConnection::LocalTime() {
  // Fixed at the first call and shared by every connection in the process. The steady clock keeps
  // changes of the system time out of the round trips.
  static const auto epoch = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch).count();
}

bool RoomConnection::Connect(const std::string& host, uint16_t port, HelloMsg hello, std::string* error) {
  // Drops any earlier connection without telling a listener, so Connect may be called in any
  // state.
  Destroy();
  ENetAddress addr;
  if (enet_address_set_host(&addr, host.c_str()) != 0) {
    if (error) *error = "cannot resolve " + host;
    return false;
  }
  addr.port = port;
  host_ = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
  if (!host_) {
    if (error) *error = "cannot open a UDP socket";
    return false;
  }
  peer_ = enet_host_connect(host_, &addr, kChannelCount, 0);
  if (!peer_) {
    Destroy();
    if (error) *error = "cannot start the connection";
    return false;
  }
  // ENet gives up on an unacknowledged peer after 3 to 10 seconds; the 0 keeps its default retry
  // limit.
  enet_peer_timeout(peer_, 0, 3000, 10000);
  hello_ = std::move(hello);
  status_ = Status::Connecting;
  // Samples from an earlier server belong to another clock. HasClock() is false again until the
  // first pong.
  samples_.clear();
  clockSamples_ = 0;
  rttMs_ = 0;
  return true;
}

void RoomConnection::Close() {
  if (!peer_ || status_ == Status::Closing || status_ == Status::Idle) return;
  // Only starts the goodbye: the acknowledgement comes back as a disconnect event, so Service must
  // still be called. It stops waiting after one second.
  enet_peer_disconnect(peer_, 0);
  enet_host_flush(host_);
  status_ = Status::Closing;
  closeDeadline_ = LocalTime() + 1.0;
}

void RoomConnection::Destroy() {
  if (host_) {
    if (peer_ && status_ != Status::Idle) enet_peer_reset(peer_);
    enet_host_destroy(host_);
  }
  host_ = nullptr;
  peer_ = nullptr;
  status_ = Status::Idle;
}

bool RoomConnection::Send(const std::vector<uint8_t>& packet, bool reliable) {
  // AwaitingWelcome has to be allowed because the hello itself is sent in that state.
  if (!peer_ || (status_ != Status::Connected && status_ != Status::AwaitingWelcome)) return false;
  ENetPacket* p = enet_packet_create(packet.data(), packet.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  // ENet owns the packet only once the send succeeds; on failure it must be freed here.
  if (enet_peer_send(peer_, reliable ? kReliableChannel : kUnreliableChannel, p) != 0) {
    enet_packet_destroy(p);
    return false;
  }
  return true;
}

void RoomConnection::Flush() {
  if (host_) enet_host_flush(host_);
}

// Unreliable on purpose: a resent ping would measure the resend delay, and the next ping makes up
// for a lost one.
void RoomConnection::SendPing() { Send(Encode(PingMsg{LocalTime()}), false); }

void RoomConnection::OnPong(const PongMsg& m) {
  double now = LocalTime();
  double rtt = now - m.clientTime;
  if (rtt < 0 || rtt > 10) return;  // not one of ours
  // Assumes both directions take equally long. Sent at 10.0, answered with 50.0 and received at
  // 10.2, the offset is 50.0 + 0.1 - 10.2 = 39.9, so the server time is now 50.1.
  samples_.push_back({rtt, m.serverTime + rtt / 2 - now});
  if (samples_.size() > kClockSamples) samples_.pop_front();
  // The sample with the shortest round trip has the least queueing in it, so the best offset.
  auto best = std::min_element(samples_.begin(), samples_.end(),
                               [](const Sample& a, const Sample& b) { return a.rtt < b.rtt; });
  offset_ = best->offset;
  ++clockSamples_;
  // The first pong sets the average outright; later ones move it by a fifth, so 100 ms followed by
  // a 200 ms sample gives 120 ms.
  rttMs_ = clockSamples_ == 1 ? rtt * 1000 : rttMs_ * 0.8 + rtt * 1000 * 0.2;
}

double RoomConnection::ServerTime() const { return LocalTime() + offset_; }

uint32_t RoomConnection::ResentReliable() const { return peer_ ? peer_->packetsLost : 0; }

void RoomConnection::Service(ConnectionListener& listener) {
  if (!host_) return;
  double now = LocalTime();
  if (status_ == Status::Connected && now >= nextPing_) {
    SendPing();
    nextPing_ = now + (burstPings_ > 0 ? kBurstInterval : kPingInterval);
    if (burstPings_ > 0) --burstPings_;
  }
  ENetEvent ev;
  // The guard bounds the work of one call under a flood. host_ is tested each round because a
  // refusal handled in Dispatch destroys it.
  for (int guard = 0; guard < 100000 && host_; ++guard) {
    int r = enet_host_service(host_, &ev, 0);
    if (r <= 0) break;
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT:
        status_ = Status::AwaitingWelcome;
        Send(Encode(hello_));
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        Dispatch({ev.packet->data, ev.packet->dataLength}, ev.channelID == kReliableChannel, listener);
        enet_packet_destroy(ev.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT: {
        // Read before Destroy, which resets the status to Idle.
        bool wasConnected = status_ == Status::Connected || status_ == Status::AwaitingWelcome;
        bool byUs = status_ == Status::Closing;
        auto code = static_cast<RefuseCode>(ev.data);
        // ENet has already reset this peer. Destroy runs before the listener is told, so the
        // listener can call Connect at once.
        peer_ = nullptr;
        Destroy();
        if (!byUs) listener.OnClosed(code, code == RefuseCode::None ? "Connection lost" : "Refused", wasConnected);
        return;
      }
      case ENET_EVENT_TYPE_NONE: break;
    }
  }
  // The server never acknowledged the close, so the host is dropped without a call to OnClosed.
  if (status_ == Status::Closing && LocalTime() > closeDeadline_) Destroy();
  if (host_) enet_host_flush(host_);
}

// Each message is decoded in full before the listener sees it. An unknown type leaves ok false and
// counts as malformed, just like a failed decode. The span points into the ENet packet, which
// Service frees afterwards, so a listener that keeps the bytes must copy them.
void RoomConnection::Dispatch(std::span<const uint8_t> p, bool reliable, ConnectionListener& l) {
  auto type = PeekType(p);
  bool ok = false;
  if (type) {
    switch (*type) {
      case MsgType::Welcome: {
        WelcomeMsg m;
        if ((ok = Decode(p, m))) {
          // Set before the listener is called, so connected() is already true inside OnWelcome.
          status_ = Status::Connected;
          // A few quick pings settle the clock before anyone needs it.
          burstPings_ = 5;
          nextPing_ = 0;
          SendPing();
          l.OnWelcome(m);
        }
        break;
      }
      case MsgType::Refused: {
        RefusedMsg m;
        if ((ok = Decode(p, m))) {
          bool wasConnected = status_ == Status::Connected;
          // The server disconnects right after; we stop here so the reason is the one reported.
          if (peer_) enet_peer_disconnect_now(peer_, 0);
          peer_ = nullptr;
          Destroy();
          l.OnClosed(m.code, m.reason, wasConnected);
          return;
        }
        break;
      }
      case MsgType::Pong: {
        PongMsg m;
        if ((ok = Decode(p, m))) OnPong(m);
        break;
      }
      case MsgType::LobbyStats: {
        LobbyStatsMsg m;
        if ((ok = Decode(p, m))) l.OnLobbyStats(m);
        break;
      }
      case MsgType::JoinFailed: {
        JoinFailedMsg m;
        if ((ok = Decode(p, m))) l.OnJoinFailed(m);
        break;
      }
      case MsgType::Joined: {
        JoinedMsg m;
        if ((ok = Decode(p, m))) l.OnJoined(m);
        break;
      }
      case MsgType::JoinComplete:
        if ((ok = DecodeEmpty(p))) l.OnJoinComplete();
        break;
      case MsgType::PlayerJoined: {
        PlayerInfo m;
        if ((ok = Decode(p, m))) l.OnPlayerJoined(m);
        break;
      }
      case MsgType::PlayerLeft: {
        PlayerLeftMsg m;
        if ((ok = Decode(p, m))) l.OnPlayerLeft(m);
        break;
      }
      case MsgType::MasterChanged: {
        ActorMsg m;
        if ((ok = Decode(p, m))) l.OnMasterChanged(m.actor);
        break;
      }
      case MsgType::RoomPropsChanged: {
        RoomPropsChangedMsg m;
        if ((ok = Decode(p, m))) l.OnRoomProps(m);
        break;
      }
      case MsgType::PlayerPropsChanged: {
        PlayerPropsChangedMsg m;
        if ((ok = Decode(p, m))) l.OnPlayerProps(m);
        break;
      }
      case MsgType::NicknameChanged: {
        NicknameMsg m;
        if ((ok = Decode(p, m))) l.OnNickname(m);
        break;
      }
      case MsgType::EventIn: {
        EventInMsg m;
        if ((ok = Decode(p, m))) l.OnEvent(m, reliable);
        break;
      }
      case MsgType::SceneLoad: {
        LoadSceneMsg m;
        if ((ok = Decode(p, m))) l.OnSceneLoad(m.scene);
        break;
      }
      case MsgType::LeftRoom: {
        LeftRoomMsg m;
        if ((ok = Decode(p, m))) l.OnLeftRoom(m.reason);
        break;
      }
      case MsgType::OpError: {
        OpErrorMsg m;
        if ((ok = Decode(p, m))) l.OnOpError(m);
        break;
      }
      case MsgType::GoToGameServer: {
        GoToGameServerMsg m;
        if ((ok = Decode(p, m))) l.OnGoToGameServer(m);
        break;
      }
      default: break;
    }
  }
  if (!ok) {
    ++malformed_;
    l.OnMalformed(p);
  }
}

}  // namespace zv::rooms
