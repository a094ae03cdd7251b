#include "services/backend/server/HttpServer.h"

#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zv::backend {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr size_t kMaxHeaderBytes = 16 * 1024;
// After refusing a request whose body is still coming, the rest is read and dropped for this long
// so the client sees the answer instead of a reset.
constexpr auto kLingerTime = std::chrono::seconds(2);

Json Reason(int status, BackendErrorCode code, const std::string& message, const std::string& op) {
  BackendError e = MakeError(code, message);
  e.httpStatus = status;
  e.operation = op;
  return ErrorToJson(e);
}

std::string_view View(beast::string_view s) { return {s.data(), s.size()}; }

bool ValidOperationName(std::string_view op) {
  if (op.empty() || op.size() > 64) return false;
  for (char ch : op)
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))) return false;
  return true;
}

// The path only, never the query, the body or the headers: no ticket or password reaches the log.
std::string LoggedPath(std::string_view target) {
  std::string path(target.substr(0, std::min(target.find('?'), size_t{100})));
  for (auto& ch : path)
    if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) == 0x7f) ch = '?';
  return path;
}

// A thousand idle players are a thousand descriptors: take every one the system allows.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

// A fixed set of threads taking jobs from one queue; a full queue refuses the job.
class WorkerPool {
 public:
  WorkerPool(int threads, size_t maxQueued) : maxQueued_(maxQueued) {
    for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { Work(); });
  }
  ~WorkerPool() { Stop(); }
  bool Post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_ || jobs_.size() >= maxQueued_) return false;
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
  }
  // Finishes the jobs being run and drops those still waiting.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      stopped_ = true;
      jobs_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopped_ || !jobs_.empty(); });
        if (stopped_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  size_t maxQueued_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

class HttpServer::Impl {
 public:
  Impl(BackendService& backend, const HttpServerOptions& settings)
      : service(backend), options(settings), tls(asio::ssl::context::tls_server),
        workers(settings.threads, settings.maxQueued) {}

  BackendService& service;
  const HttpServerOptions& options;
  // Before the event loop, which ends the connections still open when it goes.
  std::atomic<bool> stopping{false};
  std::atomic<int> inFlight{0};  // requests read and not yet answered
  std::atomic<size_t> connections{0};
  int port = 0;
  asio::io_context io;
  asio::ssl::context tls;
  std::optional<tcp::acceptor> acceptor;
  asio::steady_timer acceptRetry{io};
  WorkerPool workers;  // last, so it is stopped first

  void Accept();
};

namespace {

struct Answer {
  int status = 200;
  std::string body;
  int retryAfterSeconds = 0;
};

Answer JsonAnswer(int status, const Json& body, int retryAfter = 0) { return {status, body.dump(), retryAfter}; }

// One client connection: reads a request, hands the operation to a worker, writes the answer,
// and reads the next one. Stream is a TCP stream or a TLS stream over one.
template <class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
 public:
  Connection(HttpServer::Impl& server, Stream stream, std::string address)
      : server_(server), stream_(std::move(stream)), address_(std::move(address)) {
    ++server_.connections;
  }
  ~Connection() { --server_.connections; }

  void Start() {
    if constexpr (kTls) {
      Socket().expires_after(std::chrono::seconds(server_.options.requestSeconds));
      stream_.async_handshake(asio::ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
        if (!ec) self->Read();
      });
    } else {
      Read();
    }
  }

 private:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;
  beast::tcp_stream& Socket() { return beast::get_lowest_layer(stream_); }

  void Read() {
    parser_.emplace();
    // Every framing counts against the limit: a declared length is refused at the header, chunks
    // as soon as their sum passes it, before the body is kept.
    parser_->body_limit(server_.options.maxBodyBytes);
    parser_->header_limit(kMaxHeaderBytes);
    Socket().expires_after(std::chrono::seconds(server_.options.idleSeconds));
    // A kept-alive connection waits with an empty buffer.
    if (buffer_.size() == 0) buffer_.shrink_to_fit();
    http::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
      self->OnRead(ec);
    });
  }

  void OnRead(beast::error_code ec) {
    started_ = SteadyClock::now();
    if (ec == http::error::body_limit) {
      Refuse(413, Reason(413, BackendErrorCode::RequestTooLarge, "The request body is too large", Target()));
      return;
    }
    if (ec == http::error::header_limit) {
      Refuse(431, Reason(431, BackendErrorCode::InvalidParams, "The request headers are too large", Target()));
      return;
    }
    if (ec && ec.category() == http::make_error_code(http::error::end_of_stream).category() && ec != http::error::end_of_stream &&
        ec != http::error::partial_message) {
      Refuse(400, Reason(400, BackendErrorCode::InvalidParams, "Bad request", Target()));
      return;
    }
    if (ec) return;  // closed, timed out or reset: nobody to answer
    Socket().expires_never();
    ++server_.inFlight;
    request_ = parser_->release();
    keepAlive_ = request_.keep_alive();
    Dispatch();
  }

  std::string Target() const {
    if (!parser_ || !parser_->is_header_done()) return "";
    return LoggedPath(View(parser_->get().target())).substr(0, 80);
  }

  void Dispatch() {
    std::string_view target = View(request_.target());
    std::string_view path = target.substr(0, target.find('?'));
    constexpr std::string_view kClient = "/Client/";
    std::string op;
    bool health = false;
    if (request_.method() == http::verb::post && path.substr(0, kClient.size()) == kClient &&
        ValidOperationName(path.substr(kClient.size())))
      op = std::string(path.substr(kClient.size()));
    else if (request_.method() == http::verb::get && path == "/health")
      health = true;
    if (!health && op.empty()) {
      Answer404(LoggedPath(path).substr(0, 80), "Unknown operation; use POST /Client/<Operation>");
      return;
    }
    if (!health && !server_.service.HasOperation(op)) {
      Answer404("/Client/" + op, "Unknown operation: " + op);
      return;
    }
    CallContext ctx;
    if (auto it = request_.find("X-Authorization"); it != request_.end()) ctx.ticket = std::string(View(it->value()));
    ctx.address = address_;
    auto job = [self = this->shared_from_this(), op = std::move(op), ctx = std::move(ctx), health] {
      Answer answer;
      if (health) {
        bool ok = self->server_.service.Healthy();
        answer = JsonAnswer(ok ? 200 : 503, Json{{"status", ok ? "ok" : "unavailable"}, {"time", self->server_.service.Now()}});
      } else {
        ServiceReply reply = self->server_.service.Handle(op, self->request_.body(), ctx);
        answer = JsonAnswer(reply.httpStatus, reply.body, reply.retryAfterSeconds);
      }
      asio::post(self->stream_.get_executor(), [self, answer = std::move(answer)]() mutable { self->Write(std::move(answer)); });
    };
    if (!server_.workers.Post(std::move(job)))
      Write(JsonAnswer(503, Reason(503, BackendErrorCode::ServiceUnavailable, "The server is busy; try again", LoggedPath(path)), 1));
  }

  void Answer404(const std::string& where, const std::string& message) {
    Write(JsonAnswer(404, Reason(404, BackendErrorCode::UnknownOperation, message, where)));
  }

  // Answers a request that cannot be read to its end, then closes the connection.
  void Refuse(int status, const Json& body) {
    ++server_.inFlight;
    if (parser_ && parser_->is_header_done()) {
      request_.method(parser_->get().method());
      request_.target(parser_->get().target());
    }
    keepAlive_ = false;
    refused_ = true;
    Write(JsonAnswer(status, body));
  }

  void Write(Answer answer) {
    response_.emplace(static_cast<http::status>(answer.status), request_.version() ? request_.version() : 11);
    response_->set(http::field::content_type, "application/json");
    if (answer.retryAfterSeconds > 0) response_->set(http::field::retry_after, std::to_string(answer.retryAfterSeconds));
    response_->keep_alive(keepAlive_ && !server_.stopping);
    response_->body() = std::move(answer.body);
    response_->prepare_payload();
    Socket().expires_after(std::chrono::seconds(server_.options.requestSeconds));
    http::async_write(stream_, *response_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
      self->OnWrite(ec);
    });
  }

  void OnWrite(beast::error_code ec) {
    if (server_.options.accessLog) {
      double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - started_).count();
      char tail[96];
      std::snprintf(tail, sizeof tail, " %d %zuB %.2fms", response_->result_int(), response_->body().size(), ms);
      std::string method(View(request_.method_string()));
      server_.options.accessLog(address_ + " " + (method.empty() ? "-" : method) + " " + LoggedPath(View(request_.target())) + tail);
    }
    --server_.inFlight;
    const bool again = !ec && response_->keep_alive();
    response_.reset();
    request_ = {};
    if (again) Read();
    else if (!ec) Close();
  }

  // An orderly close; a refused request's remaining body is drained first.
  void Close() {
    if constexpr (kTls) {
      Socket().expires_after(kLingerTime);
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->Socket().close(); });
    } else {
      beast::error_code ignored;
      Socket().socket().shutdown(tcp::socket::shutdown_send, ignored);
      if (!refused_) return;
      Socket().expires_after(kLingerTime);
      Drain();
    }
  }

  void Drain() {
    drain_.resize(16 * 1024);
    Socket().async_read_some(asio::buffer(drain_), [self = this->shared_from_this()](beast::error_code ec, size_t) {
      if (!ec) self->Drain();
    });
  }

  HttpServer::Impl& server_;
  Stream stream_;
  std::string address_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::request<http::string_body> request_;
  std::optional<http::response<http::string_body>> response_;
  std::vector<char> drain_;
  SteadyClock::time_point started_;
  bool keepAlive_ = true;
  bool refused_ = false;
};

}  // namespace

