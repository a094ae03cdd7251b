#pragma once
// Counts attempts per key in a sliding window: password logins per address and per account,
// registrations per address. Past the limit a caller is told how long to wait.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zv::backend {

class Throttle {
 public:
  Throttle(int limit, int64_t windowMs) : limit_(limit), windowMs_(windowMs) {}

  // Seconds to wait before the next attempt under `key` is allowed; 0 when it may go ahead.
  int RetryAfter(const std::string& key, int64_t now) {
    std::lock_guard lock(mutex_);
    auto it = hits_.find(key);
    if (it == hits_.end()) return 0;
    Trim(it->second, now);
    if (static_cast<int>(it->second.size()) < limit_) return 0;
    int64_t waitMs = it->second.front() + windowMs_ - now;
    return static_cast<int>((waitMs + 999) / 1000);
  }
  void Record(const std::string& key, int64_t now) {
    std::lock_guard lock(mutex_);
    auto& q = hits_[key];
    Trim(q, now);
    q.push_back(now);
    if (hits_.size() > 100000) Sweep(now);
  }
  void Clear(const std::string& key) {
    std::lock_guard lock(mutex_);
    hits_.erase(key);
  }

 private:
  void Trim(std::deque<int64_t>& q, int64_t now) const {
    while (!q.empty() && q.front() + windowMs_ <= now) q.pop_front();
  }
  // Keeps the table from growing without bound under many addresses.
  void Sweep(int64_t now) {
    for (auto it = hits_.begin(); it != hits_.end();) {
      Trim(it->second, now);
      it = it->second.empty() ? hits_.erase(it) : std::next(it);
    }
  }

  int limit_;
  int64_t windowMs_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<int64_t>> hits_;
};

}  // namespace zv::backend
