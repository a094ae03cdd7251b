#pragma once
// The two transports behind BackendClient.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/backend/client/BackendClient.h"
#include "services/backend/core/BackendService.h"

namespace zv {

// Calls run one after another on worker threads; destruction finishes the call in progress and
// drops the rest.
class WorkQueue {
 public:
  explicit WorkQueue(int threads, std::function<void(int worker)> onStart = {});
  ~WorkQueue();
  void Push(std::function<void(int worker)> job);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void(int)>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The same core as the server, in-process on a SQLite file.
class EmbeddedTransport final : public BackendTransport {
 public:
  // `service` empty: every call fails with `openError`.
  EmbeddedTransport(std::unique_ptr<backend::BackendService> service, std::string openError);
  void Send(std::string op, std::string body, std::string ticket, std::function<void(TransportReply)> done) override;
  backend::BackendService* Service() { return service_.get(); }

 private:
  std::unique_ptr<backend::BackendService> service_;
  std::string openError_;
  WorkQueue queue_{1};  // declared last: its thread ends before the service goes
};

// HTTP+JSON to a zidovezi-backend server, on a few worker threads with kept-alive connections.
class HttpTransport final : public BackendTransport {
 public:
  HttpTransport(std::string url, int timeoutMs, int threads = 2);
  ~HttpTransport() override;
  void Send(std::string op, std::string body, std::string ticket, std::function<void(TransportReply)> done) override;

 private:
  struct Worker;
  std::string url_;
  int timeoutMs_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::unique_ptr<WorkQueue> queue_;
};

}  // namespace zv
