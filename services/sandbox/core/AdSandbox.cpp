/*
 * Times rewarded ads on its own clock and signs a reward for those that ran their length. Load
 * notes when a placement was asked for, Show turns a ready placement into a running ad tied to its
 * nonce, and End takes that ad out, judges it and hands the signed reward to the sink. One mutex
 * guards the options and both maps.
 */
#include "services/sandbox/core/AdSandbox.h"

#include <chrono>

#include "services/backend/core/Json.h"
#include "services/backend/core/Security.h"

namespace zv::sandbox {

const char* AdResultName(AdResult result) {
  switch (result) {
    case AdResult::Failed: return "failed";
    case AdResult::Skipped: return "skipped";
    case AdResult::Finished: return "finished";
  }
  return "failed";
}

AdSandbox::AdSandbox(AdOptions options, std::string secretKey, RewardCallbackSink sink, std::function<int64_t()> now)
    : options_(options),
      secretKey_(std::move(secretKey)),
      sink_(std::move(sink)),
      now_(now ? std::move(now) : [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
      }) {}

void AdSandbox::SetOptions(const AdOptions& options) {
  std::lock_guard lock(mutex_);
  options_ = options;
}

AdOptions AdSandbox::Options() const {
  std::lock_guard lock(mutex_);
  return options_;
}

int64_t AdSandbox::WallNowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A repeated load keeps the first time, so asking again does not delay readiness.
void AdSandbox::Load(const std::string& placement) {
  std::lock_guard lock(mutex_);
  if (!loadedAt_.count(placement)) loadedAt_[placement] = now_();
}

bool AdSandbox::IsReady(const std::string& placement) const {
  std::lock_guard lock(mutex_);
  auto it = loadedAt_.find(placement);
  // Worked out at each call: loaded at 1000 with a delay of 1500, a placement is ready from 2500
  // on.
  return !options_.noFill && it != loadedAt_.end() && now_() - it->second >= options_.readyDelayMs;
}

std::optional<ShownAd> AdSandbox::Show(const std::string& placement, const std::string& nonce, std::string& error) {
  std::lock_guard lock(mutex_);
  auto it = loadedAt_.find(placement);
  if (options_.noFill) {
    error = "No fill for placement " + placement;
    return std::nullopt;
  }
  if (it == loadedAt_.end() || now_() - it->second < options_.readyDelayMs) {
    error = "Placement " + placement + " is not ready";
    return std::nullopt;
  }
  loadedAt_.erase(it);
  ShownAd ad{"ad-" + backend::NewTicket().substr(0, 16), placement, options_.lengthMs, options_.skippableAfterMs};
  running_[ad.adId] = Running{placement, nonce, now_()};
  return ad;
}

AdResult AdSandbox::End(const std::string& adId, bool skipped) {
  Running ad;
  {
    std::lock_guard lock(mutex_);
    auto it = running_.find(adId);
    if (it == running_.end()) return AdResult::Failed;
    ad = it->second;
    // Taken out before the verdict, so a second End for the same ad returns Failed and sends no
    // second reward.
    running_.erase(it);
    if (options_.failShows) return AdResult::Failed;
    // With a length of 15000, an end after 14999 ms is Skipped and one after 15000 is Finished.
    if (skipped || now_() - ad.shownAt < options_.lengthMs) return AdResult::Skipped;
  }
  Json body = {{"nonce", ad.nonce}, {"placement", ad.placement}, {"result", "finished"}, {"time", WallNowMs()}};
  const std::string text = body.dump();
  // Runs after the lock is released, so a slow sink does not hold up other calls.
  if (sink_) sink_(text, backend::SignDetached(text, secretKey_));
  return AdResult::Finished;
}

}  // namespace zv::sandbox
