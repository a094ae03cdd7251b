#pragma once
// ENet makes one system call per datagram it sends or receives; with thousands of players most of
// the server's time went into those calls. While a DatagramBatch::Scope is open on the server's
// thread, ENet's socket calls on the server's socket go through the batch instead: outgoing
// datagrams are copied into it and leave together in sendmmsg calls when the round ends (or the
// batch fills), incoming ones are taken up to 64 at a time with recvmmsg. Every other socket and
// thread (clients in the same process) keeps ENet's own calls.
#include <sys/socket.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zv::rooms {

class DatagramBatch {
 public:
  explicit DatagramBatch(int socket);
  DatagramBatch(const DatagramBatch&) = delete;
  DatagramBatch& operator=(const DatagramBatch&) = delete;

  // ENet's calls on this thread go through `batch` while the scope lives; closing it sends.
  class Scope {
   public:
    explicit Scope(DatagramBatch& batch);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    DatagramBatch& batch_;
    DatagramBatch* previous_;
  };

  // Sends what waits. Datagrams the kernel will not take (a full send buffer) are dropped, as the
  // network may drop any: ENet resends the reliable ones.
  void Flush();
  // Datagrams taken from the socket that ENet has not read yet.
  bool HasReceived() const { return nextReceived_ < received_.size(); }

  struct Counts {
    uint64_t sendCalls = 0, datagramsSent = 0, datagramsDropped = 0, receiveCalls = 0, datagramsReceived = 0;
  };
  const Counts& counts() const { return counts_; }

  // What the ENet calls do while a scope is open (public for them; nothing else calls these).
  int Queue(const sockaddr_in& to, const void* const* parts, const size_t* lengths, size_t count);
  int Take(sockaddr_in& from, void* into, size_t capacity);
  int socket() const { return socket_; }
  static DatagramBatch* Active();

 private:
  struct Outgoing {
    sockaddr_in to;
    uint32_t offset, length;
  };
  struct Incoming {
    sockaddr_in from;
    uint32_t length;
    bool truncated;
  };
  static constexpr size_t kMaxDatagram = 4096;  // ENet's largest datagram
  static constexpr size_t kSendCapacity = 1024;  // datagrams held before a flush on the way
  static constexpr size_t kReceiveBatch = 64;

  int socket_;
  std::vector<uint8_t> sendBytes_;
  std::vector<Outgoing> outgoing_;
  std::vector<mmsghdr> sendHeaders_;
  std::vector<iovec> sendParts_;
  std::vector<uint8_t> receiveBytes_;
  std::vector<Incoming> received_;
  size_t nextReceived_ = 0;
  std::vector<mmsghdr> receiveHeaders_;
  std::vector<iovec> receiveParts_;
  std::vector<sockaddr_in> receiveFrom_;
  Counts counts_;
};

}  // namespace zv::rooms
