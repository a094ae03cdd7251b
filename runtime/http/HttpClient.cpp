#include "runtime/http/HttpClient.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zv {

// What the worker threads share with the client; it outlives the client while a worker runs.
struct HttpClient::Shared {
  std::mutex mutex;
  std::condition_variable idle;
  World* world = nullptr;  // cleared when the client goes: late answers are then dropped
  int workers = 0;
};

namespace {

struct Target {
  std::string origin;  // scheme://host[:port]
  std::string path;    // /path?query
};

bool SplitUrl(const std::string& url, Target& t, std::string& why) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) {
    why = "not a web address: " + url;
    return false;
  }
  const std::string s = url.substr(0, scheme);
  if (s != "http" && s != "https") {
    why = "unsupported scheme " + s;
    return false;
  }
  const auto slash = url.find_first_of("/?#", scheme + 3);
  t.origin = url.substr(0, slash);
  t.path = slash == std::string::npos ? "/" : url.substr(slash);
  if (auto hash = t.path.find('#'); hash != std::string::npos) t.path.erase(hash);
  if (t.path.empty() || t.path[0] != '/') t.path = std::string("/") + t.path;
  if (t.origin.size() <= scheme + 3) {
    why = "no host in " + url;
    return false;
  }
  return true;
}

HttpResponse Fetch(const Target& target, double timeout) {
  HttpResponse out;
  httplib::Client client(target.origin);
  // The watchdog on the main thread decides what a time-out is; the library's own limits sit a
  // second later so that a slow answer is reported as timed out, not as a broken read.
  const double limit = timeout + 1.0;
  const auto whole = static_cast<time_t>(limit);
  const auto micro = static_cast<time_t>((limit - double(whole)) * 1e6);
  client.set_connection_timeout(whole, micro);
  client.set_read_timeout(whole, micro);
  client.set_write_timeout(whole, micro);
  client.set_follow_location(true);
  client.set_keep_alive(false);
  std::string body;
  bool tooLarge = false;
  auto result = client.Get(target.path.c_str(), [&](const char* data, size_t length) {
    if (body.size() + length > HttpClient::kMaxBodyBytes) {
      tooLarge = true;
      return false;
    }
    body.append(data, length);
    return true;
  });
  if (tooLarge) {
    out.result = HttpResult::ConnectionError;
    out.error = "the answer is larger than " + std::to_string(HttpClient::kMaxBodyBytes) + " bytes";
    return out;
  }
  if (!result) {
    out.result = HttpResult::ConnectionError;
    const httplib::Error e = result.error();
    out.error = "Cannot connect: " + httplib::to_string(e);
    return out;
  }
  out.status = result->status;
  out.body = std::move(body);
  if (out.status >= 400) {
    out.result = HttpResult::ProtocolError;
    out.error = "HTTP/1.1 " + std::to_string(out.status);
  } else {
    out.result = HttpResult::Success;
  }
  return out;
}

}  // namespace

HttpClient::HttpClient(World& world) : world_(world), shared_(std::make_shared<Shared>()) { shared_->world = &world; }

HttpClient::~HttpClient() {
  std::unique_lock lock(shared_->mutex);
  shared_->world = nullptr;
  // Give running requests a moment to end so a quitting process rarely leaves a thread behind; a
  // thread still waiting on the network finds the client gone and drops its answer.
  shared_->idle.wait_for(lock, std::chrono::milliseconds(200), [this] { return shared_->workers == 0; });
}

HttpRequestPtr HttpClient::Get(const std::string& url, double timeoutSeconds,
                               std::function<void(const HttpResponse&)> done, Object* owner) {
  auto request = std::make_shared<HttpRequest>();
  request->url = url;
  request->timeout = std::max(0.05, timeoutSeconds);
  Pending p;
  p.request = request;
  p.done = std::move(done);
  p.owner = owner;
  p.hasOwner = owner != nullptr;
  p.deadline = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(request->timeout));
  pending_.push_back(std::move(p));

  Target target;
  std::string why;
  if (!SplitUrl(url, target, why)) {
    HttpResponse r;
    r.result = HttpResult::ConnectionError;
    r.error = why;
    // Answered like any other request: on a later pump, never inside the caller.
    std::weak_ptr<HttpRequest> weak = request;
    world_.Post([this, weak, r] {
      if (auto req = weak.lock()) Finish(req, r);
    });
    return request;
  }

  {
    std::lock_guard lock(shared_->mutex);
    ++shared_->workers;
  }
  std::weak_ptr<HttpRequest> weak = request;
  std::thread([shared = shared_, target, timeout = request->timeout, weak, this] {
    HttpResponse response = Fetch(target, timeout);
    std::lock_guard lock(shared->mutex);
    if (shared->world) {
      // `this` is alive while shared->world is set: the client clears it under this lock first.
      shared->world->Post([this, weak, response = std::move(response)]() mutable {
        if (auto req = weak.lock()) Finish(req, std::move(response));
      });
    }
    --shared->workers;
    shared->idle.notify_all();
  }).detach();
  return request;
}

void HttpClient::Finish(const HttpRequestPtr& request, HttpResponse response) {
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.request == request; });
  if (it == pending_.end()) return;  // cancelled, or the watchdog answered first
  Pending p = std::move(*it);
  pending_.erase(it);
  request->response = std::move(response);
  request->done = true;
  // An owner already marked for destruction counts as gone: its callbacks would act on a dying object.
  if (p.done && (!p.hasOwner || (p.owner && !p.owner->IsDestroying()))) p.done(request->response);
}

void HttpClient::Cancel(const HttpRequestPtr& request) {
  std::erase_if(pending_, [&](const Pending& p) { return p.request == request; });
}

void HttpClient::Pump(World&) {
  const auto now = std::chrono::steady_clock::now();
  std::vector<HttpRequestPtr> late;
  for (const Pending& p : pending_)
    if (now >= p.deadline) late.push_back(p.request);
  for (const auto& request : late) {
    HttpResponse r;
    r.result = HttpResult::ConnectionError;
    r.timedOut = true;
    r.error = "Request timeout";
    Finish(request, std::move(r));
  }
}

Http& Http::Of(World& world) {
  if (auto* h = world.GetSystem<Http>()) return *h;
  auto* client = world.AddSystem(std::make_unique<HttpClient>(world));
  world.ExposeSystem<Http>(client);
  return *client;
}

}  // namespace zv
