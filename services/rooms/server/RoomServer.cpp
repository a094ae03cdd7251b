/*
 * Runs a room service over ENet: it admits connections, seats players in rooms, relays their
 * events and replays cached ones to later joiners. A round in Service passes ENet's events to
 * Handle, Dispatch turns packets into operations, and the replies gather in outboxes that
 * FlushOutboxes hands to ENet near the end of the round. With the master role, creates and joins
 * are answered with a game server's address from the directory; with the game role, a link reports
 * the rooms held here to a master. Clients, rooms and actors point at each other without locks, so
 * they must be changed on the thread that runs the rounds. Start has to succeed before rounds do
 * anything, and Shutdown ends the connections and frees the host.
 */
#include "services/rooms/server/RoomServer.h"

#include <arpa/inet.h>
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "services/rooms/client/network/RoomConnection.h"
#include "services/rooms/client/network/EnetSetup.h"
#include "services/rooms/common/RoomProtocol.h"
#include "services/rooms/server/DatagramBatch.h"
#include "services/rooms/server/MasterDirectory.h"
#include "services/rooms/protocol/Messages.h"

namespace zv::rooms {

namespace {

std::string AddressText(const ENetAddress& a) {
  char host[64] = {0};
  enet_address_get_host_ip(&a, host, sizeof(host));
  // OnRegisterGameServer cuts the host back out of this text at the last colon, so the port has to
  // stay the final part.
  return std::string(host) + ":" + std::to_string(a.port);
}

// Names come from clients: no control characters reach the log, so a name cannot forge a line.
std::string LogSafe(const std::string& s) {
  std::string out;
  // The bytes are read as unsigned: as signed values those above 0x7F would be negative, fall
  // below 0x20 and turn the letters of UTF-8 names into question marks.
  for (unsigned char ch : s) out += (ch < 0x20 || ch == 0x7F) ? '?' : char(ch);
  return out;
}

// The kind decides how an entry leaves the cache: a remote call goes with its caller or its view,
// an object by a destroy event, and ClearCache picks kinds by scope bits.
enum class EntryKind : uint8_t { Event, Rpc, Object };

// One message kept for later joiners. The encoded bytes are stored, so a replay needs no new
// encoding, and the owner and view ids stand beside them so that removal needs no decoding.
struct CacheEntry {
  EntryKind kind;
  ActorNumber owner;
  int viewId;        // remote calls: the view; objects: the first view id
  int viewCount;     // objects: how many views
  std::vector<uint8_t> packet;  // the message as joiners receive it
};

struct Room;

// One ENet connection, owned by the clients map from OnConnect until OnDisconnect or Shutdown. The
// room and actor fields are set and cleared together. Once closing is set, Send and OnReceive pass
// over the client, but the object stays until its peer has gone.
struct Client {
  uint32_t id = 0;
  ENetPeer* peer = nullptr;
  std::string address;
  bool welcomed = false;
  bool closing = false;
  double connectedAt = 0;
  std::string nickname, userId;
  bool inLobby = false;
  Room* room = nullptr;
  ActorNumber actor = 0;
  // The message budget that Spend refills by elapsed time and lowers by one for a received
  // message.
  double tokens = 0;
  double lastRefill = 0;
  uint32_t malformed = 0;
  bool gameServer = false;  // master: the link of a registered game server
  double nextDatagram = 0;  // with a send interval: its outbox waits until then
  // Messages wait here for the send tick, so each tick sends one datagram per client, not one per
  // message. Each entry holds a reference of its packet.
  std::vector<std::pair<ENetPacket*, uint8_t>> outbox;
};

// A seat in a room, which can outlive its connection: while the client is null the seat keeps its
// number, properties and token for a rejoin, and it still counts towards the room's maximum.
struct Actor {
  ActorNumber number = 0;
  Client* client = nullptr;  // null while inactive
  std::string nickname, userId;
  std::map<std::string, std::vector<uint8_t>> props;
  double inactiveUntil = 0;
  uint64_t rejoinToken = 0;
  bool active() const { return client != nullptr; }
};

// Rooms are owned by the rooms map and referred to elsewhere by plain pointer. The actors are
// sorted by number, which is how HandOverIfNeeded finds the lowest active one first, and nextActor
// only grows, so a number is not given out twice in a room.
struct Room {
  std::string name;
  WireRoomOptions options;
  std::map<std::string, std::vector<uint8_t>> props;
  std::map<ActorNumber, Actor> actors;
  ActorNumber nextActor = 1;
  ActorNumber master = 0;
  std::string scene;
  std::vector<CacheEntry> cache;
  // Has to equal the sum of the packet sizes in the cache, because AddToCache checks the byte
  // limit against it. Code that erases an entry must subtract its size first.
  size_t cacheBytes = 0;
  // The number of seats without a client. The room stands in roomsWithInactive while this is above
  // zero, so the two must change together.
  size_t inactiveCount = 0;
  double emptyUntil = 0;  // an empty room kept for its empty-room time-to-live
};

// --- packet intake: what ENet would do with a datagram, read before it does ---

uint16_t Read16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
// Built byte by byte, so the value may start at any address and the machine's byte order does not
// matter: the bytes 0, 0, 1, 2 give 258.
uint32_t Read32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

struct DatagramLook {
  bool connect = false;        // a new connection's first command
  ENetPeer* peer = nullptr;    // the known peer it comes from
  uint32_t fragmentTotal = 0;  // the largest packet its fragments announce
};

// Walks the datagram's commands the way ENet's own receive does, without changing anything.
DatagramLook LookAt(ENetHost* host) {
  DatagramLook look;
  const uint8_t* data = host->receivedData;
  const size_t size = host->receivedDataLength;
  if (size < 2) return look;
  uint16_t peerId = Read16(data);
  const uint16_t flags = peerId & ENET_PROTOCOL_HEADER_FLAG_MASK;
  // Flag and session bits share these 16 bits with the peer id, so they are masked off before the
  // id is compared or used as an index.
  peerId &= uint16_t(~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK));
  if (flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return look;  // no compressor is set: ENet drops it
  // The sent time is optional: with its flag the commands begin after the full 4-byte header,
  // without it right after the 2-byte peer id.
  size_t at = (flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader) : offsetof(ENetProtocolHeader, sentTime);
  if (host->checksum) at += sizeof(enet_uint32);
  // A sender that has no peer id yet uses the protocol's maximum id, so connects are looked for
  // here and not among the known peers.
  if (peerId == ENET_PROTOCOL_MAXIMUM_PEER_ID) {
    look.connect = at + sizeof(ENetProtocolCommandHeader) <= size &&
                   (data[at] & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_CONNECT;
    return look;
  }
  if (peerId >= host->peerCount) return look;
  ENetPeer* peer = &host->peers[peerId];
  // Naming a peer id is not enough: host and port must match the slot too, or DropOversized could
  // end the connection of a player who did not send the datagram.
  if (peer->state == ENET_PEER_STATE_DISCONNECTED || peer->address.host != host->receivedAddress.host ||
      peer->address.port != host->receivedAddress.port)
    return look;
  look.peer = peer;
  while (at + sizeof(ENetProtocolCommandHeader) <= size) {
    const uint8_t* command = data + at;
    const uint8_t number = command[0] & ENET_PROTOCOL_COMMAND_MASK;
    if (number >= ENET_PROTOCOL_COMMAND_COUNT) break;
    const size_t commandSize = enet_protocol_command_size(command[0]);
    // ENet's command number 0 has size 0, and without this check the loop would stand still on it.
    // A command cut short by the end of the datagram ends the walk before its fields are read.
    if (commandSize == 0 || at + commandSize > size) break;
    // Commands that carry data are followed by their payload, so the cases below add its length as
    // well. A length that points past the end makes the loop condition fail before another read.
    at += commandSize;
    switch (number) {
      case ENET_PROTOCOL_COMMAND_SEND_RELIABLE: at += Read16(command + offsetof(ENetProtocolSendReliable, dataLength)); break;
      case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE: at += Read16(command + offsetof(ENetProtocolSendUnreliable, dataLength)); break;
      case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED: at += Read16(command + offsetof(ENetProtocolSendUnsequenced, dataLength)); break;
      case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
      case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
        // Both fragment commands share one layout in ENet. The largest announced total is kept,
        // since one datagram may hold fragments of several packets.
        look.fragmentTotal = std::max(look.fragmentTotal, Read32(command + offsetof(ENetProtocolSendFragment, totalLength)));
        at += Read16(command + offsetof(ENetProtocolSendFragment, dataLength));
        break;
      default: break;
    }
  }
  return look;
}

PropertyList ToList(const std::map<std::string, std::vector<uint8_t>>& m) {
  PropertyList out;
  out.reserve(m.size());
  for (auto& [k, v] : m) out.push_back({k, v});
  return out;
}

}  // namespace

// The state behind the public class. The clients and rooms maps own their objects; the other
// containers hold ids or plain pointers, so a room must be taken out of the pointer sets before it
// is freed, as CloseRoom does.
struct RoomServer::Impl {
  ServerConfig cfg;
  ServerLog log;
  ServerCounters counters;
  ENetHost* host = nullptr;
  std::unique_ptr<DatagramBatch> batch;  // the host's socket calls during a round
  uint16_t boundPort = 0;
  std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
  std::unordered_map<uint32_t, std::unique_ptr<Client>> clients;
  std::unordered_map<std::string, std::unique_ptr<Room>> rooms;
  // Lets Housekeeping visit just the rooms where a seat may expire instead of walking all rooms.
  std::unordered_set<Room*> roomsWithInactive;
  std::unordered_set<Room*> emptyRooms;
  uint32_t nextClientId = 1;
  std::vector<uint32_t> dirty;               // clients with a non-empty outbox
  std::unordered_set<uint32_t> unwelcomed;   // connections that have not said hello yet
  uint32_t playersInRooms = 0;
  uint32_t lobbyMembers = 0;
  std::mt19937_64 rng;
  double nextLobbyStats = 0;
  double nextStats = 0;
  double nextHousekeeping = 0;
  // The first field starts at the largest 32-bit value, so the first comparison in LobbyTick finds
  // a difference and the figures are sent.
  LobbyStatsMsg lastLobbyStats{~0u, 0, 0, 0};
  uint64_t statsMsgIn = 0, statsMsgOut = 0, statsBytesIn = 0, statsBytesOut = 0;
  DatagramBatch::Counts statsIo;
  // Master: the game servers and their rooms.
  MasterDirectory directory;
  // Game server: the link to the master and what changed since the last report.
  struct MasterLink;
  std::unique_ptr<MasterLink> link;
  std::unordered_set<std::string> changedRooms;
  std::vector<std::string> closedRooms;

