#include "services/backend/core/Json.h"

namespace zv {

namespace backend {

int HttpStatusFor(BackendErrorCode code) {
  switch (code) {
    case BackendErrorCode::None: return 200;
    case BackendErrorCode::NotAuthenticated: return 401;
    case BackendErrorCode::AccountBanned: return 403;
    case BackendErrorCode::UnknownOperation: return 404;
    case BackendErrorCode::RequestTooLarge: return 413;
    case BackendErrorCode::TooManyRequests: return 429;
    case BackendErrorCode::UnknownError: return 500;
    case BackendErrorCode::ServiceUnavailable: return 503;
    case BackendErrorCode::RequestTimedOut: return 504;
    default: return 400;
  }
}

BackendError MakeError(BackendErrorCode code, std::string message) {
  BackendError e;
  e.code = code;
  e.error = BackendErrorName(code);
  e.message = std::move(message);
  e.httpStatus = HttpStatusFor(code);
  return e;
}

}  // namespace backend

Json ErrorToJson(const BackendError& e) {
  Json j = {{"code", e.httpStatus},          {"status", "Error"},        {"error", e.error},
            {"errorCode", static_cast<int>(e.code)}, {"errorMessage", e.message}, {"operation", e.operation}};
  if (!e.details.empty()) j["errorDetails"] = e.details;
  if (e.retryAfterSeconds > 0) j["retryAfterSeconds"] = e.retryAfterSeconds;
  return j;
}

BackendError ErrorFromJson(const Json& j, int httpStatus) {
  BackendError e;
  e.httpStatus = httpStatus;
  e.code = static_cast<BackendErrorCode>(j.value("errorCode", static_cast<int>(BackendErrorCode::UnknownError)));
  e.error = j.value("error", std::string(BackendErrorName(e.code)));
  e.message = j.value("errorMessage", std::string());
  e.operation = j.value("operation", std::string());
  e.retryAfterSeconds = j.value("retryAfterSeconds", 0);
  if (j.contains("errorDetails") && j["errorDetails"].is_object())
    for (auto& [k, v] : j["errorDetails"].items())
      if (v.is_array())
        for (auto& t : v)
          if (t.is_string()) e.details[k].push_back(t.get<std::string>());
  return e;
}

}  // namespace zv
