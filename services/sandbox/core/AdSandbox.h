#pragma once
// The rewarded-video network as the desktop has it: a placement is ready some time after it is
// loaded (or never: "no fill"), a shown ad lasts real seconds the network counts itself, and a
// finished ad makes the network call the game's backend with a reward signed by its Ed25519 key,
// bound to the one-time nonce the backend issued for that player and placement. The game only
// draws the ad; what it claims about the seconds watched does not count.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zv::sandbox {

enum class AdResult { Failed = 0, Skipped = 1, Finished = 2 };
const char* AdResultName(AdResult result);

struct AdOptions {
  int64_t readyDelayMs = 1500;   // from load to ready
  int64_t lengthMs = 15000;      // how long an ad runs
  int64_t skippableAfterMs = 5000;
  bool noFill = false;           // loads never become ready
  bool failShows = false;        // every shown ad fails (tests)
};

struct ShownAd {
  std::string adId;
  std::string placement;
  int64_t lengthMs = 0;
  int64_t skippableAfterMs = 0;
};

// How the network reaches the backend with a signed reward (HTTP, or the embedded service).
using RewardCallbackSink = std::function<void(const std::string& callback, const std::string& signature)>;

class AdSandbox {
 public:
  // `now`: a monotonic clock in ms (empty: the steady clock), so tests need not wait real seconds.
  AdSandbox(AdOptions options, std::string secretKey, RewardCallbackSink sink, std::function<int64_t()> now = {});

  void SetOptions(const AdOptions& options);
  AdOptions Options() const;

  void Load(const std::string& placement);
  bool IsReady(const std::string& placement) const;
  // Starts the ad for `nonce`; empty when the placement is not ready (readiness is used up).
  std::optional<ShownAd> Show(const std::string& placement, const std::string& nonce, std::string& error);
  // The player closed the ad (skipped) or it ran out. Finished only when the network's own count
  // of its seconds reached its length; then the signed reward goes to the backend.
  AdResult End(const std::string& adId, bool skipped);

 private:
  struct Running {
    std::string placement, nonce;
    int64_t shownAt = 0;
  };
  AdOptions options_;
  std::string secretKey_;
  RewardCallbackSink sink_;
  std::function<int64_t()> now_;
  mutable std::mutex mutex_;
  std::map<std::string, int64_t> loadedAt_;  // by placement
  std::map<std::string, Running> running_;   // by ad id
  int64_t WallNowMs() const;
};

}  // namespace zv::sandbox
