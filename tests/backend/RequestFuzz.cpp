// libFuzzer target: what the backend does with a request body before any rule runs and the rules'
// own field checks behind it, for every operation. The first byte picks the operation, the rest
// is the body. Runs on an in-memory store with the cheapest Argon2id. Built on request (ZV_FUZZ).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/backend/core/BackendService.h"

using namespace zv::backend;

namespace {

struct Target {
  std::unique_ptr<BackendService> service;
  std::vector<std::string> operations;
  std::string ticket;
};

Target& Fuzzed() {
  static Target t = [] {
    Target out;
    ServiceOptions o;
    o.passwordCost = PasswordCost::Minimum();
    o.platformKey = "fuzz-platform-key";
    std::string error;
    out.service = BackendService::Open(o, error);
    if (!out.service) __builtin_trap();
    out.operations = out.service->Operations();
    auto login = out.service->Handle("LoginWithCustomID", R"({"CustomId":"fuzz","CreateAccount":true})", {});
    out.ticket = login.body["data"].value("SessionTicket", std::string());
    return out;
  }();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Target& t = Fuzzed();
  const std::string& op = t.operations[data[0] % t.operations.size()];
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  // Half the inputs as the signed-in player, so the player operations reach their checks too.
  CallContext ctx{(data[0] & 0x80) ? t.ticket : std::string(), "fuzz"};
  ServiceReply reply = t.service->Handle(op, body, ctx);
  // Every answer is a reply the client can read: a status and an object body, never a crash.
  if (reply.httpStatus < 200 || reply.httpStatus > 599 || !reply.body.is_object()) __builtin_trap();
  return 0;
}
