/*
 * Stands in for the game's backend by recording requests and posting prepared answers to the
 * world, without any network. A test sets the login state, the statistics and an optional failure,
 * lets the game make its calls, then steps the world so that the callbacks run. The three
 * operations that are scripted share one answering path, which chooses between success and failure
 * at the moment of the call. The remaining operations are generated by a macro and end in a fixed
 * error, so an unexpected request shows up in the list as well as in its callback.
 */
#pragma once
// A backend client whose sign-in and answers the test decides. Every call is recorded in order;
// answers are delivered in the next pump of the world, as a real client delivers them. Calls the
// score keeper does not make fail with "UnknownOperation".
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/GameBackend.h"

namespace zv::test {

class ScriptedBackend final : public GameBackend {
 public:
  explicit ScriptedBackend(World& world) : world_(world) {}

  // Flattens the different request types into one shape, so tests can compare them alike.
  // Operations without a name or amount leave them empty and 0.
  struct Call {
    std::string op;
    std::string name;  // currency or statistic
    int value = 0;
  };
  // Public so that a test can clear it after the setup and look only at what follows.
  std::vector<Call> calls;
  bool loggedIn = true;
  // What the next calls answer: a failure when set, else these statistics.
  std::optional<BackendError> failWith;
  // Copied into each answer when the request is made, so a later change affects only later
  // requests.
  std::vector<StatisticValue> statistics;

  bool IsClientLoggedIn() const override { return loggedIn; }
  // Acts like a logout: the id and the session ticket turn empty along with the login state.
  void ForgetAllCredentials() override { loggedIn = false; }
  std::string PlayFabId() const override { return loggedIn ? "A1B2C3D4E5F60718" : ""; }
  std::string SessionTicket() const override { return loggedIn ? "ticket" : ""; }
  void SetTitleId(std::string) override {}
  std::string TitleId() const override { return "title"; }

  void AddUserVirtualCurrency(const AddUserVirtualCurrencyRequest& r, BackendSuccess<ModifyUserVirtualCurrencyResult> ok,
                              BackendFailure fail) override {
    calls.push_back({"AddUserVirtualCurrency", r.VirtualCurrency, r.Amount});
    // The result echoes the request and no balance is kept, so repeated credits do not add up
    // here.
    ModifyUserVirtualCurrencyResult res;
    res.VirtualCurrency = r.VirtualCurrency;
    res.BalanceChange = r.Amount;
    Answer(std::move(ok), std::move(fail), res, "/Client/AddUserVirtualCurrency");
  }
  void UpdatePlayerStatistics(const UpdatePlayerStatisticsRequest& r, BackendSuccess<EmptyResult> ok,
                              BackendFailure fail) override {
    // A request with several statistics adds one entry for each, in its order, but is answered
    // only once.
    for (const auto& s : r.Statistics) calls.push_back({"UpdatePlayerStatistics", s.StatisticName, s.Value});
    Answer(std::move(ok), std::move(fail), EmptyResult{}, "/Client/UpdatePlayerStatistics");
  }
  // The request's contents are ignored: the whole scripted list comes back, even when certain
  // statistics were asked for.
  void GetPlayerStatistics(const GetPlayerStatisticsRequest&, BackendSuccess<GetPlayerStatisticsResult> ok,
                           BackendFailure fail) override {
    calls.push_back({"GetPlayerStatistics", "", 0});
    Answer(std::move(ok), std::move(fail), GetPlayerStatisticsResult{statistics}, "/Client/GetPlayerStatistics");
  }

