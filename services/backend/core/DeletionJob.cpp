/*
 * Runs the account deletion on a worker thread that sleeps under mutex_ until next_ is due or
 * stop_ is set. The destructor joins that thread, so a run in progress finishes first.
 */
#include "services/backend/core/DeletionJob.h"

#include <algorithm>
#include <chrono>

#include "services/backend/core/BackendService.h"

namespace zv::backend {

DeletionJob::DeletionJob(BackendService& service, std::function<void(const std::string&)> report)
    : service_(service), report_(std::move(report)), next_(BackendService::NextDeletionRun(service.Now())) {
  thread_ = std::thread([this] { Loop(); });
}

DeletionJob::~DeletionJob() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void DeletionJob::Loop() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    const int64_t now = service_.Now();
    if (now >= next_) {
      // Moved on before the run, so a failure does not bring an immediate retry.
      next_ = BackendService::NextDeletionRun(now);
      lock.unlock();
      std::string error;
      const int deleted = service_.DeleteMarkedAccounts(error);
      if (report_) report_(deleted < 0 ? "account deletion failed: " + error : "deleted " + std::to_string(deleted) + " marked accounts");
      lock.lock();
      continue;
    }
    // An hour left gives 60000 ms, after which the clock is read again.
    const int64_t wait = std::clamp<int64_t>(next_ - now, 1, 60000);
    wake_.wait_for(lock, std::chrono::milliseconds(wait), [this] { return stop_; });
  }
}

}  // namespace zv::backend