  double Now() const {
    // Seconds on a steady clock since construction, so setting the machine's time moves no
    // timeout, token refill or room time-to-live.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch).count();
  }
  void Log(const std::string& line) {
    if (log) log(line);
  }

  // --- sending ---
  void Queue(Client* c, ENetPacket* p, uint8_t channel) {
    // Only an empty outbox adds the id, so a client with several waiting messages is listed once.
    if (c->outbox.empty()) dirty.push_back(c->id);
    // The outbox holds a reference of its own, counted by hand, so a packet shared by many
    // outboxes lives until the last of them lets go.
    ++p->referenceCount;
    c->outbox.emplace_back(p, channel);
  }
  void Send(Client* c, const std::vector<uint8_t>& bytes, bool reliable = true) {
    // Nothing may follow the reason that Drop has queued, so a closing client gets no more
    // messages.
    if (!c || !c->peer || c->closing) return;
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    Queue(c, p, reliable ? kReliableChannel : kUnreliableChannel);
  }
  // One packet shared by every receiver.
  template <class Pred>
  void Broadcast(Room& room, const std::vector<uint8_t>& bytes, bool reliable, Pred include) {
    // The packet is made when the first receiver turns up, so a broadcast that reaches nobody
    // creates no packet that would have to be freed.
    ENetPacket* p = nullptr;
    for (auto& [num, a] : room.actors) {
      if (!a.active() || a.client->closing || !include(a)) continue;
      if (!p) p = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
      Queue(a.client, p, reliable ? kReliableChannel : kUnreliableChannel);
    }
  }
  // Hands the waiting messages to ENet: every client's, or (with a send interval) those of the
  // clients whose interval has passed; the others stay for a later round.
  void FlushOutboxes(bool all = false) {
    uint64_t sent = 0;
    const double now = Now(), interval = cfg.sendIntervalMs / 1000.0;
    size_t kept = 0;
    for (uint32_t id : dirty) {
      auto it = clients.find(id);
      // The client may have gone after its message was queued. OnDisconnect has released that
      // outbox already, so just the stale id is skipped.
      if (it == clients.end()) continue;
      Client* c = it->second.get();
      if (interval > 0 && !all) {
        if (now < c->nextDatagram) {
          // Ids that must wait move to the front of the same vector. The write position never
          // passes the read position, so no unread id is overwritten, and the resize after the
          // loop cuts off the rest.
          dirty[kept++] = id;
          continue;
        }
        c->nextDatagram = now + interval;
      }
      for (auto [p, channel] : c->outbox) {
        bool ok = c->peer && enet_peer_send(c->peer, channel, p) == 0;
        if (ok) ++sent;
        // ENet adds its own reference when it takes a packet. Giving up the outbox's reference
        // therefore destroys the packet here only when no outbox and no peer holds it, which also
        // covers a send ENet refused.
        if (--p->referenceCount == 0) enet_packet_destroy(p);
      }
      c->outbox.clear();
    }
    dirty.resize(kept);
    counters.messagesOut.fetch_add(sent, std::memory_order_relaxed);
  }
  void DiscardOutbox(Client* c) {
    for (auto [p, channel] : c->outbox)
      if (--p->referenceCount == 0) enet_packet_destroy(p);
    c->outbox.clear();
  }
  void BroadcastAll(Room& room, const std::vector<uint8_t>& bytes, bool reliable = true) {
    Broadcast(room, bytes, reliable, [](const Actor&) { return true; });
  }
  void BroadcastOthers(Room& room, ActorNumber except, const std::vector<uint8_t>& bytes, bool reliable = true) {
    Broadcast(room, bytes, reliable, [except](const Actor& a) { return a.number != except; });
  }
  void OpError(Client* c, MsgType op, OpErrorCode code) {
    Send(c, Encode(OpErrorMsg{op, code, OpErrorMessage(code)}));
  }
  void JoinFail(Client* c, MsgType op, JoinError code) {
    Send(c, Encode(JoinFailedMsg{op, code, JoinErrorMessage(code)}));
  }
  // Ends a connection with a reason the client can show.
  void Drop(Client* c, RefuseCode code, const std::string& reason) {
    // The first reason stands: dropping a client that is already closing does nothing, so callers
    // need not check.
    if (c->closing || !c->peer) return;
    // What waits in the outbox goes first, then the reason, then the disconnect.
    Send(c, Encode(RefusedMsg{code, reason}));
    // The packets go straight to ENet instead of waiting for FlushOutboxes, because ENet accepts
    // no more packets for a peer once the disconnect below has been asked for.
    for (auto [p, channel] : c->outbox) {
      enet_peer_send(c->peer, channel, p);
      if (--p->referenceCount == 0) enet_packet_destroy(p);
    }
    c->outbox.clear();
    c->closing = true;
    unwelcomed.erase(c->id);
    // ENet sends what is queued before it disconnects, and the code travels as the disconnect's
    // data. The Client object stays in the map until the disconnect event arrives, so a caller may
    // still hold its pointer after a drop.
    enet_peer_disconnect_later(c->peer, uint32_t(code));
  }

  // --- intake ---
  // Set while this thread's server is inside ENet, which calls Intercept for every datagram.
  static inline thread_local Impl* intaking = nullptr;
  static int ENET_CALLBACK Intercept(ENetHost* h, ENetEvent*) {
    // ENet gives the callback no user data, so the server is found through the thread-local.
    // Outside a round, as in Shutdown, it is null and ENet handles the datagram itself.
    return intaking && intaking->host == h ? intaking->Intake() : 0;
  }

  // Half-open connections by source address, counted once per round and kept up to date as
  // connects are let through.
  std::unordered_map<enet_uint32, uint32_t> halfOpenByAddress;
  std::vector<ENetPeer*> halfOpenPeers;  // oldest first; those before oldestHalfOpen gave way
  size_t oldestHalfOpen = 0;
  // Disconnected peer slots at the last count, lowered for connects let through since and raised
  // for half-open ones that gave way.
  size_t freeSlots = 0;
  bool halfOpenCounted = false;
  uint32_t admittedSinceCount = 0;  // connects let through that the count does not know yet
  std::vector<double> halfOpenSince;  // per peer slot; 0 when the slot is not half-open
  double nextHalfOpenSweep = 0;
  uint64_t halfOpenRefusedReported = 0;
  double nextFloodReport = 0;
  std::vector<std::pair<ENetPeer*, uint32_t>> oversized;  // peers that announced too large a packet

  // 1 drops the datagram before ENet sees it, 0 lets ENet handle it.
  int Intake() {
    DatagramLook look = LookAt(host);
    // Connects are judged before ENet sees them, because ENet would give them a peer slot on
    // arrival.
    if (look.connect) return AdmitConnect(host->receivedAddress) ? 0 : 1;
    // ENet refuses such fragments itself but says nothing, and the sender retries until it times
    // out; the datagram still goes to ENet for the acknowledgements it carries.
    if (look.peer && look.fragmentTotal > host->maximumPacketSize) oversized.push_back({look.peer, look.fragmentTotal});
    return 0;
  }