void HttpServer::Impl::Accept() {
  acceptor->async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    if (stopping || !acceptor->is_open()) return;
    if (ec) {
      // Out of descriptors or memory: wait a moment instead of spinning on the same error.
      acceptRetry.expires_after(std::chrono::milliseconds(50));
      acceptRetry.async_wait([this](beast::error_code) { Accept(); });
      return;
    }
    beast::error_code peerError;
    auto peer = socket.remote_endpoint(peerError);
    std::string address = peerError ? "unknown" : peer.address().to_string();
    socket.set_option(tcp::no_delay(true), peerError);  // answers are small: do not wait for a delayed ACK
    if (options.tlsCert.empty()) {
      std::make_shared<Connection<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)), std::move(address))->Start();
    } else {
      using TlsStream = beast::ssl_stream<beast::tcp_stream>;
      std::make_shared<Connection<TlsStream>>(*this, TlsStream(beast::tcp_stream(std::move(socket)), tls), std::move(address))->Start();
    }
    Accept();
  });
}

HttpServer::HttpServer(BackendService& service, HttpServerOptions options) : options_(std::move(options)) {
  impl_ = std::make_unique<Impl>(service, options_);
}

HttpServer::~HttpServer() { Stop(); }

int HttpServer::Port() const { return impl_->port; }

