#pragma once
// The game's GameBackend over a transport. Requests are written in the shared JSON form and sent on
// the transport's own thread; every answer comes back through `post` (World::Post in the game), so
// the continuations run on the main thread in the frame's pump.
#include <functional>
#include <memory>
#include <string>

#include "platform/GameBackend.h"

namespace zv {

struct TransportReply {
  int status = 0;          // HTTP status; 0 when nothing came back
  std::string body;        // the JSON answer
  BackendErrorCode failure = BackendErrorCode::None;  // set when the transport itself failed
  std::string failureMessage;
  int retryAfterSeconds = 0;
};

class BackendTransport {
 public:
  virtual ~BackendTransport() = default;
  // Queues one call; `done` runs on the transport's thread. Stops and drops queued calls when destroyed.
  virtual void Send(std::string op, std::string body, std::string ticket, std::function<void(TransportReply)> done) = 0;
};

using PostToMainThread = std::function<void(std::function<void()>)>;

class BackendClient final : public GameBackend {
 public:
  BackendClient(PostToMainThread post, std::unique_ptr<BackendTransport> transport);
  ~BackendClient() override;

  bool IsClientLoggedIn() const override { return !ticket_.empty(); }
  void ForgetAllCredentials() override;
  std::string PlayFabId() const override { return playFabId_; }
  std::string SessionTicket() const override { return ticket_; }
  void SetTitleId(std::string titleId) override { titleId_ = std::move(titleId); }
  std::string TitleId() const override { return titleId_; }

  void LoginWithAndroidDeviceID(const LoginWithAndroidDeviceIDRequest&, BackendSuccess<LoginResult>, BackendFailure) override;
  void LoginWithCustomID(const LoginWithCustomIDRequest&, BackendSuccess<LoginResult>, BackendFailure) override;
  void LoginWithEmailAddress(const LoginWithEmailAddressRequest&, BackendSuccess<LoginResult>, BackendFailure) override;
  void LoginWithPlayFab(const LoginWithPlayFabRequest&, BackendSuccess<LoginResult>, BackendFailure) override;
  void LoginWithGoogleAccount(const LoginWithGoogleAccountRequest&, BackendSuccess<LoginResult>, BackendFailure) override;
  void LoginWithGameCenter(const LoginWithGameCenterRequest&, BackendSuccess<LoginResult>, BackendFailure) override;
  void RegisterPlayFabUser(const RegisterPlayFabUserRequest&, BackendSuccess<RegisterPlayFabUserResult>, BackendFailure) override;
  void AddUsernamePassword(const AddUsernamePasswordRequest&, BackendSuccess<AddUsernamePasswordResult>, BackendFailure) override;
  void LinkCustomID(const LinkCustomIDRequest&, BackendSuccess<EmptyResult>, BackendFailure) override;
  void UnlinkCustomID(const UnlinkCustomIDRequest&, BackendSuccess<EmptyResult>, BackendFailure) override;
  void LinkAndroidDeviceID(const LinkAndroidDeviceIDRequest&, BackendSuccess<EmptyResult>, BackendFailure) override;
  void UnlinkAndroidDeviceID(const UnlinkAndroidDeviceIDRequest&, BackendSuccess<EmptyResult>, BackendFailure) override;
  void LinkGoogleAccount(const LinkGoogleAccountRequest&, BackendSuccess<EmptyResult>, BackendFailure) override;
  void SendAccountRecoveryEmail(const SendAccountRecoveryEmailRequest&, BackendSuccess<EmptyResult>, BackendFailure) override;
  void ResetPassword(const ResetPasswordRequest&, BackendSuccess<EmptyResult>, BackendFailure) override;
  void GetAccountInfo(const GetAccountInfoRequest&, BackendSuccess<GetAccountInfoResult>, BackendFailure) override;
  void UpdateUserTitleDisplayName(const UpdateUserTitleDisplayNameRequest&, BackendSuccess<UpdateUserTitleDisplayNameResult>, BackendFailure) override;
  void GetUserInventory(const GetUserInventoryRequest&, BackendSuccess<GetUserInventoryResult>, BackendFailure) override;
  void AddUserVirtualCurrency(const AddUserVirtualCurrencyRequest&, BackendSuccess<ModifyUserVirtualCurrencyResult>, BackendFailure) override;
  void SubtractUserVirtualCurrency(const SubtractUserVirtualCurrencyRequest&, BackendSuccess<ModifyUserVirtualCurrencyResult>, BackendFailure) override;
  void PurchaseItem(const PurchaseItemRequest&, BackendSuccess<PurchaseItemResult>, BackendFailure) override;
  void GetCatalogItems(const GetCatalogItemsRequest&, BackendSuccess<GetCatalogItemsResult>, BackendFailure) override;
  void GetStoreItems(const GetStoreItemsRequest&, BackendSuccess<GetStoreItemsResult>, BackendFailure) override;
  void GetUserData(const GetUserDataRequest&, BackendSuccess<GetUserDataResult>, BackendFailure) override;
  void UpdateUserData(const UpdateUserDataRequest&, BackendSuccess<UpdateUserDataResult>, BackendFailure) override;
  void GetPlayerStatistics(const GetPlayerStatisticsRequest&, BackendSuccess<GetPlayerStatisticsResult>, BackendFailure) override;
  void UpdatePlayerStatistics(const UpdatePlayerStatisticsRequest&, BackendSuccess<EmptyResult>, BackendFailure) override;
  void GetLeaderboard(const GetLeaderboardRequest&, BackendSuccess<GetLeaderboardResult>, BackendFailure) override;
  void GetLeaderboardAroundPlayer(const GetLeaderboardAroundPlayerRequest&, BackendSuccess<GetLeaderboardResult>, BackendFailure) override;
  void GetTitleNews(const GetTitleNewsRequest&, BackendSuccess<GetTitleNewsResult>, BackendFailure) override;
  void GetTime(const GetTimeRequest&, BackendSuccess<GetTimeResult>, BackendFailure) override;
  void UploadOfflineInventory(const UploadOfflineInventoryRequest&, BackendSuccess<UploadOfflineInventoryResult>, BackendFailure) override;
  void RedeemReceipt(const RedeemReceiptRequest&, BackendSuccess<RedeemReceiptResult>, BackendFailure) override;
  void GetAdRewardNonce(const GetAdRewardNonceRequest&, BackendSuccess<GetAdRewardNonceResult>, BackendFailure) override;
  void GrantAdReward(const GrantAdRewardRequest&, BackendSuccess<AdRewardResult>, BackendFailure) override;
  void GetAdReward(const GetAdRewardRequest&, BackendSuccess<AdRewardResult>, BackendFailure) override;

