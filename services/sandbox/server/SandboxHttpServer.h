#pragma once
// zidovezi-sandbox's HTTP face: the store (/store/...), the ads (/ads/...), the test controls
// (/control/...) and GET /health, JSON in and out. It listens on loopback unless told otherwise.
#include <memory>
#include <string>

#include "services/sandbox/core/AdSandbox.h"
#include "services/sandbox/core/StoreSandbox.h"

namespace httplib {
class Server;
}

namespace zv::sandbox {

struct SandboxServerOptions {
  std::string bind = "127.0.0.1";
  int port = 8090;  // 0: any free port (tests)
};

class SandboxHttpServer {
 public:
  SandboxHttpServer(std::shared_ptr<StoreSandbox> store, std::shared_ptr<AdSandbox> ads, SandboxServerOptions options);
  ~SandboxHttpServer();
  SandboxHttpServer(const SandboxHttpServer&) = delete;
  SandboxHttpServer& operator=(const SandboxHttpServer&) = delete;

  bool Bind(std::string& error);
  int Port() const { return port_; }
  void Run();
  void Stop();

 private:
  void Routes();
  std::shared_ptr<StoreSandbox> store_;
  std::shared_ptr<AdSandbox> ads_;
  SandboxServerOptions options_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
};

// The ad network's call to a backend: POST <backendUrl>/Client/GrantAdReward. Logs a refusal.
RewardCallbackSink HttpRewardSink(const std::string& backendUrl);

}  // namespace zv::sandbox
