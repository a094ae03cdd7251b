#pragma once
// zidovezi-backend's HTTP+JSON face: POST /Client/<Operation> with the session ticket in the
// "X-Authorization" header, GET /health, one access-log line per request (never a body or a
// ticket), a body size limit, and TLS when a certificate and key are given.
//
// Connections are served by a few event threads, so an idle kept-alive player costs a socket and
// a small buffer, not a thread. The operations themselves (database work, password hashing) run
// on a bounded pool of workers: a slow query never holds up accepting or reading.
#include <functional>
#include <memory>
#include <string>

#include "services/backend/core/BackendService.h"

namespace zv::backend {

struct HttpServerOptions {
  std::string bind = "127.0.0.1";
  int port = 8080;  // 0: any free port (tests)
  std::string tlsCert, tlsKey;
  size_t maxBodyBytes = 64 * 1024;  // for every framing: a declared length or chunks
  int threads = 32;      // workers running operations; more wait for a database connection anyway
  int ioThreads = 0;     // event threads; 0: one per two cores, at least one
  int idleSeconds = 60;  // a kept-alive connection with no request for this long is closed
  int requestSeconds = 10;  // a started request must be read, and its answer written, within this
  size_t maxQueued = 20000;  // operations waiting for a worker; past it the answer is 503
  std::function<void(const std::string&)> accessLog;  // empty: no access log
};

// The cores this process may run on (a taskset or a container's share, not the whole machine).
int UsableCores();

class HttpServer {
 public:
  HttpServer(BackendService& service, HttpServerOptions options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the address; false with a reason when it cannot (also when another server holds it).
  bool Bind(std::string& error);
  int Port() const;
  // Serves until Stop; requests in flight are finished first.
  void Run();
  void Stop();
  bool Tls() const { return !options_.tlsCert.empty(); }
  // Connections open right now (for the operator's figures and tests).
  size_t Connections() const;

  class Impl;  // the event loop, the connections and the workers

 private:
  HttpServerOptions options_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::backend
