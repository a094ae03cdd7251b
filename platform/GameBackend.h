#pragma once
// The game's backend client: one call per operation the game makes, each answered by exactly one of
// two continuations (success with the reply, failure with the error), always on the main thread in
// the frame's pump. Behind it run either the embedded service (a local SQLite file) or a server
// reached over HTTP; the game does not know which.
//
// The request and reply records below are the one request/reply model of the backend: the server,
// the embedded service and both transports speak exactly these. Times are milliseconds since the
// Unix epoch, UTC.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/World.h"

namespace zv {

// ---------------------------------------------------------------- errors

enum class BackendErrorCode : int {
  None = 0,
  InvalidParams = 1000,
  AccountNotFound = 1001,
  AccountBanned = 1002,
  InvalidUsernameOrPassword = 1003,
  InvalidEmailAddress = 1005,
  EmailAddressNotAvailable = 1006,
  InvalidUsername = 1007,
  InvalidPassword = 1008,
  UsernameNotAvailable = 1009,
  AccountAlreadyLinked = 1011,
  LinkedAccountAlreadyClaimed = 1012,
  AccountNotLinked = 1014,
  InvalidGoogleToken = 1026,
  InvalidGameCenterAuthRequest = 1027,
  UnknownError = 1039,
  ItemNotFound = 1047,
  NameNotAvailable = 1058,
  InsufficientFunds = 1059,
  StatisticNotFound = 1060,
  WrongPrice = 1062,
  WrongVirtualCurrency = 1063,
  NotAuthenticated = 1074,
  InvalidDisplayName = 1082,
  UnknownOperation = 1083,
  InvalidEmailOrPassword = 1142,
  RequestTooLarge = 1190,
  TooManyRequests = 1199,
  ServiceUnavailable = 1123,
  RequestTimedOut = 1124,
  InvalidRecoveryToken = 1130,
  InvalidReceipt = 1200,
  ReceiptAlreadyUsed = 1201,
  InvalidAdReward = 1202,
  ItemAlreadyOwned = 1301,  // a wearable item is bought once
};

struct BackendError {
  BackendErrorCode code = BackendErrorCode::None;
  std::string error;    // the code's name, e.g. "AccountBanned"
  std::string message;  // e.g. "Insufficient funds"
  // Ban details: reason -> { end of the ban as "YYYY-MM-DD HH:MM:SS", or "Indefinite" }.
  std::map<std::string, std::vector<std::string>> details;
  std::string operation;  // e.g. "/Client/UpdateUserTitleDisplayName"
  int httpStatus = 400;
  int retryAfterSeconds = 0;  // set when throttled

