/*
 * Stands in for ENet's send and receive calls so that one socket's datagrams pass to and from the
 * kernel in groups. While a Scope is alive on a thread, enet_socket_send copies datagrams into the
 * batch through Queue, and Flush sends them when the batch is full or the scope ends.
 * enet_socket_receive hands them out one at a time through Take, which refills from the socket
 * once its last group is used up. Calls for other sockets or outside a scope go on to ENet.
 */
#include "services/rooms/server/DatagramBatch.h"

#include <dlfcn.h>
#include <enet/enet.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zv::rooms {

namespace {

// ENet's socket calls carry no batch argument, so they find it here; being per thread, it leaves
// ENet calls on other threads alone.
thread_local DatagramBatch* active = nullptr;

}  // namespace

DatagramBatch::DatagramBatch(int socket) : socket_(socket) {
  sendBytes_.reserve(kSendCapacity * 256);
  outgoing_.reserve(kSendCapacity);
  sendHeaders_.resize(kSendCapacity);
  sendParts_.resize(kSendCapacity);
  receiveBytes_.resize(kReceiveBatch * kMaxDatagram);
  received_.reserve(kReceiveBatch);
  receiveHeaders_.resize(kReceiveBatch);
  receiveParts_.resize(kReceiveBatch);
  receiveFrom_.resize(kReceiveBatch);
}

DatagramBatch::Scope::Scope(DatagramBatch& batch) : batch_(batch), previous_(active) { active = &batch; }

DatagramBatch::Scope::~Scope() {
  batch_.Flush();
  active = previous_;
}

DatagramBatch* DatagramBatch::Active() { return active; }

// Returns the length before anything is sent, so a later failure in Flush shows in the counts but
// not to ENet.
int DatagramBatch::Queue(const sockaddr_in& to, const void* const* parts, const size_t* lengths, size_t count) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += lengths[i];
  if (total > kMaxDatagram) return -1;
  // Has to come before the offset is taken, since Flush empties sendBytes_.
  if (outgoing_.size() == kSendCapacity) Flush();
  const size_t offset = sendBytes_.size();
  sendBytes_.resize(offset + total);
  uint8_t* at = sendBytes_.data() + offset;
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(at, parts[i], lengths[i]);
    at += lengths[i];
  }
  // An offset is kept instead of a pointer because sendBytes_ may move as it grows; Flush makes
  // the pointers once the bytes are complete.
  outgoing_.push_back({to, uint32_t(offset), uint32_t(total)});
  return int(total);
}

