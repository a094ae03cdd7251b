#include "services/backend/server/HttpServer.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>

namespace zv::backend {

namespace {

thread_local std::chrono::steady_clock::time_point requestStart;

void WriteJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

Json Reason(int status, BackendErrorCode code, const std::string& message, const std::string& op) {
  BackendError e = MakeError(code, message);
  e.httpStatus = status;
  e.operation = op;
  return ErrorToJson(e);
}

}  // namespace

HttpServer::HttpServer(BackendService& service, HttpServerOptions options)
    : service_(service), options_(std::move(options)) {
  if (Tls()) server_ = std::make_unique<httplib::SSLServer>(options_.tlsCert.c_str(), options_.tlsKey.c_str());
  else server_ = std::make_unique<httplib::Server>();
  const int threads = std::max(1, options_.threads);
  // The library hands its queue over as a raw pointer and deletes it itself.
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  server_->set_payload_max_length(options_.maxBodyBytes);
  server_->set_keep_alive_max_count(10000);
  server_->set_tcp_nodelay(true);  // answers are small: do not wait for a delayed ACK
  server_->set_keep_alive_timeout(30);
  server_->set_read_timeout(10, 0);
  server_->set_write_timeout(10, 0);
  Routes();
}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Routes() {
  auto& s = *server_;
  s.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    requestStart = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });

  s.Post(R"(/Client/([A-Za-z0-9]{1,64}))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string op = req.matches[1];
    if (!service_.HasOperation(op)) {
      WriteJson(res, 404, Reason(404, BackendErrorCode::UnknownOperation, "Unknown operation: " + op, "/Client/" + op));
      return;
    }
    CallContext ctx;
    ctx.ticket = req.get_header_value("X-Authorization");
    ctx.address = req.remote_addr;
    ServiceReply reply = service_.Handle(op, req.body, ctx);
    if (reply.retryAfterSeconds > 0) res.set_header("Retry-After", std::to_string(reply.retryAfterSeconds));
    WriteJson(res, reply.httpStatus, reply.body);
  });

  s.Get("/health", [this](const httplib::Request&, httplib::Response& res) {
    bool ok = service_.Healthy();
    WriteJson(res, ok ? 200 : 503, Json{{"status", ok ? "ok" : "unavailable"}, {"time", service_.Now()}});
  });

  // Every other failure (unknown path, wrong method, oversized body) still says why, in JSON.
  s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    if (res.status == 413)
      WriteJson(res, 413, Reason(413, BackendErrorCode::RequestTooLarge, "The request body is too large", req.path.substr(0, 80)));
    else if (res.status == 404 || res.status == 405)
      WriteJson(res, res.status, Reason(res.status, BackendErrorCode::UnknownOperation, "Unknown operation; use POST /Client/<Operation>", req.path.substr(0, 80)));
    else
      WriteJson(res, res.status, Reason(res.status, BackendErrorCode::InvalidParams, "Bad request", req.path.substr(0, 80)));
    return httplib::Server::HandlerResponse::Handled;
  }));

  if (options_.accessLog) {
    s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - requestStart).count();
      char buf[96];
      std::snprintf(buf, sizeof buf, " %d %zuB %.2fms", res.status, res.body.size(), ms);
      // The path only, never the query, the body or the headers: no ticket or password reaches the log.
      std::string path = req.path.substr(0, 100);
      for (auto& ch : path)
        if (static_cast<unsigned char>(ch) < 0x20) ch = '?';
      options_.accessLog(req.remote_addr + " " + req.method + " " + path + buf);
    });
  }
}

bool HttpServer::Bind(std::string& error) {
  if (!server_->is_valid()) {
    error = "the TLS certificate or key could not be loaded";
    return false;
  }
  if (options_.port == 0) {
    port_ = server_->bind_to_any_port(options_.bind.c_str());
    if (port_ <= 0) {
      error = "cannot bind " + options_.bind;
      return false;
    }
  } else {
    if (!server_->bind_to_port(options_.bind.c_str(), options_.port)) {
      error = "cannot bind " + options_.bind + ":" + std::to_string(options_.port);
      return false;
    }
    port_ = options_.port;
  }
  return true;
}

void HttpServer::Run() { server_->listen_after_bind(); }

void HttpServer::Stop() {
  if (server_) server_->stop();
}

}  // namespace zv::backend