  // "/Client/UpdateUserTitleDisplayName: Name not available": the text after the first ":" is what a
  // player should see.
  std::string GenerateErrorReport() const {
    std::string report = operation + ": " + message;
    for (const auto& [reason, texts] : details) {
      report += "\n" + reason + ": ";
      for (size_t i = 0; i < texts.size(); ++i) report += (i ? ", " : "") + texts[i];
    }
    return report;
  }
};

inline const char* BackendErrorName(BackendErrorCode code) {
  switch (code) {
    case BackendErrorCode::None: return "None";
    case BackendErrorCode::InvalidParams: return "InvalidParams";
    case BackendErrorCode::AccountNotFound: return "AccountNotFound";
    case BackendErrorCode::AccountBanned: return "AccountBanned";
    case BackendErrorCode::InvalidUsernameOrPassword: return "InvalidUsernameOrPassword";
    case BackendErrorCode::InvalidEmailAddress: return "InvalidEmailAddress";
    case BackendErrorCode::EmailAddressNotAvailable: return "EmailAddressNotAvailable";
    case BackendErrorCode::InvalidUsername: return "InvalidUsername";
    case BackendErrorCode::InvalidPassword: return "InvalidPassword";
    case BackendErrorCode::UsernameNotAvailable: return "UsernameNotAvailable";
    case BackendErrorCode::AccountAlreadyLinked: return "AccountAlreadyLinked";
    case BackendErrorCode::LinkedAccountAlreadyClaimed: return "LinkedAccountAlreadyClaimed";
    case BackendErrorCode::AccountNotLinked: return "AccountNotLinked";
    case BackendErrorCode::InvalidGoogleToken: return "InvalidGoogleToken";
    case BackendErrorCode::InvalidGameCenterAuthRequest: return "InvalidGameCenterAuthRequest";
    case BackendErrorCode::UnknownError: return "UnknownError";
    case BackendErrorCode::ItemNotFound: return "ItemNotFound";
    case BackendErrorCode::NameNotAvailable: return "NameNotAvailable";
    case BackendErrorCode::InsufficientFunds: return "InsufficientFunds";
    case BackendErrorCode::StatisticNotFound: return "StatisticNotFound";
    case BackendErrorCode::WrongPrice: return "WrongPrice";
    case BackendErrorCode::WrongVirtualCurrency: return "WrongVirtualCurrency";
    case BackendErrorCode::NotAuthenticated: return "NotAuthenticated";
    case BackendErrorCode::InvalidDisplayName: return "InvalidDisplayName";
    case BackendErrorCode::UnknownOperation: return "UnknownOperation";
    case BackendErrorCode::InvalidEmailOrPassword: return "InvalidEmailOrPassword";
    case BackendErrorCode::RequestTooLarge: return "RequestTooLarge";
    case BackendErrorCode::TooManyRequests: return "TooManyRequests";
    case BackendErrorCode::ServiceUnavailable: return "ServiceUnavailable";
    case BackendErrorCode::RequestTimedOut: return "RequestTimedOut";
    case BackendErrorCode::InvalidRecoveryToken: return "InvalidRecoveryToken";
    case BackendErrorCode::InvalidReceipt: return "InvalidReceipt";
    case BackendErrorCode::ReceiptAlreadyUsed: return "ReceiptAlreadyUsed";
    case BackendErrorCode::InvalidAdReward: return "InvalidAdReward";
    case BackendErrorCode::ItemAlreadyOwned: return "ItemAlreadyOwned";
  }
  return "UnknownError";
}

// ---------------------------------------------------------------- shared records

struct GetPlayerCombinedInfoRequestParams {
  bool GetUserAccountInfo = false;
  bool GetUserInventory = false;
  bool GetUserVirtualCurrency = false;
  bool GetUserData = false;
  bool GetPlayerStatistics = false;
};

struct EntityKey {
  std::string Id;
  std::string Type;  // "title_player_account"
};

struct UserAccountInfo {
  std::string PlayFabId;
  int64_t Created = 0;
  std::string Username;
  std::string Email;
  std::string TitleDisplayName;
  bool isBanned = false;
  std::vector<std::string> CustomIds;
  std::vector<std::string> AndroidDeviceIds;
  std::string GoogleId;
  std::string GameCenterId;
};

struct ItemInstance {
  std::string ItemId;
  std::string ItemInstanceId;
  std::string ItemClass;
  std::string CatalogVersion;
  std::string DisplayName;
  int64_t PurchaseDate = 0;
  int UnitPrice = 0;
  std::string UnitCurrency;
};

struct UserDataRecord {
  std::string Value;
  int64_t LastUpdated = 0;
};

struct StatisticValue {
  std::string StatisticName;
  int Value = 0;
  int Version = 0;
};

struct StatisticUpdate {
  std::string StatisticName;
  int Value = 0;
};

struct StatisticNameVersion {
  std::string StatisticName;
  int Version = 0;
};

struct PlayerLeaderboardEntry {
  int Position = 0;  // 0-based
  std::string PlayFabId;
  std::string DisplayName;
  int StatValue = 0;
};

struct CatalogBundle {
  std::vector<std::string> BundledItems;
  std::map<std::string, int> BundledVirtualCurrencies;
};

struct CatalogItem {
  std::string ItemId;
  std::string ItemClass;
  std::string CatalogVersion;
  std::string DisplayName;
  std::string Description;
  std::map<std::string, int> VirtualCurrencyPrices;
  std::vector<std::string> Tags;
  std::optional<CatalogBundle> Bundle;
  bool IsRealMoney = false;  // sold by the platform store only, never for virtual currency
};

struct StoreItem {
  std::string ItemId;
  std::map<std::string, int> VirtualCurrencyPrices;
};

struct TitleNewsItem {
  std::string NewsId;
  int64_t Timestamp = 0;
  std::string Title;
  std::string Body;
};

struct PlayerCombinedInfo {
  std::optional<UserAccountInfo> AccountInfo;
  std::vector<ItemInstance> UserInventory;
  std::map<std::string, int> UserVirtualCurrency;
  std::map<std::string, UserDataRecord> UserData;
  std::vector<StatisticValue> PlayerStatistics;
};

// ---------------------------------------------------------------- logins

struct LoginResult {
  std::string PlayFabId;
  std::string SessionTicket;
  bool NewlyCreated = false;
  EntityKey Entity;
  int64_t TicketExpires = 0;
  PlayerCombinedInfo InfoResultPayload;
};

struct LoginWithAndroidDeviceIDRequest {
  std::string AndroidDeviceId;
  std::string OS;
  std::string AndroidDevice;
  bool CreateAccount = false;
  GetPlayerCombinedInfoRequestParams InfoRequestParameters;
};
struct LoginWithCustomIDRequest {
  std::string CustomId;
  bool CreateAccount = false;
  GetPlayerCombinedInfoRequestParams InfoRequestParameters;
};
struct LoginWithEmailAddressRequest {
  std::string Email;
  std::string Password;
  GetPlayerCombinedInfoRequestParams InfoRequestParameters;
};
// Login by user name; the name is case-folded, so "Max" and "max" are one user.
struct LoginWithPlayFabRequest {
  std::string Username;
  std::string Password;
  GetPlayerCombinedInfoRequestParams InfoRequestParameters;
};
struct LoginWithGoogleAccountRequest {
  std::string ServerAuthCode;
  bool CreateAccount = false;
  GetPlayerCombinedInfoRequestParams InfoRequestParameters;
};
struct LoginWithGameCenterRequest {
  std::string PlayerId;
  std::string Signature;  // the platform's proof; the sandbox sign-in issues one on desktop
  bool CreateAccount = false;
  GetPlayerCombinedInfoRequestParams InfoRequestParameters;
};
struct RegisterPlayFabUserRequest {
  std::string Email;
  std::string Password;
  std::string Username;
  std::string DisplayName;
};
struct RegisterPlayFabUserResult {
  std::string PlayFabId;
  std::string SessionTicket;
  std::string Username;
  EntityKey Entity;
};

// ---------------------------------------------------------------- account

struct AddUsernamePasswordRequest {
  std::string Username;
  std::string Email;
  std::string Password;
};
struct AddUsernamePasswordResult {
  std::string Username;
};
struct LinkCustomIDRequest {
  std::string CustomId;
  bool ForceLink = false;
};
struct UnlinkCustomIDRequest {
  std::string CustomId;
};
struct LinkAndroidDeviceIDRequest {
  std::string AndroidDeviceId;
  bool ForceLink = false;
};
struct UnlinkAndroidDeviceIDRequest {
  std::string AndroidDeviceId;
};
struct LinkGoogleAccountRequest {
  std::string ServerAuthCode;
  bool ForceLink = false;
};
struct SendAccountRecoveryEmailRequest {
  std::string Email;
};
// Sets a new password with the token of a recovery mail (the page the mail points to calls it).
struct ResetPasswordRequest {
  std::string Token;
  std::string Password;
};
struct EmptyResult {};

struct GetAccountInfoRequest {};
struct GetAccountInfoResult {
  UserAccountInfo AccountInfo;
};
struct UpdateUserTitleDisplayNameRequest {
  std::string DisplayName;
};
struct UpdateUserTitleDisplayNameResult {
  std::string DisplayName;
};

// ---------------------------------------------------------------- economy

struct GetUserInventoryRequest {};
struct GetUserInventoryResult {
  std::vector<ItemInstance> Inventory;
  std::map<std::string, int> VirtualCurrency;
};
struct AddUserVirtualCurrencyRequest {
  std::string VirtualCurrency;
  int Amount = 0;
  // Emeralds are earned in runs: the run they come from (an id the client picks per run) and its
  // distance so far in metres. The server bounds a run's emeralds by its metres.
  std::string RunId;
  int RunMeters = 0;
};
struct SubtractUserVirtualCurrencyRequest {
  std::string VirtualCurrency;
  int Amount = 0;
};
struct ModifyUserVirtualCurrencyResult {
  std::string PlayFabId;
  std::string VirtualCurrency;
  int BalanceChange = 0;
  int Balance = 0;
};
struct PurchaseItemRequest {
  std::string ItemId;
  std::string CatalogVersion;
  std::string StoreId;  // optional: the store's price applies
  std::string VirtualCurrency;
  int Price = 0;
};
struct PurchaseItemResult {
  std::vector<ItemInstance> Items;
  // The player's balances once the purchase is booked, so the device copies follow the server's.
  std::map<std::string, int> VirtualCurrency;
};
struct GetCatalogItemsRequest {
  std::string CatalogVersion;
};
struct GetCatalogItemsResult {
  std::vector<CatalogItem> Catalog;
};
struct GetStoreItemsRequest {
  std::string CatalogVersion;
  std::string StoreId;
};
struct GetStoreItemsResult {
  std::string StoreId;
  std::string CatalogVersion;
  std::vector<StoreItem> Store;
};

// ---------------------------------------------------------------- user data, statistics, boards

struct GetUserDataRequest {
  std::vector<std::string> Keys;  // empty: all keys
};
struct GetUserDataResult {
  std::map<std::string, UserDataRecord> Data;
  int DataVersion = 0;
};
struct UpdateUserDataRequest {
  std::map<std::string, std::string> Data;
  std::vector<std::string> KeysToRemove;
};
struct UpdateUserDataResult {
  int DataVersion = 0;
};
struct GetPlayerStatisticsRequest {
  std::vector<std::string> StatisticNames;            // empty: every statistic, current versions
  std::vector<StatisticNameVersion> StatisticNameVersions;  // earlier versions, by name
};
struct GetPlayerStatisticsResult {
  std::vector<StatisticValue> Statistics;
};
struct UpdatePlayerStatisticsRequest {
  std::vector<StatisticUpdate> Statistics;
};
struct GetLeaderboardRequest {
  std::string StatisticName;
  int StartPosition = 0;
  int MaxResultsCount = 10;
  std::optional<int> Version;  // none: the current version
};
struct GetLeaderboardAroundPlayerRequest {
  std::string StatisticName;
  int MaxResultsCount = 10;
  std::optional<int> Version;
};
struct GetLeaderboardResult {
  std::vector<PlayerLeaderboardEntry> Leaderboard;
  int Version = 0;
  int64_t NextReset = 0;  // 0: the statistic never resets
};
struct GetTitleNewsRequest {
  int Count = 10;
};
struct GetTitleNewsResult {
  std::vector<TitleNewsItem> News;
};
// The one-time upload of progress that earlier versions kept only on the device. The server grants
// only items of the catalogs its title configuration opens to the upload, each at most once, and
// sets the marker statistic in the same transaction; a second upload of an account grants nothing.
struct UploadItem {
  std::string CatalogVersion;
  std::string ItemId;
};
struct UploadOfflineInventoryRequest {
  std::vector<UploadItem> Items;
};
struct UploadOfflineInventoryResult {
  bool AlreadyUploaded = false;      // the marker was already set: nothing was granted
  std::vector<ItemInstance> Granted;  // items new to the inventory
  std::vector<std::string> Refused;   // ids the title does not allow to be uploaded
};

// ---------------------------------------------------------------- purchases and ads

// A platform store receipt: `Receipt` is the store's JSON text (product, transaction id, account,
// time) and `Signature` the store's Ed25519 signature of exactly those bytes, in hex. The server
// grants the catalog's real-money bundle that the product names, once per transaction id.
struct RedeemReceiptRequest {
  std::string Receipt;
  std::string Signature;
};
struct RedeemReceiptResult {
  std::string TransactionId;
  std::string ItemId;                          // the bundle granted
  std::map<std::string, int> VirtualCurrency;  // balances after the grant
};
// A rewarded ad is rewarded only on the ad network's signed callback, bound to a nonce the server
// issues here for this player, this placement and this reward. "amber" gives one amber; "doubleEmeralds"
// credits the emeralds the named run was credited once more (once per run).
struct GetAdRewardNonceRequest {
  std::string Placement;
  std::string Reward;  // "amber" or "doubleEmeralds"
  std::string RunId;   // the run to double
};
struct GetAdRewardNonceResult {
  std::string Nonce;
};
// The ad network's callback: `Callback` is its JSON text (nonce, placement, result, time), `Signature`
// its Ed25519 signature in hex. Needs no session: the signature is the proof.
struct GrantAdRewardRequest {
  std::string Callback;
  std::string Signature;
};
// What a nonce's ad granted, asked by the game after the ad ends (the callback may come later).
struct GetAdRewardRequest {
  std::string Nonce;
};
struct AdRewardResult {
  bool Granted = false;  // false: no callback yet (or the ad was not finished)
  std::string VirtualCurrency;
  int Amount = 0;
  int Balance = 0;
};

struct GetTimeRequest {};
struct GetTimeResult {
  int64_t Time = 0;
};

// ---------------------------------------------------------------- the client

template <class Reply>
using BackendSuccess = std::function<void(const Reply&)>;
using BackendFailure = std::function<void(const BackendError&)>;

// Added to a world as a system (world.AddSystem) so the world owns it and it ends before the world.
class GameBackend : public WorldSystem {
 public:
  ~GameBackend() override = default;