  // Returns copies in call order, so the result stays usable after the list is cleared or grows.
  std::vector<Call> CallsOf(const std::string& op) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }

// Turns the operation's name into text with #Op, so the recorded name cannot drift from the
// method's. The macro is undefined again after the list to keep it out of the files that include
// this header.
#define ZV_SCRIPTED_UNKNOWN(Op, Req, Res) \
  void Op(const Req&, BackendSuccess<Res>, BackendFailure fail) override { Unknown(#Op, std::move(fail)); }
  ZV_SCRIPTED_UNKNOWN(LoginWithAndroidDeviceID, LoginWithAndroidDeviceIDRequest, LoginResult)
  ZV_SCRIPTED_UNKNOWN(LoginWithCustomID, LoginWithCustomIDRequest, LoginResult)
  ZV_SCRIPTED_UNKNOWN(LoginWithEmailAddress, LoginWithEmailAddressRequest, LoginResult)
  ZV_SCRIPTED_UNKNOWN(LoginWithPlayFab, LoginWithPlayFabRequest, LoginResult)
  ZV_SCRIPTED_UNKNOWN(LoginWithGoogleAccount, LoginWithGoogleAccountRequest, LoginResult)
  ZV_SCRIPTED_UNKNOWN(LoginWithGameCenter, LoginWithGameCenterRequest, LoginResult)
  ZV_SCRIPTED_UNKNOWN(RegisterPlayFabUser, RegisterPlayFabUserRequest, RegisterPlayFabUserResult)
  ZV_SCRIPTED_UNKNOWN(AddUsernamePassword, AddUsernamePasswordRequest, AddUsernamePasswordResult)
  ZV_SCRIPTED_UNKNOWN(LinkCustomID, LinkCustomIDRequest, EmptyResult)
  ZV_SCRIPTED_UNKNOWN(UnlinkCustomID, UnlinkCustomIDRequest, EmptyResult)
  ZV_SCRIPTED_UNKNOWN(LinkAndroidDeviceID, LinkAndroidDeviceIDRequest, EmptyResult)
  ZV_SCRIPTED_UNKNOWN(UnlinkAndroidDeviceID, UnlinkAndroidDeviceIDRequest, EmptyResult)
  ZV_SCRIPTED_UNKNOWN(LinkGoogleAccount, LinkGoogleAccountRequest, EmptyResult)
  ZV_SCRIPTED_UNKNOWN(SendAccountRecoveryEmail, SendAccountRecoveryEmailRequest, EmptyResult)
  ZV_SCRIPTED_UNKNOWN(ResetPassword, ResetPasswordRequest, EmptyResult)
  ZV_SCRIPTED_UNKNOWN(GetAccountInfo, GetAccountInfoRequest, GetAccountInfoResult)
  ZV_SCRIPTED_UNKNOWN(UpdateUserTitleDisplayName, UpdateUserTitleDisplayNameRequest, UpdateUserTitleDisplayNameResult)
  ZV_SCRIPTED_UNKNOWN(GetUserInventory, GetUserInventoryRequest, GetUserInventoryResult)
  ZV_SCRIPTED_UNKNOWN(SubtractUserVirtualCurrency, SubtractUserVirtualCurrencyRequest, ModifyUserVirtualCurrencyResult)
  ZV_SCRIPTED_UNKNOWN(PurchaseItem, PurchaseItemRequest, PurchaseItemResult)
  ZV_SCRIPTED_UNKNOWN(GetCatalogItems, GetCatalogItemsRequest, GetCatalogItemsResult)
  ZV_SCRIPTED_UNKNOWN(GetStoreItems, GetStoreItemsRequest, GetStoreItemsResult)
  ZV_SCRIPTED_UNKNOWN(GetUserData, GetUserDataRequest, GetUserDataResult)
  ZV_SCRIPTED_UNKNOWN(UpdateUserData, UpdateUserDataRequest, UpdateUserDataResult)
  ZV_SCRIPTED_UNKNOWN(GetLeaderboard, GetLeaderboardRequest, GetLeaderboardResult)
  ZV_SCRIPTED_UNKNOWN(GetLeaderboardAroundPlayer, GetLeaderboardAroundPlayerRequest, GetLeaderboardResult)
  ZV_SCRIPTED_UNKNOWN(GetTitleNews, GetTitleNewsRequest, GetTitleNewsResult)
  ZV_SCRIPTED_UNKNOWN(GetTime, GetTimeRequest, GetTimeResult)
#undef ZV_SCRIPTED_UNKNOWN

 private:
  // Calls only one of the two callbacks, and never before returning to the caller. The failure is
  // not used up: it answers each later call until the test resets it.
  template <class Res>
  void Answer(BackendSuccess<Res> ok, BackendFailure fail, Res res, std::string op) {
    if (failWith) {
      // Works on a copy, so the path of this call does not stick to the scripted failure.
      BackendError e = *failWith;
      e.operation = std::move(op);
      world_.Post([fail = std::move(fail), e] { fail(e); });
    } else {
      world_.Post([ok = std::move(ok), res = std::move(res)] { ok(res); });
    }
  }
  // Ignores the scripted failure, so an operation without a script gives the same error in every
  // test.
  void Unknown(std::string op, BackendFailure fail) {
    calls.push_back({op, "", 0});
    BackendError e;
    e.code = BackendErrorCode::UnknownOperation;
    e.error = "UnknownOperation";
    e.message = "Not scripted";
    e.operation = "/Client/" + op;
    world_.Post([fail = std::move(fail), e] { fail(e); });
  }

  // Not owned. The world must outlive this object, and the posted callbacks run only when that
  // world is stepped.
  World& world_;
};

}  // namespace zv::test
