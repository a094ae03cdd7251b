#pragma once
// Plain web requests: an HTTP(S) GET with a time-out, used to probe whether the internet is
// reachable. The request runs off the main thread; its answer is handed back on the main thread at
// the start of a frame (World::Post), so a frame never waits for the network.
//
//   auto request = Http::Of(world).Get(probeAddress, 3.0);
//   co_await WaitUntil([request] { return request->done; });
//   if (request->response.ok()) ...
#include <functional>
#include <memory>
#include <string>

#include "platform/Ref.h"
#include "platform/World.h"

namespace zv {

enum class HttpResult {
  InProgress,
  Success,          // an answer with a status below 400
  ConnectionError,  // no answer: no network, refused, name not found, TLS failure, timed out
  ProtocolError,    // an answer with a status of 400 or more
};

struct HttpResponse {
  HttpResult result = HttpResult::InProgress;
  int status = 0;      // the HTTP status; 0 without an answer
  std::string body;
  std::string error;   // what went wrong; empty on success
  bool timedOut = false;
  bool ok() const { return result == HttpResult::Success; }
};

// A request in flight. `done` turns true on the main thread, together with the final `response`.
struct HttpRequest {
  std::string url;
  double timeout = 0;
  bool done = false;
  HttpResponse response;
};
using HttpRequestPtr = std::shared_ptr<HttpRequest>;

class Http {
 public:
  // The world's web client; a real one is made on first use. Tests may put their own in place with
  // World::AddSystem and World::ExposeSystem<Http>.
  static Http& Of(World& world);

  virtual ~Http() = default;
  // Starts a GET of `url` (http:// or https://). Whatever happens, the request is done within
  // `timeoutSeconds` of real time: an answer, a failure, or a failure with `timedOut` set. `done` is
  // then called on the main thread, unless `owner` has been destroyed meanwhile.
  virtual HttpRequestPtr Get(const std::string& url, double timeoutSeconds,
                             std::function<void(const HttpResponse&)> done = {}, Object* owner = nullptr) = 0;
  // Forgets a request: it never becomes done and its callback never runs.
  virtual void Cancel(const HttpRequestPtr& request) = 0;
  // Requests started and not yet done or cancelled.
  virtual size_t InFlight() const = 0;
};

}  // namespace zv
