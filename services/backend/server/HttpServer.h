#pragma once
// zidovezi-backend's HTTP+JSON face: POST /Client/<Operation> with the session ticket in the
// "X-Authorization" header, GET /health, one access-log line per request (never a body or a
// ticket), a body size limit, and TLS when a certificate and key are given.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "services/backend/core/BackendService.h"

namespace httplib {
class Server;
}

namespace zv::backend {

struct HttpServerOptions {
  std::string bind = "127.0.0.1";
  int port = 8080;  // 0: any free port (tests)
  std::string tlsCert, tlsKey;
  size_t maxBodyBytes = 64 * 1024;
  int threads = 128;  // each kept-alive connection holds one while it is open
  std::function<void(const std::string&)> accessLog;  // empty: no access log
};

class HttpServer {
 public:
  HttpServer(BackendService& service, HttpServerOptions options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the address; false with a reason when it cannot.
  bool Bind(std::string& error);
  int Port() const { return port_; }
  // Serves until Stop; requests in flight are finished first.
  void Run();
  void Stop();
  bool Tls() const { return !options_.tlsCert.empty(); }

 private:
  void Routes();
  BackendService& service_;
  HttpServerOptions options_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
};

}  // namespace zv::backend