  // One source address gets a few half-open slots and no more. When all of them are taken (by
  // many addresses), the oldest half-open connect gives its slot to the new one: a flood then
  // keeps no slot for long, while a real client, which answers within a round trip, gets through.
  bool AdmitConnect(const ENetAddress& from) {
    // Counting walks all peers, so it happens at the first connect of a round and again after 32
    // admitted ones, whose slots the lists do not know yet.
    if (!halfOpenCounted || admittedSinceCount >= 32) CountHalfOpen();
    // The reference stays valid through the loop below, which lowers counts in this map but
    // inserts nothing.
    uint32_t& fromThere = halfOpenByAddress[from.host];
    // The token is taken first, even if the half-open limit then refuses the connect, so refused
    // tries also use up the address's rate.
    if (!TakeConnectToken(from.host) || fromThere >= cfg.halfOpenPerAddress) {
      counters.halfOpenRefused.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    // With a total of 64, 40 listed peers of which 3 gave way, and 27 connects admitted since, 40
    // - 3 + 27 reaches 64 and the oldest must go; after that 63 are left and the new one fits if a
    // slot is free.
    while (halfOpenPeers.size() - oldestHalfOpen + admittedSinceCount >= cfg.halfOpenTotal || freeSlots == 0) {
      if (oldestHalfOpen == halfOpenPeers.size()) break;  // full of real clients: ENet refuses it
      ENetPeer* peer = halfOpenPeers[oldestHalfOpen++];
      if (peer->state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT) continue;  // it finished meanwhile
      if (auto it = halfOpenByAddress.find(peer->address.host); it != halfOpenByAddress.end() && it->second > 0) --it->second;
      // The start time is cleared with the slot; otherwise the next connect placed there would
      // inherit the old age and expire too early.
      halfOpenSince[size_t(peer - host->peers)] = 0;
      // The reset frees the slot at once and sends the other side nothing. OnConnect has not run
      // for such a peer, so there is no Client to clean up.
      enet_peer_reset(peer);
      ++freeSlots;
      counters.halfOpenRefused.fetch_add(1, std::memory_order_relaxed);
    }
    ++fromThere;
    if (freeSlots > 0) --freeSlots;
    ++admittedSinceCount;  // the slot ENet gives it is not known here; the next count finds it
    return true;
  }

  // The connect allowance of one source address. The tokens are those held at the time in
  // refilled, and they are brought up to date when the address tries again, so idle addresses need
  // no timer.
  struct ConnectBucket {
    double tokens = 0, refilled = 0;
  };
  std::unordered_map<enet_uint32, ConnectBucket> connectBuckets;

  bool TakeConnectToken(enet_uint32 address) {
    const double now = Now();
    const double burst = cfg.connectBurstPerAddress;
    if (connectBuckets.size() > 65536) {  // many addresses: forget those that are full again
      // A bucket that has filled up again equals the one a new address would get, so forgetting it
      // changes no later decision.
      for (auto it = connectBuckets.begin(); it != connectBuckets.end();)
        it = it->second.tokens + (now - it->second.refilled) * cfg.connectsPerSecondPerAddress >= burst ? connectBuckets.erase(it)
                                                                                                          : std::next(it);
    }
    auto [it, fresh] = connectBuckets.try_emplace(address, ConnectBucket{burst, now});
    ConnectBucket& b = it->second;
    // With a burst of 10 and 5 connects a second, a bucket emptied at 100 holds 2.5 tokens at
    // 100.5: two connects pass, and the third finds 0.5 and is refused.
    b.tokens = std::min(burst, b.tokens + (now - b.refilled) * cfg.connectsPerSecondPerAddress);
    b.refilled = now;
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
  }

  // Rebuilds the half-open figures from ENet's own peer states, so whatever happened to the peers
  // since the last count is taken in without being tracked.
  void CountHalfOpen() {
    const double now = Now();
    admittedSinceCount = 0;
    halfOpenByAddress.clear();
    halfOpenPeers.clear();
    oldestHalfOpen = 0;
    freeSlots = 0;
    halfOpenSince.resize(host->peerCount, 0.0);
    for (size_t i = 0; i < host->peerCount; ++i) {
      ENetPeer& peer = host->peers[i];
      if (peer.state == ENET_PEER_STATE_DISCONNECTED) ++freeSlots;
      if (peer.state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT) continue;
      // The time is set when the connect is first seen and kept after that; a recount that renewed
      // it would make an old half-open connect look new.
      if (halfOpenSince[i] == 0) halfOpenSince[i] = now;
      ++halfOpenByAddress[peer.address.host];
      halfOpenPeers.push_back(&peer);
    }
    // Connects first seen in the same count have equal times, and the stable sort leaves them in
    // slot order.
    std::stable_sort(halfOpenPeers.begin(), halfOpenPeers.end(), [&](ENetPeer* a, ENetPeer* b) {
      return halfOpenSince[size_t(a - host->peers)] < halfOpenSince[size_t(b - host->peers)];
    });
    halfOpenCounted = true;
  }

  // Frees the slots of connects whose handshake was not finished in time (a real client answers
  // within a round trip; a flood never does).
  void ExpireHalfOpen(double now) {
    // The sweep walks all peers, so it runs at most once in 50 ms however short the rounds are.
    if (now < nextHalfOpenSweep) return;
    nextHalfOpenSweep = now + 0.05;
    // A flood says so once a second, not once a datagram.
    if (const uint64_t refused = counters.halfOpenRefused.load(std::memory_order_relaxed);
        refused != halfOpenRefusedReported && now >= nextFloodReport) {
      Log("connect flood: " + std::to_string(refused - halfOpenRefusedReported) + " unfinished connects refused or given up");
      halfOpenRefusedReported = refused;
      nextFloodReport = now + 1.0;
    }
    halfOpenSince.resize(host->peerCount, 0.0);
    const double limit = cfg.halfOpenTimeoutMs / 1000.0;
    for (size_t i = 0; i < host->peerCount; ++i) {
      ENetPeer& peer = host->peers[i];
      if (peer.state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT) {
        // A slot in any other state loses its start time, so the next connect that gets the slot
        // is timed from its own beginning.
        halfOpenSince[i] = 0;
      } else if (halfOpenSince[i] == 0) {
        // A connect seen here for the first time starts its clock now, so it can last up to one
        // sweep longer than the limit.
        halfOpenSince[i] = now;
      } else if (now - halfOpenSince[i] > limit) {
        enet_peer_reset(&peer);
        halfOpenSince[i] = 0;
        counters.halfOpenExpired.fetch_add(1, std::memory_order_relaxed);
      }
    }
  }

  void DropOversized() {
    // Runs after the intake loop, because Intake is called from inside ENet, where dropping a peer
    // would change it in the middle of being read. A peer may be listed several times; the closing
    // check makes just the first one count.
    for (auto [peer, bytes] : oversized) {
      auto* c = static_cast<Client*>(peer->data);
      if (!c || c->closing) continue;
      counters.oversized.fetch_add(1, std::memory_order_relaxed);
      Log("dropped a packet of " + std::to_string(bytes) + " bytes from " + std::to_string(c->id) + " at " + c->address +
          ": larger than the limit of " + std::to_string(host->maximumPacketSize) + " bytes");
      Drop(c, RefuseCode::Malformed, "Packet too large");
    }
    oversized.clear();
  }

  // --- connections ---
  void OnConnect(ENetPeer* peer) {
    auto c = std::make_unique<Client>();
    c->id = nextClientId++;
    c->peer = peer;
    c->address = AddressText(peer->address);
    c->connectedAt = Now();
    c->lastRefill = c->connectedAt;
    // A new client starts with the full budget that Spend allows: at 50 messages a second, 100
    // tokens.
    c->tokens = 2.0 * cfg.messagesPerSecond;
    // Later events find the client through this pointer. Moving the unique_ptr into the map does
    // not move the object, so the address stays right.
    peer->data = c.get();
    unwelcomed.insert(c->id);
    // The zero keeps ENet's own default for the retry limit; only the shortest and longest
    // timeouts are set from the configuration.
    enet_peer_timeout(peer, 0, cfg.peerTimeoutMinMs, cfg.peerTimeoutMaxMs);
    counters.connects.fetch_add(1, std::memory_order_relaxed);
    Log("connect " + std::to_string(c->id) + " from " + c->address);
    // A client over the limit is still stored and then dropped, so that it can be told why and
    // OnDisconnect finds it as usual. Start asks ENet for 16 slots beyond maxClients, which leaves
    // room for this.
    if (clients.size() >= cfg.maxClients) {
      Client* raw = c.get();
      clients.emplace(raw->id, std::move(c));
      counters.refused.fetch_add(1, std::memory_order_relaxed);
      Drop(raw, RefuseCode::ServerFull, "Server full");
      return;
    }
    clients.emplace(c->id, std::move(c));
  }

  void OnDisconnect(ENetPeer* peer) {
    auto* c = static_cast<Client*>(peer->data);
    if (!c) return;
    peer->data = nullptr;
    if (c->gameServer) ForgetGameServer(c, "disconnected");
    // The seat is kept for a rejoin only if the room has a player time-to-live; otherwise
    // LeaveRoom removes it. No notice is sent to the client, whose connection is gone.
    if (c->room) LeaveRoom(c, /*becomeInactive=*/true, /*notify=*/false);
    if (c->inLobby) --lobbyMembers;
    // A game server was counted as a player at its hello and taken off again when it registered,
    // so it must not be taken off twice.
    if (c->welcomed && !c->gameServer) counters.players.fetch_sub(1, std::memory_order_relaxed);
    counters.disconnects.fetch_add(1, std::memory_order_relaxed);
    Log("disconnect " + std::to_string(c->id) + " from " + c->address);
    c->peer = nullptr;
    // The outbox gives up its packet references before the erase below frees the client; nothing
    // may use the pointer after that.
    DiscardOutbox(c);
    unwelcomed.erase(c->id);
    clients.erase(c->id);
  }

  bool Spend(Client* c) {
    double now = Now();
    double cap = 2.0 * cfg.messagesPerSecond;
    // At 50 messages a second the cap is 100, so 100 messages in one instant pass and the next
    // takes the budget to -1, which makes OnReceive drop the client.
    c->tokens = std::min(cap, c->tokens + (now - c->lastRefill) * cfg.messagesPerSecond);
    c->lastRefill = now;
    c->tokens -= 1;
    return c->tokens >= 0;
  }

  void Malformed(Client* c) {
    counters.malformed.fetch_add(1, std::memory_order_relaxed);
    // With a limit of 10, ten bad packets are tolerated and the eleventh ends the connection.
    if (++c->malformed > cfg.malformedLimit) Drop(c, RefuseCode::Malformed, "Too many malformed packets");
  }

  void OnReceive(ENetPeer* peer, const ENetPacket* packet, uint8_t channel) {
    auto* c = static_cast<Client*>(peer->data);
    // Packets that were still under way when the client was dropped are ignored, as are those of a
    // peer without a client.
    if (!c || c->closing) return;
    counters.messagesIn.fetch_add(1, std::memory_order_relaxed);
    counters.bytesIn.fetch_add(packet->dataLength, std::memory_order_relaxed);
    if (!Spend(c)) {
      counters.flooded.fetch_add(1, std::memory_order_relaxed);
      Drop(c, RefuseCode::Flooding, "Too many messages");
      return;
    }
    std::span<const uint8_t> p(packet->data, packet->dataLength);
    if (!Dispatch(c, p, channel == kReliableChannel)) Malformed(c);
  }

  // False when the packet is malformed.
  bool Dispatch(Client* c, std::span<const uint8_t> p, bool reliable) {
    auto type = PeekType(p);
    if (!type) return false;
    if (!c->welcomed) {
      HelloMsg hello;
      if (*type != MsgType::Hello || !Decode(p, hello)) {
        Drop(c, RefuseCode::BadHello, "Expected a hello");
        // The drop has dealt with the packet; returning false would make OnReceive count it as
        // malformed as well.
        return true;
      }
      OnHello(c, hello);
      return true;
    }
    switch (*type) {
      case MsgType::Ping: {
        PingMsg m;
        if (!Decode(p, m)) return false;
        // The pong goes unreliably, since one that had to be resent would measure the resend and
        // not the round trip.
        Send(c, Encode(PongMsg{m.clientTime, Now()}), false);
        return true;
      }
      case MsgType::JoinLobby:
        if (!DecodeEmpty(p)) return false;
        if (!c->inLobby) {
          c->inLobby = true;
          ++lobbyMembers;
        }
        // The figures are sent at once, because LobbyTick stays silent until they change. Asking
        // again when already in the lobby just returns them again.
        Send(c, Encode(CurrentLobbyStats()));
        return true;
      case MsgType::LeaveLobby:
        if (!DecodeEmpty(p)) return false;
        LeaveLobby(c);
        return true;
      case MsgType::CreateRoom:
      case MsgType::JoinOrCreate: {
        CreateRoomMsg m;
        if (!Decode(p, m)) return false;
        if (cfg.role == ServerRole::Master)
          PlaceCreate(c, m, *type);
        else
          OnCreate(c, m, *type);
        return true;
      }
      case MsgType::JoinRoom: {
        JoinRoomMsg m;
        if (!Decode(p, m)) return false;
        if (cfg.role == ServerRole::Master)
          Place(c, *type, directory.Join(m.name, m.rejoinToken != 0));
        else
          OnJoin(c, m);
        return true;
      }
      case MsgType::JoinRandom: {
        JoinRandomMsg m;
        if (!Decode(p, m)) return false;
        if (cfg.role == ServerRole::Master)
          Place(c, *type, directory.JoinRandom(m.expectedMaxPlayers, rng));
        else
          OnJoinRandom(c, m);
        return true;
      }
      case MsgType::RegisterGameServer: {
        RegisterGameServerMsg m;
        if (!Decode(p, m)) return false;
        OnRegisterGameServer(c, m);
        return true;
      }
      case MsgType::GameServerReport: {
        GameServerReportMsg m;
        // A report is accepted only over a registered game server's link; from another client it
        // counts as a malformed packet.
        if (!Decode(p, m) || !c->gameServer) return false;
        directory.Apply(c->id, m, Now());
        counters.rooms.store(static_cast<uint32_t>(directory.rooms()), std::memory_order_relaxed);
        return true;
      }
      case MsgType::LeaveRoom: {
        LeaveRoomMsg m;
        if (!Decode(p, m)) return false;
        if (!c->room) {
          OpError(c, *type, OpErrorCode::NotInRoom);
          return true;
        }
        LeaveRoom(c, m.becomeInactive, /*notify=*/true);
        return true;
      }
      case MsgType::SetRoomProps: {
        SetRoomPropsMsg m;
        if (!Decode(p, m)) return false;
        OnSetRoomProps(c, m);
        return true;
      }
      case MsgType::SetPlayerProps: {
        SetPlayerPropsMsg m;
        if (!Decode(p, m)) return false;
        OnSetPlayerProps(c, m);
        return true;
      }
      case MsgType::RaiseEvent: {
        RaiseEventMsg m;
        if (!Decode(p, m)) return false;
        OnRaiseEvent(c, m, reliable);
        return true;
      }
      case MsgType::ClearCache: {
        ClearCacheMsg m;
        if (!Decode(p, m)) return false;
        // On null MasterRoom has already told the client why. The packet itself was well formed,
        // so the result is still true.
        if (Room* r = MasterRoom(c, *type)) ClearCache(*r, m.scope);
        return true;
      }
      case MsgType::LoadScene: {
        LoadSceneMsg m;
        if (!Decode(p, m)) return false;
        if (Room* r = MasterRoom(c, *type)) {
          // The scene is stored for later joiners, who get it in their snapshot, while those
          // present are told now. The sender gets no copy back.
          r->scene = m.scene;
          BroadcastOthers(*r, c->actor, Encode(LoadSceneMsg{m.scene}, MsgType::SceneLoad));
        }
        return true;
      }
      case MsgType::SetNickname: {
        NicknameMsg m;
        if (!Decode(p, m)) return false;
        c->nickname = m.nickname;
        if (Room* r = c->room) {
          // The room and actor fields are set together and cleared before a seat is removed, so
          // the lookup cannot miss.
          r->actors.at(c->actor).nickname = m.nickname;
          BroadcastAll(*r, Encode(NicknameMsg{c->actor, m.nickname}, MsgType::NicknameChanged));
        }
        return true;
      }
      case MsgType::TransferMaster: {
        ActorMsg m;
        if (!Decode(p, m)) return false;
        if (Room* r = MasterRoom(c, *type)) {
          auto it = r->actors.find(m.actor);
          if (it == r->actors.end() || !it->second.active()) {
            OpError(c, *type, OpErrorCode::NoSuchActor);
            return true;
          }
          SetMaster(*r, m.actor);
        }
        return true;
      }
      case MsgType::Kick: {
        ActorMsg m;
        if (!Decode(p, m)) return false;
        if (Room* r = MasterRoom(c, *type)) {
          auto it = r->actors.find(m.actor);
          // The master client cannot kick itself. It can kick an inactive player, who has no
          // connection to end but whose seat is removed below.
          if (it == r->actors.end() || m.actor == c->actor) {
            OpError(c, *type, OpErrorCode::NoSuchActor);
            return true;
          }
          // A kick ends the player's connection; the slot goes at once, without a time-to-live.
          if (Client* target = it->second.client) {
            // The target is detached before the drop, so its later disconnect does not try to
            // leave a room it has no seat in. The actor keeps its client pointer, so RemoveActor
            // does not take the seat for an inactive one and lower that count.
            target->room = nullptr;
            target->actor = 0;
            --playersInRooms;
            Drop(target, RefuseCode::Kicked, "Kicked by the master client");
          }
          RemoveActor(*r, m.actor);
        }
        return true;
      }
      default:
        return false;  // unknown, or a server-to-client type
    }
  }

  void OnHello(Client* c, const HelloMsg& m) {
    if (m.protocol != kProtocolVersion) {
      counters.refused.fetch_add(1, std::memory_order_relaxed);
      Drop(c, RefuseCode::ProtocolVersion,
           "Protocol version " + std::to_string(m.protocol) + " is not supported; the server speaks " +
               std::to_string(kProtocolVersion));
      return;
    }
    if (m.appVersion != cfg.appVersion) {
      counters.refused.fetch_add(1, std::memory_order_relaxed);
      Drop(c, RefuseCode::AppVersion,
           "Application version \"" + m.appVersion + "\" does not match the server's version \"" +
               cfg.appVersion + "\"");
      return;
    }
    c->welcomed = true;
    // From here on Dispatch accepts the other messages, and Housekeeping no longer times the
    // connection for a missing hello.
    unwelcomed.erase(c->id);
    c->nickname = m.nickname;
    c->userId = m.userId;
    counters.players.fetch_add(1, std::memory_order_relaxed);
    Send(c, Encode(WelcomeMsg{c->id, Now()}));
  }

  LobbyStatsMsg CurrentLobbyStats() const {
    LobbyStatsMsg s;
    s.players = counters.players.load(std::memory_order_relaxed);
    s.playersInRooms = playersInRooms;
    s.rooms = static_cast<uint32_t>(rooms.size());
    if (cfg.role == ServerRole::Master) {
      // Players on the master are looking for a room; those on the game servers are in one or on
      // their way.
      s.players += directory.players();
      s.playersInRooms = directory.playersInRooms();
      s.rooms = static_cast<uint32_t>(directory.rooms());
    }
    // On the master the two figures come from reports of different moments, so the second may
    // briefly be larger; unsigned subtraction would then wrap to a huge number, hence the zero.
    s.playersLooking = s.players >= s.playersInRooms ? s.players - s.playersInRooms : 0;
    return s;
  }

  // --- master: game servers ---
  void PlaceCreate(Client* c, const CreateRoomMsg& m, MsgType op) {
    // OnCreate on the game server checks the same limit. Checking here as well means that a create
    // bound to fail reserves no name.
    if (PropsBytes(m.properties) > cfg.maxEventBytes) return JoinFail(c, op, JoinError::InvalidOptions);
    // A nameless create gets its name now, because the reservation is kept by name; the client
    // learns it from the answer and takes it to the game server.
    Place(c, op, directory.Create(m.name, op == MsgType::JoinOrCreate, m.name.empty() ? FreshRoomName() : "", Now()));
  }

  void Place(Client* c, MsgType op, const MasterDirectory::Placement& where) {
    if (where.error != JoinError::None) return JoinFail(c, op, where.error);
    // The server pointer leads into the directory's map, so it is read at once and not kept beyond
    // this call.
    Send(c, Encode(GoToGameServerMsg{op, where.server->host, where.server->port, where.room}));
  }

  static bool SameKey(const std::string& a, const std::string& b) {
    // The loop goes through the whole of the first key instead of stopping at the first
    // difference, so the time taken does not tell how much of a key was right. Different lengths
    // make the result false from the start.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (size_t i = 0; i < a.size(); ++i) diff |= unsigned(uint8_t(a[i]) ^ uint8_t(i < b.size() ? b[i] : 0));
    return diff == 0;
  }

  void OnRegisterGameServer(Client* c, const RegisterGameServerMsg& m) {
    if (cfg.role != ServerRole::Master || c->gameServer || c->room) return Malformed(c);
    // Players are sent wherever a game server says it is, so only the cluster's own may register:
    // with the shared key, or without one from this machine; the master's own game servers by
    // the key of this process, whatever address they are bound to.
    const bool local = (ntohl(c->peer->address.host) >> 24) == 127;
    // An unset sibling key is ruled out first; otherwise a registration that carries no key would
    // match it.
    const bool sibling = !cfg.siblingKey.empty() && SameKey(m.key, cfg.siblingKey);
    if (!sibling && (cfg.clusterKey.empty() ? !local : !SameKey(m.key, cfg.clusterKey))) {
      Log("refused a game server at " + c->address + ": not of this cluster");
      counters.refused.fetch_add(1, std::memory_order_relaxed);
      return Drop(c, RefuseCode::BadHello, "Not a game server of this cluster");
    }
    GameServerInfo info;
    // The connection id doubles as the server id, so a report, a silence or a disconnect on this
    // link leads straight to its directory entry.
    info.id = c->id;
    // Without an address of its own a game server is reached where the master is seen from: on
    // this machine players are sent on to the master's own host (empty), else to the link's address.
    info.host = !m.host.empty() ? m.host : local ? "" : c->address.substr(0, c->address.rfind(':'));
    info.port = m.port;
    info.capacity = m.capacity;
    info.lastReport = Now();
    Log("game server " + std::to_string(c->id) + " registered at " + (info.host.empty() ? "the master's host" : LogSafe(info.host)) +
        ":" + std::to_string(info.port) +
        " (capacity " + std::to_string(info.capacity) + ")");
    // The record is moved away here, which is why the log line that reads it comes before.
    directory.AddServer(std::move(info));
    c->gameServer = true;
    LeaveLobby(c);
    // OnHello counted this link as a player; it is one no longer, and OnDisconnect knows not to
    // subtract it again.
    counters.players.fetch_sub(1, std::memory_order_relaxed);
    counters.gameServers.store(uint32_t(directory.servers()), std::memory_order_relaxed);
    // A dead game server must be noticed within seconds, not ENet's usual half minute.
    enet_peer_timeout(c->peer, 0, 1000, uint32_t(cfg.gameServerTimeout * 1000));
  }

  void ForgetGameServer(Client* c, const char* why) {
    const GameServerInfo* s = directory.Server(c->id);
    // Nothing is left to forget when SweepGameServers has removed the server already and its
    // disconnect comes in afterwards.
    if (!s) return;
    // The text is built before RemoveServer, which destroys the record the pointer refers to.
    std::string where = (s->host.empty() ? std::string("the master's host") : LogSafe(s->host)) + ":" + std::to_string(s->port);
    size_t lost = directory.RemoveServer(c->id);
    counters.gameServers.store(uint32_t(directory.servers()), std::memory_order_relaxed);
    counters.rooms.store(static_cast<uint32_t>(directory.rooms()), std::memory_order_relaxed);
    Log("game server " + std::to_string(c->id) + " at " + where + " " + why + "; its " + std::to_string(lost) +
        " rooms are gone");
  }

  void SweepGameServers(double now) {
    for (uint32_t id : directory.Sweep(now, cfg.gameServerTimeout)) {
      auto it = clients.find(id);
      if (it == clients.end()) {
        directory.RemoveServer(id);
        continue;
      }
      // The server is forgotten before its link is dropped, so no more players are sent there
      // while the connection is still closing.
      ForgetGameServer(it->second.get(), "stopped reporting");
      Drop(it->second.get(), RefuseCode::HelloTimeout, "No report received");
    }
  }

  // --- game server: reports to the master ---
  void Touch(const Room& room) {
    // Only the name is kept, in a set, so many changes between two reports become one entry.
    // ServiceLink reads the room's state when it builds the report.
    if (cfg.role == ServerRole::Game) changedRooms.insert(room.name);
  }
  void ServiceLink(double now);

  // --- rooms ---
  Room* InRoom(Client* c, MsgType op) {
    if (!c->room) {
      OpError(c, op, OpErrorCode::NotInRoom);
      return nullptr;
    }
    return c->room;
  }
  Room* MasterRoom(Client* c, MsgType op) {
    // Master means the leading player of the room here, not the master server. A null result says
    // the client has already been sent the error, so callers just return.
    Room* r = InRoom(c, op);
    if (r && r->master != c->actor) {
      OpError(c, op, OpErrorCode::NotMaster);
      return nullptr;
    }
    return r;
  }

  // A player in a room is no longer in the lobby (and joins it again after leaving, if it wants).
  void LeaveLobby(Client* c) {
    if (c->inLobby) {
      c->inLobby = false;
      --lobbyMembers;
    }
  }

  uint64_t NewToken() {
    // Zero stands for "no token" in a join message, so a seat must not get it.
    uint64_t t = 0;
    while (t == 0) t = rng();
    return t;
  }

  std::string FreshRoomName() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (;;) {
      std::string n;
      for (int i = 0; i < 12; ++i) n += kLetters[rng() % 36];
      // The name is looked up in both the rooms held here and the directory, so the same function
      // serves the server that holds rooms and the master that lists them.
      if (!rooms.count(n) && !directory.HasRoom(n)) return n;
    }
  }

