#pragma once
// A backend core on a fresh database with a manual clock and the cheapest Argon2id, and helpers
// that call it the way a transport does (operation name + JSON). The tests run once per store:
// SQLite always, PostgreSQL on the server named by ZIDOVEZI_TEST_POSTGRES_URL (scripts/test
// starts one; without it those cases are skipped and say why).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

#include "services/backend/core/BackendService.h"
#include "services/backend/core/Postgres.h"
#include "tests/testkit/TestWorld.h"

namespace zv::test {

// Monday 2024-01-08 00:00:00 UTC.
inline constexpr int64_t kMonday = 1704672000000LL;

enum class Store { Sqlite, Postgres };

inline std::string StoreName(const ::testing::TestParamInfo<Store>& info) {
  return info.param == Store::Sqlite ? "Sqlite" : "Postgres";
}

inline void PrintTo(Store store, std::ostream* os) { *os << (store == Store::Sqlite ? "Sqlite" : "Postgres"); }

inline const char* PostgresUrl() {
  const char* url = std::getenv("ZIDOVEZI_TEST_POSTGRES_URL");
  return url && *url ? url : nullptr;
}

// One test's database on its store, empty at the start: on SQLite the path the test asks for (in
// memory or a file of its own folder); on PostgreSQL a schema of its own on the test server,
// reached through the connection's search path and dropped at the end. Every Open of one test
// reaches the same schema, as reopening a file reaches the same file.
class TestDatabase {
 public:
  explicit TestDatabase(Store store) : store_(store) {}
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;
  ~TestDatabase() {
    if (!schema_.empty() && admin_) admin_->Exec(("DROP SCHEMA " + schema_ + " CASCADE").c_str());
  }

  // Empty when the store can be used; else why not (the caller skips the test).
  std::string Unavailable() const {
    if (store_ == Store::Postgres && !PostgresUrl()) return "ZIDOVEZI_TEST_POSTGRES_URL is not set: no PostgreSQL server to test on";
    return {};
  }

  // Ends every server connection of this test's services, as a server restart would (PostgreSQL).
  bool DropConnections() {
    return admin_ && admin_->Exec(("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name='" + schema_ + "'").c_str());
  }

  // The database option for a service.
  std::string For(const std::string& sqlite) {
    if (store_ == Store::Sqlite) return sqlite;
    if (schema_.empty()) Create();
    return url_;
  }

 private:
  void Create() {
    static std::atomic<int> counter{0};
    std::random_device random;
    // Letters, digits and "_" only, so the name needs no quoting in the statements below.
    schema_ = "zvtest_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" + std::to_string(random() % 1000000);
    std::string error;
    admin_ = backend::PostgresConnection::Open(PostgresUrl(), error);
    if (!admin_) {
      ADD_FAILURE() << "cannot reach the test PostgreSQL server: " << error;
      schema_.clear();
      return;
    }
    if (!admin_->Exec(("CREATE SCHEMA " + schema_).c_str())) {
      ADD_FAILURE() << "cannot make a schema: " << admin_->LastError();
      schema_.clear();
      return;
    }
    std::string base = PostgresUrl();
    url_ = base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema_ +
           "&application_name=" + schema_;
  }

  Store store_;
  std::string schema_, url_;
  std::unique_ptr<backend::PostgresConnection> admin_;
};

struct Call {
  int status = 0;
  Json body;
  int retryAfter = 0;
  Json data() const { return body.value("data", Json::object()); }
  std::string error() const { return body.value("error", std::string()); }
  std::string message() const { return body.value("errorMessage", std::string()); }
  BackendError Error() const { return ErrorFromJson(body, status); }
};

class BackendFixture : public ::testing::TestWithParam<Store> {
 protected:
  void SetUp() override {
    if (auto why = database.Unavailable(); !why.empty()) GTEST_SKIP() << why;
    Open(":memory:");
  }

  // `sqlite` is the SQLite database to open; on PostgreSQL the test's own schema is opened.
  void Open(const std::string& sqlite, int connections = 8) {
    service.reset();
    clock = std::make_shared<backend::ManualClock>(kMonday + 12 * 3600 * 1000LL);
    backend::ServiceOptions o;
    o.database = database.For(sqlite);
    o.clock = clock;
    o.passwordCost = backend::PasswordCost::Minimum();
    o.outboxFolder = dir.Path() + "/outbox";
    o.platformKey = "test-platform-key";
    o.storeKey = storeKey;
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
  std::string storeKey;  // the store's public key the service trusts; empty: none
  TestDatabase database{GetParam()};
  std::shared_ptr<backend::ManualClock> clock;
  std::unique_ptr<backend::BackendService> service;
};

}  // namespace zv::test
