#pragma once
// The wire form of the backend's request/reply records (JSON), shared by the server, the embedded
// service and the HTTP client, so all three read and write exactly the same fields.
#include <exception>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/GameBackend.h"

namespace nlohmann {
template <class T>
struct adl_serializer<std::optional<T>> {
  static void to_json(json& j, const std::optional<T>& v) {
    if (v) j = *v;
    else j = nullptr;
  }
  static void from_json(const json& j, std::optional<T>& v) {
    if (j.is_null()) v.reset();
    else v = j.get<T>();
  }
};
}  // namespace nlohmann

namespace zv {

using Json = nlohmann::json;

#define ZV_JSON(Type, ...) NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Type, __VA_ARGS__)
#define ZV_JSON_EMPTY(Type)                               \
  inline void to_json(Json& j, const Type&) { j = Json::object(); } \
  inline void from_json(const Json&, Type&) {}

ZV_JSON(GetPlayerCombinedInfoRequestParams, GetUserAccountInfo, GetUserInventory, GetUserVirtualCurrency,
        GetUserData, GetPlayerStatistics)
ZV_JSON(EntityKey, Id, Type)
ZV_JSON(UserAccountInfo, PlayFabId, Created, Username, Email, TitleDisplayName, isBanned, CustomIds,
        AndroidDeviceIds, GoogleId, GameCenterId)
ZV_JSON(ItemInstance, ItemId, ItemInstanceId, ItemClass, CatalogVersion, DisplayName, PurchaseDate, UnitPrice,
        UnitCurrency)
ZV_JSON(UserDataRecord, Value, LastUpdated)
ZV_JSON(StatisticValue, StatisticName, Value, Version)
ZV_JSON(StatisticUpdate, StatisticName, Value)
ZV_JSON(StatisticNameVersion, StatisticName, Version)
ZV_JSON(PlayerLeaderboardEntry, Position, PlayFabId, DisplayName, StatValue)
ZV_JSON(CatalogBundle, BundledItems, BundledVirtualCurrencies)
ZV_JSON(CatalogItem, ItemId, ItemClass, CatalogVersion, DisplayName, Description, VirtualCurrencyPrices, Tags,
        Bundle, IsRealMoney)
ZV_JSON(StoreItem, ItemId, VirtualCurrencyPrices)
ZV_JSON(TitleNewsItem, NewsId, Timestamp, Title, Body)
ZV_JSON(PlayerCombinedInfo, AccountInfo, UserInventory, UserVirtualCurrency, UserData, PlayerStatistics)

ZV_JSON(LoginResult, PlayFabId, SessionTicket, NewlyCreated, Entity, TicketExpires, InfoResultPayload)
ZV_JSON(LoginWithAndroidDeviceIDRequest, AndroidDeviceId, OS, AndroidDevice, CreateAccount, InfoRequestParameters)
ZV_JSON(LoginWithCustomIDRequest, CustomId, CreateAccount, InfoRequestParameters)
ZV_JSON(LoginWithEmailAddressRequest, Email, Password, InfoRequestParameters)
ZV_JSON(LoginWithPlayFabRequest, Username, Password, InfoRequestParameters)
ZV_JSON(LoginWithGoogleAccountRequest, ServerAuthCode, CreateAccount, InfoRequestParameters)
ZV_JSON(LoginWithGameCenterRequest, PlayerId, Signature, CreateAccount, InfoRequestParameters)
ZV_JSON(RegisterPlayFabUserRequest, Email, Password, Username, DisplayName)
ZV_JSON(RegisterPlayFabUserResult, PlayFabId, SessionTicket, Username, Entity)

ZV_JSON(AddUsernamePasswordRequest, Username, Email, Password)
ZV_JSON(AddUsernamePasswordResult, Username)
ZV_JSON(LinkCustomIDRequest, CustomId, ForceLink)
ZV_JSON(UnlinkCustomIDRequest, CustomId)
ZV_JSON(LinkAndroidDeviceIDRequest, AndroidDeviceId, ForceLink)
ZV_JSON(UnlinkAndroidDeviceIDRequest, AndroidDeviceId)
ZV_JSON(LinkGoogleAccountRequest, ServerAuthCode, ForceLink)
ZV_JSON(SendAccountRecoveryEmailRequest, Email)
ZV_JSON(ResetPasswordRequest, Token, Password)
ZV_JSON_EMPTY(EmptyResult)
ZV_JSON_EMPTY(GetAccountInfoRequest)
ZV_JSON(GetAccountInfoResult, AccountInfo)
ZV_JSON(UpdateUserTitleDisplayNameRequest, DisplayName)
ZV_JSON(UpdateUserTitleDisplayNameResult, DisplayName)

ZV_JSON_EMPTY(GetUserInventoryRequest)
ZV_JSON(GetUserInventoryResult, Inventory, VirtualCurrency)
ZV_JSON(AddUserVirtualCurrencyRequest, VirtualCurrency, Amount, RunId, RunMeters)
ZV_JSON(SubtractUserVirtualCurrencyRequest, VirtualCurrency, Amount)
ZV_JSON(ModifyUserVirtualCurrencyResult, PlayFabId, VirtualCurrency, BalanceChange, Balance)
ZV_JSON(PurchaseItemRequest, ItemId, CatalogVersion, StoreId, VirtualCurrency, Price)
ZV_JSON(PurchaseItemResult, Items, VirtualCurrency)
ZV_JSON(GetCatalogItemsRequest, CatalogVersion)
ZV_JSON(GetCatalogItemsResult, Catalog)
ZV_JSON(GetStoreItemsRequest, CatalogVersion, StoreId)
ZV_JSON(GetStoreItemsResult, StoreId, CatalogVersion, Store)

ZV_JSON(GetUserDataRequest, Keys)
ZV_JSON(GetUserDataResult, Data, DataVersion)
ZV_JSON(UpdateUserDataRequest, Data, KeysToRemove)
ZV_JSON(UpdateUserDataResult, DataVersion)
ZV_JSON(GetPlayerStatisticsRequest, StatisticNames, StatisticNameVersions)
ZV_JSON(GetPlayerStatisticsResult, Statistics)
ZV_JSON(UpdatePlayerStatisticsRequest, Statistics)
ZV_JSON(GetLeaderboardRequest, StatisticName, StartPosition, MaxResultsCount, Version)
ZV_JSON(GetLeaderboardAroundPlayerRequest, StatisticName, MaxResultsCount, Version)
ZV_JSON(GetLeaderboardResult, Leaderboard, Version, NextReset)
ZV_JSON(GetTitleNewsRequest, Count)
ZV_JSON(GetTitleNewsResult, News)
ZV_JSON(RedeemReceiptRequest, Receipt, Signature)
ZV_JSON(RedeemReceiptResult, TransactionId, ItemId, VirtualCurrency)
ZV_JSON(GetAdRewardNonceRequest, Placement, Reward, RunId)
ZV_JSON(GetAdRewardNonceResult, Nonce)
ZV_JSON(GrantAdRewardRequest, Callback, Signature)
ZV_JSON(GetAdRewardRequest, Nonce)
ZV_JSON(AdRewardResult, Granted, VirtualCurrency, Amount, Balance)
ZV_JSON_EMPTY(GetTimeRequest)
ZV_JSON(GetTimeResult, Time)
ZV_JSON(UploadItem, CatalogVersion, ItemId)
ZV_JSON(UploadOfflineInventoryRequest, Items)
ZV_JSON(UploadOfflineInventoryResult, AlreadyUploaded, Granted, Refused)

// Error envelope: {"code":400,"status":"BadRequest","error":"AccountBanned","errorCode":1002,
// "errorMessage":"...","errorDetails":{...},"operation":"/Client/..."}.
Json ErrorToJson(const BackendError& e);
BackendError ErrorFromJson(const Json& j, int httpStatus);

namespace backend {
int HttpStatusFor(BackendErrorCode code);
BackendError MakeError(BackendErrorCode code, std::string message);

// The path ("Amount", "Statistics[0].Value") of the first integer field that `decoded` holds but
// `given` did not send as exactly that integer: a fraction, a boolean, or a number out of the
// field's range, which the JSON library would otherwise truncate or wrap. Empty when all match.
std::string LooseIntegerField(const Json& given, const Json& decoded);

// A request body into its record, strictly: a field of the wrong type, or an integer field that
// is not an integer within its range, is refused with InvalidParams naming the field.
// The path of the first field whose JSON kind (text, number, true/false, list, object) is not
// the kind `blank` (the record's defaults) has there; empty when none is found.
std::string WrongKindField(const Json& given, const Json& blank);

BackendError FieldError(const std::string& field, const std::string& what);

template <class Req>
std::optional<BackendError> DecodeRequest(const Json& body, Req& out) {
  try {
    out = body.get<Req>();
  } catch (const std::exception&) {
    std::string field = WrongKindField(body, Json(Req{}));
    if (field.empty()) return MakeError(BackendErrorCode::InvalidParams, "Invalid request: a field has the wrong type");
    return FieldError(field, "has the wrong type");
  }
  std::string field = LooseIntegerField(body, Json(out));
  if (field.empty()) return std::nullopt;
  return FieldError(field, "must be a whole number within its range");
}
}  // namespace backend

#undef ZV_JSON
#undef ZV_JSON_EMPTY

}  // namespace zv
