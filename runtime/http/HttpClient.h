#pragma once
// The web client of a world: each GET runs on its own short-lived thread through cpp-httplib, and
// a watchdog on the main thread enforces the time-out as a whole (name lookup included, which the
// library cannot bound by itself).
#include <chrono>
#include <memory>
#include <vector>

#include "platform/Http.h"
#include "platform/World.h"

namespace zv {

class HttpClient : public WorldSystem, public Http {
 public:
  explicit HttpClient(World& world);
  ~HttpClient() override;

  HttpRequestPtr Get(const std::string& url, double timeoutSeconds, std::function<void(const HttpResponse&)> done,
                     Object* owner) override;
  void Cancel(const HttpRequestPtr& request) override;
  size_t InFlight() const override { return pending_.size(); }

  void Pump(World& world) override;

  // Larger answers fail rather than fill the memory; a reachability page is a few kilobytes.
  static constexpr size_t kMaxBodyBytes = 8u << 20;

  struct Shared;

 private:
  struct Pending {
    HttpRequestPtr request;
    std::function<void(const HttpResponse&)> done;
    Ref<Object> owner;
    bool hasOwner = false;
    std::chrono::steady_clock::time_point deadline;
  };
  void Finish(const HttpRequestPtr& request, HttpResponse response);

  World& world_;
  std::shared_ptr<Shared> shared_;
  std::vector<Pending> pending_;
};

}  // namespace zv
