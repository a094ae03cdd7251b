#pragma once
// The rewarded-video network (the phone's ad service; the sandbox on the desktop). A finished ad
// is rewarded by the backend, on the network's own signed call to it, for the nonce the backend
// issued before the ad was shown; the game learns the reward from the backend, never from here.
#include <functional>
#include <optional>
#include <string>

#include "platform/World.h"

namespace zv {

enum class ShowResult { Failed = 0, Skipped = 1, Finished = 2 };
inline const char* ShowResultName(ShowResult result) {
  switch (result) {
    case ShowResult::Failed: return "Failed";
    case ShowResult::Skipped: return "Skipped";
    case ShowResult::Finished: return "Finished";
  }
  return "Failed";
}

struct AdsListener {
  std::function<void(const std::string& placement)> onReady;
  std::function<void(const std::string& message)> onError;
  std::function<void(const std::string& placement)> onStart;
  // `nonce` is the one the ad was shown for, so only the component that asked acts on its reward.
  std::function<void(const std::string& placement, ShowResult result, const std::string& nonce)> onFinish;
};

// The ad on screen, for the overlay that draws it.
struct AdOnScreen {
  std::string placement;
  double secondsShown = 0;      // real seconds
  double lengthSeconds = 0;
  double skippableAfterSeconds = 0;
};

class RewardedAds : public WorldSystem {
 public:
  virtual void Initialize(const std::string& gameId, bool testMode) = 0;
  virtual bool IsInitialized() const = 0;
  // Returns an id for RemoveListener. Every listener hears every result.
  virtual int AddListener(AdsListener listener) = 0;
  virtual void RemoveListener(int id) = 0;
  virtual bool IsReady(const std::string& placement) const = 0;
  virtual void Load(const std::string& placement) = 0;
  virtual void Show(const std::string& placement, const std::string& nonce) = 0;
  virtual std::optional<AdOnScreen> Showing() const = 0;
  // The player closes the ad (allowed once it is skippable); the result follows.
  virtual void Skip() = 0;
};

}  // namespace zv
