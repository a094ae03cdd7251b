#pragma once
// What a client may add to its own balances by asking: the one place where the server decides
// how much of a currency the game itself may claim.
//
// - Amber ("AM") is never added on a client's word. It comes only from purchases, ads and eggs,
//   each granted by its own server operation.
// - Emeralds ("EM") are earned in runs. Every add names its run (an id the client picks) and the
//   run's distance so far. The server keeps, per player and run, when the run's first add came and
//   how many emeralds it received, and accepts an add only while
//     claimed metres  <= kStartMetres + kMetresPerSecond x seconds since the run's first add, and
//     run emeralds    <= kEmeraldsPerMetre x claimed metres + kEmeraldSlack.
//   The figures leave room for the best runs: a run covers about 6 m/s and picks up at most about
//   0.55 emeralds per metre (the headless bot over 120 s runs, several seeds), so a real run stays
//   far inside both bounds while a client cannot claim more than a run of that length could hold.
//   Per-call limits ("maxClientAdd" of the title's currencies) apply as well.
// - Across runs, what a client adds to one player in a UTC hour stays within the currency's
//   "clientAddsPerHour" (counted in the add's transaction), so many short runs side by side cannot
//   mint more than hours of play would: 20,000 emeralds an hour is above what the best runs earn
//   without a pause (about 6 m/s x 0.55 emeralds per metre, some 12,000 an hour).
// No balance passes the cap of every grant path (2,000,000,000).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/GameBackend.h"

namespace zv::backend {

struct RunEmeraldRule {
  static constexpr int64_t kStartMetres = 300;       // a run's first add may already be this far
  static constexpr int64_t kMetresPerSecond = 20;    // no run is faster
  static constexpr int64_t kEmeraldsPerMetre = 2;    // no stretch of level holds more
  static constexpr int64_t kEmeraldSlack = 50;       // item boxes that give emeralds
  static constexpr size_t kMaxRunIdLength = 64;
  static constexpr int64_t kRunRecordLifetimeMs = 24LL * 3600 * 1000;  // older run records are dropped

  static int64_t MetresLimit(int64_t msSinceFirstAdd) {
    return kStartMetres + kMetresPerSecond * (msSinceFirstAdd < 0 ? 0 : msSinceFirstAdd) / 1000;
  }
  static int64_t EmeraldLimit(int64_t metres) { return kEmeraldsPerMetre * metres + kEmeraldSlack; }
};

// The emeralds paid back for the item upgrades that earlier versions sold on the device: one
// table value per item for its level. A level is the device's claim, so it is clamped to the
// levels that exist; three items at the top level are the most a refund can pay.
struct ItemUpgradeRefundRule {
  static constexpr size_t kItems = 3;
  static constexpr int kMaxLevel = 5;
  static constexpr int kRefund[kMaxLevel + 1] = {0, 100, 300, 850, 2000, 5000};
  static int Clamp(int level) { return level < 0 ? 0 : level > kMaxLevel ? kMaxLevel : level; }
  static int Refund(int level) { return kRefund[Clamp(level)]; }
};

// A distance record (a leaderboard statistic) is the metres of one run, and no run is longer than
// the time since the player signed in allows at the fastest pace: the same start allowance and
// pace as a run's emeralds, counted from the sign-in of the session that sends it.
struct RunRecordRule {
  static int64_t MetresLimit(int64_t msSinceSignIn) { return RunEmeraldRule::MetresLimit(msSinceSignIn); }
};

// The refusal of an add that no run state can make acceptable (unknown currency, amber, an emerald
// add without its run); nothing when the add goes on to the run check.
std::optional<BackendError> RefuseClientAdd(const AddUserVirtualCurrencyRequest& request, int maxClientAdd);

}  // namespace zv::backend
