#include "services/backend/core/ClientCurrencyRules.h"

#include "services/backend/core/Json.h"

namespace zv::backend {

std::optional<BackendError> RefuseClientAdd(const AddUserVirtualCurrencyRequest& r, int maxClientAdd) {
  using E = BackendErrorCode;
  if (r.Amount < 0 || r.Amount > maxClientAdd)
    return MakeError(E::InvalidParams, "Amount must be from 0 to " + std::to_string(maxClientAdd));
  if (r.VirtualCurrency == "AM")
    return MakeError(E::WrongVirtualCurrency, "Amber is granted only by purchases, ads and eggs");
  if (r.VirtualCurrency == "EM") {
    if (r.RunId.empty() || r.RunId.size() > RunEmeraldRule::kMaxRunIdLength)
      return MakeError(E::InvalidParams, "Emeralds are added only from a run (RunId)");
    if (r.RunMeters < 0) return MakeError(E::InvalidParams, "RunMeters must not be negative");
    return std::nullopt;
  }
  // Any other currency of the title has no rule yet that would let a client add it.
  return MakeError(E::WrongVirtualCurrency, "This currency cannot be added by the client");
}

}  // namespace zv::backend
