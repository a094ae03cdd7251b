// The HTTP server and the two client transports: reasons for bad requests, throttling over HTTP,
// the access log, time-outs, and the same answers from the embedded and the HTTP transport.
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "services/backend/client/BackendClient.h"
#include "services/backend/client/Transports.h"
#include "services/backend/server/HttpServer.h"
#include "tests/backend/BackendFixture.h"

namespace zv::test {
namespace {

// Opens a service with the cheapest password hashing and no platform or store key set. The clock
// is shared with the caller, so services built on one clock agree about the time. It has to return
// a value, so it records a failed open with EXPECT and hands back the null pointer, which a caller
// must check before use.
std::unique_ptr<backend::BackendService> OpenService(std::shared_ptr<backend::ManualClock> clock, const std::string& outbox,
                                                     const std::string& database = ":memory:") {
  backend::ServiceOptions o;
  o.database = database;
  o.clock = clock;
  o.passwordCost = backend::PasswordCost::Minimum();
  o.outboxFolder = outbox;
  std::string error;
  auto s = backend::BackendService::Open(o, error);
  EXPECT_TRUE(s) << error;
  return s;
}

// A server on a free loopback port, serving on its own thread.
struct RunningServer {
  // Binds before the thread starts, so once the constructor returns Port() is the real port and a
  // client can connect at once. The service is only referenced and must outlive this object.
  explicit RunningServer(backend::BackendService& service) {
    backend::HttpServerOptions o;
    // Port 0 lets the system choose a free port, so tests running side by side do not collide.
    o.port = 0;
    o.threads = 8;
    // The callback runs on the server's side while the test reads the log from its own thread,
    // hence the lock. It captures `this`, so the object must stay where it was built; the mutex
    // member already rules out copying and moving.
    o.accessLog = [this](const std::string& line) {
      std::lock_guard lock(logMutex);
      log.push_back(line);
    };
    server = std::make_unique<backend::HttpServer>(service, o);
    std::string error;
    EXPECT_TRUE(server->Bind(error)) << error;
    thread = std::thread([this] { server->Run(); });
  }
  // Stop makes Run return, and only then can the join finish. Both happen before the members go
  // away, since destroying a thread that is still joinable ends the process.
  ~RunningServer() {
    server->Stop();
    thread.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(server->Port()); }
  // Returns a copy taken under the lock, so the caller can walk it while later requests still
  // append lines.
  std::vector<std::string> Log() {
    std::lock_guard lock(logMutex);
    return log;
  }
  std::unique_ptr<backend::HttpServer> server;
  std::thread thread;
  std::mutex logMutex;
  std::vector<std::string> log;
};

// The server on each store; the embedded transport it is compared with is always SQLite, as in
// the game.
class BackendHttp : public ::testing::TestWithParam<Store> {
 protected:
  // On a skip the pointers below stay null, and the test body is not run. TearDown still runs,
  // where resetting a null pointer does nothing.
  void SetUp() override {
    if (auto why = database.Unavailable(); !why.empty()) GTEST_SKIP() << why;
    clock = std::make_shared<backend::ManualClock>(kMonday);
    service = OpenService(clock, dir.Path() + "/outbox", database.For(":memory:"));
    ASSERT_TRUE(service);
    server = std::make_unique<RunningServer>(*service);
    client = std::make_unique<httplib::Client>(server->Url());
  }
  // Ends the serving thread while the service it refers to still exists.
  void TearDown() override { server.reset(); }

  // The ticket header is left out entirely when no ticket is given, which is how a client that has
  // not signed in calls. The result is empty if no answer came, so it needs a check before it is
  // dereferenced.
  httplib::Result Post(const std::string& op, const std::string& body, const std::string& ticket = "") {
    httplib::Headers h;
    if (!ticket.empty()) h.emplace("X-Authorization", ticket);
    return client->Post(("/Client/" + op).c_str(), h, body, "application/json");
  }

