/*
 * Lets account tests run the game's backend calls against a real service in the same process.
 * RecordingBackend sits between the game and the embedded client: it notes an operation's name,
 * then refuses it, parks its answer or passes it on. AccountsFixture builds the world around that
 * chain and keeps the database path, clock and platform key as members, so further worlds opened
 * through Open see the same accounts. Service answers are posted to the world, so a test has to
 * step it, usually through Settle or Idle, before it sees them.
 */
#pragma once
// A headless world signed in (or not) on the embedded backend service in a temporary folder, with
// a file credential store. The backend the game sees records every call in order and can be told
// to fail links or to hold the answers of one operation until the test releases them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/GameBackend.h"
#include "runtime/core/HeadlessApplication.h"
#include "runtime/credentials/CredentialStores.h"
#include "services/backend/client/BackendClient.h"
#include "services/backend/core/BackendService.h"
#include "services/backend/core/Clock.h"
#include "tests/testkit/TestWorld.h"

namespace zv::test {

// Wraps the real client and owns it. An operation's name is logged before anything is decided
// about it, so refused and held calls count as well. The session getters and setters are passed on
// without being logged.
class RecordingBackend final : public GameBackend {
 public:
  explicit RecordingBackend(std::unique_ptr<GameBackend> inner) : inner_(std::move(inner)) {}

  std::vector<std::string> calls;
  std::optional<LoginWithCustomIDRequest> lastCustomIdLogin;
  std::optional<LoginWithGameCenterRequest> lastGameCenterLogin;
  std::optional<AddUsernamePasswordRequest> lastAddUsername;
  std::optional<UploadOfflineInventoryRequest> lastUpload;
  bool failLinks = false;
  bool failUserData = false;  // user-data reads answer "ServiceUnavailable"
  // The backend cannot be reached: every call fails as the transport reports it.
  bool down = false;
  // Inventory answers kept back until Release (newest last).
  bool holdInventory = false;
  // Entries are in order of arrival, index 0 the oldest, and carry their own copy of the result,
  // so a test can deliver them out of order. Running an entry does not remove it.
  std::vector<std::function<void()>> heldInventory;
  bool holdUserData = false;  // user-data answers wait in heldUserData until the test runs them
  std::vector<std::function<void()>> heldUserData;

  // The comparison adds 1 or 0. Names are the bare method names, such as "GetUserInventory",
  // without the "/Client/" that errors carry.
  size_t Count(const std::string& op) const {
    size_t n = 0;
    for (auto& c : calls) n += c == op;
    return n;
  }

