// The backend core without HTTP: the place of a player on a big board, and the cheap calls
// through the same dispatch the server uses. The HTTP figures come from zidovezi-backend-load.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "services/backend/core/BackendService.h"

using namespace zv;
using namespace zv::backend;

static void BM_RankIndexPlaceOf(benchmark::State& state) {
  const size_t heapBefore = mallinfo2().uordblks;
  RankIndex index;
  std::mt19937 rng(7);
  const int64_t n = state.range(0);
  for (int64_t p = 1; p <= n; ++p) index.Set(p, rng() % 100000, p);
  // What a board costs in memory, per player on it (the server's limit is in entries).
  state.counters["heap_bytes_per_entry"] = static_cast<double>(mallinfo2().uordblks - heapBefore) / static_cast<double>(n);
  int64_t who = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.PlaceOf(who));
    benchmark::DoNotOptimize(index.Range(std::max<int64_t>(0, index.PlaceOf(who) - 1), 3));
    who = who % n + 1;
  }
}
BENCHMARK(BM_RankIndexPlaceOf)->Arg(1000)->Arg(1000000);

static void BM_CoreCall(benchmark::State& state, std::string database, const char* op, Json body) {
  ServiceOptions o;
  o.database = database;
  o.passwordCost = PasswordCost::Minimum();
  std::string error;
  auto service = BackendService::Open(o, error);
  if (!service) {
    state.SkipWithError(error.c_str());
    return;
  }
  CallContext ctx;
  auto login = service->HandleJson("LoginWithCustomID", {{"CustomId", "bench"}, {"CreateAccount", true}}, ctx);
  ctx.ticket = login.body["data"]["SessionTicket"];
  service->HandleJson("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "weekly_record"}, {"Value", 5}}}}}, ctx);
  for (auto _ : state) benchmark::DoNotOptimize(service->HandleJson(op, body, ctx));
}

static const std::vector<std::pair<const char*, Json>> kCalls = {
    {"GetUserInventory", Json::object()},
    {"UpdateUserData", Json{{"Data", {{"INC1METERS", "42"}}}}},
    {"GetLeaderboardAroundPlayer", Json{{"StatisticName", "weekly_record"}, {"MaxResultsCount", 3}}},
};

// SQLite in memory always; PostgreSQL too when ZIDOVEZI_BENCH_POSTGRES_URL names a scratch
// database (its tables are made there if missing; scripts/postgres-for-tests.sh starts one).
static const bool kRegistered = [] {
  for (auto& [op, body] : kCalls)
    benchmark::RegisterBenchmark((std::string("BM_CoreCall/") + op).c_str(), BM_CoreCall, std::string(":memory:"), op, body);
  if (const char* url = std::getenv("ZIDOVEZI_BENCH_POSTGRES_URL"); url && *url)
    for (auto& [op, body] : kCalls)
      benchmark::RegisterBenchmark((std::string("BM_CoreCall/Postgres/") + op).c_str(), BM_CoreCall, std::string(url), op, body);
  return true;
}();
