#pragma once
// The game's Store and RewardedAds on the sandbox (in process or zidovezi-sandbox over HTTP). The
// sandbox's calls run on a worker thread; their answers reach the listeners in the frame's pump.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/RewardedAds.h"
#include "platform/Store.h"
#include "services/backend/client/Transports.h"
#include "services/sandbox/client/SandboxApi.h"

namespace zv::sandbox {

class SandboxStore final : public Store {
 public:
  SandboxStore(World& world, std::shared_ptr<SandboxApi> api);
  ~SandboxStore() override;

  void Initialize(std::vector<std::string> consumableProductIds, StoreListener listener) override;
  bool IsInitialized() const override { return initialized_; }
  std::optional<StoreProductInfo> Product(const std::string& id) const override;
  void InitiatePurchase(const std::string& productId, const std::string& account) override;
  void DeliverUnconsumed(const std::string& account) override;
  void ConsumePurchase(const std::string& transactionId, const std::string& account) override;
  void RestoreTransactions(const std::string& account, std::function<void(bool)> done) override;

 private:
  void Post(std::function<void()> call);
  World& world_;
  std::shared_ptr<SandboxApi> api_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  StoreListener listener_;
  bool initialized_ = false;
  std::map<std::string, StoreProductInfo> products_;
  WorkQueue queue_{1};  // declared last: its thread ends before the rest goes
};

class SandboxAds final : public RewardedAds {
 public:
  // `now`: monotonic seconds (empty: the steady clock); the embedded sandbox is given the same one.
  SandboxAds(World& world, std::shared_ptr<SandboxApi> api, std::function<double()> now = {});
  ~SandboxAds() override;

  void Initialize(const std::string& gameId, bool testMode) override;
  bool IsInitialized() const override { return initialized_; }
  int AddListener(AdsListener listener) override;
  void RemoveListener(int id) override;
  bool IsReady(const std::string& placement) const override { return ready_.count(placement) > 0; }
  void Load(const std::string& placement) override;
  void Show(const std::string& placement, const std::string& nonce) override;
  std::optional<AdOnScreen> Showing() const override;
  void Skip() override;
  void Pump(World&) override;

 private:
  void Post(std::function<void()> call);
  void End(bool skipped);
  int64_t ShownMs(double now) const;
  template <class F>
  void Each(F&& f);

  World& world_;
  std::shared_ptr<SandboxApi> api_;
  std::function<double()> now_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool initialized_ = false;
  int nextListener_ = 1;
  std::map<int, AdsListener> listeners_;
  std::set<std::string> loading_, ready_;
  double nextPoll_ = 0;
  bool polling_ = false, showPending_ = false;
  struct OnScreen {
    ShownAd ad;
    std::string nonce;
    double shownAt = 0;
    bool ending = false;
  };
  std::optional<OnScreen> showing_;
  WorkQueue queue_{1};
};

}  // namespace zv::sandbox

namespace zv::sandbox {

// The sandbox's code in this process, with a key pair of its own, the default price list under
// `productPrefix`, and finished ads rewarded through the world's GameBackend. `dataDir` (if given)
// keeps its key and its unconsumed purchases across starts, readable only by the user. Adds the
// world's Store and RewardedAds and returns the public key the embedded backend is to trust.
std::string AddEmbeddedSandbox(World& world, const std::string& productPrefix, const std::string& dataDir = "",
                               AdOptions ads = {});
// A zidovezi-sandbox server at `url` as the world's Store and RewardedAds.
void AddSandboxServer(World& world, const std::string& url);
// The world's Store and RewardedAds on `api` (`now`: as SandboxAds takes it).
void AddSandboxSystems(World& world, std::shared_ptr<SandboxApi> api, std::function<double()> now = {});
// The in-process network's call to the backend: through the world's GameBackend, on the main
// thread, ahead of the ad's result.
RewardCallbackSink RewardThroughBackend(World& world);

}  // namespace zv::sandbox