  size_t PropsBytes(const PropertyList& props) const {
    size_t n = 0;
    for (auto& p : props) n += p.key.size() + p.value.size();
    return n;
  }

  // Applies a property change; false (and nothing changed) if the table would grow past its limit.
  bool ApplyProps(std::map<std::string, std::vector<uint8_t>>& table, const PropertyList& change) {
    // A null value in a change means deletion, so it adds no entry, and neither does a key that is
    // already there.
    size_t added = 0;
    for (auto& p : change)
      if (!IsNullValue(p.value) && !table.count(p.key)) ++added;
    if (table.size() + added > kMaxProperties) return false;
    size_t bytes = 0;
    for (auto& [k, v] : table) bytes += k.size() + v.size();
    // An old value still counts while its replacement is measured. With a maxEventBytes of 1000
    // the limit is 4000, so a value of 3000 bytes cannot be replaced by one of 1500 in a single
    // change.
    if (bytes + PropsBytes(change) > 4 * cfg.maxEventBytes) return false;
    // Both limits have been checked by now, so a change is applied whole or not at all.
    for (auto& p : change) {
      if (IsNullValue(p.value))
        table.erase(p.key);
      else
        table[p.key] = p.value;
    }
    return true;
  }

  void OnCreate(Client* c, const CreateRoomMsg& m, MsgType op) {
    if (c->room) return JoinFail(c, op, JoinError::AlreadyInRoom);
    if (op == MsgType::JoinOrCreate && !m.name.empty()) {
      auto it = rooms.find(m.name);
      // The zero token makes this an ordinary join that still checks whether the room is open and
      // has a seat.
      if (it != rooms.end()) return JoinExisting(c, *it->second, op, 0);
    }
    if (!m.name.empty() && rooms.count(m.name)) return JoinFail(c, op, JoinError::GameAlreadyExists);
    if (rooms.size() >= cfg.maxRooms) return JoinFail(c, op, JoinError::TooManyRooms);
    if (PropsBytes(m.properties) > cfg.maxEventBytes) return JoinFail(c, op, JoinError::InvalidOptions);
    auto room = std::make_unique<Room>();
    room->name = m.name.empty() ? FreshRoomName() : m.name;
    room->options = m.options;
    // A maximum of 0 means "as many as the server allows"; more than that is held to the limit.
    if (room->options.maxPlayers == 0 || room->options.maxPlayers > cfg.maxPlayersPerRoom)
      room->options.maxPlayers = cfg.maxPlayersPerRoom;
    ApplyProps(room->props, m.properties);
    // The pointer stays right after the move below, because the map takes over the same Room
    // object. Clients and the room sets rely on that fixed address as well.
    Room* raw = room.get();
    rooms.emplace(raw->name, std::move(room));
    counters.rooms.store(static_cast<uint32_t>(rooms.size()), std::memory_order_relaxed);
    Log("room created " + LogSafe(raw->name) + " by " + std::to_string(c->id) + " (max " +
        std::to_string(raw->options.maxPlayers) + ", ttl " + std::to_string(raw->options.playerTtlMs) + " ms)");
    AddActor(c, *raw, /*created=*/true);
  }

