/*
 * Sends backend calls to a server as HTTP POST requests. Each queue thread has a Worker with an
 * HTTP client of its own, picked by the thread's number, so no client is used by two threads and
 * its connection can be kept alive. A missing response becomes a transport failure; one that
 * arrived is passed on with its status, body and retry time.
 */
#include <httplib.h>

#include "services/backend/client/Transports.h"

namespace zv {

struct HttpTransport::Worker {
  std::unique_ptr<httplib::Client> client;
};

HttpTransport::HttpTransport(std::string url, int timeoutMs, int threads) : url_(std::move(url)), timeoutMs_(timeoutMs) {
  while (!url_.empty() && url_.back() == '/') url_.pop_back();
  for (int i = 0; i < threads; ++i) {
    auto w = std::make_unique<Worker>();
    w->client = std::make_unique<httplib::Client>(url_);
    // Whole seconds and the remainder in microseconds: 10500 ms gives 10 and 500000.
    const time_t sec = timeoutMs_ / 1000;
    const time_t usec = (timeoutMs_ % 1000) * 1000;
    w->client->set_connection_timeout(sec, usec);
    w->client->set_read_timeout(sec, usec);
    w->client->set_write_timeout(sec, usec);
    w->client->set_keep_alive(true);
    w->client->set_tcp_nodelay(true);
    workers_.push_back(std::move(w));
  }
  queue_ = std::make_unique<WorkQueue>(threads);
}

HttpTransport::~HttpTransport() {
  // Stopping the clients comes before the queue is destroyed: the queue joins its threads, and a
  // thread blocked in a request would hold that up until its timeout. The workers must outlive the
  // queue, as its jobs use them.
  for (auto& w : workers_) w->client->stop();  // ends a call in progress at once
  queue_.reset();
}

void HttpTransport::Send(std::string op, std::string body, std::string ticket, std::function<void(TransportReply)> done) {
  queue_->Push([this, op = std::move(op), body = std::move(body), ticket = std::move(ticket), done = std::move(done)](int worker) {
    TransportReply reply;
    auto& client = *workers_[static_cast<size_t>(worker)]->client;
    if (!client.is_valid()) {
      reply.failure = BackendErrorCode::ServiceUnavailable;
      reply.failureMessage = "The backend address is not valid";
      done(std::move(reply));
      return;
    }
    httplib::Headers headers;
    if (!ticket.empty()) headers.emplace("X-Authorization", ticket);
    auto res = client.Post(("/Client/" + op).c_str(), headers, body, "application/json");
    if (!res) {
      auto err = res.error();
      // The first three are reported as a timeout, other errors as an unreachable server.
      reply.failure = err == httplib::Error::Read || err == httplib::Error::Write || err == httplib::Error::ConnectionTimeout
                          ? BackendErrorCode::RequestTimedOut
                          : BackendErrorCode::ServiceUnavailable;
      reply.failureMessage = reply.failure == BackendErrorCode::RequestTimedOut
                                 ? "The backend did not answer in time"
                                 : "The backend cannot be reached (" + httplib::to_string(err) + ")";
    } else {
      reply.status = res->status;
      reply.body = res->body;
      if (res->has_header("Retry-After")) reply.retryAfterSeconds = std::atoi(res->get_header_value("Retry-After").c_str());
    }
    done(std::move(reply));
  });
}

std::unique_ptr<BackendClient> MakeHttpClient(PostToMainThread post, const std::string& url, int timeoutMs) {
  return std::make_unique<BackendClient>(std::move(post), std::make_unique<HttpTransport>(url, timeoutMs));
}

}  // namespace zv
