/*
 * Gives the game a store and rewarded ads on top of the blocking sandbox calls. Each request is
 * pushed as a job onto the object's queue, and its answer is posted back to the world, where state
 * changes and listeners are called. A flag shared with the posted calls turns them into no-ops
 * once the object is gone. Ads also need Pump to be called regularly: it asks whether loads have
 * finished and ends an ad whose time is up. The functions at the end build the sandbox and
 * register both systems with a world.
 */
#include "services/sandbox/client/SandboxStore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>

#include <sys/stat.h>

#include "platform/GameBackend.h"
#include "platform/Log.h"
#include "services/backend/core/Security.h"

namespace zv::sandbox {

// ---------------------------------------------------------------- store

SandboxStore::SandboxStore(World& world, std::shared_ptr<SandboxApi> api) : world_(world), api_(std::move(api)) {}

// Posted calls can still be waiting in the world after this; clearing the flag keeps them from
// using the destroyed store.
SandboxStore::~SandboxStore() { *alive_ = false; }

// The closure holds its own share of the flag, so the flag can still be read after the store is
// gone. It is tested when the call runs, not when it is posted.
void SandboxStore::Post(std::function<void()> call) {
  world_.Post([alive = alive_, call = std::move(call)] {
    if (*alive) call();
  });
}

// Ends in exactly one of three ways: sandbox not reached, nothing to sell, or initialized. The
// listener is stored before the job is queued, so it is in place when the answer arrives.
void SandboxStore::Initialize(std::vector<std::string> ids, StoreListener listener) {
  listener_ = std::move(listener);
  queue_.Push([this, ids = std::move(ids)](int) {
    std::vector<StoreProduct> all;
    std::string error;
    const bool reached = api_->Products(all, error);
    Post([this, reached, all = std::move(all), ids] {
      if (!reached) {
        if (listener_.onInitializeFailed) listener_.onInitializeFailed(InitializationFailureReason::PurchasingUnavailable);
        return;
      }
      products_.clear();
      // Every requested id gets an entry marked unavailable, and the sandbox's answer then fills
      // in those it knows. An id it does not know can still be looked up, and a product nobody
      // asked for is left out.
      for (auto& id : ids) products_[id] = StoreProductInfo{id, "", false, 0, "", ""};
      for (auto& p : all) {
        auto it = products_.find(p.id);
        if (it == products_.end()) continue;
        char price[64];
        // A price of 4.99 in USD reads "4.99 USD"; text beyond the buffer is cut off.
        std::snprintf(price, sizeof price, "%.2f %s", p.price, p.currency.c_str());
        it->second = StoreProductInfo{p.id, p.title, true, p.price, price, p.currency};
      }
      const bool any = std::any_of(products_.begin(), products_.end(), [](auto& kv) { return kv.second.availableToPurchase; });
      if (!any) {
        if (listener_.onInitializeFailed) listener_.onInitializeFailed(InitializationFailureReason::NoProductsAvailable);
        return;
      }
      initialized_ = true;
      if (listener_.onInitialized) listener_.onInitialized();
    });
  });
}

std::optional<StoreProductInfo> SandboxStore::Product(const std::string& id) const {
  auto it = products_.find(id);
  if (it == products_.end()) return std::nullopt;
  return it->second;
}

static StorePurchaseEvent EventOf(const StorePurchase& p) { return {p.product, p.transactionId, p.receipt, p.signature}; }

void SandboxStore::InitiatePurchase(const std::string& productId, const std::string& account) {
  queue_.Push([this, productId, account](int) {
    std::string error;
    PurchaseOutcome outcome = api_->Purchase(account, productId, error);
    // The status cannot show that the sandbox was unreachable, since the HTTP form then returns
    // UnknownProduct. The error text has to decide, and it is tested before the status everywhere
    // below.
    const bool reached = error.empty();
    Post([this, productId, outcome, reached] {
      using S = PurchaseOutcome::Status;
      if (reached && outcome.status == S::Purchased && outcome.purchase) {
        if (listener_.processPurchase) listener_.processPurchase(EventOf(*outcome.purchase));
        return;
      }
      // A pending payment is delivered once it goes through, as an unconsumed purchase.
      if (reached && outcome.status == S::Pending) return;
      // Whatever is not matched by name ends as ProductUnavailable, including a Purchased status
      // that carries no purchase.
      PurchaseFailureReason reason = !reached ? PurchaseFailureReason::PurchasingUnavailable
                                     : outcome.status == S::Cancelled ? PurchaseFailureReason::UserCancelled
                                     : outcome.status == S::Declined  ? PurchaseFailureReason::PaymentDeclined
                                                                      : PurchaseFailureReason::ProductUnavailable;
      if (listener_.onPurchaseFailed) listener_.onPurchaseFailed(productId, reason);
    });
  });
}

// Nothing here remembers what was already handed over, so a purchase the sandbox still lists is
// delivered again by the next call, and the listener must cope with a transaction it has seen. If
// the sandbox is not reached the list is empty and the listener hears nothing.
void SandboxStore::DeliverUnconsumed(const std::string& account) {
  queue_.Push([this, account](int) {
    std::string error;
    auto purchases = api_->Unconsumed(account, error);
    Post([this, purchases = std::move(purchases)] {
      for (auto& p : purchases)
        if (listener_.processPurchase) listener_.processPurchase(EventOf(p));
    });
  });
}

void SandboxStore::ConsumePurchase(const std::string& transactionId, const std::string& account) {
  queue_.Push([this, transactionId, account](int) { api_->Consume(account, transactionId); });
}

void SandboxStore::RestoreTransactions(const std::string& account, std::function<void(bool)> done) {
  DeliverUnconsumed(account);
  // An empty job behind the delivery: its post follows the delivery's post, so done runs after the
  // listener has received the purchases. This rests on the queue and the world both keeping their
  // order.
  queue_.Push([this, done = std::move(done)](int) {
    Post([done] {
      if (done) done(true);
    });
  });
}

// ---------------------------------------------------------------- ads

namespace {
constexpr double kReadyPollSeconds = 0.25;
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// Without a clock of the caller's, the steady one is used, so a change of the system time neither
// shortens nor lengthens an ad.
SandboxAds::SandboxAds(World& world, std::shared_ptr<SandboxApi> api, std::function<double()> now)
    : world_(world), api_(std::move(api)), now_(now ? std::move(now) : SteadySeconds) {}

SandboxAds::~SandboxAds() { *alive_ = false; }

void SandboxAds::Post(std::function<void()> call) {
  world_.Post([alive = alive_, call = std::move(call)] {
    if (*alive) call();
  });
}

// Walks a copy, so listeners may come and go during the calls, and the function being run survives
// its own removal. The lookup in the live map skips a listener that an earlier one has just
// removed; one added meanwhile waits for the next event.
template <class F>
void SandboxAds::Each(F&& f) {
  // A listener may remove itself (or another) while it is called.
  auto copy = listeners_;
  for (auto& [id, l] : copy)
    if (listeners_.count(id)) f(l);
}

void SandboxAds::Initialize(const std::string&, bool) { initialized_ = true; }

int SandboxAds::AddListener(AdsListener listener) {
  listeners_[nextListener_] = std::move(listener);
  // Numbers are not reused, so an old id cannot remove a newer listener.
  return nextListener_++;
}

void SandboxAds::RemoveListener(int id) { listeners_.erase(id); }

// Only starts the load; Pump finds out when it is done. A placement that is already ready is not
// requested again.
void SandboxAds::Load(const std::string& placement) {
  if (ready_.count(placement)) return;
  loading_.insert(placement);
  queue_.Push([this, placement](int) { api_->Load(placement); });
}

void SandboxAds::Pump(World&) {
  const double now = now_();
  // polling_ allows one poll in flight, however slow the sandbox is, and nextPoll_ spaces their
  // starts at least a quarter of a second apart. The job works on a copy of loading_, because the
  // set may change on the world's side meanwhile.
  if (!loading_.empty() && !polling_ && now >= nextPoll_) {
    polling_ = true;
    nextPoll_ = now + kReadyPollSeconds;
    queue_.Push([this, placements = loading_](int) {
      std::vector<std::string> ready;
      for (auto& p : placements)
        if (api_->IsReady(p)) ready.push_back(p);
      Post([this, ready] {
        polling_ = false;
        for (auto& p : ready) {
          if (!loading_.erase(p)) continue;
          // Moved before the listeners run: one that calls Show straight away takes the placement
          // out of ready_ again, and inserting it afterwards would leave a used ad marked as
          // ready.
          ready_.insert(p);
          Each([&](AdsListener& l) {
            if (l.onReady) l.onReady(p);
          });
        }
      });
    });
  }
  // ending stays set until the sandbox has answered, so later rounds do not end the same ad twice.
  if (showing_ && !showing_->ending && ShownMs(now) >= showing_->ad.lengthMs) End(false);
}

void SandboxAds::Show(const std::string& placement, const std::string& nonce) {
  if (showing_ || showPending_) {
    Each([](AdsListener& l) {
      if (l.onError) l.onError("An ad is already showing");
    });
    return;
  }
  ready_.erase(placement);
  // Covers the gap between the request and its answer, while showing_ is still empty; a second
  // Show in that time would otherwise get through.
  showPending_ = true;
  queue_.Push([this, placement, nonce](int) {
    std::string error;
    auto ad = api_->Show(placement, nonce, error);
    Post([this, ad, error, placement, nonce] {
      showPending_ = false;
      if (!ad) {
        Each([&](AdsListener& l) {
          if (l.onError) l.onError(error);
        });
        return;
      }
      // Time on screen counts from here, not from the request, so a slow answer does not use up
      // the ad. It is set before onStart so that a listener can already call Showing.
      showing_ = OnScreen{*ad, nonce, now_(), false};
      Each([&](AdsListener& l) {
        if (l.onStart) l.onStart(placement);
      });
    });
  });
}

// The elapsed time can pass the length a little, as the ad stays here until the sandbox has
// confirmed its end.
std::optional<AdOnScreen> SandboxAds::Showing() const {
  if (!showing_) return std::nullopt;
  return AdOnScreen{showing_->ad.placement, now_() - showing_->shownAt, showing_->ad.lengthMs / 1000.0,
                    showing_->ad.skippableAfterMs / 1000.0};
}

// Whole milliseconds on screen: the clock reads in seconds, and 1024.6 - 1009.6 is a hair under 15
// in floating point, which would keep a 15 s ad from ever ending at that reading.
int64_t SandboxAds::ShownMs(double now) const { return std::llround((now - showing_->shownAt) * 1000.0); }

void SandboxAds::Skip() {
  if (!showing_ || showing_->ending) return;
  // Too early a skip is ignored without telling the listeners. With 5000 ms required, 4.9 s on
  // screen gives 4900 and is refused.
  if (ShownMs(now_()) < showing_->ad.skippableAfterMs) return;
  End(true);
}

void SandboxAds::End(bool skipped) {
  // Set before the job is queued, so neither Skip nor Pump can start a second end.
  showing_->ending = true;
  queue_.Push([this, id = showing_->ad.adId, placement = showing_->ad.placement, nonce = showing_->nonce, skipped](int) {
    const AdResult result = api_->End(id, skipped);
    Post([this, placement, nonce, result] {
      // Cleared before the listeners are told, so onFinish may show the next ad at once. The
      // result passed on is the sandbox's, not the skipped flag; the cast needs AdResult and
      // ShowResult to be numbered alike.
      showing_.reset();
      Each([&](AdsListener& l) {
        if (l.onFinish) l.onFinish(placement, static_cast<ShowResult>(result), nonce);
      });
    });
  });
}

}  // namespace zv::sandbox

namespace zv::sandbox {

// The ad sandbox is called from queue jobs, so the grant is posted to the world and the backend
// looked up there. No flag guards the raw pointer: the world must outlive the sink. Without a
// backend the reward is dropped.
RewardCallbackSink RewardThroughBackend(World& world) {
  World* w = &world;
  return [w](const std::string& callback, const std::string& signature) {
    w->Post([w, callback, signature] {
      auto* backend = w->GetSystem<GameBackend>();
      if (!backend) return;
      backend->GrantAdReward(GrantAdRewardRequest{callback, signature}, [](const AdRewardResult&) {},
                             [w](const BackendError& e) { w->log().Warning("Ad reward refused: " + e.message); });
    });
  };
}

// Both systems share one api but push to queues of their own, so its calls may overlap.
void AddSandboxSystems(World& world, std::shared_ptr<SandboxApi> api, std::function<double()> now) {
  world.AddSystem<Store>(std::make_unique<SandboxStore>(world, api));
  world.AddSystem<RewardedAds>(std::make_unique<SandboxAds>(world, api, std::move(now)));
}

// The key of the file, made (readable only by the user) when it is missing or unreadable.
static std::string KeptSecretKey(const std::string& path) {
  std::ifstream in(path);
  std::string key;
  // A stored key counts only if a public key can be derived from it; otherwise a new one replaces
  // it.
  if (in >> key && !backend::PublicKeyOf(key).empty()) return key;
  key = backend::NewSigningKeys().secretKey;
  // With this mask a new file gets mode 0600. The mask belongs to the whole process, so the old
  // one is put back as soon as the key is written.
  const mode_t old = umask(077);
  std::ofstream(path, std::ios::trunc) << key << "\n";
  umask(old);
  return key;
}

// The store and the ads get the same secret key, and the matching public key is returned for
// whoever checks their signatures. Without a data directory the key is new on every call and
// nothing is kept; with one, the key stays the same across runs, along with the stored purchases.
std::string AddEmbeddedSandbox(World& world, const std::string& productPrefix, const std::string& dataDir, AdOptions ads) {
  backend::SigningKeys keys;
  keys.secretKey = dataDir.empty() ? backend::NewSigningKeys().secretKey : KeptSecretKey(dataDir + "/store-sandbox.key");
  keys.publicKey = backend::PublicKeyOf(keys.secretKey);
  auto store = std::make_shared<StoreSandbox>(StoreSandbox::DefaultProducts(productPrefix), keys.secretKey);
  if (!dataDir.empty()) store->KeepIn(dataDir + "/store-sandbox.json");
  auto network = std::make_shared<AdSandbox>(ads, keys.secretKey, RewardThroughBackend(world));
  AddSandboxSystems(world, MakeEmbeddedSandboxApi(store, network));
  return keys.publicKey;
}

void AddSandboxServer(World& world, const std::string& url) { AddSandboxSystems(world, MakeHttpSandboxApi(url)); }

}  // namespace zv::sandbox