  // Signed in: a login gave a ticket that the client sends with every call.
  virtual bool IsClientLoggedIn() const = 0;
  // Logout: drop the ticket and the ids.
  virtual void ForgetAllCredentials() = 0;
  virtual std::string PlayFabId() const = 0;
  virtual std::string SessionTicket() const = 0;
  // A title identifier that the game sets before its first call.
  virtual void SetTitleId(std::string titleId) = 0;
  virtual std::string TitleId() const = 0;

  virtual void LoginWithAndroidDeviceID(const LoginWithAndroidDeviceIDRequest&, BackendSuccess<LoginResult>, BackendFailure) = 0;
  virtual void LoginWithCustomID(const LoginWithCustomIDRequest&, BackendSuccess<LoginResult>, BackendFailure) = 0;
  virtual void LoginWithEmailAddress(const LoginWithEmailAddressRequest&, BackendSuccess<LoginResult>, BackendFailure) = 0;
  virtual void LoginWithPlayFab(const LoginWithPlayFabRequest&, BackendSuccess<LoginResult>, BackendFailure) = 0;
  virtual void LoginWithGoogleAccount(const LoginWithGoogleAccountRequest&, BackendSuccess<LoginResult>, BackendFailure) = 0;
  virtual void LoginWithGameCenter(const LoginWithGameCenterRequest&, BackendSuccess<LoginResult>, BackendFailure) = 0;
  virtual void RegisterPlayFabUser(const RegisterPlayFabUserRequest&, BackendSuccess<RegisterPlayFabUserResult>, BackendFailure) = 0;

