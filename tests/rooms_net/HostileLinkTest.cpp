// The room server under traffic no client of ours sends: floods of connects that never finish the
// handshake, and packets far larger than any message.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/rooms_net/NetHarness.h"

namespace zv::rooms::test {
namespace {

// The first datagram of an ENet connection; the flood never answers the server's reply.
std::vector<uint8_t> ConnectDatagram(uint32_t connectId) {
  std::vector<uint8_t> d(sizeof(ENetProtocolHeader) + sizeof(ENetProtocolConnect));
  ENetProtocolHeader header{};
  header.peerID = htons(uint16_t(int(ENET_PROTOCOL_MAXIMUM_PEER_ID) | int(ENET_PROTOCOL_HEADER_FLAG_SENT_TIME)));
  header.sentTime = htons(1);
  ENetProtocolConnect c{};
  c.header.command = uint8_t(int(ENET_PROTOCOL_COMMAND_CONNECT) | int(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE));
  c.header.channelID = 0xFF;
  c.header.reliableSequenceNumber = htons(1);
  c.incomingSessionID = c.outgoingSessionID = 0xFF;
  c.mtu = htonl(1392);
  c.windowSize = htonl(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
  c.channelCount = htonl(2);
  c.packetThrottleInterval = htonl(ENET_PEER_PACKET_THROTTLE_INTERVAL);
  c.packetThrottleAcceleration = htonl(ENET_PEER_PACKET_THROTTLE_ACCELERATION);
  c.packetThrottleDeceleration = htonl(ENET_PEER_PACKET_THROTTLE_DECELERATION);
  c.connectID = connectId;
  std::memcpy(d.data(), &header, sizeof header);
  std::memcpy(d.data() + sizeof header, &c, sizeof c);
  return d;
}

// Sends unanswered connects to the server from 127.0.1.0 ... and on, `ports` source ports per
// address, about `perSecond` in all, until stopped.
class ConnectFlood {
 public:
  ConnectFlood(uint16_t port, int addresses, int ports, int perSecond) {
    for (int a = 0; a < addresses; ++a)
      for (int s = 0; s < ports; ++s) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7F000100u + uint32_t(a));
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0) sockets_.push_back(fd);
        else if (fd >= 0) close(fd);
      }
    to_.sin_family = AF_INET;
    to_.sin_port = htons(port);
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    thread_ = std::thread([this, perSecond] {
      uint32_t id = 1;
      while (!stop_) {
        for (int burst = 0; burst < perSecond / 500 && !sockets_.empty(); ++burst) {
          auto d = ConnectDatagram(id);
          int fd = sockets_[id++ % sockets_.size()];
          if (sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) > 0) ++sent_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~ConnectFlood() {
    stop_ = true;
    thread_.join();
    for (int fd : sockets_) close(fd);
  }
  uint64_t sent() const { return sent_; }

 private:
  std::vector<int> sockets_;
  sockaddr_in to_{};
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sent_{0};
  std::thread thread_;
};

ServerConfig SmallServer() {
  ServerConfig c = ServerFixture::Defaults();
  c.maxClients = 240;  // 256 peer slots: the flood below fills them many times a second
  c.halfOpenPerAddress = 16;  // the 16 players below all come from 127.0.0.1
  c.halfOpenTotal = 200;
  return c;
}

TEST(HostileLink, RealPlayersJoinWhileAFloodOfHalfOpenConnectsRuns) {
  // 22,500 connects a second is the attack this guards against: from one address it meets the
  // bound per address, from a few dozen their connect rates, and spread thinly over many the
  // bound in all, where the oldest half-open connect gives way to the newest.
  struct Case {
    const char* what;
    int addresses, ports, perSecond;
  } cases[] = {{"one address", 1, 4, 22500}, {"forty addresses", 40, 4, 22500}, {"250 addresses within their rates", 250, 1, 4000}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServerFixture server(SmallServer());
    ConnectFlood flood(server.port(), c.addresses, c.ports, c.perSecond);
    // The flood has filled what it can before the players come.
    while (flood.sent() < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<std::unique_ptr<Probe>> players;
    for (int i = 0; i < 16; ++i) players.push_back(std::make_unique<Probe>(server.port(), "player"));
    auto all = [&] {
      for (auto& p : players) p->Service();
      return std::all_of(players.begin(), players.end(), [](auto& p) { return p->welcomed; });
    };
    auto start = std::chrono::steady_clock::now();
    bool joined = PumpUntil({}, all, 15.0);
    std::printf("%s: 16 players in after %.0f ms, %llu flood connects sent\n", c.what,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                static_cast<unsigned long long>(flood.sent()));
    size_t welcomed = size_t(std::count_if(players.begin(), players.end(), [](auto& p) { return p->welcomed; }));
    EXPECT_TRUE(joined) << welcomed << " of 16 players got in";
    EXPECT_GT(server.server().counters().halfOpenRefused.load(), 0u);
    EXPECT_TRUE(PumpUntil({}, [&] { return server.LogContains("connect flood: "); }, 10.0));
  }
}

TEST(HostileLink, OversizedPacketEndsTheConnectionAtOnceWithAReason) {
  ServerFixture server;
  Probe calm(server.port(), "calm");
  Probe big(server.port(), "big");
  ASSERT_TRUE(PumpUntil({&calm, &big}, [&] { return calm.welcomed && big.welcomed; }));
  big.conn().Send(std::vector<uint8_t>(100 * 1024, 0x41));
  ASSERT_TRUE(PumpUntil({&calm, &big}, [&] { return big.closed; }, 2.0)) << "still connected";
  EXPECT_EQ(big.closeReason, "Packet too large");
  EXPECT_TRUE(server.LogContains("dropped a packet of 102400 bytes from 2 at 127.0.0.1:")) ;
  EXPECT_EQ(server.server().counters().oversized.load(), 1u);
  EXPECT_FALSE(calm.closed);
}

}  // namespace
}  // namespace zv::rooms::test
