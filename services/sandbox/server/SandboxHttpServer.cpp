/*
 * Puts a store and an ad network behind JSON over HTTP. The constructor registers the routes, then
 * Bind has to succeed before Run, which blocks until Stop is called. A handler parses the body,
 * calls the shared store or ad object and writes the answer; the state lives in those two objects,
 * which do their own locking, so handlers on several server threads can share them. The control
 * routes steer later purchases and ads, and HttpRewardSink carries signed rewards the other way,
 * to the backend.
 */
#include "services/sandbox/server/SandboxHttpServer.h"

#include <httplib.h>

#include <cstdio>

#include "services/sandbox/server/SandboxWire.h"

namespace zv::sandbox {

SandboxHttpServer::SandboxHttpServer(std::shared_ptr<StoreSandbox> store, std::shared_ptr<AdSandbox> ads,
                                     SandboxServerOptions options)
    : store_(std::move(store)), ads_(std::move(ads)), options_(std::move(options)), server_(std::make_unique<httplib::Server>()) {
  // 64 * 1024 is 65536 bytes; httplib turns away larger request bodies before a handler sees them.
  server_->set_payload_max_length(64 * 1024);
  Routes();
}

SandboxHttpServer::~SandboxHttpServer() { Stop(); }

bool SandboxHttpServer::Bind(std::string& error) {
  // Port 0 lets the system pick a free port, and port_ then holds the real one. Both ways of
  // binding give -1 on failure, which the test below catches.
  port_ = options_.port == 0 ? server_->bind_to_any_port(options_.bind) : (server_->bind_to_port(options_.bind, options_.port) ? options_.port : -1);
  if (port_ <= 0) {
    error = "cannot listen on " + options_.bind + ":" + std::to_string(options_.port);
    return false;
  }
  return true;
}

void SandboxHttpServer::Run() { server_->listen_after_bind(); }
void SandboxHttpServer::Stop() { server_->stop(); }

namespace {

void Reply(httplib::Response& res, const Json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// A JSON object body, or a 400 answer and nothing.
std::optional<Json> Body(const httplib::Request& req, httplib::Response& res) {
  // An empty body counts as {}, so a request without fields needs no body. Broken JSON is parsed
  // without exceptions and ends in the 400 below, as does an array or a bare number.
  Json j = req.body.empty() ? Json::object() : Json::parse(req.body, nullptr, false);
  if (!j.is_object()) {
    Reply(res, {{"error", "The request body is not a JSON object"}}, 400);
    return std::nullopt;
  }
  return j;
}

// A missing key and a value that is not a string both give empty text, so handlers pass it on and
// let the store or ad lookup refuse it.
std::string Text(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void SandboxHttpServer::Routes() {
  auto& s = *server_;
  s.Get("/health", [](const httplib::Request&, httplib::Response& res) { Reply(res, {{"status", "ok"}}); });

  s.Post("/store/products", [this](const httplib::Request&, httplib::Response& res) {
    Reply(res, {{"products", store_->Products()}, {"publicKey", store_->PublicKey()}});
  });
  s.Post("/store/purchase", [this](const httplib::Request& req, httplib::Response& res) {
    auto j = Body(req, res);
    if (!j) return;
    const std::string account = Text(*j, "account");
    // Checked here because the store itself takes any account text, and a purchase under an empty
    // one would belong to no player.
    if (account.empty()) return Reply(res, {{"error", "A purchase names its account"}}, 400);
    // Cancelled, declined and unknown-product outcomes are regular answers with status 200; the
    // caller has to read the outcome in the body.
    Reply(res, store_->Purchase(account, Text(*j, "product")));
  });
  s.Post("/store/unconsumed", [this](const httplib::Request& req, httplib::Response& res) {
    auto j = Body(req, res);
    if (!j) return;
    Reply(res, {{"purchases", store_->Unconsumed(Text(*j, "account"))}});
  });
  s.Post("/store/consume", [this](const httplib::Request& req, httplib::Response& res) {
    auto j = Body(req, res);
    if (!j) return;
    Reply(res, {{"consumed", store_->Consume(Text(*j, "account"), Text(*j, "transactionId"))}});
  });

  s.Post("/ads/load", [this](const httplib::Request& req, httplib::Response& res) {
    auto j = Body(req, res);
    if (!j) return;
    ads_->Load(Text(*j, "placement"));
    Reply(res, Json::object());
  });
  s.Post("/ads/ready", [this](const httplib::Request& req, httplib::Response& res) {
    auto j = Body(req, res);
    if (!j) return;
    Reply(res, {{"ready", ads_->IsReady(Text(*j, "placement"))}});
  });
  s.Post("/ads/show", [this](const httplib::Request& req, httplib::Response& res) {
    auto j = Body(req, res);
    if (!j) return;
    std::string error;
    auto ad = ads_->Show(Text(*j, "placement"), Text(*j, "nonce"), error);
    // An ad that is not ready is also answered with 200, so the caller tells it from a started ad
    // by the error field.
    if (!ad) return Reply(res, {{"error", error}});
    Reply(res, *ad);
  });
  s.Post("/ads/end", [this](const httplib::Request& req, httplib::Response& res) {
    auto j = Body(req, res);
    if (!j) return;
    const bool skipped = j->value("skipped", false);
    // Sent as the number of the enum value: 0 failed, 1 skipped, 2 finished. Renumbering AdResult
    // would change what clients read.
    Reply(res, {{"result", static_cast<int>(ads_->End(Text(*j, "adId"), skipped))}});
  });

  // Test controls: what the next purchases do, pending payments going through or not, ad fill.
  s.Post("/control/mode", [this](const httplib::Request& req, httplib::Response& res) {
    auto j = Body(req, res);
    if (!j) return;
    auto mode = ParsePurchaseMode(Text(*j, "mode"));
    if (!mode) return Reply(res, {{"error", "mode is confirm, cancel, decline or pending"}}, 400);
    store_->SetMode(*mode);
    Reply(res, {{"mode", PurchaseModeName(*mode)}});
  });
  s.Post("/control/pending", [this](const httplib::Request& req, httplib::Response& res) {
    auto j = Body(req, res);
    if (!j) return;
    const std::string action = Text(*j, "action"), txn = Text(*j, "transactionId");
    // Handled first, as it is the one action that goes by account; the other two go by transaction
    // id.
    if (action == "list") return Reply(res, {{"pending", store_->PendingOf(Text(*j, "account"))}});
    if (action != "confirm" && action != "cancel") return Reply(res, {{"error", "action is list, confirm or cancel"}}, 400);
    const bool done = action == "confirm" ? store_->ConfirmPending(txn) : store_->CancelPending(txn);
    // 404 means that no pending purchase has this id, which includes one already confirmed or
    // cancelled.
    Reply(res, {{"done", done}}, done ? 200 : 404);
  });
  s.Post("/control/ads", [this](const httplib::Request& req, httplib::Response& res) {
    auto j = Body(req, res);
    if (!j) return;
    // Starts from the current options, so fields left out keep their values: {"noFill": true}
    // stops the fill and leaves the delay and length alone. The answer shows the values now in
    // force.
    AdOptions o = ads_->Options();
    o.noFill = j->value("noFill", o.noFill);
    o.failShows = j->value("failShows", o.failShows);
    o.readyDelayMs = j->value("readyDelayMs", o.readyDelayMs);
    o.lengthMs = j->value("lengthMs", o.lengthMs);
    ads_->SetOptions(o);
    Reply(res, {{"noFill", o.noFill}, {"failShows", o.failShows}, {"readyDelayMs", o.readyDelayMs}, {"lengthMs", o.lengthMs}});
  });
}

RewardCallbackSink HttpRewardSink(const std::string& backendUrl) {
  // The URL is copied into the function, which may outlive the caller's string. A client is made
  // for each call, so rewards sent at the same time share no connection.
  return [backendUrl](const std::string& callback, const std::string& signature) {
    httplib::Client client(backendUrl);
    // The call blocks the thread that ended the ad, so both waits are capped at 5 seconds.
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(5, 0);
    // The callback travels as a string inside the JSON and not as a nested object, which keeps the
    // signed text intact.
    Json body = {{"Callback", callback}, {"Signature", signature}};
    auto res = client.Post("/Client/GrantAdReward", body.dump(), "application/json");
    // Failures are only logged: there is no second try, and the ad's result stays Finished.
    if (!res) std::fprintf(stderr, "zidovezi-sandbox: the backend cannot be reached for an ad reward (%s)\n", httplib::to_string(res.error()).c_str());
    else if (res->status != 200) std::fprintf(stderr, "zidovezi-sandbox: the backend refused an ad reward (%d)\n", res->status);
  };
}

}  // namespace zv::sandbox