  bool IsClientLoggedIn() const override { return inner_->IsClientLoggedIn(); }
  void ForgetAllCredentials() override { inner_->ForgetAllCredentials(); }
  std::string PlayFabId() const override { return inner_->PlayFabId(); }
  std::string SessionTicket() const override { return inner_->SessionTicket(); }
  void SetTitleId(std::string id) override { inner_->SetTitleId(std::move(id)); }
  std::string TitleId() const override { return inner_->TitleId(); }

// Writes one logged override per operation. #Op takes the logged text from the method name itself,
// so the two cannot drift apart. `fail` is moved only on the last line because Unreachable may
// need it first.
#define ZV_PASS(Op, Req, Res)                                                \
  void Op(const Req& r, BackendSuccess<Res> ok, BackendFailure fail) override { \
    calls.push_back(#Op);                                                    \
    if (Unreachable(#Op, fail)) return;                                      \
    inner_->Op(r, std::move(ok), std::move(fail));                           \
  }
  ZV_PASS(LoginWithAndroidDeviceID, LoginWithAndroidDeviceIDRequest, LoginResult)
  ZV_PASS(LoginWithEmailAddress, LoginWithEmailAddressRequest, LoginResult)
  ZV_PASS(LoginWithPlayFab, LoginWithPlayFabRequest, LoginResult)
  ZV_PASS(LoginWithGoogleAccount, LoginWithGoogleAccountRequest, LoginResult)
  ZV_PASS(RegisterPlayFabUser, RegisterPlayFabUserRequest, RegisterPlayFabUserResult)
  ZV_PASS(UnlinkCustomID, UnlinkCustomIDRequest, EmptyResult)
  ZV_PASS(LinkAndroidDeviceID, LinkAndroidDeviceIDRequest, EmptyResult)
  ZV_PASS(UnlinkAndroidDeviceID, UnlinkAndroidDeviceIDRequest, EmptyResult)
  ZV_PASS(LinkGoogleAccount, LinkGoogleAccountRequest, EmptyResult)
  ZV_PASS(SendAccountRecoveryEmail, SendAccountRecoveryEmailRequest, EmptyResult)
  ZV_PASS(ResetPassword, ResetPasswordRequest, EmptyResult)
  ZV_PASS(GetAccountInfo, GetAccountInfoRequest, GetAccountInfoResult)
  ZV_PASS(UpdateUserTitleDisplayName, UpdateUserTitleDisplayNameRequest, UpdateUserTitleDisplayNameResult)
  ZV_PASS(AddUserVirtualCurrency, AddUserVirtualCurrencyRequest, ModifyUserVirtualCurrencyResult)
  ZV_PASS(SubtractUserVirtualCurrency, SubtractUserVirtualCurrencyRequest, ModifyUserVirtualCurrencyResult)
  ZV_PASS(PurchaseItem, PurchaseItemRequest, PurchaseItemResult)
  ZV_PASS(GetCatalogItems, GetCatalogItemsRequest, GetCatalogItemsResult)
  ZV_PASS(GetStoreItems, GetStoreItemsRequest, GetStoreItemsResult)
  ZV_PASS(UpdateUserData, UpdateUserDataRequest, UpdateUserDataResult)
  ZV_PASS(GetPlayerStatistics, GetPlayerStatisticsRequest, GetPlayerStatisticsResult)
  ZV_PASS(UpdatePlayerStatistics, UpdatePlayerStatisticsRequest, EmptyResult)
  ZV_PASS(GetLeaderboard, GetLeaderboardRequest, GetLeaderboardResult)
  ZV_PASS(GetLeaderboardAroundPlayer, GetLeaderboardAroundPlayerRequest, GetLeaderboardResult)
  ZV_PASS(GetTitleNews, GetTitleNewsRequest, GetTitleNewsResult)
  ZV_PASS(GetTime, GetTimeRequest, GetTimeResult)
  ZV_PASS(AddIncubatorMeters, AddIncubatorMetersRequest, IncubatorState)
  ZV_PASS(AddIncubatorEggs, AddIncubatorEggsRequest, AddIncubatorEggsResult)
  ZV_PASS(MoveIncubatorEgg, MoveIncubatorEggRequest, IncubatorState)
  ZV_PASS(HatchIncubatorEgg, HatchIncubatorEggRequest, HatchIncubatorEggResult)
#undef ZV_PASS

  void LoginWithCustomID(const LoginWithCustomIDRequest& r, BackendSuccess<LoginResult> ok, BackendFailure fail) override {
    calls.push_back("LoginWithCustomID");
    if (Unreachable("LoginWithCustomID", fail)) return;
    // Copied after the reachability check, so a login attempted while `down` is set leaves the
    // previous request here.
    lastCustomIdLogin = r;
    inner_->LoginWithCustomID(r, std::move(ok), std::move(fail));
  }
  void LoginWithGameCenter(const LoginWithGameCenterRequest& r, BackendSuccess<LoginResult> ok, BackendFailure fail) override {
    calls.push_back("LoginWithGameCenter");
    // Noted before forwarding: the test sees what the game sent even if the service refuses it.
    lastGameCenterLogin = r;
    inner_->LoginWithGameCenter(r, std::move(ok), std::move(fail));
  }
  void AddUsernamePassword(const AddUsernamePasswordRequest& r, BackendSuccess<AddUsernamePasswordResult> ok,
                           BackendFailure fail) override {
    calls.push_back("AddUsernamePassword");
    lastAddUsername = r;
    inner_->AddUsernamePassword(r, std::move(ok), std::move(fail));
  }
  void LinkCustomID(const LinkCustomIDRequest& r, BackendSuccess<EmptyResult> ok, BackendFailure fail) override {
    calls.push_back("LinkCustomID");
    // With failLinks set the inner client is not asked, so the service's own links stay as they
    // were.
    if (!failLinks) return inner_->LinkCustomID(r, std::move(ok), std::move(fail));
    fail(Refusal(BackendErrorCode::LinkedAccountAlreadyClaimed, "The custom id is linked to another account", "LinkCustomID"));
  }
  void GetUserInventory(const GetUserInventoryRequest& r, BackendSuccess<GetUserInventoryResult> ok,
                        BackendFailure fail) override {
    calls.push_back("GetUserInventory");
    if (!holdInventory) return inner_->GetUserInventory(r, std::move(ok), std::move(fail));
    // The request still goes out at once and only a successful answer is parked. It therefore
    // shows the inventory as the service saw it then, and a purchase made while it waits is not in
    // it. A failure is passed straight through.
    inner_->GetUserInventory(
        r, [this, ok](const GetUserInventoryResult& res) { heldInventory.push_back([ok, res] { ok(res); }); },
        std::move(fail));
  }
  void GetUserData(const GetUserDataRequest& r, BackendSuccess<GetUserDataResult> ok, BackendFailure fail) override {
    calls.push_back("GetUserData");
    if (Unreachable("GetUserData", fail)) return;
    // Runs the failure callback inside the call itself, not on a later step.
    if (failUserData) return fail(Refusal(BackendErrorCode::ServiceUnavailable, "The service is not available", "GetUserData"));
    // The flag is read when the request is made. An answer to a request sent while it was set is
    // parked even if the flag is cleared before the answer arrives.
    if (!holdUserData) return inner_->GetUserData(r, std::move(ok), std::move(fail));
    inner_->GetUserData(
        r, [this, ok](const GetUserDataResult& res) { heldUserData.push_back([ok, res] { ok(res); }); }, std::move(fail));
  }
  void UploadOfflineInventory(const UploadOfflineInventoryRequest& r, BackendSuccess<UploadOfflineInventoryResult> ok,
                              BackendFailure fail) override {
    calls.push_back("UploadOfflineInventory");
    lastUpload = r;
    inner_->UploadOfflineInventory(r, std::move(ok), std::move(fail));
  }

 private:
  // Shapes an error like one from the service: the name follows from the code, and "LinkCustomID"
  // becomes the operation "/Client/LinkCustomID".
  static BackendError Refusal(BackendErrorCode code, const std::string& message, const std::string& op) {
    BackendError e;
    e.code = code;
    e.error = BackendErrorName(code);
    e.message = message;
    e.operation = "/Client/" + op;
    return e;
  }
  // True means the failure has been delivered and the caller must return, or the call would be
  // answered twice. `fail` comes by reference so that the caller can still move it on when this
  // returns false.
  bool Unreachable(const char* op, BackendFailure& fail) {
    if (!down) return false;
    BackendError e = Refusal(BackendErrorCode::ServiceUnavailable, "Could not connect to the backend", op);
    // No HTTP exchange took place, so there is no status to give.
    e.httpStatus = 0;
    fail(e);
    return true;
  }
  std::unique_ptr<GameBackend> inner_;
};

class AccountsFixture : public ::testing::Test {
 protected:
  static constexpr int64_t kStart = 1798156800000;  // a Monday, 00:00 UTC

  void SetUp() override { Open(tw); }

  // Puts a credential store and the recording backend (on the shared service file) into `t`.
  RecordingBackend* Open(TestWorld& t) {
    World& w = t.world();
    // The credentials lie in the world's own data folder while the database is shared, so two
    // worlds can hold different sign-ins to one service database.
    w.AddSystem<CredentialStore>(std::make_unique<FileCredentialStore>(t.DataDir() + "/credentials.json", &w.log()));
    backend::ServiceOptions o;
    o.database = databasePath;
    // Password hashing is slow on purpose; the lowest cost keeps tests that register accounts
    // quick.
    o.passwordCost = backend::PasswordCost::Minimum();
    o.clock = clock;
    o.connections = 2;
    o.outboxFolder = shared.Path() + "/outbox";
    o.platformKey = platformKey;
    std::string error;
    auto service = backend::BackendService::Open(o, error);
    // ASSERT_TRUE needs a function returning void, so a failed open is recorded here and the code
    // goes on.
    EXPECT_TRUE(service) << error;
    World* wp = &w;
    // Callbacks from the client are posted to the world and run when it is stepped, not on the
    // thread that produced them.
    auto client = MakeEmbeddedClient([wp](std::function<void()> f) { wp->Post(std::move(f)); }, std::move(service));
    auto* recording = w.AddSystem<GameBackend>(std::make_unique<RecordingBackend>(std::move(client)));
    // Only the fixture's own world sets `backend`. The recorder of a second world is reached
    // through the return value. Both pointers are borrowed, as the world owns its systems.
    if (&t == &tw) backend = static_cast<RecordingBackend*>(recording);
    return static_cast<RecordingBackend*>(recording);
  }

  CredentialStore& credentials() { return *tw->GetSystem<CredentialStore>(); }
  // An unchecked cast: it holds as long as TestWorld runs on a HeadlessApplication.
  HeadlessApplication& app() { return static_cast<HeadlessApplication&>(tw->app()); }

  // Steps until `done` holds, giving the service's thread time to answer.
  bool Settle(const std::function<bool()>& done, TestWorld* t = nullptr, int frames = 3000) {
    return (t ? *t : tw).StepUntil(
        [&] {
          // With the default 3000 frames the sleeps alone add up to about 0.6 s of real time.
          // After that Settle returns false, so callers have to check the result.
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          return done();
        },
        frames);
  }

  // Steps `frames` frames, giving the service's thread time to answer meanwhile.
  void Idle(int frames, TestWorld* t = nullptr) {
    for (int i = 0; i < frames; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      (t ? *t : tw).StepFrames(1);
    }
  }

  // An account with e-mail and password (and a display name when given), made on the service and
  // then signed out again, so the game starts with nobody signed in.
  void Register(const std::string& email, const std::string& password, const std::string& username,
                const std::string& displayName = "") {
    bool done = false;
    // Both callbacks set `done`: a refusal is reported and ends the wait at once instead of using
    // up the frames. They refer to a local variable, so the answer has to arrive before this
    // method returns.
    backend->RegisterPlayFabUser({email, password, username, displayName}, [&](const RegisterPlayFabUserResult&) { done = true; },
                                 [&](const BackendError& e) {
                                   ADD_FAILURE() << e.GenerateErrorReport();
                                   done = true;
                                 });
    ASSERT_TRUE(Settle([&] { return done; }));
    // `calls` is not cleared, so the RegisterPlayFabUser entry remains. Tests that count calls
    // should compare with a count taken afterwards.
    backend->ForgetAllCredentials();
  }

  // Declaration order matters from here on. databasePath is initialised from `shared`, and members
  // are destroyed in reverse, so `tw` and the service inside it go before the folder that holds
  // the database.
  TempDir shared;
  std::string databasePath = shared.Path() + "/backend.db";
  std::string platformKey = "test-platform-key";  // the platform sign-in's proofs are signed with it
  std::shared_ptr<backend::ManualClock> clock = std::make_shared<backend::ManualClock>(kStart);
  TestWorld tw;
  RecordingBackend* backend = nullptr;
};

}  // namespace zv::test
