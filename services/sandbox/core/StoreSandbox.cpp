/*
 * Sells products from a fixed list and holds each purchase until the game consumes it. A purchase
 * is either signed at once and put among the unconsumed ones, or waits among the pending ones
 * until ConfirmPending signs it and moves it over; Consume ends its life. The mode set beforehand
 * decides which way a purchase goes. Once KeepIn has named a file, each change to either map is
 * saved before the call returns, under the same mutex that guards the maps and the mode.
 */
#include "services/sandbox/core/StoreSandbox.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "services/backend/core/Json.h"
#include "services/backend/core/Security.h"

namespace zv::sandbox {

// Names match exactly and in lower case: "pending" is taken, "Pending" gives nothing.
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

// All or nothing: the first bad entry ends the load with its place in the error, such as
// "products[2].price", and no shorter list comes back.
std::optional<std::vector<StoreProduct>> StoreSandbox::LoadProducts(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return std::nullopt;
  }
  // With exceptions off, broken JSON comes back as a discarded value, which the is_object test
  // below turns into the same error as a wrong shape.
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
    // Title and currency may be left out: the title is then empty and the currency EUR.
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

namespace {
Json PurchaseToJson(const StorePurchase& p) {
  return {{"transactionId", p.transactionId}, {"product", p.product}, {"account", p.account},
          {"time", p.time}, {"receipt", p.receipt}, {"signature", p.signature}};
}
StorePurchase PurchaseFromJson(const Json& j) {
  return {j.value("transactionId", std::string()), j.value("product", std::string()), j.value("account", std::string()),
          j.value("time", int64_t{0}), j.value("receipt", std::string()), j.value("signature", std::string())};
}
}  // namespace

void StoreSandbox::KeepIn(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Set before the file is read, so a first start with no file still saves to this path at the
  // next change.
  journal_ = path;
  std::ifstream in(path);
  if (!in) return;
  Json j = Json::parse(in, nullptr, false);
  // An unreadable list is passed over, and the store goes on with what it holds in memory.
  if (!j.is_object()) return;
  for (const char* list : {"unconsumed", "pending"})
    for (auto& e : j.value(list, Json::array()))
      if (e.is_object()) {
        StorePurchase p = PurchaseFromJson(e);
        // Entries without a transaction id are dropped, since the id is the key in both maps.
        if (!p.transactionId.empty()) (std::string(list) == "pending" ? pending_ : unconsumed_)[p.transactionId] = p;
      }
}

void StoreSandbox::Save() const {
  if (journal_.empty()) return;
  Json j = {{"unconsumed", Json::array()}, {"pending", Json::array()}};
  for (auto& [id, p] : unconsumed_) j["unconsumed"].push_back(PurchaseToJson(p));
  for (auto& [id, p] : pending_) j["pending"].push_back(PurchaseToJson(p));
  // Written beside and moved over, so a crash leaves the old list or the new one.
  const std::string tmp = journal_ + ".tmp";
  // New files are normally made with mode 0666 less the mask, so 077 leaves 0600. The mask belongs
  // to the whole process and is put back as soon as the file is written.
  const mode_t old = umask(077);
  {
    // The inner scope closes the stream, so its buffer is flushed before the rename puts the file
    // in place.
    std::ofstream out(tmp, std::ios::trunc);
    out << j.dump();
  }
  umask(old);
  std::rename(tmp.c_str(), journal_.c_str());
}

// Takes no lock, as the list does not change after construction.
std::vector<StoreProduct> StoreSandbox::Products() const { return products_; }

void StoreSandbox::SetMode(PurchaseMode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

PurchaseMode StoreSandbox::Mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

// The pointer stays good for the store's lifetime because products_ is not altered. If an id is
// listed twice, the first entry is found.
const StoreProduct* StoreSandbox::Find(const std::string& id) const {
  for (auto& p : products_)
    if (p.id == id) return &p;
  return nullptr;
}

StorePurchase StoreSandbox::Signed(StorePurchase p) const {
  Json body = {{"product", p.product}, {"transactionId", p.transactionId}, {"account", p.account}, {"time", p.time}};
  // The signature covers this exact text, so the receipt has to be passed on byte for byte;
  // writing the same fields out again could change spacing or key order and fail the check.
  p.receipt = body.dump();
  p.signature = backend::SignDetached(p.receipt, secretKey_);
  return p;
}

// An unknown product is reported whatever the mode is. Cancel and Decline leave no trace: no
// transaction id is made and nothing is saved.
PurchaseOutcome StoreSandbox::Purchase(const std::string& account, const std::string& product) {
  using S = PurchaseOutcome::Status;
  if (!Find(product)) return {S::UnknownProduct, std::nullopt};
  std::lock_guard lock(mutex_);
  if (mode_ == PurchaseMode::Cancel) return {S::Cancelled, std::nullopt};
  if (mode_ == PurchaseMode::Decline) return {S::Declined, std::nullopt};
  StorePurchase p{"sbx-" + backend::NewTicket().substr(0, 24), product, account, now_(), {}, {}};
  if (mode_ == PurchaseMode::Pending) {
    // Kept without receipt or signature, so a pending purchase gives the game nothing to redeem
    // yet.
    pending_[p.transactionId] = p;
    Save();
    return {S::Pending, p};
  }
  p = Signed(std::move(p));
  unconsumed_[p.transactionId] = p;
  Save();
  return {S::Purchased, p};
}

// The transaction id stays the same, but the time becomes that of the confirmation, so it must be
// set before signing. Both maps change under one lock, and other callers cannot see the purchase
// in neither or in both. The buyer's side learns of it through Unconsumed.
bool StoreSandbox::ConfirmPending(const std::string& transactionId) {
  std::lock_guard lock(mutex_);
  auto it = pending_.find(transactionId);
  if (it == pending_.end()) return false;
  StorePurchase p = it->second;
  pending_.erase(it);
  p.time = now_();
  p = Signed(std::move(p));
  unconsumed_[p.transactionId] = p;
  Save();
  return true;
}

bool StoreSandbox::CancelPending(const std::string& transactionId) {
  std::lock_guard lock(mutex_);
  // erase returns how many entries went, so 0 means an unknown or already settled id, and nothing
  // is written.
  if (!pending_.erase(transactionId)) return false;
  Save();
  return true;
}

// Ordered by transaction id, as the map is, and not by time. Reading does not remove anything: a
// purchase comes back at each call until it is consumed.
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
  // Another account's purchase is answered like an unknown one. Consuming twice gives true and
  // then false.
  if (it == unconsumed_.end() || it->second.account != account) return false;
  unconsumed_.erase(it);
  Save();
  return true;
}

}  // namespace zv::sandbox