  void OnJoin(Client* c, const JoinRoomMsg& m) {
    if (c->room) return JoinFail(c, MsgType::JoinRoom, JoinError::AlreadyInRoom);
    auto it = rooms.find(m.name);
    if (it == rooms.end()) return JoinFail(c, MsgType::JoinRoom, JoinError::GameDoesNotExist);
    JoinExisting(c, *it->second, MsgType::JoinRoom, m.rejoinToken);
  }

  void JoinExisting(Client* c, Room& room, MsgType op, uint64_t token) {
    // The token is tried before the open and full checks, since a returning player's seat is
    // already counted: a closed or full room still lets them back. A token that matches no
    // inactive seat falls through to a normal join.
    if (token != 0) {
      for (auto& [num, a] : room.actors) {
        if (!a.active() && a.rejoinToken == token) return Rejoin(c, room, a);
      }
    }
    if (!room.options.open) return JoinFail(c, op, JoinError::GameClosed);
    // Inactive seats are counted too, so a place held for a rejoin is not given to somebody else.
    if (room.actors.size() >= room.options.maxPlayers) return JoinFail(c, op, JoinError::GameFull);
    AddActor(c, room, /*created=*/false);
  }

  void OnJoinRandom(Client* c, const JoinRandomMsg& m) {
    if (c->room) return JoinFail(c, MsgType::JoinRandom, JoinError::AlreadyInRoom);
    std::vector<Room*> candidates;
    for (auto& [name, r] : rooms) {
      const auto& o = r->options;
      if (!o.open || !o.visible) continue;
      if (m.expectedMaxPlayers != 0 && o.maxPlayers != m.expectedMaxPlayers) continue;
      if (r->actors.size() >= o.maxPlayers) continue;
      candidates.push_back(r.get());
    }
    if (candidates.empty()) return JoinFail(c, MsgType::JoinRandom, JoinError::NoMatchFound);
    AddActor(c, *candidates[rng() % candidates.size()], /*created=*/false);
  }

  PlayerInfo InfoOf(const Room& room, const Actor& a) const {
    PlayerInfo p;
    p.actor = a.number;
    p.nickname = a.nickname;
    // Without the room's option the id stays unset in what the other players receive.
    if (room.options.publishUserId) p.userId = a.userId;
    p.active = a.active();
    p.properties = ToList(a.props);
    return p;
  }

  void SendJoinSnapshot(Client* c, Room& room, const Actor& self, bool created) {
    JoinedMsg j;
    j.roomName = room.name;
    j.actor = self.number;
    j.rejoinToken = self.rejoinToken;
    j.created = created;
    j.options = room.options;
    j.properties = ToList(room.props);
    j.master = room.master;
    j.scene = room.scene;
    j.serverTime = Now();
    // The joiner already stands in the actor map, so the list includes the joiner's own entry as
    // well as the inactive players.
    for (auto& [num, a] : room.actors) j.players.push_back(InfoOf(room, a));
    Send(c, Encode(j));
    // The cache follows the properties, in the order the server received it, before live traffic.
    for (auto& e : room.cache) Send(c, e.packet);
    // The whole snapshot goes out on the one reliable channel, which keeps its order, so this
    // marker cannot overtake the cached messages before it.
    Send(c, EncodeEmpty(MsgType::JoinComplete));
  }

  void AddActor(Client* c, Room& room, bool created) {
    Actor a;
    // A new number is taken for a new seat even when others have left, so cached messages and view
    // ids tied to an old number do not pass to a newcomer.
    a.number = room.nextActor++;
    a.client = c;
    a.nickname = c->nickname;
    a.userId = c->userId;
    a.rejoinToken = NewToken();
    c->room = &room;
    c->actor = a.number;
    ++playersInRooms;
    LeaveLobby(c);
    // The room may have been waiting out its empty time; left in this set, it would be closed by
    // Housekeeping with the new player inside.
    emptyRooms.erase(&room);
    // References into a std::map stay valid while other actors come and go, so this one can be
    // used to the end of the method.
    auto& stored = room.actors.emplace(a.number, std::move(a)).first->second;
    Touch(room);
    // A master of 0 is tested first, because no actor has that number and the lookup would throw.
    bool needMaster = room.master == 0 || !room.actors.at(room.master).active();
    if (needMaster) room.master = stored.number;
    BroadcastOthers(room, stored.number, Encode(InfoOf(room, stored)));
    SendJoinSnapshot(c, room, stored, created);
    // The others hear of the new player before they hear that the player is now master. In a room
    // just created there is nobody else to tell.
    if (needMaster && !created) BroadcastOthers(room, stored.number, Encode(ActorMsg{room.master}, MsgType::MasterChanged));
  }

  void Rejoin(Client* c, Room& room, Actor& a) {
    a.client = c;
    a.inactiveUntil = 0;
    a.nickname = c->nickname;
    // The token just used is replaced, and the new one reaches the client in the snapshot. The
    // seat's number and properties stay as they were.
    a.rejoinToken = NewToken();
    c->room = &room;
    c->actor = a.number;
    ++playersInRooms;
    LeaveLobby(c);
    // The seat was counted as inactive when its connection went. With the last such seat taken up
    // again, Housekeeping has no reason to visit the room.
    if (--room.inactiveCount == 0) roomsWithInactive.erase(&room);
    Touch(room);
    // Zero here means that no active player was left to take over, so the first to return leads
    // the room.
    bool needMaster = room.master == 0;
    if (needMaster) room.master = a.number;
    BroadcastOthers(room, a.number, Encode(InfoOf(room, a)));
    SendJoinSnapshot(c, room, a, false);
    if (needMaster) BroadcastOthers(room, a.number, Encode(ActorMsg{room.master}, MsgType::MasterChanged));
  }

  void SetMaster(Room& room, ActorNumber actor) {
    if (room.master == actor) return;
    room.master = actor;
    BroadcastAll(room, Encode(ActorMsg{actor}, MsgType::MasterChanged));
  }

  // The lowest active actor takes over when the master is gone.
  void HandOverIfNeeded(Room& room) {
    auto it = room.actors.find(room.master);
    if (it != room.actors.end() && it->second.active()) return;
    ActorNumber next = 0;
    for (auto& [num, a] : room.actors)
      if (a.active()) {
        next = num;
        break;
      }
    if (next == 0) {
      // Only inactive seats are left, so nobody leads until Rejoin or AddActor sets a new master.
      room.master = 0;
      return;
    }
    SetMaster(room, next);
  }

