#pragma once
// The service's clock in milliseconds since the Unix epoch (UTC). Tests drive a manual one, so a
// weekly reset or a ticket expiry is checked without waiting.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace zv::backend {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowMs() const = 0;
};

class SystemClock final : public Clock {
 public:
  int64_t NowMs() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t startMs) : now_(startMs) {}
  int64_t NowMs() const override { return now_.load(); }
  void Set(int64_t ms) { now_ = ms; }
  void Advance(int64_t ms) { now_ += ms; }

 private:
  std::atomic<int64_t> now_;
};

// "YYYY-MM-DD HH:MM:SS" in UTC.
std::string FormatUtc(int64_t ms);
// Parses "YYYY-MM-DDTHH:MM:SSZ" or "YYYY-MM-DD HH:MM:SS" (UTC); false when malformed.
bool ParseUtc(const std::string& text, int64_t& ms);

}  // namespace zv::backend
