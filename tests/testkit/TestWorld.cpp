#include "tests/testkit/TestWorld.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace zv::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  fs::path p = fs::temp_directory_path() /
               ("zidovezi-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(p);
  fs::create_directories(p);
  path_ = p.string();
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

TestWorld::TestWorld(uint64_t seed, double frameTime)
    : frameTime_(frameTime), world_(std::make_unique<World>(seed)) {
  world_->log().SetEchoLevel(LogLevel::Warning);
  world_->log().StartCapture();
}

TestWorld::~TestWorld() {
  if (!::testing::Test::HasFailure()) return;
  const std::vector<LogLine> lines = world_->log().Captured();
  constexpr size_t kLast = 80;
  const size_t from = lines.size() > kLast ? lines.size() - kLast : 0;
  std::fprintf(stderr, "--- the world's last %zu log lines ---\n", lines.size() - from);
  for (size_t i = from; i < lines.size(); ++i) std::fprintf(stderr, "  %s\n", lines[i].text.c_str());
}

void TestWorld::StepFrames(int frames) {
  for (int i = 0; i < frames; ++i) world_->Step(frameTime_);
}

void TestWorld::RunFor(double seconds, bool realTime) {
  const Time& t = world_->time();
  const double start = realTime ? t.realtimeSinceStartup : t.time;
  // A frame cap keeps a time scale of 0 from looping forever on game time.
  for (int guard = 0; guard < 1000000; ++guard) {
    const double now = realTime ? t.realtimeSinceStartup : t.time;
    if (now - start + 1e-9 >= seconds) return;
    world_->Step(frameTime_);
    if (!realTime && t.timeScale == 0) return;
  }
}

bool TestWorld::StepUntil(const std::function<bool()>& condition, int maxFrames) {
  // Headless frames take microseconds, while the answers a condition often waits for come from
  // worker threads (the embedded backend, the room server). On a busy machine those threads may
  // not have run at all by the time the frames are used up, so the wait also lasts at least
  // kRealFloor of wall time, and gives the core up now and then.
  constexpr auto kRealFloor = std::chrono::seconds(15);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0;; ++i) {
    if (condition()) return true;
    if (i >= maxFrames && std::chrono::steady_clock::now() - start >= kRealFloor) break;
    world_->Step(frameTime_);
    if (i % 16 == 15) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return condition();
}

}  // namespace zv::test
