#pragma once
// Counts attempts per key in a sliding window: password logins per address and per account,
// registrations per address. Past the limit a caller is told how long to wait.
//
// The attempts are kept in a ThrottleStore. The service keeps them in its database, so servers
// sharing one database share the counts, and a guesser gains nothing by spreading attempts over
// them (or by waiting for a restart).
#include <algorithm>
#include <cstdint>
#include <string>

namespace zv::backend {

class ThrottleStore {
 public:
  struct Hits {
    int count = 0;
    int64_t oldest = 0;  // the earliest counted attempt, when count > 0
  };
  virtual ~ThrottleStore() = default;
  // Attempts under `key` made after `since`.
  virtual Hits Count(const std::string& key, int64_t since) = 0;
  // One attempt at `at`; it is forgotten from `forgetAt` on.
  virtual void Add(const std::string& key, int64_t at, int64_t forgetAt) = 0;
  virtual void Clear(const std::string& key) = 0;
};

class Throttle {
 public:
  // `name` keeps each throttle's keys apart in the shared store.
  Throttle(ThrottleStore& store, std::string name, int limit, int64_t windowMs)
      : store_(store), name_(std::move(name)), limit_(limit), windowMs_(windowMs) {}

  // Seconds to wait before the next attempt under `key` is allowed; 0 when it may go ahead.
  int RetryAfter(const std::string& key, int64_t now) {
    ThrottleStore::Hits hits = store_.Count(Key(key), now - windowMs_);
    if (hits.count < limit_) return 0;
    int64_t waitMs = hits.oldest + windowMs_ - now;
    return static_cast<int>(std::max<int64_t>(1, (waitMs + 999) / 1000));
  }
  void Record(const std::string& key, int64_t now) { store_.Add(Key(key), now, now + windowMs_); }
  void Clear(const std::string& key) { store_.Clear(Key(key)); }

 private:
  std::string Key(const std::string& key) const { return name_ + "|" + key; }
  ThrottleStore& store_;
  std::string name_;
  int limit_;
  int64_t windowMs_;
};

}  // namespace zv::backend