  virtual void AddUsernamePassword(const AddUsernamePasswordRequest&, BackendSuccess<AddUsernamePasswordResult>, BackendFailure) = 0;
  virtual void LinkCustomID(const LinkCustomIDRequest&, BackendSuccess<EmptyResult>, BackendFailure) = 0;
  virtual void UnlinkCustomID(const UnlinkCustomIDRequest&, BackendSuccess<EmptyResult>, BackendFailure) = 0;
  virtual void LinkAndroidDeviceID(const LinkAndroidDeviceIDRequest&, BackendSuccess<EmptyResult>, BackendFailure) = 0;
  virtual void UnlinkAndroidDeviceID(const UnlinkAndroidDeviceIDRequest&, BackendSuccess<EmptyResult>, BackendFailure) = 0;
  virtual void LinkGoogleAccount(const LinkGoogleAccountRequest&, BackendSuccess<EmptyResult>, BackendFailure) = 0;
  virtual void SendAccountRecoveryEmail(const SendAccountRecoveryEmailRequest&, BackendSuccess<EmptyResult>, BackendFailure) = 0;
  virtual void ResetPassword(const ResetPasswordRequest&, BackendSuccess<EmptyResult>, BackendFailure) = 0;
  virtual void GetAccountInfo(const GetAccountInfoRequest&, BackendSuccess<GetAccountInfoResult>, BackendFailure) = 0;
  virtual void UpdateUserTitleDisplayName(const UpdateUserTitleDisplayNameRequest&, BackendSuccess<UpdateUserTitleDisplayNameResult>, BackendFailure) = 0;

