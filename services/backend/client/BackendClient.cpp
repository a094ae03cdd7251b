/*
 * Carries all backend operations over one path. The methods made by ZV_OP pass their request to
 * Call, which turns it into JSON and gives it to the transport with the current ticket. The answer
 * is decoded on the transport's thread and posted to the main thread, where either the success or
 * the failure continuation runs. A successful sign-in stores the ticket and player id there, and
 * later calls send that ticket. The two functions at the end create backends whose answers come
 * back through World::Post.
 */
#include "services/backend/client/BackendClient.h"

#include "services/backend/core/Json.h"

namespace zv {

// `post` has to run its function on the main thread, because the continuation uses ticket_ and the
// alive flag without a lock.
BackendClient::BackendClient(PostToMainThread post, std::unique_ptr<BackendTransport> transport)
    : post_(std::move(post)), transport_(std::move(transport)) {}

// Belongs on the main thread, where the continuations test the flag, so none can be halfway
// through. The transport's callback uses post_ without testing the flag, so the transport must
// stop while post_ still exists.
BackendClient::~BackendClient() {
  *alive_ = false;     // answers already posted to the main thread are dropped
  transport_.reset();  // joins the transport's thread before the rest of the client goes
}

// Clears only the local copies and sends nothing; the next call goes out with an empty ticket.
void BackendClient::ForgetAllCredentials() {
  ticket_.clear();
  playFabId_.clear();
}

// `Res` is the type read from the answer's "data" field. Either continuation may be empty.
// `signsIn` lets the result replace the stored ticket.
template <class Req, class Res>
void BackendClient::Call(const char* op, const Req& req, BackendSuccess<Res> ok, BackendFailure fail, bool signsIn) {
  // The request is turned into text before Send, so the caller's object need not outlive this
  // call. The name is copied too, because the callback uses it later.
  std::string body = Json(req).dump();
  std::string name = op;
  transport_->Send(name, std::move(body), ticket_,
                   [this, name, ok = std::move(ok), fail = std::move(fail), signsIn, alive = alive_](TransportReply reply) {
    // Decoded here on the transport's thread; only the continuation runs on the main thread.
    std::optional<Res> value;
    BackendError error;
    // A transport failure leaves no answer to read, so the status and body are not looked at.
    if (reply.failure != BackendErrorCode::None) {
      error = backend::MakeError(reply.failure, reply.failureMessage);
      error.operation = "/Client/" + name;
    } else {
      // With these arguments a bad body gives a discarded value instead of an exception. Valid
      // JSON that is not an object, such as a list, is refused as well.
      Json j = Json::parse(reply.body, nullptr, false);
      if (j.is_discarded() || !j.is_object()) {
        error = backend::MakeError(BackendErrorCode::ServiceUnavailable, "The backend sent an answer that is not JSON");
        error.operation = "/Client/" + name;
      } else if (reply.status == 200 && j.contains("data")) {
        // get() throws when a field is missing or has the wrong type. Catching it here turns it
        // into an ordinary error for `fail` and keeps it from leaving the transport's callback.
        try {
          value = j["data"].get<Res>();
        } catch (const std::exception&) {
          error = backend::MakeError(BackendErrorCode::ServiceUnavailable, "The backend sent an answer of the wrong form");
          error.operation = "/Client/" + name;
        }
      } else {
        // Reached for any status other than 200, and for a 200 without "data". An operation named
        // by the answer is kept, and the transport's waiting time replaces the parsed one only
        // when it is above zero.
        error = ErrorFromJson(j, reply.status);
        if (error.operation.empty()) error.operation = "/Client/" + name;
        if (reply.retryAfterSeconds > 0) error.retryAfterSeconds = reply.retryAfterSeconds;
      }
    }
    post_([this, value = std::move(value), error = std::move(error), ok, fail, signsIn, alive]() {
      // Must come before any use of a member, since the client may be gone by now; the flag is
      // read through the lambda's own copy of the pointer.
      if (!*alive) return;
      if (value) {
        // Checked at compile time, because other result types need not have SessionTicket and
        // PlayFabId. A new sign-in result type has to be added here.
        if constexpr (std::is_same_v<Res, LoginResult> || std::is_same_v<Res, RegisterPlayFabUserResult>) {
          if (signsIn) {
            // Stored before `ok` runs, so a call made inside `ok` already sends the new ticket.
            ticket_ = value->SessionTicket;
            playFabId_ = value->PlayFabId;
          }
        }
        if (ok) ok(*value);
      } else if (fail) {
        fail(error);
      }
    });
  });
}

// Defines one public method. The name also becomes the operation's text: ZV_OP(GetTime, ...) sends
// "GetTime", and its errors carry "/Client/GetTime".
#define ZV_OP(Name, Req, Res, SignsIn)                                                  \
  void BackendClient::Name(const Req& r, BackendSuccess<Res> ok, BackendFailure fail) { \
    Call<Req, Res>(#Name, r, std::move(ok), std::move(fail), SignsIn);                   \
  }

// The last argument is true only for the six logins and the registration; the other operations
// leave the stored ticket alone.
ZV_OP(LoginWithAndroidDeviceID, LoginWithAndroidDeviceIDRequest, LoginResult, true)
ZV_OP(LoginWithCustomID, LoginWithCustomIDRequest, LoginResult, true)
ZV_OP(LoginWithEmailAddress, LoginWithEmailAddressRequest, LoginResult, true)
ZV_OP(LoginWithPlayFab, LoginWithPlayFabRequest, LoginResult, true)
ZV_OP(LoginWithGoogleAccount, LoginWithGoogleAccountRequest, LoginResult, true)
ZV_OP(LoginWithGameCenter, LoginWithGameCenterRequest, LoginResult, true)
ZV_OP(RegisterPlayFabUser, RegisterPlayFabUserRequest, RegisterPlayFabUserResult, true)
ZV_OP(AddUsernamePassword, AddUsernamePasswordRequest, AddUsernamePasswordResult, false)
ZV_OP(LinkCustomID, LinkCustomIDRequest, EmptyResult, false)
ZV_OP(UnlinkCustomID, UnlinkCustomIDRequest, EmptyResult, false)
ZV_OP(LinkAndroidDeviceID, LinkAndroidDeviceIDRequest, EmptyResult, false)
ZV_OP(UnlinkAndroidDeviceID, UnlinkAndroidDeviceIDRequest, EmptyResult, false)
ZV_OP(LinkGoogleAccount, LinkGoogleAccountRequest, EmptyResult, false)
ZV_OP(SendAccountRecoveryEmail, SendAccountRecoveryEmailRequest, EmptyResult, false)
ZV_OP(ResetPassword, ResetPasswordRequest, EmptyResult, false)
ZV_OP(GetAccountInfo, GetAccountInfoRequest, GetAccountInfoResult, false)
ZV_OP(UpdateUserTitleDisplayName, UpdateUserTitleDisplayNameRequest, UpdateUserTitleDisplayNameResult, false)
ZV_OP(GetUserInventory, GetUserInventoryRequest, GetUserInventoryResult, false)
ZV_OP(AddUserVirtualCurrency, AddUserVirtualCurrencyRequest, ModifyUserVirtualCurrencyResult, false)
ZV_OP(SubtractUserVirtualCurrency, SubtractUserVirtualCurrencyRequest, ModifyUserVirtualCurrencyResult, false)
ZV_OP(PurchaseItem, PurchaseItemRequest, PurchaseItemResult, false)
ZV_OP(GetCatalogItems, GetCatalogItemsRequest, GetCatalogItemsResult, false)
ZV_OP(GetStoreItems, GetStoreItemsRequest, GetStoreItemsResult, false)
ZV_OP(GetUserData, GetUserDataRequest, GetUserDataResult, false)
ZV_OP(UpdateUserData, UpdateUserDataRequest, UpdateUserDataResult, false)
ZV_OP(GetPlayerStatistics, GetPlayerStatisticsRequest, GetPlayerStatisticsResult, false)
ZV_OP(UpdatePlayerStatistics, UpdatePlayerStatisticsRequest, EmptyResult, false)
ZV_OP(GetLeaderboard, GetLeaderboardRequest, GetLeaderboardResult, false)
ZV_OP(GetLeaderboardAroundPlayer, GetLeaderboardAroundPlayerRequest, GetLeaderboardResult, false)
ZV_OP(GetTitleNews, GetTitleNewsRequest, GetTitleNewsResult, false)
ZV_OP(GetTime, GetTimeRequest, GetTimeResult, false)
ZV_OP(UploadOfflineInventory, UploadOfflineInventoryRequest, UploadOfflineInventoryResult, false)
ZV_OP(RedeemReceipt, RedeemReceiptRequest, RedeemReceiptResult, false)
ZV_OP(GetAdRewardNonce, GetAdRewardNonceRequest, GetAdRewardNonceResult, false)
ZV_OP(GrantAdReward, GrantAdRewardRequest, AdRewardResult, false)
ZV_OP(GetAdReward, GetAdRewardRequest, AdRewardResult, false)

#undef ZV_OP

std::unique_ptr<GameBackend> MakeEmbeddedBackend(World& world, const std::string& databasePath, const std::string& titleFolder,
                                                 const std::string& storeKey) {
  // The lambda keeps a reference to the world, so the world must outlive the backend and its last
  // posted answer. The same holds for the HTTP variant below.
  return MakeEmbeddedClient([&world](std::function<void()> f) { world.Post(std::move(f)); }, databasePath, titleFolder, storeKey);
}

std::unique_ptr<GameBackend> MakeHttpBackend(World& world, const std::string& url) {
  return MakeHttpClient([&world](std::function<void()> f) { world.Post(std::move(f)); }, url);
}

}  // namespace zv
