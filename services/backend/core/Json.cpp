/*
 * Builds backend errors, turns them into JSON and back, and finds the request field that made a
 * decode fail or lose precision. Both searches walk the sent JSON beside a second one, the decoded
 * record or its defaults, and return the path of the first mismatch. An empty path means none was
 * found. FieldError turns such a path into an InvalidParams error.
 */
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
    // InvalidParams, like any code without a case above, answers 400.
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

namespace {

bool SameInteger(const Json& given, const Json& decoded) {
  if (!given.is_number_integer()) return false;  // neither 1.5 nor true is an integer
  // The unsigned test comes first because a value above the int64 range would read as negative
  // through get<int64_t>().
  bool givenNegative = !given.is_number_unsigned() && given.get<int64_t>() < 0;
  bool decodedNegative = !decoded.is_number_unsigned() && decoded.get<int64_t>() < 0;
  // Without this, -1 sent to an unsigned 64-bit field would match, as both sides read as
  // 18446744073709551615.
  if (givenNegative != decodedNegative) return false;
  return givenNegative ? given.get<int64_t>() == decoded.get<int64_t>() : given.get<uint64_t>() == decoded.get<uint64_t>();
}

// Recursion follows the decoded side, so unknown fields in the request are ignored. For
// {"Amount":1.5} decoded as 1, SameInteger fails and "Amount" is returned.
std::string LooseIntegerAt(const Json& given, const Json& decoded, const std::string& path) {
  if (decoded.is_number_integer()) return SameInteger(given, decoded) ? std::string() : path;
  if (decoded.is_object() && given.is_object()) {
    for (auto& [key, value] : decoded.items()) {
      auto it = given.find(key);
      if (it == given.end()) continue;  // absent: the field's default, nothing was truncated
      std::string field = LooseIntegerAt(*it, value, path.empty() ? key : path + "." + key);
      if (!field.empty()) return field;
    }
  } else if (decoded.is_array() && given.is_array() && decoded.size() == given.size()) {
    for (size_t i = 0; i < decoded.size(); ++i) {
      std::string field = LooseIntegerAt(given[i], decoded[i], path + "[" + std::to_string(i) + "]");
      if (!field.empty()) return field;
    }
  }
  return {};
}

// Numbers are one kind here (an integer field given 1.5 is found by LooseIntegerField).
int KindOf(const Json& j) {
  if (j.is_number()) return 1;
  if (j.is_string()) return 2;
  if (j.is_boolean()) return 3;
  if (j.is_array()) return 4;
  if (j.is_object()) return 5;
  // Null lands here, so a null sent for a text field counts as the wrong kind.
  return 0;
}

// Lists are compared by kind only, since their elements are not visited. A bad element therefore
// gives an empty path, as does a body that is not an object, because the root's path is itself
// empty. DecodeRequest then falls back to its general message.
std::string WrongKindAt(const Json& given, const Json& blank, const std::string& path) {
  if (blank.is_null()) return {};  // an optional field: its kind is not known from the blank
  if (KindOf(given) != KindOf(blank)) return path;
  if (blank.is_object()) {
    for (auto& [key, value] : blank.items()) {
      auto it = given.find(key);
      if (it == given.end()) continue;
      std::string field = WrongKindAt(*it, value, path.empty() ? key : path + "." + key);
      if (!field.empty()) return field;
    }
  }
  return {};
}

}  // namespace

std::string WrongKindField(const Json& given, const Json& blank) { return WrongKindAt(given, blank, {}); }

BackendError FieldError(const std::string& field, const std::string& what) {
  BackendError e = MakeError(BackendErrorCode::InvalidParams, "Invalid request: " + field + " " + what);
  // The path is the key, so a caller can tie the text to its field.
  e.details[field].push_back(what);
  return e;
}

std::string LooseIntegerField(const Json& given, const Json& decoded) { return LooseIntegerAt(given, decoded, {}); }

}  // namespace backend

Json ErrorToJson(const BackendError& e) {
  // "code" carries the HTTP status, while "errorCode" carries the enum's number that ErrorFromJson
  // reads back.
  Json j = {{"code", e.httpStatus},          {"status", "Error"},        {"error", e.error},
            {"errorCode", static_cast<int>(e.code)}, {"errorMessage", e.message}, {"operation", e.operation}};
  if (!e.details.empty()) j["errorDetails"] = e.details;
  if (e.retryAfterSeconds > 0) j["retryAfterSeconds"] = e.retryAfterSeconds;
  return j;
}

BackendError ErrorFromJson(const Json& j, int httpStatus) {
  BackendError e;
  e.httpStatus = httpStatus;
  // A missing key takes the default, but value() throws if j is not an object or the entry cannot
  // convert, so callers must be ready for that.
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