  virtual void GetUserInventory(const GetUserInventoryRequest&, BackendSuccess<GetUserInventoryResult>, BackendFailure) = 0;
  virtual void AddUserVirtualCurrency(const AddUserVirtualCurrencyRequest&, BackendSuccess<ModifyUserVirtualCurrencyResult>, BackendFailure) = 0;
  virtual void SubtractUserVirtualCurrency(const SubtractUserVirtualCurrencyRequest&, BackendSuccess<ModifyUserVirtualCurrencyResult>, BackendFailure) = 0;
  virtual void PurchaseItem(const PurchaseItemRequest&, BackendSuccess<PurchaseItemResult>, BackendFailure) = 0;
  virtual void GetCatalogItems(const GetCatalogItemsRequest&, BackendSuccess<GetCatalogItemsResult>, BackendFailure) = 0;
  virtual void GetStoreItems(const GetStoreItemsRequest&, BackendSuccess<GetStoreItemsResult>, BackendFailure) = 0;

  virtual void GetUserData(const GetUserDataRequest&, BackendSuccess<GetUserDataResult>, BackendFailure) = 0;
  virtual void UpdateUserData(const UpdateUserDataRequest&, BackendSuccess<UpdateUserDataResult>, BackendFailure) = 0;
  virtual void GetPlayerStatistics(const GetPlayerStatisticsRequest&, BackendSuccess<GetPlayerStatisticsResult>, BackendFailure) = 0;
  virtual void UpdatePlayerStatistics(const UpdatePlayerStatisticsRequest&, BackendSuccess<EmptyResult>, BackendFailure) = 0;
  virtual void GetLeaderboard(const GetLeaderboardRequest&, BackendSuccess<GetLeaderboardResult>, BackendFailure) = 0;
  virtual void GetLeaderboardAroundPlayer(const GetLeaderboardAroundPlayerRequest&, BackendSuccess<GetLeaderboardResult>, BackendFailure) = 0;
  virtual void GetTitleNews(const GetTitleNewsRequest&, BackendSuccess<GetTitleNewsResult>, BackendFailure) = 0;
  virtual void GetTime(const GetTimeRequest&, BackendSuccess<GetTimeResult>, BackendFailure) = 0;
  // Not every backend offers it: the default answers "UnknownOperation".
  virtual void UploadOfflineInventory(const UploadOfflineInventoryRequest&, BackendSuccess<UploadOfflineInventoryResult>,
                                      BackendFailure fail) {
    BackendError e;
    e.code = BackendErrorCode::UnknownOperation;
    e.error = BackendErrorName(e.code);
    e.message = "Unknown operation";
    e.operation = "/Client/UploadOfflineInventory";
    if (fail) fail(e);
  }
  virtual void RedeemReceipt(const RedeemReceiptRequest&, BackendSuccess<RedeemReceiptResult>, BackendFailure fail) {
    Unsupported("RedeemReceipt", fail);
  }
  virtual void GetAdRewardNonce(const GetAdRewardNonceRequest&, BackendSuccess<GetAdRewardNonceResult>, BackendFailure fail) {
    Unsupported("GetAdRewardNonce", fail);
  }
  virtual void GrantAdReward(const GrantAdRewardRequest&, BackendSuccess<AdRewardResult>, BackendFailure fail) {
    Unsupported("GrantAdReward", fail);
  }
  virtual void GetAdReward(const GetAdRewardRequest&, BackendSuccess<AdRewardResult>, BackendFailure fail) {
    Unsupported("GetAdReward", fail);
  }

 protected:
  static void Unsupported(const char* op, const BackendFailure& fail) {
    BackendError e;
    e.code = BackendErrorCode::UnknownOperation;
    e.error = BackendErrorName(e.code);
    e.message = "Unknown operation";
    e.operation = std::string("/Client/") + op;
    if (fail) fail(e);
  }
};

}  // namespace zv