void DatagramBatch::Flush() {
  const size_t n = outgoing_.size();
  for (size_t i = 0; i < n; ++i) {
    Outgoing& o = outgoing_[i];
    sendParts_[i] = {sendBytes_.data() + o.offset, o.length};
    msghdr& h = sendHeaders_[i].msg_hdr;
    h = {};
    h.msg_name = &o.to;
    h.msg_namelen = sizeof(o.to);
    h.msg_iov = &sendParts_[i];
    h.msg_iovlen = 1;
  }
  // sendmmsg may send only a part: with 10 queued and 4 sent, the next call starts at header 4. It
  // reports an error only when its first message fails, so the error belongs to the datagram at
  // done.
  for (size_t done = 0; done < n;) {
    int sent = sendmmsg(socket_, sendHeaders_.data() + done, unsigned(n - done), MSG_NOSIGNAL);
    ++counts_.sendCalls;
    if (sent > 0) {
      counts_.datagramsSent += uint64_t(sent);
      done += size_t(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
      counts_.datagramsDropped += uint64_t(n - done);  // the send buffer is full: so is it for the rest
      break;
    } else {
      ++counts_.datagramsDropped;  // the first one failed (full buffer, unreachable): skip it
      ++done;
    }
  }
  outgoing_.clear();
  sendBytes_.clear();
}

int DatagramBatch::Take(sockaddr_in& from, void* into, size_t capacity) {
  if (!HasReceived()) {
    received_.clear();
    nextReceived_ = 0;
    for (size_t i = 0; i < kReceiveBatch; ++i) {
      receiveParts_[i] = {receiveBytes_.data() + i * kMaxDatagram, kMaxDatagram};
      msghdr& h = receiveHeaders_[i].msg_hdr;
      // Reset on each refill, because the kernel writes the address length and flags back into the
      // header.
      h = {};
      h.msg_name = &receiveFrom_[i];
      h.msg_namelen = sizeof(sockaddr_in);
      h.msg_iov = &receiveParts_[i];
      h.msg_iovlen = 1;
    }
    int got = recvmmsg(socket_, receiveHeaders_.data(), unsigned(kReceiveBatch), MSG_DONTWAIT, nullptr);
    ++counts_.receiveCalls;
    if (got < 0) return errno == EWOULDBLOCK || errno == EAGAIN || errno == EINTR ? 0 : -1;
    if (got == 0) return 0;
    counts_.datagramsReceived += uint64_t(got);
    for (int i = 0; i < got; ++i)
      received_.push_back({receiveFrom_[size_t(i)], receiveHeaders_[size_t(i)].msg_len,
                           (receiveHeaders_[size_t(i)].msg_hdr.msg_flags & MSG_TRUNC) != 0});
  }
  // Advanced before the size check, so a rejected datagram is used up and the next call moves on
  // to the one after it.
  const size_t i = nextReceived_++;
  const Incoming& in = received_[i];
  // As ENet's own receive: a datagram that did not fit is an error.
  if (in.truncated || in.length > capacity) return -1;
  from = in.from;
  std::memcpy(into, receiveBytes_.data() + i * kMaxDatagram, in.length);
  return int(in.length);
}

}  // namespace zv::rooms

// ENet's socket calls, in front of the library's own: the server's socket inside a batch scope
// goes through the batch, everything else to ENet.
namespace {

using SendFn = int (*)(ENetSocket, const ENetAddress*, const ENetBuffer*, size_t);
using ReceiveFn = int (*)(ENetSocket, ENetAddress*, ENetBuffer*, size_t);

// RTLD_NEXT searches the objects that come after this one, so ENet has to be loaded as a shared
// library for its own functions to be found.
template <class Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int enet_socket_send(ENetSocket socket, const ENetAddress* address, const ENetBuffer* buffers,
                                size_t bufferCount) {
  zv::rooms::DatagramBatch* batch = zv::rooms::DatagramBatch::Active();
  if (!batch || batch->socket() != socket || !address || bufferCount > ENET_BUFFER_MAXIMUM) {
    static const SendFn next = Next<SendFn>("enet_socket_send");
    return next(socket, address, buffers, bufferCount);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // ENetAddress holds the host in network byte order but the port in host order, so only the port
  // is converted.
  to.sin_port = htons(address->port);
  to.sin_addr.s_addr = address->host;
  const void* parts[ENET_BUFFER_MAXIMUM];
  size_t lengths[ENET_BUFFER_MAXIMUM];
  for (size_t i = 0; i < bufferCount; ++i) {
    parts[i] = buffers[i].data;
    lengths[i] = buffers[i].dataLength;
  }
  return batch->Queue(to, parts, lengths, bufferCount);
}

extern "C" int enet_socket_receive(ENetSocket socket, ENetAddress* address, ENetBuffer* buffers, size_t bufferCount) {
  zv::rooms::DatagramBatch* batch = zv::rooms::DatagramBatch::Active();
  // Take fills a single block of memory, so a call with several buffers goes to ENet.
  if (!batch || batch->socket() != socket || bufferCount != 1) {
    static const ReceiveFn next = Next<ReceiveFn>("enet_socket_receive");
    return next(socket, address, buffers, bufferCount);
  }
  sockaddr_in from{};
  int length = batch->Take(from, buffers[0].data, buffers[0].dataLength);
  if (length > 0 && address) {
    address->host = from.sin_addr.s_addr;
    address->port = ntohs(from.sin_port);
  }
  return length;
}