  TempDir dir;
  // Members are destroyed from the last to the first: client, server and service go before this
  // one, whose destructor drops the PostgreSQL schema, and the folder goes after it. Moving the
  // declarations changes that order.
  TestDatabase database{GetParam()};
  std::shared_ptr<backend::ManualClock> clock;
  std::unique_ptr<backend::BackendService> service;
  std::unique_ptr<RunningServer> server;
  std::unique_ptr<httplib::Client> client;
};

// Each TEST_P of this suite runs once per store, with the store's name at the end of the test's
// name.
INSTANTIATE_TEST_SUITE_P(Stores, BackendHttp, ::testing::Values(Store::Sqlite, Store::Postgres), StoreName);

TEST_P(BackendHttp, BadRequestsGetA4xxWithAReason) {
  // Each row has one thing wrong. 4294967396 is 2^32 + 100, so a cut to 32 bits would turn it into
  // an ordinary 100. That row carries no ticket and still expects 400 rather than 401, so the
  // amount is judged before the sign-in, while GetUserData with a well-formed body reaches the
  // 401.
  struct Case {
    std::string op, body;
    int status;
    const char* error;
  } cases[] = {
      {"GetTime", "{oops", 400, "InvalidParams"},
      {"GetTime", "\"text\"", 400, "InvalidParams"},
      {"NoSuchThing", "{}", 404, "UnknownOperation"},
      {"GetUserData", "{}", 401, "NotAuthenticated"},
      {"GetTime", std::string(70 * 1024, ' '), 413, "RequestTooLarge"},
      // Numbers as a hostile client writes them, and nesting deep enough to hurt a recursive parser.
      {"LoginWithCustomID", R"({"CustomId":"n","CreateAccount":true,"InfoRequestParameters":{"GetUserAccountInfo":1}})", 400, "InvalidParams"},
      {"AddUserVirtualCurrency", R"({"VirtualCurrency":"EM","Amount":4294967396})", 400, "InvalidParams"},
      {"GetTime", std::string(10000, '[') + std::string(10000, ']'), 400, "InvalidParams"},
      {"LoginWithCustomID", "{\"CustomId\":" + std::string(10000, '[') + std::string(10000, ']') + "}", 400, "InvalidParams"},
  };
  for (auto& c : cases) {
    auto r = Post(c.op, c.body);
    ASSERT_TRUE(r) << c.op;
    EXPECT_EQ(r->status, c.status) << c.op;
    // With exceptions off, a body that is not JSON parses to a discarded value, so the next check
    // fails and prints the body instead of the test throwing.
    auto j = Json::parse(r->body, nullptr, false);
    ASSERT_TRUE(j.is_object()) << r->body;
    EXPECT_EQ(j["error"], c.error) << r->body;
    EXPECT_FALSE(j["errorMessage"].get<std::string>().empty());
  }
  // A path outside the client operations must get the same JSON error form, not a bare 404 page.
  auto wrongPath = client->Get("/admin/dump");
  ASSERT_TRUE(wrongPath);
  EXPECT_EQ(wrongPath->status, 404);
  EXPECT_EQ(Json::parse(wrongPath->body)["error"], "UnknownOperation");

  auto health = client->Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(Json::parse(health->body)["status"], "ok");
}

TEST_P(BackendHttp, ThrottledLoginsGet429WithRetryAfterAndTheLogHoldsNoSecrets) {
  auto reg = Post("RegisterPlayFabUser", R"({"Email":"p@example.com","Password":"secretpass1","Username":"player"})");
  ASSERT_EQ(reg->status, 200);
  std::string ticket = Json::parse(reg->body)["data"]["SessionTicket"];
  // Sends the ticket in a header once, so the check of the log below covers a request that really
  // carried it.
  ASSERT_EQ(Post("GetUserData", "{}", ticket)->status, 200);
  // Five wrong passwords are each answered as ordinary failures. The sixth attempt has the right
  // password and still gets 429, so the throttle decides before the password counts.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Post("LoginWithPlayFab", R"({"Username":"player","Password":"guessguess"})")->status, 400);
  auto r = Post("LoginWithPlayFab", R"({"Username":"player","Password":"secretpass1"})");
  EXPECT_EQ(r->status, 429);
  ASSERT_TRUE(r->has_header("Retry-After"));
  EXPECT_GT(std::stoi(r->get_header_value("Retry-After")), 0);

  // The server writes a request's line once the answer is sent, so the last may still be coming.
  auto log = server->Log();
  // Eight lines are due: one registration, one GetUserData, five wrong logins and the throttled
  // one. The wait gives up after 2000 rounds of a millisecond, and the assertion below then
  // reports the shortage.
  for (int waited = 0; waited < 2000 && log.size() < 8; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    log = server->Log();
  }
  ASSERT_GE(log.size(), 8u);
  // The pattern is anchored at both ends, so anything added to the line, such as a query or a
  // header, fails it.
  EXPECT_TRUE(std::regex_search(log[0], std::regex(R"(^127\.0\.0\.1 POST /Client/RegisterPlayFabUser 200 \d+B [0-9.]+ms$)"))) << log[0];
  for (auto& line : log) {
    EXPECT_EQ(line.find(ticket), std::string::npos) << line;
    EXPECT_EQ(line.find("secretpass1"), std::string::npos) << line;
    EXPECT_EQ(line.find("guessguess"), std::string::npos) << line;
  }
}

// Sends raw bytes on a fresh connection and returns what the server answers within 3 s (the
// status line and what follows), without ever finishing a body the request left open.
std::string RawExchange(int port, const std::string& bytes) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // The limit applies to each recv, so a server that stays silent ends the read loop instead of
  // hanging the test.
  timeval timeout{3, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string answer;
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // send may take only part of the bytes, so the loop goes on from where it stopped. A server
    // that refuses early may close while bytes are still going out; the loop then breaks and the
    // answer is read all the same. MSG_NOSIGNAL turns a write to a closed connection into an error
    // return, where SIGPIPE would end the process.
    for (size_t sent = 0; sent < bytes.size();) {
      ssize_t n = ::send(s, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    char buf[4096];
    // Reading stops at the first "}", which the JSON answer contains, so a connection the server
    // keeps open does not cost the full time-out. It also stops when the peer closes or recv
    // fails, and whatever arrived is returned, possibly nothing.
    ssize_t n;
    while (answer.find("}") == std::string::npos && (n = ::recv(s, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<size_t>(n));
  }
  ::close(s);
  return answer;
}

// Frames a body as HTTP chunks: the size in hexadecimal, the bytes, then a line end. A body of
// 3002 bytes in chunks of 1000 gives the sizes 3e8, 3e8, 3e8 and 2. Without `finished` the closing
// zero-size chunk is left out, so the server sees a body still under way. `chunk` must be above
// zero, or the loop would not advance.
std::string Chunked(const std::string& body, size_t chunk, bool finished) {
  std::string out;
  for (size_t i = 0; i < body.size(); i += chunk) {
    std::string part = body.substr(i, chunk);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size + part + "\r\n";
  }
  return finished ? out + "0\r\n\r\n" : out;
}

TEST_P(BackendHttp, TheBodyLimitHoldsForEveryFraming) {
  const std::string head = "POST /Client/GetTime HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
  // This is 2 + 69632 = 69634 bytes of valid JSON, since trailing spaces are allowed, so size is
  // the only ground for refusing it.
  const std::string big = "{}" + std::string(68 * 1024, ' ');
  // The first row sends the headers alone and not one byte of the body it declares, so the refusal
  // has to come from the declared length. The last row is the counterpart: a small, finished
  // chunked body must still be accepted.
  struct Case {
    const char* name;
    std::string request;
    const char* status;
  } cases[] = {
      {"declared length", head + "Content-Length: " + std::to_string(big.size()) + "\r\n\r\n", "HTTP/1.1 413"},
      // Refused while the chunks are still coming: nothing waits for (or keeps) the rest.
      {"chunks", head + "Transfer-Encoding: chunked\r\n\r\n" + Chunked(big, 4096, false), "HTTP/1.1 413"},
      {"one huge chunk", head + "Transfer-Encoding: chunked\r\n\r\n" + Chunked(big, big.size(), false), "HTTP/1.1 413"},
      {"small chunks", head + "Transfer-Encoding: chunked\r\n\r\n" + Chunked("{}" + std::string(3000, ' '), 1000, true), "HTTP/1.1 200"},
  };
  for (auto& c : cases) {
    std::string answer = RawExchange(server->server->Port(), c.request);
    // rfind from position 0 matches only at the start, so this asks whether the answer begins with
    // that status line.
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.name << ": " << answer.substr(0, 200);
    if (std::string(c.status).ends_with("413")) {
      EXPECT_NE(answer.find("RequestTooLarge"), std::string::npos) << c.name;
    }
  }
}

// A self-signed certificate for "localhost" and its key, as PEM files in `dir`.
bool WriteTestCertificate(const std::string& dir) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  bool ok = key && cert;
  if (ok) {
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from a minute ago until an hour from now, so the certificate is already in force when
    // the test uses it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Subject and issuer are the same name, and the certificate is signed with its own key, which
    // makes it self-signed. Signing comes last because the signature covers the fields set before
    // it.
    X509_set_issuer_name(cert, name);
    ok = X509_sign(cert, key, EVP_sha256()) > 0;
  }
  FILE* k = ok ? std::fopen((dir + "/key.pem").c_str(), "w") : nullptr;
  FILE* c = ok ? std::fopen((dir + "/cert.pem").c_str(), "w") : nullptr;
  // The null cipher writes the key unencrypted, so loading it needs no passphrase. If signing
  // failed, neither file was opened and this comes out false.
  ok = k && c && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) && PEM_write_X509(c, cert);
  // Closing flushes the PEM text to disk before the caller hands the paths to a server.
  if (k) std::fclose(k);
  if (c) std::fclose(c);
  // The certificate holds its own reference to the key, so both are freed here. Both calls accept
  // null, which covers a failed creation above.
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

TEST(BackendHttpServer, ServesHttpsWithTheGivenCertificate) {
  TempDir dir;
  ASSERT_TRUE(WriteTestCertificate(dir.Path()));
  auto clock = std::make_shared<backend::ManualClock>(kMonday);
  auto service = OpenService(clock, "");
  backend::HttpServerOptions o;
  o.port = 0;
  o.tlsCert = dir.Path() + "/cert.pem";
  o.tlsKey = dir.Path() + "/key.pem";
  backend::HttpServer server(*service, o);
  std::string error;
  ASSERT_TRUE(server.Bind(error)) << error;
  std::thread serving([&] { server.Run(); });
  httplib::Client tls("https://127.0.0.1:" + std::to_string(server.Port()));
  // Nothing vouches for a self-signed certificate, so verification would reject it before any
  // request was sent.
  tls.enable_server_certificate_verification(false);
  auto health = tls.Get("/health");
  auto time = tls.Post("/Client/GetTime", "{}", "application/json");
  // Plain HTTP on the TLS port gets no answer.
  httplib::Client plain("http://127.0.0.1:" + std::to_string(server.Port()));
  // Bounds the wait in case the server neither answers nor closes the connection.
  plain.set_read_timeout(2, 0);
  auto refused = plain.Get("/health");
  // The server is stopped and joined before the results are asserted. A failing ASSERT returns
  // from the test at once, and leaving with `serving` still joinable would end the process.
  server.Stop();
  serving.join();
  ASSERT_TRUE(health) << httplib::to_string(health.error());
  EXPECT_EQ(health->status, 200);
  ASSERT_TRUE(time);
  EXPECT_EQ(Json::parse(time->body)["code"], 200);
  EXPECT_FALSE(refused && refused->status == 200);

  // The same options with only the certificate path changed, so the failed Bind can be laid to the
  // missing file. The error must name the TLS files, not the port.
  backend::HttpServerOptions missing = o;
  missing.tlsCert = dir.Path() + "/nothing.pem";
  backend::HttpServer broken(*service, missing);
  EXPECT_FALSE(broken.Bind(error));
  EXPECT_EQ(error, "the TLS certificate or key could not be loaded");
}

TEST(BackendHttpServer, ASecondServerCannotListenOnAPortInUse) {
  auto clock = std::make_shared<backend::ManualClock>(kMonday);
  auto service = OpenService(clock, "");
  RunningServer first(*service);
  backend::HttpServerOptions o;
  // Takes the port the first server was actually given, which is in use for as long as `first`
  // lives.
  o.port = first.server->Port();
  backend::HttpServer second(*service, o);
  std::string error;
  EXPECT_FALSE(second.Bind(error));
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
  // The first keeps serving.
  httplib::Client client(first.Url());
  auto r = client.Get("/health");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

// Pumps answers posted by a client the way a frame's pump would, on this (the main) thread.
struct MainThreadQueue {
  std::mutex mutex;
  std::vector<std::function<void()>> calls;
  // The returned function may be called from any thread. It keeps a pointer to this queue, so the
  // queue must outlive every client that was given it.
  PostToMainThread Poster() {
    return [this](std::function<void()> f) {
      std::lock_guard lock(mutex);
      calls.push_back(std::move(f));
    };
  }
  // Runs posted calls on the calling thread until `done` holds, and returns false after about
  // `timeoutMs` rounds of a millisecond each. `done` is checked after each batch, so it sees what
  // the callbacks have just changed.
  bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs; ++waited) {
      std::vector<std::function<void()>> now;
      {
        std::lock_guard lock(mutex);
        // The batch is taken out under the lock and run without it. A callback that makes another
        // call can then post to the queue without blocking on a mutex its own thread holds.
        now.swap(calls);
      }
      for (auto& f : now) f();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

// Runs a script of calls on a transport and writes down every answer, with the ids that differ
// between two databases (player ids, tickets, item instances) replaced by their order of appearance.
std::vector<std::string> RunScript(BackendTransport& transport) {
  struct Step {
    std::string op, body;
    int as;  // whose ticket: -1 none, else the player made at that login step
  };
  // Order matters: `as` and the caller's checks refer to steps by index. Step 0 makes the first
  // player, step 1 registers the second and step 3 signs that one in with the name in other letter
  // case. Step 6 adds 250 EM and step 7 offers 200 of it, so step 8 at 150 runs out of funds.
  const std::vector<Step> script = {
      {"LoginWithCustomID", R"({"CustomId":"first","CreateAccount":true,"InfoRequestParameters":{"GetUserAccountInfo":true,"GetUserVirtualCurrency":true}})", -1},
      {"RegisterPlayFabUser", R"({"Email":"second@example.com","Password":"password99","Username":"Second","DisplayName":"SecondOne"})", -1},
      {"LoginWithPlayFab", R"({"Username":"SECOND","Password":"wrong-pass"})", -1},
      {"LoginWithPlayFab", R"({"Username":"SECOND","Password":"password99"})", -1},
      {"UpdateUserTitleDisplayName", R"({"DisplayName":"SecondOne"})", 0},
      {"UpdateUserTitleDisplayName", R"({"DisplayName":"FirstOne"})", 0},
      {"AddUserVirtualCurrency", R"({"VirtualCurrency":"EM","Amount":250,"RunId":"run-1","RunMeters":300})", 0},
      {"PurchaseItem", R"({"ItemId":"weapon_club","CatalogVersion":"All_Items","VirtualCurrency":"EM","Price":200})", 0},
      {"PurchaseItem", R"({"ItemId":"hat_leaf","CatalogVersion":"All_Items","VirtualCurrency":"EM","Price":150})", 0},
      {"PurchaseItem", R"({"ItemId":"weapon_club","CatalogVersion":"All_Items","VirtualCurrency":"EM","Price":5})", 0},
      {"GetUserInventory", "{}", 0},
      {"UpdateUserData", R"({"Data":{"EquippedDino":"Tricera","CavemanHat":""}})", 0},
      {"GetUserData", "{}", 0},
      {"GetUserData", "{}", 3},
      {"UpdatePlayerStatistics", R"({"Statistics":[{"StatisticName":"weekly_record","Value":700}]})", 0},
      {"UpdatePlayerStatistics", R"({"Statistics":[{"StatisticName":"weekly_record","Value":900}]})", 3},
      {"GetLeaderboard", R"({"StatisticName":"weekly_record","StartPosition":0,"MaxResultsCount":20})", 0},
      {"GetLeaderboardAroundPlayer", R"({"StatisticName":"weekly_record","MaxResultsCount":3})", 0},
      {"GetPlayerStatistics", "{}", 3},
      {"GetCatalogItems", R"({"CatalogVersion":"All_Dinosaurs"})", 0},
      {"GetStoreItems", R"({"CatalogVersion":"All_Items","StoreId":"normal_shop"})", 0},
      {"GetTitleNews", R"({"Count":5})", 0},
      {"GetAccountInfo", "{}", 3},
      {"SendAccountRecoveryEmail", R"({"Email":"second@example.com"})", -1},
      {"GetTime", "{}", -1},
      {"GetUserData", "{}", -1},
      {"NoSuchOperation", "{}", -1},
      {"GetTime", "{broken", -1},
  };
  std::vector<std::string> answers;
  std::map<int, std::string> tickets;
  std::map<std::string, std::string> ids;
  for (size_t i = 0; i < script.size(); ++i) {
    // Waits for each answer before sending the next step, so a later step finds the ticket it
    // needs and both transports run the script in the same order. The callback may refer to this
    // local promise because the loop blocks on the future.
    std::promise<TransportReply> promise;
    auto future = promise.get_future();
    std::string ticket = script[i].as >= 0 ? tickets[script[i].as] : "";
    transport.Send(script[i].op, script[i].body, ticket, [&](TransportReply r) { promise.set_value(std::move(r)); });
    TransportReply r = future.get();
    Json j = Json::parse(r.body, nullptr, false);
    // Files the ticket under the index of the step that returned it, which is what `as` looks up.
    // Error answers have no ticket and leave the map alone.
    if (j.contains("data") && j["data"].contains("SessionTicket")) tickets[static_cast<int>(i)] = j["data"]["SessionTicket"];
    std::string text = std::to_string(r.status) + " " + j.dump();
    // Replace random values by their order of appearance.
    for (auto* pattern : {R"([0-9a-f]{64})", R"([0-9A-F]{16})"}) {
      std::regex re(pattern);
      std::string out;
      auto begin = std::sregex_iterator(text.begin(), text.end(), re);
      size_t last = 0;
      for (auto it = begin; it != std::sregex_iterator(); ++it) {
        out += text.substr(last, static_cast<size_t>(it->position()) - last);
        // `ids` lasts for the whole script, so a player id seen in a login gets the same
        // placeholder in a later leaderboard. Looking it up inserts an empty entry first, so the
        // size already counts it and the first placeholder is <id1>.
        auto& name = ids[it->str()];
        if (name.empty()) name = "<id" + std::to_string(ids.size()) + ">";
        out += name;
        last = static_cast<size_t>(it->position() + it->length());
      }
      // Adds the text after the last match. With no match, `last` is 0 and the answer is kept
      // whole.
      text = out + text.substr(last);
    }
    answers.push_back(script[i].op + " -> " + text);
  }
  return answers;
}

TEST_P(BackendHttp, EmbeddedAndHttpTransportsGiveTheSameAnswers) {
  TempDir otherDir;
  // The embedded service has its own database and outbox but shares the fixture's clock, which
  // nothing advances here, so times in the answers agree.
  EmbeddedTransport embedded(OpenService(clock, otherDir.Path() + "/outbox"), "");
  HttpTransport http(server->Url(), 5000, 1);
  auto viaEmbedded = RunScript(embedded);
  auto viaHttp = RunScript(http);
  ASSERT_EQ(viaEmbedded.size(), viaHttp.size());
  for (size_t i = 0; i < viaHttp.size(); ++i) EXPECT_EQ(viaEmbedded[i], viaHttp[i]);
  // The script does reach the interesting answers.
  EXPECT_NE(viaHttp[4].find("Name not available"), std::string::npos) << viaHttp[4];
  EXPECT_NE(viaHttp[8].find("Insufficient funds"), std::string::npos) << viaHttp[8];
  EXPECT_NE(viaHttp[26].find("404"), std::string::npos) << viaHttp[26];
}

TEST_P(BackendHttp, ClientAnswersArriveOnTheMainThreadWithTheErrorReport) {
  // Declared before the clients, so it is destroyed after them and their poster does not outlive
  // it.
  MainThreadQueue main;
  auto http = MakeHttpClient(main.Poster(), server->Url(), 5000);
  auto embedded = MakeEmbeddedClient(main.Poster(), OpenService(clock, ""));
  for (BackendClient* c : {http.get(), embedded.get()}) {
    std::thread::id answeredOn;
    bool done = false;
    c->LoginWithCustomID({"someone", true, {}}, [&](const LoginResult& r) {
      answeredOn = std::this_thread::get_id();
      // Holds in both rounds because each client talks to a service with its own database.
      EXPECT_TRUE(r.NewlyCreated);
      done = true;
    }, [&](const BackendError& e) { ADD_FAILURE() << e.GenerateErrorReport(); done = true; });
    ASSERT_TRUE(main.PumpUntil([&] { return done; }));
    EXPECT_EQ(answeredOn, std::this_thread::get_id());
    EXPECT_TRUE(c->IsClientLoggedIn());
    EXPECT_EQ(c->SessionTicket().size(), 64u);

    std::string report;
    c->PurchaseItem({"hat_crown", "All_Items", "", "AM", 400}, [&](const PurchaseItemResult&) { done = true; },
                    [&](const BackendError& e) { report = e.GenerateErrorReport(); });
    // `done` is still true from the login, so the wait is on the report alone. If the purchase
    // went through, the report would stay empty and the wait would time out.
    ASSERT_TRUE(main.PumpUntil([&] { return !report.empty(); }));
    EXPECT_EQ(report, "/Client/PurchaseItem: Insufficient funds");
    c->ForgetAllCredentials();
    EXPECT_FALSE(c->IsClientLoggedIn());
  }
}

TEST_P(BackendHttp, ShopPurchasesAtTheStorePriceOncePerItemAndNeverOverspend) {
  auto login = Post("LoginWithCustomID", R"({"CustomId":"shopper","CreateAccount":true})");
  ASSERT_TRUE(login);
  auto data = Json::parse(login->body)["data"];
  const std::string ticket = data["SessionTicket"], pid = data["PlayFabId"];
  int balance = 0;
  std::string error;
  // Grants 320 + 352 = 672 AM: enough for the crown at the store's price, with exactly four
  // exchanges at 88 left over. The first attempt at 400 is also covered by it, so its refusal is
  // about the price and not the funds.
  ASSERT_TRUE(service->GrantCurrency(pid, "AM", 320 + 4 * 88, balance, error));
  // Takes the client as a parameter so that each thread below can buy over a connection of its
  // own.
  auto buy = [&](httplib::Client& c, const Json& body) {
    httplib::Headers h{{"X-Authorization", ticket}};
    auto r = c.Post("/Client/PurchaseItem", h, body.dump(), "application/json");
    return r ? Json::parse(r->body, nullptr, false) : Json();
  };
  // The rotating store sells the crown below its catalog price: only the store's price with the
  // store's id is taken.
  Json crown = {{"ItemId", "hat_crown"}, {"CatalogVersion", "All_Items"}, {"StoreId", "rot_shop"}, {"VirtualCurrency", "AM"}, {"Price", 400}};
  EXPECT_EQ(buy(*client, crown)["error"], "WrongPrice");
  crown["Price"] = 320;
  auto bought = buy(*client, crown);
  EXPECT_EQ(bought["data"]["Items"][0]["ItemId"], "hat_crown") << bought.dump();
  EXPECT_EQ(bought["data"]["VirtualCurrency"]["AM"], 4 * 88);
  // The remaining 352 AM would cover another 320, so the refusal comes from the item being owned
  // already.
  auto twice = buy(*client, crown);
  EXPECT_EQ(twice["error"], "ItemAlreadyOwned");
  EXPECT_EQ(twice["code"], 400);

  // Fifty exchanges at once on a balance that covers four.
  std::atomic<int> ok{0}, poor{0}, other{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 10; ++i)
    threads.emplace_back([&] {
      // A client per thread lets the purchases overlap at the server, which is what puts the
      // balance check under strain.
      httplib::Client c(server->Url());
      for (int k = 0; k < 5; ++k) {
        auto r = buy(c, {{"ItemId", "11amberToEmeralds100"}, {"CatalogVersion", "All_Items"}, {"VirtualCurrency", "AM"}, {"Price", 88}});
        if (r.contains("data")) ++ok;
        else if (r.value("errorMessage", "") == "Insufficient funds") ++poor;
        else ++other;
      }
    });
  for (auto& th : threads) th.join();
  // Ten threads with five tries each make 50: four are paid for and 46 refused. A fifth success
  // would mean two purchases had spent the same balance, and `other` at zero shows that contention
  // did not surface as some different error.
  EXPECT_EQ(ok, 4);
  EXPECT_EQ(poor, 46);
  EXPECT_EQ(other, 0);
  httplib::Headers h{{"X-Authorization", ticket}};
  auto inv = Json::parse(client->Post("/Client/GetUserInventory", h, "{}", "application/json")->body)["data"];
  EXPECT_EQ(inv["VirtualCurrency"]["AM"], 0);
  // Four exchanges at 100 emeralds each, so every charge was matched by exactly one credit.
  EXPECT_EQ(inv["VirtualCurrency"]["EM"], 400);
}

TEST(BackendHttpClient, UnreachableAndSilentServersAreFailures) {
  MainThreadQueue main;
  // A socket that accepts connections and never answers.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes connections into the backlog without accept being called, so the client
  // connects and then waits for a reply that does not come.
  ASSERT_EQ(::listen(s, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  // The bind above asked for port 0; getsockname has just filled in the port the system chose.
  const int silentPort = ntohs(addr.sin_port);

  struct Case {
    std::string url;
    BackendErrorCode code;
  } cases[] = {{"http://127.0.0.1:" + std::to_string(silentPort), BackendErrorCode::RequestTimedOut},
               {"http://127.0.0.1:1", BackendErrorCode::ServiceUnavailable}};
  // Both rows must fail through the error callback on the queue, and with different codes: one
  // connection opens and stays silent, the other, to loopback port 1, is expected not to open.
  for (auto& c : cases) {
    auto client = MakeHttpClient(main.Poster(), c.url, 300);
    std::optional<BackendError> error;
    client->GetTime({}, [&](const GetTimeResult&) { ADD_FAILURE() << "answered"; }, [&](const BackendError& e) { error = e; });
    ASSERT_TRUE(main.PumpUntil([&] { return error.has_value(); }));
    EXPECT_EQ(error->code, c.code) << c.url << ": " << error->message;
    EXPECT_EQ(error->operation, "/Client/GetTime");
  }
  ::close(s);
}

TEST(BackendWorld, TheGameSignsInThroughBothTransports) {
  TestWorld tw;
  auto clock = std::make_shared<backend::ManualClock>(kMonday);
  auto service = OpenService(clock, "");
  RunningServer server(*service);
  std::vector<std::unique_ptr<GameBackend>> backends;
  backends.push_back(MakeEmbeddedBackend(tw.world(), tw.DataDir() + "/backend/zidovezi-backend.db"));
  backends.push_back(MakeHttpBackend(tw.world(), server.Url()));
  for (auto& b : backends) {
    // `id` is both the result and the signal to stop waiting. A failure puts its text there, so
    // the wait ends at once and the length check below prints the reason.
    std::string id;
    b->LoginWithAndroidDeviceID({"desktop-device-1", "Linux", "PC", true, {}}, [&](const LoginResult& r) { id = r.PlayFabId; },
                                [&](const BackendError& e) { id = "failed: " + e.GenerateErrorReport(); });
    // Stepping the world is what delivers the answers here, and the short sleep gives the work
    // behind the call time to finish between steps.
    ASSERT_TRUE(tw.StepUntil([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return !id.empty();
    }));
    EXPECT_EQ(id.size(), 16u) << id;
    EXPECT_TRUE(b->IsClientLoggedIn());
    EXPECT_EQ(b->PlayFabId(), id);
  }
  // The embedded service keeps its accounts in the file: a second client finds the same player.
  std::string again;
  // Opens the same file while the first embedded backend is still alive, so the account must be
  // readable by a second service at that moment.
  auto second = MakeEmbeddedBackend(tw.world(), tw.DataDir() + "/backend/zidovezi-backend.db");
  // The flag that was true in the first sign-in is false here, and the device id is the same, so a
  // matching player has to come from the stored account.
  second->LoginWithAndroidDeviceID({"desktop-device-1", "", "", false, {}}, [&](const LoginResult& r) { again = r.PlayFabId; },
                                   [&](const BackendError& e) { again = e.message; });
  ASSERT_TRUE(tw.StepUntil([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !again.empty();
  }));
  EXPECT_EQ(again, backends[0]->PlayFabId());
}

}  // namespace
}  // namespace zv::test
