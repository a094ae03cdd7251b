// The web client against a small local server on a free loopback port: answers, failures and
// time-outs all arrive on the main thread, within the time-out, and never inside a frame's wait.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Http.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

using test::TestWorld;

// Runs the server on a thread of its own, so the test thread stays free to step frames.
class LocalServer {
 public:
  LocalServer() {
    server_.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    server_.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no", "text/plain");
    });
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
    // The delay lies between the two time-outs used with this path: longer than 0.3 s, so that
    // request expires, and shorter than 3 s, so the other one would be answered.
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      res.set_content("late", "text/plain");
      // Set before the response is sent, so tests that wait for it sleep a little longer to let
      // the answer travel.
      slowAnswered = true;
    });
    // Binding before the thread starts means the port is known and Url works as soon as the
    // constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LocalServer() {
    // Stopping makes the listen call return; without it the join would never end.
    server_.stop();
    thread_.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Atomic because a server thread writes it while the test thread polls it.
  std::atomic<bool> slowAnswered{false};

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Steps frames in real time until the request is done (at most ~5 s).
bool Await(TestWorld& w, const HttpRequestPtr& r) {
  // 1000 rounds of 5 ms give the limit, and each frame advances the world by the same 5 ms.
  for (int i = 0; i < 1000 && !r->done; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    w->Step(0.005);
  }
  return r->done;
}

class HttpGet : public ::testing::Test {
 protected:
  // Declared before the world, so it is destroyed after it and the world never outlives the server
  // it talks to.
  LocalServer server;
  TestWorld w;
};

TEST_F(HttpGet, AnswersArriveOnTheMainThreadInAPump) {
  const auto mainThread = std::this_thread::get_id();
  std::thread::id calledOn;
  int calls = 0;
  auto r = Http::Of(w.world()).Get(server.Url("/ok?x=1"), 2.0, [&](const HttpResponse& res) {
    calledOn = std::this_thread::get_id();
    ++calls;
    EXPECT_EQ(res.body, "hello");
  });
  // Even a quick answer waits for a pump: the caller never sees it synchronously.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // No frame has been stepped yet, so the request still counts as in flight even if the answer has
  // already come in.
  EXPECT_FALSE(r->done);
  EXPECT_EQ(Http::Of(w.world()).InFlight(), 1u);
  ASSERT_TRUE(Await(w, r));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(calledOn, mainThread);
  EXPECT_TRUE(r->response.ok());
  EXPECT_EQ(r->response.status, 200);
  EXPECT_TRUE(r->response.error.empty());
  EXPECT_EQ(Http::Of(w.world()).InFlight(), 0u);
}

TEST_F(HttpGet, StatusesAndFailuresAreTold) {
  struct Case {
    std::string url;
    HttpResult result;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {server.Url("/moved"), HttpResult::Success, 200, "hello"},  // redirects are followed
      {server.Url("/gone"), HttpResult::ProtocolError, 404, "no"},
      {"http://127.0.0.1:1/ok", HttpResult::ConnectionError, 0, ""},  // nothing listens there
      {"ftp://127.0.0.1/ok", HttpResult::ConnectionError, 0, ""},
      {"not an address", HttpResult::ConnectionError, 0, ""},
  };
  // An HTTP error keeps the server's status and body, while a request that never got an answer has
  // status 0 and an empty body.
  for (const Case& c : cases) {
    auto r = Http::Of(w.world()).Get(c.url, 2.0);
    ASSERT_TRUE(Await(w, r)) << c.url;
    EXPECT_EQ(r->response.result, c.result) << c.url;
    EXPECT_EQ(r->response.status, c.status) << c.url;
    EXPECT_EQ(r->response.body, c.body) << c.url;
    EXPECT_EQ(r->response.ok(), c.result == HttpResult::Success) << c.url;
    EXPECT_EQ(r->response.error.empty(), c.result == HttpResult::Success) << c.url << ": " << r->response.error;
    EXPECT_FALSE(r->response.timedOut) << c.url;
  }
}

TEST_F(HttpGet, ASlowServerTimesOutAndItsLateAnswerIsIgnored) {
  int calls = 0;
  auto r = Http::Of(w.world()).Get(server.Url("/slow"), 0.3, [&](const HttpResponse&) { ++calls; });
  ASSERT_TRUE(Await(w, r));
  EXPECT_FALSE(server.slowAnswered);  // done before the server even answered
  EXPECT_EQ(r->response.result, HttpResult::ConnectionError);
  EXPECT_TRUE(r->response.timedOut);
  EXPECT_EQ(r->response.error, "Request timeout");
  // Let the server answer; the answer changes nothing.
  for (int i = 0; i < 400 && !server.slowAnswered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  w.StepFrames(3);
  // The one call is the time-out's own; a second would mean the late answer had been delivered
  // too.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(r->response.timedOut);
  EXPECT_TRUE(r->response.body.empty());
}

TEST_F(HttpGet, CancelledRequestsAndDeadOwnersGetNoCallback) {
  auto* owner = w->CreateObject("Probe");
  int ownerCalls = 0, cancelledCalls = 0;
  // The last argument ties the callback to an object. Destroying it before any frame is stepped
  // silences the callback but not the request.
  auto a = Http::Of(w.world()).Get(server.Url("/ok"), 2.0, [&](const HttpResponse&) { ++ownerCalls; }, owner);
  auto b = Http::Of(w.world()).Get(server.Url("/ok"), 2.0, [&](const HttpResponse&) { ++cancelledCalls; });
  auto c = Http::Of(w.world()).Get(server.Url("/ok"), 2.0);
  Http::Of(w.world()).Cancel(b);
  w->Destroy(owner);
  ASSERT_TRUE(Await(w, a));
  ASSERT_TRUE(Await(w, c));
  w.StepFrames(2);
  EXPECT_EQ(ownerCalls, 0);
  EXPECT_TRUE(a->response.ok());  // the request itself still finished
  EXPECT_EQ(cancelledCalls, 0);
  // A cancelled request never becomes done, so awaiting it would just use up the whole wait.
  EXPECT_FALSE(b->done);
}

// A world that goes while a request is out must not be called back into.
TEST(HttpWorld, EndingTheWorldMidRequestIsSafe) {
  LocalServer server;
  {
    // The inner scope destroys the world while the server is still sleeping on the request.
    TestWorld w;
    Http::Of(w.world()).Get(server.Url("/slow"), 3.0, [](const HttpResponse&) { ADD_FAILURE(); });
  }
  // Waits up to 2 s, past the server's 1.5 s delay, so that a stray callback would have its chance
  // to fail the test.
  for (int i = 0; i < 400 && !server.slowAnswered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(server.slowAnswered);
}

}  // namespace
}  // namespace zv
