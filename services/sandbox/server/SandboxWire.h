/*
 * Turns the sandbox's store and ad records into JSON and back. PurchaseOutcome has hand-written
 * converters because its status travels as text and its purchase may be absent.
 */
#pragma once
// The JSON form of the sandbox's records, shared by its HTTP server and the game's client.
#include "services/backend/core/Json.h"
#include "services/sandbox/core/AdSandbox.h"
#include "services/sandbox/core/StoreSandbox.h"

namespace zv::sandbox {

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(StoreProduct, id, title, price, currency)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(StorePurchase, transactionId, product, account, time, receipt, signature)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ShownAd, adId, placement, lengthMs, skippableAfterMs)

inline void to_json(Json& j, const PurchaseOutcome& o) {
  j = Json{{"status", PurchaseStatusName(o.status)}};
  // No purchase leaves the key out altogether; from_json then ends with an empty optional.
  if (o.purchase) j["purchase"] = *o.purchase;
}
inline void from_json(const Json& j, PurchaseOutcome& o) {
  using S = PurchaseOutcome::Status;
  const std::string status = j.value("status", std::string());
  // Stays when the loop matches no name, so a missing or unrecognised status does not read as
  // Purchased.
  o.status = S::UnknownProduct;
  for (S s : {S::Purchased, S::Pending, S::Cancelled, S::Declined, S::UnknownProduct})
    if (status == PurchaseStatusName(s)) o.status = s;
  o.purchase.reset();
  if (j.contains("purchase") && j["purchase"].is_object()) o.purchase = j["purchase"].get<StorePurchase>();
}

}  // namespace zv::sandbox
