/*
 * Provides the two forms of SandboxApi, one that calls store and ad objects in this process and
 * one that sends each call as a JSON POST and reads the reply back into the same types. Callers
 * can therefore hold either without knowing which. Where a call has an error parameter, the HTTP
 * form fills it when no usable answer came; the remaining calls fold such a failure into false or
 * a failed result.
 */
#include "services/sandbox/client/SandboxApi.h"

#include <httplib.h>

#include <mutex>

#include "services/backend/core/Json.h"
#include "services/sandbox/server/SandboxWire.h"

namespace zv::sandbox {
namespace {

// Forwards each call. The store calls never touch their error text, so a caller that tests it for
// emptiness sees this sandbox as reached. Both objects are shared, as whoever made them may keep
// using them.
class EmbeddedApi final : public SandboxApi {
 public:
  EmbeddedApi(std::shared_ptr<StoreSandbox> store, std::shared_ptr<AdSandbox> ads) : store_(std::move(store)), ads_(std::move(ads)) {}
  bool Products(std::vector<StoreProduct>& out, std::string&) override {
    out = store_->Products();
    return true;
  }
  PurchaseOutcome Purchase(const std::string& account, const std::string& product, std::string&) override {
    return store_->Purchase(account, product);
  }
  std::vector<StorePurchase> Unconsumed(const std::string& account, std::string&) override { return store_->Unconsumed(account); }
  bool Consume(const std::string& account, const std::string& txn) override { return store_->Consume(account, txn); }
  void Load(const std::string& placement) override { ads_->Load(placement); }
  bool IsReady(const std::string& placement) override { return ads_->IsReady(placement); }
  std::optional<ShownAd> Show(const std::string& placement, const std::string& nonce, std::string& error) override {
    return ads_->Show(placement, nonce, error);
  }
  AdResult End(const std::string& adId, bool skipped) override { return ads_->End(adId, skipped); }

 private:
  std::shared_ptr<StoreSandbox> store_;
  std::shared_ptr<AdSandbox> ads_;
};

// Keeps one client for all calls and lets one request through at a time.
class HttpApi final : public SandboxApi {
 public:
  HttpApi(const std::string& url, int timeoutMs) : client_(url) {
    // Splits the time into whole seconds and microseconds: 1500 becomes 1 and 500000. The limit
    // holds for connecting, reading and writing separately, so a call can take longer than
    // timeoutMs in all.
    const time_t sec = timeoutMs / 1000, usec = (timeoutMs % 1000) * 1000;
    client_.set_connection_timeout(sec, usec);
    client_.set_read_timeout(sec, usec);
    client_.set_write_timeout(sec, usec);
  }

  bool Products(std::vector<StoreProduct>& out, std::string& error) override {
    auto j = Post("/store/products", Json::object(), error);
    if (!j) return false;
    // Cleared only once an answer is there, so a failed call leaves the caller's list as it was.
    out.clear();
    for (auto& p : j->value("products", Json::array())) out.push_back(p.get<StoreProduct>());
    return true;
  }
  PurchaseOutcome Purchase(const std::string& account, const std::string& product, std::string& error) override {
    auto j = Post("/store/purchase", {{"account", account}, {"product", product}}, error);
    // This status only fills the return value. The error text is what tells an unreachable sandbox
    // from an unknown product, so callers must look at it first.
    if (!j) return {PurchaseOutcome::Status::UnknownProduct, std::nullopt};
    return j->get<PurchaseOutcome>();
  }
  std::vector<StorePurchase> Unconsumed(const std::string& account, std::string& error) override {
    std::vector<StorePurchase> out;
    if (auto j = Post("/store/unconsumed", {{"account", account}}, error))
      for (auto& p : j->value("purchases", Json::array())) out.push_back(p.get<StorePurchase>());
    return out;
  }
  bool Consume(const std::string& account, const std::string& txn) override {
    std::string error;
    auto j = Post("/store/consume", {{"account", account}, {"transactionId", txn}}, error);
    // A failed request, a reply without the field and a refusal all give false.
    return j && j->value("consumed", false);
  }
  void Load(const std::string& placement) override {
    std::string error;
    // The outcome is dropped; the caller finds out through IsReady whether the ad came.
    Post("/ads/load", {{"placement", placement}}, error);
  }
  bool IsReady(const std::string& placement) override {
    std::string error;
    auto j = Post("/ads/ready", {{"placement", placement}}, error);
    return j && j->value("ready", false);
  }
  std::optional<ShownAd> Show(const std::string& placement, const std::string& nonce, std::string& error) override {
    auto j = Post("/ads/show", {{"placement", placement}, {"nonce", nonce}}, error);
    if (!j) return std::nullopt;
    // A reply without an ad id is a refusal, and its own error text is passed on if it has one.
    if (!j->contains("adId")) {
      error = j->value("error", std::string("The ad cannot be shown"));
      return std::nullopt;
    }
    return j->get<ShownAd>();
  }
  AdResult End(const std::string& adId, bool skipped) override {
    std::string error;
    auto j = Post("/ads/end", {{"adId", adId}, {"skipped", skipped}}, error);
    // The result travels as a number, so both sides must number AdResult alike.
    return j ? static_cast<AdResult>(j->value("result", 0)) : AdResult::Failed;
  }

 private:
  // Writes to error only on failure, which lets callers take an empty text as success. The HTTP
  // status is not looked at: any JSON object counts as an answer, and a refusal must be read from
  // its fields.
  std::optional<Json> Post(const char* path, const Json& body, std::string& error) {
    // Held for the whole round trip, so a second thread waits until the first has its reply.
    std::lock_guard lock(mutex_);
    auto res = client_.Post(path, body.dump(), "application/json");
    if (!res) {
      error = "The store cannot be reached (" + httplib::to_string(res.error()) + ")";
      return std::nullopt;
    }
    // Parsing is told not to throw; bad text gives a value that is not an object. Arrays and plain
    // values are turned away too, because the callers look up fields by name, which needs an
    // object.
    Json j = Json::parse(res->body, nullptr, false);
    if (!j.is_object()) {
      error = "The store answered something unreadable";
      return std::nullopt;
    }
    return j;
  }
  std::mutex mutex_;
  httplib::Client client_;
};

}  // namespace

std::unique_ptr<SandboxApi> MakeEmbeddedSandboxApi(std::shared_ptr<StoreSandbox> store, std::shared_ptr<AdSandbox> ads) {
  return std::make_unique<EmbeddedApi>(std::move(store), std::move(ads));
}

// Nothing is sent yet; an unreachable address shows up at the first call.
std::unique_ptr<SandboxApi> MakeHttpSandboxApi(const std::string& url, int timeoutMs) {
  return std::make_unique<HttpApi>(url, timeoutMs);
}

}  // namespace zv::sandbox
