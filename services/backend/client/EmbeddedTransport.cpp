/*
 * Runs backend calls inside the game's own process. WorkQueue holds jobs behind a mutex and hands
 * them to its threads; EmbeddedTransport pushes each call onto a queue of one thread, which passes
 * it to BackendService and gives the reply to `done` on that thread. The makers at the end prepare
 * the options and the database file, open the service and wrap it in a BackendClient. A service
 * that did not open still gives a working client, whose calls fail with the stored reason.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "services/backend/client/Transports.h"

namespace zv {

WorkQueue::WorkQueue(int threads, std::function<void(int)> onStart) {
  for (int i = 0; i < threads; ++i)
    threads_.emplace_back([this, i, onStart] {
      if (onStart) onStart(i);
      for (;;) {
        std::function<void(int)> job;
        {
          std::unique_lock lock(mutex_);
          // Waking for `stopping_` as well lets the destructor end threads that have nothing to
          // do. It is tested before a job is taken, so a stopping queue starts no further job.
          cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
          if (stopping_) return;
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        // Run outside the lock, so Push does not wait for a job in progress.
        job(i);
      }
    });
}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  cv_.notify_all();
  // Joined after the lock is released, because a waking thread needs the mutex to see `stopping_`.
  for (auto& t : threads_) t.join();
}

void WorkQueue::Push(std::function<void(int)> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

EmbeddedTransport::EmbeddedTransport(std::unique_ptr<backend::BackendService> service, std::string openError)
    : service_(std::move(service)), openError_(std::move(openError)) {}

void EmbeddedTransport::Send(std::string op, std::string body, std::string ticket, std::function<void(TransportReply)> done) {
  queue_.Push([this, op = std::move(op), body = std::move(body), ticket = std::move(ticket), done = std::move(done)](int) {
    TransportReply reply;
    if (!service_) {
      reply.failure = BackendErrorCode::ServiceUnavailable;
      reply.failureMessage = "The local backend could not be opened: " + openError_;
      done(std::move(reply));
      return;
    }
    backend::CallContext ctx;
    ctx.ticket = ticket;
    ctx.address = "embedded";
    backend::ServiceReply r = service_->Handle(op, body, ctx);
    reply.status = r.httpStatus;
    reply.body = r.body.dump();
    reply.retryAfterSeconds = r.retryAfterSeconds;
    done(std::move(reply));
  });
}

std::unique_ptr<BackendClient> MakeEmbeddedClient(PostToMainThread post, const std::string& databasePath,
                                                  const std::string& titleFolder, const std::string& storeKey) {
  backend::ServiceOptions options;
  options.database = databasePath;
  if (!titleFolder.empty()) options.titleFolder = titleFolder;
  // The pool behind the queue's single thread has two connections, so a board loading in the
  // background does not have to share the one a call uses.
  options.connections = 2;
  if (databasePath != ":memory:") {
    std::error_code ec;
    auto parent = std::filesystem::path(databasePath).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    options.outboxFolder = (parent.empty() ? std::filesystem::path("outbox") : parent / "outbox").string();
    // The file holds the player's login keys: it (and the journal files SQLite makes beside it
    // with its mode) is the user's alone.
    const int fd = ::open(databasePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    // The mode passed to open counts just for a file it creates; fchmod also sets it on one that
    // existed.
    if (fd >= 0) {
      ::fchmod(fd, S_IRUSR | S_IWUSR);
      ::close(fd);
    }
  }
  if (const char* key = std::getenv("ZV_PLATFORM_KEY")) options.platformKey = key;
  options.storeKey = storeKey;
  std::string error;
  auto service = backend::BackendService::Open(options, error);
  auto transport = std::make_unique<EmbeddedTransport>(std::move(service), error);
  return std::make_unique<BackendClient>(std::move(post), std::move(transport));
}

std::unique_ptr<BackendClient> MakeEmbeddedClient(PostToMainThread post, std::unique_ptr<backend::BackendService> service) {
  std::string error = service ? "" : "no service";
  return std::make_unique<BackendClient>(std::move(post), std::make_unique<EmbeddedTransport>(std::move(service), error));
}

}  // namespace zv