 private:
  template <class Req, class Res>
  void Call(const char* op, const Req& req, BackendSuccess<Res> ok, BackendFailure fail, bool signsIn);

  PostToMainThread post_;
  std::unique_ptr<BackendTransport> transport_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::string ticket_, playFabId_, titleId_;
};

// The embedded service on a SQLite file (the game's default). `titleFolder` empty: the shipped
// content/title. When the file cannot be opened every call fails with the reason.
// `storeKey`: the public key of the store and ad network whose receipts and rewards it grants.
std::unique_ptr<GameBackend> MakeEmbeddedBackend(World& world, const std::string& databasePath,
                                                 const std::string& titleFolder = "", const std::string& storeKey = "");
// A zidovezi-backend server, e.g. "http://127.0.0.1:8080".
std::unique_ptr<GameBackend> MakeHttpBackend(World& world, const std::string& url);

// The same, delivering answers through `post` instead of a world (tools and tests).
std::unique_ptr<BackendClient> MakeEmbeddedClient(PostToMainThread post, const std::string& databasePath,
                                                  const std::string& titleFolder = "", const std::string& storeKey = "");
namespace backend {
class BackendService;
}
// The embedded transport on a service already opened (tests set its clock and costs).
std::unique_ptr<BackendClient> MakeEmbeddedClient(PostToMainThread post, std::unique_ptr<backend::BackendService> service);
std::unique_ptr<BackendClient> MakeHttpClient(PostToMainThread post, const std::string& url, int timeoutMs = 10000);

}  // namespace zv