  void LeaveRoom(Client* c, bool becomeInactive, bool notify) {
    Room& room = *c->room;
    ActorNumber num = c->actor;
    c->room = nullptr;
    c->actor = 0;
    --playersInRooms;
    // Queued before the others are told, and the seat is detached by then, so the leaver gets no
    // more traffic from this room after it.
    if (notify) Send(c, Encode(LeftRoomMsg{LeaveReason::Requested}));
    auto& a = room.actors.at(num);
    if (becomeInactive && room.options.playerTtlMs > 0) {
      // The actor stays in the map with its properties, and its buffered calls stay in the cache.
      // With a time-to-live of 30000 ms a player who leaves at 100 can return until 130.
      a.client = nullptr;
      a.inactiveUntil = Now() + room.options.playerTtlMs / 1000.0;
      ++room.inactiveCount;
      roomsWithInactive.insert(&room);
      BroadcastAll(room, Encode(PlayerLeftMsg{num, true}));
      HandOverIfNeeded(room);
      return;
    }
    RemoveActor(room, num);
  }

  // Removes an actor for good (its client, if any, has been detached already).
  void RemoveActor(Room& room, ActorNumber num) {
    auto found = room.actors.find(num);
    if (found == room.actors.end()) return;
    // Only a seat that LeaveRoom had made inactive was counted, so only such a seat lowers the
    // count.
    if (!found->second.active() && --room.inactiveCount == 0) roomsWithInactive.erase(&room);
    room.actors.erase(found);
    Touch(room);
    BroadcastAll(room, Encode(PlayerLeftMsg{num, false}));
    // A buffered call lives as long as its caller; cached events and objects go when the room asks
    // (the clients remove the leaver's objects themselves on the same notice).
    std::erase_if(room.cache, [&](const CacheEntry& e) {
      bool gone = e.owner == num && (e.kind == EntryKind::Rpc || room.options.cleanupCacheOnLeave);
      if (gone) room.cacheBytes -= e.packet.size();
      return gone;
    });
    if (room.actors.empty()) {
      if (room.options.emptyRoomTtlMs == 0) {
        // This frees the room, so the reference must not be touched afterwards; callers that go on
        // working with the room have to know whether the last seat was removed.
        CloseRoom(room);
        return;
      }
      room.emptyUntil = Now() + room.options.emptyRoomTtlMs / 1000.0;
      // Without players nobody leads, and the next player to join becomes the master client
      // through AddActor.
      room.master = 0;
      emptyRooms.insert(&room);
      return;
    }
    HandOverIfNeeded(room);
  }

  void RemoveViewCalls(Room& room, int firstViewId, int viewCount) {
    std::erase_if(room.cache, [&](const CacheEntry& e) {
      // The upper end is exclusive: a first id of 1001 with a count of 3 removes the buffered
      // calls of views 1001, 1002 and 1003.
      bool gone = e.kind == EntryKind::Rpc && e.viewId >= firstViewId && e.viewId < firstViewId + viewCount;
      if (gone) room.cacheBytes -= e.packet.size();
      return gone;
    });
  }

  void CloseRoom(Room& room) {
    Log("room closed " + LogSafe(room.name));
    if (cfg.role == ServerRole::Game) {
      // The name moves from the changed to the closed list, so the next report does not try to
      // describe a room that no longer exists.
      changedRooms.erase(room.name);
      closedRooms.push_back(room.name);
    }
    // Both sets hold plain pointers, so the room has to leave them before it is freed below.
    roomsWithInactive.erase(&room);
    emptyRooms.erase(&room);
    rooms.erase(room.name);  // frees the room
    counters.rooms.store(static_cast<uint32_t>(rooms.size()), std::memory_order_relaxed);
  }

  void ClearCache(Room& room, uint8_t scope) {
    std::erase_if(room.cache, [&](const CacheEntry& e) {
      // The scope bits combine, so one message can clear several kinds at once; an entry whose
      // kind has no bit set stays.
      bool gone = (e.kind == EntryKind::Event && (scope & kCacheEvents)) ||
                  (e.kind == EntryKind::Rpc && (scope & kCacheRpcs)) ||
                  (e.kind == EntryKind::Object && (scope & kCacheObjects));
      if (gone) room.cacheBytes -= e.packet.size();
      return gone;
    });
  }

  bool AddToCache(Room& room, CacheEntry entry) {
    // A full cache gives up no older entry for a new one: the new one is refused, and the caller
    // decides whether the message is relayed all the same.
    if (room.cache.size() >= cfg.maxCachedPerRoom || room.cacheBytes + entry.packet.size() > cfg.maxCacheBytesPerRoom)
      return false;
    room.cacheBytes += entry.packet.size();
    room.cache.push_back(std::move(entry));
    return true;
  }

  void OnSetRoomProps(Client* c, const SetRoomPropsMsg& m) {
    Room* r = MasterRoom(c, MsgType::SetRoomProps);
    if (!r) return;
    // At creation 0 means as many as the server allows; here it is refused, as is a value above
    // the server's limit.
    if (m.maxPlayers && (*m.maxPlayers == 0 || *m.maxPlayers > cfg.maxPlayersPerRoom))
      return OpError(c, MsgType::SetRoomProps, OpErrorCode::InvalidValue);
    // This is the last step that can fail, so it comes before the options are written and a
    // refused request leaves the room as it was.
    if (!ApplyProps(r->props, m.properties)) return OpError(c, MsgType::SetRoomProps, OpErrorCode::TooLarge);
    if (m.open) r->options.open = *m.open;
    if (m.visible) r->options.visible = *m.visible;
    // A maximum below the number of players present removes nobody; it just keeps new ones out
    // until enough seats are free.
    if (m.maxPlayers) r->options.maxPlayers = *m.maxPlayers;
    Touch(*r);
    RoomPropsChangedMsg out;
    out.open = r->options.open;
    out.visible = r->options.visible;
    out.maxPlayers = r->options.maxPlayers;
    // The options go out with their resulting values but the properties only as changed, so
    // receivers apply them on top of what they have, with null values as deletions.
    out.properties = m.properties;
    out.by = c->actor;
    BroadcastAll(*r, Encode(out));
  }

  void OnSetPlayerProps(Client* c, const SetPlayerPropsMsg& m) {
    Room* r = InRoom(c, MsgType::SetPlayerProps);
    if (!r) return;
    // Only the sender's own actor: the message names no actor, so nobody can set another's.
    auto& a = r->actors.at(c->actor);
    if (!ApplyProps(a.props, m.properties)) return OpError(c, MsgType::SetPlayerProps, OpErrorCode::TooLarge);
    BroadcastAll(*r, Encode(PlayerPropsChangedMsg{c->actor, m.properties}));
  }

  void Relay(Room& room, ActorNumber sender, ReceiverGroup receivers, const std::vector<uint8_t>& packet,
             bool reliable) {
    switch (receivers) {
      case ReceiverGroup::Others: BroadcastOthers(room, sender, packet, reliable); break;
      case ReceiverGroup::All: BroadcastAll(room, packet, reliable); break;
      case ReceiverGroup::MasterClient: {
        ActorNumber master = room.master;
        // When the sender is itself the master client, the event comes back to it through this
        // case.
        Broadcast(room, packet, reliable, [master](const Actor& a) { return a.number == master; });
        break;
      }
    }
  }

  void OnRaiseEvent(Client* c, RaiseEventMsg& m, bool reliable) {
    Room* r = InRoom(c, MsgType::RaiseEvent);
    if (!r) return;
    if (m.payload.size() > cfg.maxEventBytes) return OpError(c, MsgType::RaiseEvent, OpErrorCode::TooLarge);
    // What is relayed must decode on every client, so the server checks it first; only the
    // service events it acts on itself are decoded into values.
    const bool service = m.code >= kFirstReservedEventCode;
    RoomDecodeResult decoded;
    bool valid = m.payload.empty();
    // Decoding here both checks the payload and yields the value OnServiceEvent needs, so a
    // service event is not decoded a second time.
    if (!valid && service) valid = (decoded = DecodeRoomValue(m.payload)).ok();
    if (!valid && !service) valid = IsValidRoomValue(m.payload);
    if (!valid) {
      counters.malformed.fetch_add(1, std::memory_order_relaxed);
      return OpError(c, MsgType::RaiseEvent, OpErrorCode::InvalidValue);
    }
    if (service) return OnServiceEvent(c, *r, m, decoded.value);
    // The payload is moved out of the message here, so the size and validity checks that read it
    // have to come before.
    auto packet = Encode(EventInMsg{c->actor, m.code, std::move(m.payload)});
    if (m.caching != EventCaching::DoNotCache) {
      // A full cache does not stop the event: the sender is told that later joiners will miss it,
      // and those present still receive it.
      if (!AddToCache(*r, {EntryKind::Event, c->actor, 0, 0, packet}))
        OpError(c, MsgType::RaiseEvent, OpErrorCode::CacheFull);
      reliable = true;  // what joiners get must reach those present too
    }
    Relay(*r, c->actor, m.receivers, packet, reliable);
  }

