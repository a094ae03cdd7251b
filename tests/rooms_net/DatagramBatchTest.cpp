// The server's batched socket calls: ENet's sends wait for the end of the round and leave together,
// receives come from one batch in arrival order, and every other socket or thread is untouched.
#include <gtest/gtest.h>

#include <enet/enet.h>
#include <poll.h>

#include <string>
#include <vector>

#include "services/rooms/server/DatagramBatch.h"

namespace zv::rooms {
namespace {

struct Socket {
  ENetSocket fd;
  ENetAddress address{};
  Socket() : fd(enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM)) {
    ENetAddress any{};
    enet_address_set_host_ip(&any, "127.0.0.1");
    any.port = 0;
    EXPECT_EQ(enet_socket_bind(fd, &any), 0);
    enet_socket_set_option(fd, ENET_SOCKOPT_NONBLOCK, 1);
    enet_socket_get_address(fd, &address);
  }
  ~Socket() { enet_socket_destroy(fd); }
  bool Readable(int ms = 50) const {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
  }
  // One datagram, read past any batch (the plain socket call).
  std::string Read() const {
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    return n < 0 ? std::string() : std::string(buf, size_t(n));
  }
};

int SendParts(const Socket& from, const Socket& to, std::vector<std::string> parts) {
  std::vector<ENetBuffer> buffers;
  for (auto& p : parts) buffers.push_back(ENetBuffer{p.data(), p.size()});
  return enet_socket_send(from.fd, &to.address, buffers.data(), buffers.size());
}

TEST(DatagramBatchTest, SendsWaitForTheEndOfTheScopeAndLeaveTogetherWhole) {
  Socket server, client, other;
  DatagramBatch batch(server.fd);
  {
    DatagramBatch::Scope scope(batch);
    EXPECT_EQ(SendParts(server, client, {"head:", "one"}), 8);
    EXPECT_EQ(SendParts(server, client, {"two"}), 3);
    EXPECT_EQ(SendParts(server, client, {"th", "r", "ee"}), 5);
    // Another socket in the same scope is not batched.
    EXPECT_EQ(SendParts(other, client, {"direct"}), 6);
    ASSERT_TRUE(client.Readable());
    EXPECT_EQ(client.Read(), "direct");
    EXPECT_FALSE(client.Readable(20));
  }
  EXPECT_EQ(batch.counts().sendCalls, 1u);
  EXPECT_EQ(batch.counts().datagramsSent, 3u);
  std::vector<std::string> got;
  while (client.Readable()) got.push_back(client.Read());
  EXPECT_EQ(got, (std::vector<std::string>{"head:one", "two", "three"}));
  // Outside a scope the server's socket sends at once.
  EXPECT_EQ(SendParts(server, client, {"late"}), 4);
  ASSERT_TRUE(client.Readable());
  EXPECT_EQ(client.Read(), "late");
  EXPECT_EQ(batch.counts().datagramsSent, 3u);
}

TEST(DatagramBatchTest, ReceivesComeInOrderWithTheirSenderAndATooLargeOneIsAnError) {
  Socket server, client;
  DatagramBatch batch(server.fd);
  ASSERT_EQ(SendParts(client, server, {"a"}), 1);
  ASSERT_EQ(SendParts(client, server, {std::string(100, 'x')}), 100);
  ASSERT_EQ(SendParts(client, server, {"bc"}), 2);
  ASSERT_TRUE(server.Readable());
  DatagramBatch::Scope scope(batch);
  auto receive = [&](size_t capacity, std::string& text, ENetAddress& from) {
    std::vector<char> buf(capacity);
    ENetBuffer b{buf.data(), buf.size()};
    int n = enet_socket_receive(server.fd, &from, &b, 1);
    text = n > 0 ? std::string(buf.data(), size_t(n)) : std::string();
    return n;
  };
  std::string text;
  ENetAddress from{};
  EXPECT_EQ(receive(64, text, from), 1);
  EXPECT_EQ(text, "a");
  EXPECT_EQ(from.host, client.address.host);
  EXPECT_EQ(from.port, client.address.port);
  EXPECT_TRUE(batch.HasReceived());
  EXPECT_EQ(receive(64, text, from), -1);  // does not fit: as the plain call, an error
  EXPECT_EQ(receive(64, text, from), 2);
  EXPECT_EQ(text, "bc");
  EXPECT_EQ(receive(64, text, from), 0);  // nothing more
  EXPECT_EQ(batch.counts().datagramsReceived, 3u);
}

}  // namespace
}  // namespace zv::rooms
