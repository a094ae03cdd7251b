#pragma once
// A headless world for tests: fixed frame time, log capture, a fresh temporary data directory.
#include <memory>
#include <string>

#include "platform/World.h"

namespace zv::test {

// A directory under the system's temp folder, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class TestWorld {
 public:
  explicit TestWorld(uint64_t seed = 1, double frameTime = 1.0 / 60.0);
  // When the test has failed, the world's last log lines go to standard error, so a failure on
  // another machine can be read from its output.
  ~TestWorld();
  World& world() { return *world_; }
  World* operator->() { return world_.get(); }
  Log& log() { return world_->log(); }
  const std::string& DataDir() const { return dataDir_.Path(); }
  double FrameTime() const { return frameTime_; }

  void StepFrames(int frames);
  // Steps whole frames until this much game time has passed (real time if `realTime`).
  void RunFor(double seconds, bool realTime = false);
  // Steps until the condition holds; false if it did not within `maxFrames` frames and 15 s of
  // wall time, whichever is later.
  bool StepUntil(const std::function<bool()>& condition, int maxFrames = 6000);

 private:
  TempDir dataDir_;
  double frameTime_;
  std::unique_ptr<World> world_;
};

}  // namespace zv::test