  // Remote calls, networked creation and destruction: the server routes and keeps them itself.
  void OnServiceEvent(Client* c, Room& room, RaiseEventMsg& m, const RoomValue& value) {
    switch (m.code) {
      case kRpcEventCode: {
        auto call = RpcCall::FromValue(value);
        if (!call) return OpError(c, MsgType::RaiseEvent, OpErrorCode::InvalidValue);
        auto packet = Encode(EventInMsg{c->actor, m.code, std::move(m.payload)});
        // As with cached events, a call that no longer fits the cache is reported to the caller
        // but still relayed.
        if (IsBuffered(call->target) && !AddToCache(room, {EntryKind::Rpc, c->actor, call->viewId, 1, packet}))
          OpError(c, MsgType::RaiseEvent, OpErrorCode::CacheFull);
        switch (call->target) {
          // "All" and "master client" ran at once on the caller when it was among the receivers.
          case zv::RpcTarget::All:
          case zv::RpcTarget::AllBuffered:
          case zv::RpcTarget::Others:
          case zv::RpcTarget::OthersBuffered: BroadcastOthers(room, c->actor, packet); break;
          case zv::RpcTarget::MasterClient:
            if (room.master != c->actor) Relay(room, c->actor, ReceiverGroup::MasterClient, packet, true);
            break;
          // "Via server" comes back to the caller too, in the one order the server relays it.
          case zv::RpcTarget::AllViaServer:
          case zv::RpcTarget::AllBufferedViaServer: BroadcastAll(room, packet); break;
        }
        return;
      }
      case kInstantiateEventCode: {
        auto call = InstantiateCall::FromValue(value);
        // An object needs at least one view, and as the first id of a block is not used, it can
        // have at most one fewer than the block holds.
        if (!call || call->viewCount < 1 || call->viewCount >= zv::kViewIdsPerActor)
          return OpError(c, MsgType::RaiseEvent, OpErrorCode::InvalidValue);
        // A client creates objects only in its own block of view ids.
        int last = call->firstViewId + call->viewCount - 1;
        // With blocks of 1000, say, actor 3 may use 3001 to 3999: two views from 3998 end at 3999
        // and pass, three end at 4000, which belongs to actor 4, and are refused.
        if (call->firstViewId / zv::kViewIdsPerActor != c->actor || call->firstViewId % zv::kViewIdsPerActor == 0 ||
            last / zv::kViewIdsPerActor != c->actor)
          return OpError(c, MsgType::RaiseEvent, OpErrorCode::NotOwner);
        // The id ranges of two objects may not overlap: if 3001 to 3003 is taken, a new object at
        // 3003 to 3004 is refused because both would hold 3003.
        for (auto& e : room.cache)
          if (e.kind == EntryKind::Object && call->firstViewId <= e.viewId + e.viewCount - 1 && e.viewId <= last)
            return OpError(c, MsgType::RaiseEvent, OpErrorCode::InvalidValue);
        auto packet = Encode(EventInMsg{c->actor, m.code, std::move(m.payload)});
        // Unlike an event, an object that cannot be cached is not created: later joiners would not
        // get it, and the destroy case finds objects only in the cache.
        if (!AddToCache(room, {EntryKind::Object, c->actor, call->firstViewId, call->viewCount, packet}))
          return OpError(c, MsgType::RaiseEvent, OpErrorCode::CacheFull);
        BroadcastOthers(room, c->actor, packet);
        return;
      }
      case kDestroyEventCode: {
        auto call = DestroyCall::FromValue(value);
        if (!call) return OpError(c, MsgType::RaiseEvent, OpErrorCode::InvalidValue);
        // An object is known by its first view id, so a destroy that names one of its other views
        // finds nothing and is refused.
        auto it = std::find_if(room.cache.begin(), room.cache.end(), [&](const CacheEntry& e) {
          return e.kind == EntryKind::Object && e.viewId == call->firstViewId;
        });
        if (it == room.cache.end()) return OpError(c, MsgType::RaiseEvent, OpErrorCode::InvalidValue);
        // The room's master client may destroy objects of other players as well; everybody else
        // only their own.
        if (it->owner != c->actor && room.master != c->actor)
          return OpError(c, MsgType::RaiseEvent, OpErrorCode::NotOwner);
        // The count is read before the erase, which ends the iterator's life, and is needed
        // afterwards to find the object's calls.
        int count = it->viewCount;
        room.cacheBytes -= it->packet.size();
        room.cache.erase(it);
        // Buffered calls to the destroyed views go too, or later joiners would be sent calls for
        // an object they never receive.
        RemoveViewCalls(room, call->firstViewId, count);
        BroadcastOthers(room, c->actor, Encode(EventInMsg{c->actor, m.code, std::move(m.payload)}));
        return;
      }
      default: return OpError(c, MsgType::RaiseEvent, OpErrorCode::InvalidValue);
    }
  }

  // --- time-driven work ---
  void Housekeeping(double now) {
    // Inactive slots past their time-to-live.
    std::vector<Room*> touched(roomsWithInactive.begin(), roomsWithInactive.end());
    // The loop walks a copy, because RemoveActor takes rooms out of the set itself when their last
    // inactive seat goes.
    for (Room* room : touched) {
      // The numbers are gathered first, since RemoveActor erases from the very map that is being
      // searched.
      std::vector<ActorNumber> expired;
      for (auto& [num, a] : room->actors)
        if (!a.active() && a.inactiveUntil <= now) expired.push_back(num);
      for (ActorNumber num : expired) {
        bool last = room->actors.size() == 1;  // removing it closes (and frees) the room
        RemoveActor(*room, num);
        if (last) break;
      }
    }
    for (Room* room : std::vector<Room*>(emptyRooms.begin(), emptyRooms.end()))
      if (room->emptyUntil <= now) CloseRoom(*room);
    // Connections that never said hello.
    std::vector<Client*> late;
    for (uint32_t id : unwelcomed)
      if (auto it = clients.find(id); it != clients.end() && now - it->second->connectedAt > cfg.helloTimeout)
        late.push_back(it->second.get());
    // Drop erases from unwelcomed, so the late clients are collected in full before the first is
    // dropped.
    for (Client* c : late) Drop(c, RefuseCode::HelloTimeout, "No hello received");
    if (cfg.role == ServerRole::Master) SweepGameServers(now);
  }

  void LobbyTick() {
    auto s = CurrentLobbyStats();
    // The players still looking are worked out from the other figures, so comparing these three is
    // enough to see a change.
    if (lobbyMembers == 0 || (s.players == lastLobbyStats.players && s.playersInRooms == lastLobbyStats.playersInRooms &&
                              s.rooms == lastLobbyStats.rooms))
      return;
    lastLobbyStats = s;
    auto packet = Encode(s);
    ENetPacket* p = nullptr;
    for (auto& [id, c] : clients) {
      if (!c->inLobby || c->closing || !c->peer) continue;
      if (!p) p = enet_packet_create(packet.data(), packet.size(), ENET_PACKET_FLAG_RELIABLE);
      if (enet_peer_send(c->peer, kReliableChannel, p) == 0) counters.messagesOut.fetch_add(1, std::memory_order_relaxed);
    }
    // ENet frees the packet after the last peer has sent it. If no peer took it, its count is
    // still zero and it has to be freed here.
    if (p && p->referenceCount == 0) enet_packet_destroy(p);
  }

  void StatsTick(double interval) {
    // The counters run on from the start, so a rate is the difference from the last sample over
    // the time between: 1500 more messages in 5 seconds print as 300. The dropped datagrams are
    // printed as a running total.
    uint64_t in = counters.messagesIn.load(), out = counters.messagesOut.load();
    uint64_t bin = counters.bytesIn.load(), bout = counters.bytesOut.load();
    const DatagramBatch::Counts io = batch->counts();
    char line[384];
    std::snprintf(line, sizeof(line),
                  "stats players=%u rooms=%u msgs_in/s=%.0f msgs_out/s=%.0f bytes_in/s=%.0f bytes_out/s=%.0f "
                  "datagrams_out/s=%.0f send_calls/s=%.0f send_drops=%llu",
                  counters.players.load(), counters.rooms.load(), (in - statsMsgIn) / interval,
                  (out - statsMsgOut) / interval, (bin - statsBytesIn) / interval, (bout - statsBytesOut) / interval,
                  (io.datagramsSent - statsIo.datagramsSent) / interval, (io.sendCalls - statsIo.sendCalls) / interval,
                  static_cast<unsigned long long>(io.datagramsDropped));
    statsIo = io;
    statsMsgIn = in;
    statsMsgOut = out;
    statsBytesIn = bin;
    statsBytesOut = bout;
    Log(line);
  }

  void Tick() {
    double now = Now();
    if (now >= nextHousekeeping) {
      Housekeeping(now);
      // Time-to-live and hello checks therefore run at most every 20 ms, however short the rounds
      // are.
      nextHousekeeping = now + 0.02;
    }
    if (now >= nextLobbyStats) {
      LobbyTick();
      nextLobbyStats = now + cfg.lobbyStatsInterval;
    }
    if (cfg.statsInterval > 0 && now >= nextStats) {
      // The first pass only sets the time, as there is no earlier sample to compare with. Later
      // passes add the delay: with an interval of 5 and a tick 0.1 late, the rates are divided by
      // 5.1.
      if (nextStats > 0) StatsTick(cfg.statsInterval + (now - nextStats));
      nextStats = now + cfg.statsInterval;
    }
  }

  void Handle(ENetEvent& ev) {
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT: OnConnect(ev.peer); break;
      case ENET_EVENT_TYPE_DISCONNECT: OnDisconnect(ev.peer); break;
      case ENET_EVENT_TYPE_RECEIVE:
        OnReceive(ev.peer, ev.packet, ev.channelID);
        // ENet hands a received packet over to the caller. OnReceive only views its bytes, so it
        // is freed once that returns, and data needed for longer must have been copied.
        enet_packet_destroy(ev.packet);
        break;
      case ENET_EVENT_TYPE_NONE: break;
    }
  }

  // One round: waits up to timeoutMs for the first event, then takes everything that is there,
  // runs the timers and sends what the round produced.
  void Service(int timeoutMs) {
    if (!host) return;
    uint32_t sentBefore = host->totalSentData;
    ENetEvent ev;
    int budget = 1 << 16;  // bounded so timers still run under a flood
    intaking = this;
    // The half-open figures of the last round are stale by now; the first connect of this round
    // counts again.
    halfOpenCounted = false;
    // A wait happens outside the batch: what ENet sends before it waits must not wait with it.
    std::optional<DatagramBatch::Scope> batched;
    if (timeoutMs <= 0) batched.emplace(*batch);
    int r = enet_host_service(host, &ev, static_cast<enet_uint32>(std::max(timeoutMs, 0)));
    if (!batched) batched.emplace(*batch);
    // Datagrams the batch has already taken from the socket cannot be seen there any more, so the
    // loop also goes on while some of them wait.
    while ((r > 0 || batch->HasReceived()) && budget-- > 0) {
      if (r > 0) Handle(ev);
      // Events ENet has already queued come first; the socket is read again once there are none
      // left.
      r = enet_host_check_events(host, &ev);
      if (r == 0) r = enet_host_service(host, &ev, 0);
    }
    intaking = nullptr;
    // ENet has returned and no event is in hand, so peers can be dropped or reset here without
    // pulling them from under the loop.
    DropOversized();
    ExpireHalfOpen(Now());
    Tick();
    if (link) ServiceLink(Now());
    // The outboxes are emptied after events and timers, so what either of them queued can still
    // leave in this round.
    FlushOutboxes();
    enet_host_flush(host);
    // Closing the scope sends what the batch holds. It has to follow enet_host_flush, which writes
    // the round's last datagrams into the batch.
    batched.reset();
    // The 32-bit difference stays right when ENet's counter wraps: from 4294967290 to 10 it gives
    // 16.
    counters.bytesOut.fetch_add(uint32_t(host->totalSentData - sentBefore), std::memory_order_relaxed);
  }

