#pragma once
// The server's weekly work: on Sundays at 00:00 UTC it deletes the accounts marked for deletion.
// It runs on a thread of its own and looks at the service's clock at least once a minute, so a
// server started late on a Saturday still runs it on time.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zv::backend {

class BackendService;

class DeletionJob {
 public:
  // `report` gets one line per run (how many accounts went, or why none could).
  DeletionJob(BackendService& service, std::function<void(const std::string&)> report);
  ~DeletionJob();
  DeletionJob(const DeletionJob&) = delete;
  DeletionJob& operator=(const DeletionJob&) = delete;

  int64_t NextRun() const { return next_; }

 private:
  void Loop();
  BackendService& service_;
  std::function<void(const std::string&)> report_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  int64_t next_ = 0;
  std::thread thread_;
};

}  // namespace zv::backend