size_t HttpServer::Connections() const { return impl_->connections; }

bool HttpServer::Bind(std::string& error) {
  RaiseDescriptorLimit();
  beast::error_code ec;
  if (Tls()) {
    impl_->tls.use_certificate_chain_file(options_.tlsCert, ec);
    if (!ec) impl_->tls.use_private_key_file(options_.tlsKey, asio::ssl::context::pem, ec);
    if (ec) {
      error = "the TLS certificate or key could not be loaded";
      return false;
    }
  }
  const std::string where = options_.bind + ":" + std::to_string(options_.port);
  auto address = asio::ip::make_address(options_.bind, ec);
  if (ec) {
    error = "cannot listen on " + where + ": not an address";
    return false;
  }
  tcp::endpoint endpoint(address, static_cast<unsigned short>(options_.port));
  auto& acceptor = impl_->acceptor.emplace(impl_->io);
  // Address reuse lets a restart bind while old connections linger in TIME_WAIT; unlike port
  // sharing it never lets a second server listen on a port that one already serves.
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + where + ": " + ec.message();
    if (ec == asio::error::address_in_use) error += " (is another server running there?)";
    impl_->acceptor.reset();
    return false;
  }
  impl_->port = acceptor.local_endpoint().port();
  impl_->Accept();
  return true;
}

void HttpServer::Run() {
  int count = options_.ioThreads > 0 ? options_.ioThreads : std::max(1, UsableCores() / 2);
  std::vector<std::thread> more;
  for (int i = 1; i < count; ++i) more.emplace_back([this] { impl_->io.run(); });
  impl_->io.run();
  for (auto& t : more) t.join();
}

void HttpServer::Stop() {
  if (!impl_ || impl_->stopping.exchange(true)) return;
  asio::post(impl_->io, [impl = impl_.get()] {
    beast::error_code ignored;
    if (impl->acceptor) impl->acceptor->close(ignored);
    impl->acceptRetry.cancel();
  });
  // Answers being worked on are still written; a connection waiting for its next request is not.
  const auto deadline = SteadyClock::now() + std::chrono::seconds(options_.requestSeconds);
  while (impl_->inFlight > 0 && SteadyClock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  impl_->io.stop();
  impl_->workers.Stop();
}

}  // namespace zv::backend
