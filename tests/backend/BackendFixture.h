#pragma once
// A backend core on a fresh database with a manual clock and the cheapest Argon2id, and helpers
// that call it the way a transport does (operation name + JSON).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "services/backend/core/BackendService.h"
#include "tests/testkit/TestWorld.h"

namespace zv::test {

// Monday 2024-01-08 00:00:00 UTC.
inline constexpr int64_t kMonday = 1704672000000LL;

struct Call {
  int status = 0;
  Json body;
  int retryAfter = 0;
  Json data() const { return body.value("data", Json::object()); }
  std::string error() const { return body.value("error", std::string()); }
  std::string message() const { return body.value("errorMessage", std::string()); }
  BackendError Error() const { return ErrorFromJson(body, status); }
};

class BackendFixture : public ::testing::Test {
 protected:
  void SetUp() override { Open(":memory:"); }

  void Open(const std::string& database, int connections = 8) {
    service.reset();
    clock = std::make_shared<backend::ManualClock>(kMonday + 12 * 3600 * 1000LL);
    backend::ServiceOptions o;
    o.database = database;
    o.clock = clock;
    o.passwordCost = backend::PasswordCost::Minimum();
    o.outboxFolder = dir.Path() + "/outbox";
    o.platformKey = "test-platform-key";
    o.connections = connections;
    std::string error;
    service = backend::BackendService::Open(o, error);
    ASSERT_TRUE(service) << error;
  }

  Call Do(const std::string& op, const Json& body, const std::string& ticket = "", const std::string& address = "10.0.0.1") {
    backend::CallContext ctx{ticket, address};
    auto r = service->HandleJson(op, body, ctx);
    return {r.httpStatus, r.body, r.retryAfterSeconds};
  }

  // A new player by custom id; returns the session ticket.
  std::string NewPlayer(const std::string& customId, std::string* playFabId = nullptr) {
    auto r = Do("LoginWithCustomID", {{"CustomId", customId}, {"CreateAccount", true}});
    EXPECT_EQ(r.status, 200) << r.body.dump();
    if (playFabId) *playFabId = r.data()["PlayFabId"];
    return r.data().value("SessionTicket", std::string());
  }

  int Balance(const std::string& ticket, const std::string& code) {
    auto r = Do("GetUserInventory", Json::object(), ticket);
    return r.data()["VirtualCurrency"].value(code, -1);
  }

  TempDir dir;
  std::shared_ptr<backend::ManualClock> clock;
  std::unique_ptr<backend::BackendService> service;
};

}  // namespace zv::test