  // Rounds at the tick: datagrams gather in the socket between rounds, so each round takes them in
  // a few ENet calls (each walks every peer) and each client gets one datagram per round.
  void Run(const std::atomic<bool>& stop) {
    using namespace std::chrono;
    auto tick = duration_cast<steady_clock::duration>(duration<double, std::milli>(std::max(cfg.tickMs, 0.0)));
    auto next = steady_clock::now();
    while (!stop.load(std::memory_order_relaxed)) {
      // The due time grows by whole ticks and does not start from the end of the round, so the
      // work does not stretch the period: at 10 ms, a round of 4 ms sleeps 6.
      next += tick;
      Service(0);
      auto now = steady_clock::now();
      if (next > now)
        std::this_thread::sleep_until(next);
      else
        next = now;  // a long round: no catching up in a burst
    }
  }
};

// A game server's connection to its master: it registers, then reports its rooms as they change
// and its load once a second. A lost master is tried again every second; the rooms stay.
struct RoomServer::Impl::MasterLink : ConnectionListener {
  explicit MasterLink(Impl& owner) : server(owner) {}
  Impl& server;
  RoomConnection connection;
  double nextAttempt = 0, nextReport = 0, nextHeartbeat = 0;
  // Set once an outage has been logged, so the tries that follow every second do not write the
  // same line again.
  bool lost = false;

  void OnWelcome(const WelcomeMsg&) override {
    const ServerConfig& cfg = server.cfg;
    // The shared key goes first; a game server without one uses the key of its process, which
    // OnRegisterGameServer accepts from any address.
    const std::string& key = cfg.clusterKey.empty() ? cfg.siblingKey : cfg.clusterKey;
    connection.Send(Encode(RegisterGameServerMsg{cfg.publicHost, server.boundPort, uint32_t(cfg.maxClients), key}));
    // A master met for the first time, or again after losing it, learns every room.
    for (auto& [name, room] : server.rooms) server.changedRooms.insert(name);
    // The master drops a game server's rooms when its link ends, so closings from before have
    // nothing left to remove there.
    server.closedRooms.clear();
    server.counters.registered.store(true, std::memory_order_relaxed);
    server.Log("registered with the master at " + cfg.masterHost + ":" + std::to_string(cfg.masterPort));
    // Zero makes the report due at once, so the full room list does not wait for the report
    // interval.
    nextReport = 0;
    lost = false;
  }
  void OnClosed(RefuseCode, const std::string& reason, bool wasConnected) override {
    server.counters.registered.store(false, std::memory_order_relaxed);
    if (!lost) server.Log("lost the master at " + server.cfg.masterHost + ":" + std::to_string(server.cfg.masterPort) + ": " +
                          (wasConnected ? reason : std::string("unreachable")));
    lost = true;
    // ServiceLink tries again from this time on, which keeps a master that refuses or fails at
    // once from being tried every round.
    nextAttempt = server.Now() + 1.0;
  }
};

void RoomServer::Impl::ServiceLink(double now) {
  MasterLink& l = *link;
  if (l.connection.status() == RoomConnection::Status::Idle && now >= l.nextAttempt) {
    l.nextAttempt = now + 1.0;
    std::string error;
    if (!l.connection.Connect(cfg.masterHost, cfg.masterPort, HelloMsg{kProtocolVersion, cfg.appVersion, "game server", ""}, &error) &&
        !l.lost) {
      Log("cannot reach the master: " + error);
      l.lost = true;
    }
  }
  l.connection.Service(l);
  // The connection calls OnWelcome or OnClosed on the link, so the flag is read after it was
  // serviced. Being connected is not enough, since the registration is sent only on the welcome.
  if (!l.connection.connected() || !counters.registered.load(std::memory_order_relaxed)) return;
  const bool changed = !changedRooms.empty() || !closedRooms.empty();
  // Changes wait for the report interval, so a burst goes out together. The heartbeat goes out
  // even without changes, or the master's sweep would take this server for silent.
  if ((changed && now >= l.nextReport) || now >= l.nextHeartbeat) {
    l.nextReport = now + cfg.reportInterval;
    l.nextHeartbeat = now + 1.0;
    GameServerReportMsg report;
    report.players = counters.players.load(std::memory_order_relaxed);
    report.playersInRooms = playersInRooms;
    // Names beyond the limit stay in the set for the next report: with a limit of 100, 250 changed
    // rooms take three reports.
    for (auto it = changedRooms.begin(); it != changedRooms.end() && report.changed.size() < kMaxRoomsInReport;) {
      // A name whose room no longer exists is simply taken off the list, since CloseRoom reports
      // closings in their own list.
      if (auto r = rooms.find(*it); r != rooms.end()) {
        const Room& room = *r->second;
        report.changed.push_back({room.name, room.options.open, room.options.visible, room.options.maxPlayers,
                                  uint8_t(std::min<size_t>(room.actors.size(), 255))});
      }
      it = changedRooms.erase(it);
    }
    const size_t closedNow = std::min(closedRooms.size(), kMaxRoomsInReport);
    report.closed.assign(closedRooms.begin(), closedRooms.begin() + long(closedNow));
    // Just the names that went into this report are removed; the rest wait for the next one.
    closedRooms.erase(closedRooms.begin(), closedRooms.begin() + long(closedNow));
    l.connection.Send(Encode(report));
    l.connection.Flush();
  }
}

RoomServer::RoomServer(ServerConfig config, ServerLog log) : impl_(std::make_unique<Impl>()) {
  impl_->cfg = std::move(config);
  impl_->log = std::move(log);
  // A seed of 0 asks for a random one, mixed from the clock and the system. Any other value makes
  // room names, rejoin tokens and random joins repeat from run to run.
  uint64_t seed = impl_->cfg.seed ? impl_->cfg.seed
                                  : uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                        std::random_device{}();
  impl_->rng.seed(seed);
}

RoomServer::~RoomServer() { Shutdown(); }

bool RoomServer::Start(std::string* error) {
  InitEnet();
  ENetAddress addr;
  // The text is tried as a numeric address first, then as a host name that has to be resolved.
  if (enet_address_set_host_ip(&addr, impl_->cfg.bind.c_str()) != 0 &&
      enet_address_set_host(&addr, impl_->cfg.bind.c_str()) != 0) {
    if (error) *error = "cannot resolve bind address " + impl_->cfg.bind;
    return false;
  }
  addr.port = impl_->cfg.port;
  // The 16 slots beyond maxClients let a client over the limit connect long enough to be told so.
  // The upper bound is the protocol's reserved peer id, which no slot may use.
  size_t peers = std::min<size_t>(impl_->cfg.maxClients + 16, ENET_PROTOCOL_MAXIMUM_PEER_ID);
  // The two zeros leave the incoming and outgoing bandwidth unlimited.
  impl_->host = enet_host_create(&addr, peers, kChannelCount, 0, 0);
  if (!impl_->host) {
    if (error) *error = "cannot bind " + impl_->cfg.bind + ":" + std::to_string(impl_->cfg.port);
    return false;
  }
  // Room for the datagrams of a slow round; the kernel holds this to its own maximum.
  enet_socket_set_option(impl_->host->socket, ENET_SOCKOPT_RCVBUF, int(impl_->cfg.socketBufferBytes));
  enet_socket_set_option(impl_->host->socket, ENET_SOCKOPT_SNDBUF, int(impl_->cfg.socketBufferBytes));
  // Refuse oversized packets before ENet gathers their fragments.
  impl_->host->maximumPacketSize = impl_->cfg.maxEventBytes + 1024;
  // With a maxEventBytes of 1000 a packet may have 2024 bytes, and the received data waiting to be
  // handled may reach 4 * 2024 * 16, which is 129536.
  impl_->host->maximumWaitingData = 4 * (impl_->cfg.maxEventBytes + 1024) * 16;
  impl_->host->intercept = &Impl::Intercept;
  // The batch works on this host's socket, so it is made after the host and let go together with
  // it in Shutdown.
  impl_->batch = std::make_unique<DatagramBatch>(impl_->host->socket);
  if (impl_->cfg.role == ServerRole::Game) impl_->link = std::make_unique<Impl::MasterLink>(*impl_);
  ENetAddress bound;
  // With a configured port of 0 the system picks one, so the real port is asked for. It is what
  // port() returns and what a game server tells its master.
  if (enet_socket_get_address(impl_->host->socket, &bound) == 0)
    impl_->boundPort = bound.port;
  else
    impl_->boundPort = impl_->cfg.port;
  return true;
}

uint16_t RoomServer::port() const { return impl_->boundPort; }
void RoomServer::Service(int timeoutMs) { impl_->Service(timeoutMs); }

void RoomServer::Run(const std::atomic<bool>& stop) {
  impl_->Run(stop);
  // Called on the thread that ran the rounds, so the connections end where they were served. The
  // destructor calls it again and finds no host.
  Shutdown();
}

void RoomServer::Shutdown() {
  auto& im = *impl_;
  if (!im.host) return;
  // The send interval is ignored here, because no later round will send what is still waiting.
  im.FlushOutboxes(/*all=*/true);
  // Drop changes a client but leaves the map alone, so the loop may run over it directly.
  for (auto& [id, c] : im.clients) im.Drop(c.get(), RefuseCode::Shutdown, "Server shutting down");
  enet_host_flush(im.host);
  auto until = im.Now() + 0.5;
  ENetEvent ev;
  // For at most half a second events are still handled, so that disconnects pass through
  // OnDisconnect and empty the map. Clients that do not answer in time are cleared below.
  while (!im.clients.empty() && im.Now() < until) {
    if (enet_host_service(im.host, &ev, 10) > 0) im.Handle(ev);
  }
  for (auto& [id, c] : im.clients) {
    im.DiscardOutbox(c.get());
    if (c->peer) {
      // The client is about to be freed, so its peer must not keep pointing at it.
      c->peer->data = nullptr;
      enet_peer_reset(c->peer);
    }
  }
  im.clients.clear();
  if (im.link) im.link->connection.Close();
  im.link.reset();
  im.rooms.clear();
  im.roomsWithInactive.clear();
  im.emptyRooms.clear();
  enet_host_destroy(im.host);
  im.host = nullptr;
  im.batch.reset();
}

const ServerCounters& RoomServer::counters() const { return impl_->counters; }
double RoomServer::Now() const { return impl_->Now(); }

RoomServerThread::RoomServerThread(ServerConfig config, ServerLog log) : server_(std::move(config), std::move(log)) {}
RoomServerThread::~RoomServerThread() { Stop(); }

bool RoomServerThread::Start(std::string* error) {
  // Binding happens on the caller's thread, so a failure comes back as a result. Once the thread
  // below runs, the rooms and clients belong to it.
  if (!server_.Start(error)) return false;
  thread_ = std::thread([this] { server_.Run(stop_); });
  return true;
}

void RoomServerThread::Stop() {
  stop_ = true;
  // The loop sees the flag after its current round, and Shutdown may then take another half
  // second, so this can wait that long. A second call finds nothing to join.
  if (thread_.joinable()) thread_.join();
}

}  // namespace zv::rooms
