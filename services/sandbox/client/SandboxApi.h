#pragma once
// The sandbox's calls, the same whether its code runs in the game's process or in
// zidovezi-sandbox over HTTP. They block: the game's store and ads make them on a worker thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/sandbox/core/AdSandbox.h"
#include "services/sandbox/core/StoreSandbox.h"

namespace zv::sandbox {

class SandboxApi {
 public:
  virtual ~SandboxApi() = default;
  // False with `error` when the sandbox cannot be reached.
  virtual bool Products(std::vector<StoreProduct>& out, std::string& error) = 0;
  virtual PurchaseOutcome Purchase(const std::string& account, const std::string& product, std::string& error) = 0;
  virtual std::vector<StorePurchase> Unconsumed(const std::string& account, std::string& error) = 0;
  virtual bool Consume(const std::string& account, const std::string& transactionId) = 0;
  virtual void Load(const std::string& placement) = 0;
  virtual bool IsReady(const std::string& placement) = 0;
  virtual std::optional<ShownAd> Show(const std::string& placement, const std::string& nonce, std::string& error) = 0;
  virtual AdResult End(const std::string& adId, bool skipped) = 0;
};

// The sandbox's code in this process, with its own store and ads.
std::unique_ptr<SandboxApi> MakeEmbeddedSandboxApi(std::shared_ptr<StoreSandbox> store, std::shared_ptr<AdSandbox> ads);
// A zidovezi-sandbox server, e.g. "http://127.0.0.1:8090".
std::unique_ptr<SandboxApi> MakeHttpSandboxApi(const std::string& url, int timeoutMs = 5000);

}  // namespace zv::sandbox
