#include "services/sandbox/core/StoreSandbox.h"

#include <chrono>
#include <fstream>

#include "services/backend/core/Json.h"
#include "services/backend/core/Security.h"

namespace zv::sandbox {

std::optional<PurchaseMode> ParsePurchaseMode(const std::string& name) {
  if (name == "confirm") return PurchaseMode::Confirm;
  if (name == "cancel") return PurchaseMode::Cancel;
  if (name == "decline") return PurchaseMode::Decline;
  if (name == "pending") return PurchaseMode::Pending;
  return std::nullopt;
}

const char* PurchaseModeName(PurchaseMode mode) {
  switch (mode) {
    case PurchaseMode::Confirm: return "confirm";
    case PurchaseMode::Cancel: return "cancel";
    case PurchaseMode::Decline: return "decline";
    case PurchaseMode::Pending: return "pending";
  }
  return "confirm";
}

const char* PurchaseStatusName(PurchaseOutcome::Status status) {
  using S = PurchaseOutcome::Status;
  switch (status) {
    case S::Purchased: return "purchased";
    case S::Pending: return "pending";
    case S::Cancelled: return "cancelled";
    case S::Declined: return "declined";
    case S::UnknownProduct: return "unknownProduct";
  }
  return "unknownProduct";
}

StoreSandbox::StoreSandbox(std::vector<StoreProduct> products, std::string secretKey, std::function<int64_t()> now)
    : products_(std::move(products)),
      secretKey_(std::move(secretKey)),
      publicKey_(backend::PublicKeyOf(secretKey_)),
      now_(now ? std::move(now) : [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
      }) {}

std::optional<std::vector<StoreProduct>> StoreSandbox::LoadProducts(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return std::nullopt;
  }
  Json j = Json::parse(in, nullptr, false);
  if (!j.is_object() || !j.contains("products") || !j["products"].is_array()) {
    error = path + ": needs an object with a \"products\" array";
    return std::nullopt;
  }
  std::vector<StoreProduct> out;
  for (size_t i = 0; i < j["products"].size(); ++i) {
    const Json& p = j["products"][i];
    const std::string where = path + ": products[" + std::to_string(i) + "]";
    if (!p.is_object() || !p.contains("id") || !p["id"].is_string() || p["id"].get<std::string>().empty()) {
      error = where + ".id: a non-empty text is needed";
      return std::nullopt;
    }
    if (!p.contains("price") || !p["price"].is_number() || p["price"].get<double>() < 0) {
      error = where + ".price: a number of 0 or more is needed";
      return std::nullopt;
    }
    StoreProduct sp{p["id"], p.value("title", std::string()), p["price"].get<double>(), p.value("currency", std::string("EUR"))};
    out.push_back(std::move(sp));
  }
  return out;
}

std::vector<StoreProduct> StoreSandbox::DefaultProducts(const std::string& prefix) {
  return {{prefix + "amber180", "180 Amber", 1.99},    {prefix + "amber500", "500 Amber", 4.99},
          {prefix + "amber1100", "1100 Amber", 9.99},  {prefix + "amber3000", "3000 Amber", 24.99},
          {prefix + "amber6500", "6500 Amber", 49.99}, {prefix + "amber14000", "14000 Amber", 99.99}};
}

std::vector<StoreProduct> StoreSandbox::Products() const { return products_; }

void StoreSandbox::SetMode(PurchaseMode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

PurchaseMode StoreSandbox::Mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

const StoreProduct* StoreSandbox::Find(const std::string& id) const {
  for (auto& p : products_)
    if (p.id == id) return &p;
  return nullptr;
}

StorePurchase StoreSandbox::Signed(StorePurchase p) const {
  Json body = {{"product", p.product}, {"transactionId", p.transactionId}, {"account", p.account}, {"time", p.time}};
  p.receipt = body.dump();
  p.signature = backend::SignDetached(p.receipt, secretKey_);
  return p;
}

PurchaseOutcome StoreSandbox::Purchase(const std::string& account, const std::string& product) {
  using S = PurchaseOutcome::Status;
  if (!Find(product)) return {S::UnknownProduct, std::nullopt};
  std::lock_guard lock(mutex_);
  if (mode_ == PurchaseMode::Cancel) return {S::Cancelled, std::nullopt};
  if (mode_ == PurchaseMode::Decline) return {S::Declined, std::nullopt};
  StorePurchase p{"sbx-" + backend::NewTicket().substr(0, 24), product, account, now_(), {}, {}};
  if (mode_ == PurchaseMode::Pending) {
    pending_[p.transactionId] = p;
    return {S::Pending, p};
  }
  p = Signed(std::move(p));
  unconsumed_[p.transactionId] = p;
  return {S::Purchased, p};
}

bool StoreSandbox::ConfirmPending(const std::string& transactionId) {
  std::lock_guard lock(mutex_);
  auto it = pending_.find(transactionId);
  if (it == pending_.end()) return false;
  StorePurchase p = it->second;
  pending_.erase(it);
  p.time = now_();
  p = Signed(std::move(p));
  unconsumed_[p.transactionId] = p;
  return true;
}

bool StoreSandbox::CancelPending(const std::string& transactionId) {
  std::lock_guard lock(mutex_);
  return pending_.erase(transactionId) > 0;
}

std::vector<StorePurchase> StoreSandbox::Unconsumed(const std::string& account) const {
  std::lock_guard lock(mutex_);
  std::vector<StorePurchase> out;
  for (auto& [id, p] : unconsumed_)
    if (p.account == account) out.push_back(p);
  return out;
}

std::vector<StorePurchase> StoreSandbox::PendingOf(const std::string& account) const {
  std::lock_guard lock(mutex_);
  std::vector<StorePurchase> out;
  for (auto& [id, p] : pending_)
    if (p.account == account) out.push_back(p);
  return out;
}

bool StoreSandbox::Consume(const std::string& account, const std::string& transactionId) {
  std::lock_guard lock(mutex_);
  auto it = unconsumed_.find(transactionId);
  if (it == unconsumed_.end() || it->second.account != account) return false;
  unconsumed_.erase(it);
  return true;
}

}  // namespace zv::sandbox
