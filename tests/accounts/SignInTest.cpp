// Signing in: the device login at start, the remembered login and its secret, typed credentials,
// the default name, registration and the platform sign-in.
#include <regex>

#include "backend/PlayFabAuthService.h"
#include "backend/SignInAtStart.h"
#include "core/DeviceKeys.h"
#include "platform/PlatformSignIn.h"
#include "tests/accounts/AccountsFixture.h"

namespace zv::test {
namespace {

// Drives the authentication service of a test world against a recording backend and reads the
// result from what the service announces. Listen hooks the service's events to three shared
// fields, and Answered steps the world until one of them is filled. Those fields keep their last
// value, so Reset has to run between two attempts, or Answered would return at once with the
// earlier answer. The tests then compare the fields with the requests the backend counted, the
// log, the device store and the credential store. TypedLogin packs the steps of a typed login with
// remember-me on, and several tests use it to get a remembered id before trying the next start.
class SignIn : public AccountsFixture {
 protected:
  PlayFabAuthService& auth() { return PlayFabAuthService::Instance(tw.world()); }

  // Subscribes to the three events; what happened last is kept.
  void Listen() {
    auth().OnLoginSuccess.Subscribe([this](const LoginResult& r) { signedInAs = r.PlayFabId; });
    auth().OnPlayFabError.Subscribe([this](const BackendError& e) { error = e; });
    auth().OnDisplayAuthentication.Subscribe([this] { ++formShown; });
  }
  bool Answered() { return Settle([&] { return !signedInAs.empty() || error.has_value() || formShown > 0; }); }
  void Reset() {
    signedInAs.clear();
    error.reset();
    formShown = 0;
  }

  // Asks the backend itself, so a name that was merely stored locally does not count. The "?"
  // means no answer yet. An empty name also ends the wait, and "failed" keeps an error apart from
  // a real name.
  std::string DisplayNameOnServer() {
    std::string name = "?";
    backend->GetAccountInfo({}, [&](const GetAccountInfoResult& r) { name = r.AccountInfo.TitleDisplayName; },
                            [&](const BackendError&) { name = "failed"; });
    Settle([&] { return name != "?"; });
    return name;
  }

  // Signs in by e-mail with remember-me on, as the login window does.
  void TypedLogin(const std::string& email, const std::string& password) {
    Reset();
    // Read before the login starts: the wait below recognises the new id by its difference from
    // this one, which also works when an earlier login already left an id behind.
    const std::string before = auth().RememberMeId();
    auth().SetRememberMe(true);
    auth().Email = email;
    auth().Password = password;
    auth().Authenticate(Authtypes::EmailAndPassword);
    // A failed ASSERT leaves just this helper, not the calling test, which goes on to its next
    // line.
    ASSERT_TRUE(Answered());
    ASSERT_FALSE(error) << error->GenerateErrorReport();
    // The link of the remembered id is not awaited by the login; wait for it here.
    if (!backend->failLinks) {
      // Skipped when links are set to fail, as the id would then not change and the wait would run
      // out.
      ASSERT_TRUE(Settle([&] { return auth().RememberMeId() != before; }));
    }
    // Typed credentials win over a remembered id, so leaving them here would make a later
    // Authenticate() use them instead of the remembered login a test wants to see.
    auth().Email.clear();
    auth().Password.clear();
  }

  std::string signedInAs;
  std::optional<BackendError> error;
  int formShown = 0;
};

TEST_F(SignIn, TheGameSignsInByDeviceAtStartOnOneAccountThatGetsANeutralName) {
  tw->CreateObject("SignIn")->AddComponent<SignInAtStart>();
  // The rename follows the login, so both are awaited; the login alone would let the name be read
  // too early.
  ASSERT_TRUE(Settle([&] { return backend->IsClientLoggedIn() && tw.log().Contains("Update Name: "); }));
  const std::string id = backend->PlayFabId();
  EXPECT_TRUE(tw.log().Contains("Logged In as: " + id));
  EXPECT_EQ(auth().AuthType(), Authtypes::Silent);
  const std::string name = DisplayNameOnServer();
  // regex_match covers the whole string: caveman00417 passes, while caveman417 or a name with
  // anything appended does not.
  EXPECT_TRUE(std::regex_match(name, std::regex("caveman[0-9]{5}"))) << name;
  EXPECT_EQ(tw->store().GetString(keys::displayName), name);

  // A second start of the same device finds the same account and keeps its name.
  TestWorld again;
  RecordingBackend* second = Open(again);
  // The device id is copied before the component is added, so the second world's first login
  // already carries it. With an id of its own it would open another account.
  static_cast<HeadlessApplication&>(again->app()).SetDeviceId(app().DeviceId());
  again->CreateObject("SignIn")->AddComponent<SignInAtStart>();
  ASSERT_TRUE(Settle([&] { return second->IsClientLoggedIn(); }, &again));
  EXPECT_EQ(second->PlayFabId(), id);
  EXPECT_TRUE(again.log().Contains("Logged In as: " + id));
  // A rename would come some time after the login, so the world runs on for a while before its
  // absence is checked, in the log and in the requests.
  Idle(30, &again);
  EXPECT_FALSE(again.log().Contains("Update Name: "));
  EXPECT_EQ(second->Count("UpdateUserTitleDisplayName"), 0u);
}

TEST_F(SignIn, ABackendThatGoesAwayLeavesTheGameOfflineUntilItSignsInAgain) {
  auto* keeper = tw->CreateObject("SignIn")->AddComponent<SignInAtStart>();
  ASSERT_TRUE(Settle([&] { return backend->IsClientLoggedIn(); }));
  const std::string id = backend->PlayFabId();

  backend->down = true;
  // The bound is 60 steps per second for one probe period plus a second of slack: a ProbeSeconds
  // of 10 would allow 660 steps to notice the loss.
  ASSERT_TRUE(Settle([&] { return !backend->IsClientLoggedIn(); }, nullptr, static_cast<int>(60 * (keeper->ProbeSeconds + 1))));
  EXPECT_TRUE(tw.log().Contains(LogLevel::Warning, "The backend cannot be reached, playing offline"));
  // Two retry periods, long enough for the keeper to try again while the backend is still down.
  Idle(static_cast<int>(60 * 2 * keeper->RetrySeconds));  // attempts fail meanwhile
  EXPECT_FALSE(backend->IsClientLoggedIn());

  backend->down = false;
  ASSERT_TRUE(Settle([&] { return backend->IsClientLoggedIn(); }, nullptr, static_cast<int>(60 * (keeper->RetrySeconds + 1))));
  EXPECT_EQ(backend->PlayFabId(), id);
  // One line from the start and one from the return. The attempts made while the backend was down
  // must not add any.
  EXPECT_EQ(tw.log().Count("Logged In as: " + id), 2u);

  // A logout is the player's choice: nothing signs in again by itself.
  tw->store().SetInt(keys::ClickedLogout, 1);
  // The logout flag is set before the login is dropped; the other way round, the keeper could take
  // the loss for an outage. The backend is up again, so the flag is what holds it back for the
  // three retry periods below.
  backend->ForgetAllCredentials();
  Idle(static_cast<int>(60 * 3 * keeper->RetrySeconds));
  EXPECT_FALSE(backend->IsClientLoggedIn());
}

TEST_F(SignIn, TheRememberedLoginIsASecretKeptOnlyOnceLinkedAndReplacedByTheNextOne) {
  Register("max@example.com", "longenough", "max");
  Listen();
  TypedLogin("max@example.com", "longenough");
  const std::string account = signedInAs;
  const std::string first = auth().RememberMeId();
  // The shape of a random (version 4) UUID in lower case: the third group starts with 4 and the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))) << first;
  EXPECT_FALSE(tw->store().HasKey(keys::PlayFabIdPassGuid));
  EXPECT_EQ(credentials().Load("PlayFabIdPassGuid"), first);

  // The next start needs no typed credentials, and the remembered login never makes an account.
  backend->ForgetAllCredentials();
  Reset();
  // Email and password were cleared by TypedLogin and remember-me is still on, so the stored id is
  // what this login can use.
  auth().Authenticate();
  ASSERT_TRUE(Answered());
  EXPECT_EQ(signedInAs, account);
  ASSERT_TRUE(backend->lastCustomIdLogin);
  EXPECT_EQ(backend->lastCustomIdLogin->CustomId, first);
  EXPECT_FALSE(backend->lastCustomIdLogin->CreateAccount);

  // A new typed login makes a new id; the old one no longer opens the account.
  TypedLogin("max@example.com", "longenough");
  const std::string second = auth().RememberMeId();
  EXPECT_NE(second, first);
  ASSERT_TRUE(Settle([&] { return backend->Count("UnlinkCustomID") == 1; }));
  // The count above rises when the unlink is requested; these steps give its answer time to arrive
  // before the old id is tried.
  Idle(20);
  // Stays unset until a callback runs. None stands for a login that got through, so the check
  // below tells that apart from a refusal and from no answer.
  std::optional<BackendErrorCode> oldId;
  // The false asks the backend not to create an account. Otherwise an unlinked id would open a
  // fresh one and the login would succeed.
  backend->LoginWithCustomID({first, false, {}}, [&](const LoginResult&) { oldId = BackendErrorCode::None; },
                             [&](const BackendError& e) { oldId = e.code; });
  ASSERT_TRUE(Settle([&] { return oldId.has_value(); }));
  EXPECT_EQ(*oldId, BackendErrorCode::AccountNotFound);
}

TEST_F(SignIn, AFailedLinkKeepsNoRememberedIdAndAnUnknownOneMakesNoAccount) {
  Register("ann@example.com", "longenough", "ann");
  Listen();
  // Set before the login because the link is made as part of it. TypedLogin still expects the
  // login itself to succeed: a failed link costs the remembered id, not the session.
  backend->failLinks = true;
  TypedLogin("ann@example.com", "longenough");
  Settle([&] { return backend->Count("LinkCustomID") == 1; });
  EXPECT_EQ(auth().RememberMeId(), "");
  EXPECT_FALSE(credentials().Load("PlayFabIdPassGuid"));

  // An id the backend does not know (unlinked elsewhere) fails the login instead of making an
  // empty account.
  backend->ForgetAllCredentials();
  // Written straight to the credential store, past the service, so no link for it exists on the
  // backend. Remember-me is still on from the typed login, which makes the next Authenticate() try
  // this id.
  credentials().Store("PlayFabIdPassGuid", "5b0c7a1e-0000-4000-8000-000000000000");
  Reset();
  auth().Authenticate();
  ASSERT_TRUE(Answered());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, BackendErrorCode::AccountNotFound);
  EXPECT_FALSE(backend->IsClientLoggedIn());
}

TEST_F(SignIn, ARememberedIdLeftInTheDeviceStoreMovesToTheCredentialStore) {
  tw->store().SetString(keys::PlayFabIdPassGuid, "0f2c7a1e-1111-4000-8000-000000000001");
  EXPECT_EQ(auth().RememberMeId(), "0f2c7a1e-1111-4000-8000-000000000001");
  // Checked after the id was read through the service: the move must take the old copy away, not
  // leave the secret in both places.
  EXPECT_FALSE(tw->store().HasKey(keys::PlayFabIdPassGuid));
  auth().SetRememberMeId("");  // an empty id is never kept: a fresh one is
  // 32 hex digits and 4 hyphens make the 36 characters of a UUID.
  EXPECT_EQ(auth().RememberMeId().size(), 36u);
  auth().ClearRememberMe();
  EXPECT_EQ(auth().RememberMeId(), "");
  EXPECT_FALSE(credentials().Load("PlayFabIdPassGuid"));
}

TEST_F(SignIn, TypedCredentialsWinOverARememberedLogin) {
  Register("first@example.com", "longenough", "first");
  Register("second@example.com", "longenough", "second");
  Listen();
  TypedLogin("first@example.com", "longenough");
  const std::string firstAccount = signedInAs;
  // Ends the session but leaves the first account's remembered id in place, so both ways to sign
  // in are open when the second account's credentials are typed.
  backend->ForgetAllCredentials();

  Reset();
  auth().Email = "second@example.com";
  auth().Password = "longenough";
  auth().Authenticate();
  ASSERT_TRUE(Answered());
  // Needed beside the next check: an empty id also differs from the first account, so a failed
  // login would pass it.
  EXPECT_FALSE(signedInAs.empty());
  EXPECT_NE(signedInAs, firstAccount);
  EXPECT_EQ(backend->Count("LoginWithCustomID"), 0u);
}

TEST_F(SignIn, TheDefaultNameNeverShowsTheEmailAndNeverReplacesAName) {
  Register("secret.person@example.com", "longenough", "nameless");
  Register("named@example.com", "longenough", "named", "RockRunner");
  Listen();
  struct Case {
    std::string email;
    bool renamed;
  };
  for (const Case& c : {Case{"secret.person@example.com", true}, Case{"named@example.com", false}}) {
    SCOPED_TRACE(c.email);
    backend->ForgetAllCredentials();
    // Drops the name the previous case left in the device store, so the last check of the loop
    // sees a value written during this login.
    tw->store().DeleteKey(keys::displayName);
    // The backend's counts add up over both cases, so a rename is judged by growth from here and
    // not by the total.
    const size_t renames = backend->Count("UpdateUserTitleDisplayName");
    TypedLogin(c.email, "longenough");
    // An expected rename ends the wait as soon as it is requested; an unwanted one gets the full
    // 120 steps to show up. The 20 steps after that let the answer reach the store.
    if (c.renamed)
      Settle([&] { return backend->Count("UpdateUserTitleDisplayName") > renames; }, nullptr, 120);
    else
      Idle(120);
    Idle(20);
    const std::string name = DisplayNameOnServer();
    EXPECT_EQ(backend->Count("UpdateUserTitleDisplayName") > renames, c.renamed);
    EXPECT_EQ(name.find("secret"), std::string::npos) << name;
    EXPECT_EQ(name.find('@'), std::string::npos) << name;
    if (!c.renamed) {
      EXPECT_EQ(name, "RockRunner");
    }
    EXPECT_EQ(tw->store().GetString(keys::displayName), name);
  }
}

TEST_F(SignIn, WithoutCredentialsTheFormIsShownUnlessRememberMeIsOnThenTheEmptyLoginFails) {
  Listen();
  auth().Authenticate(Authtypes::EmailAndPassword);
  // Checked without stepping the world: the form event is raised inside Authenticate, before any
  // request goes out.
  EXPECT_EQ(formShown, 1);
  EXPECT_TRUE(backend->calls.empty());

  Reset();
  auth().SetRememberMe(true);
  // Nothing is typed and no id is remembered. Remember-me turns the form off, so the empty e-mail
  // login is sent and the backend refuses it.
  auth().Authenticate();
  ASSERT_TRUE(Answered());
  EXPECT_EQ(formShown, 0);
  EXPECT_TRUE(error);
  EXPECT_EQ(backend->Count("LoginWithEmailAddress"), 1u);
  EXPECT_EQ(backend->Count("LoginWithCustomID"), 0u);
}

TEST_F(SignIn, RegistrationOnTheDeviceAccountUsesItsIdAsTheMissingUserName) {
  Listen();
  auth().Email = "new@example.com";
  auth().Password = "longenough";
  auth().Authenticate(Authtypes::RegisterPlayFabAccount);
  ASSERT_TRUE(Answered());
  ASSERT_FALSE(error) << error->GenerateErrorReport();
  ASSERT_TRUE(backend->lastAddUsername);
  // No user name was typed, so the request falls back on the id of the account the device login
  // has just opened.
  EXPECT_EQ(backend->lastAddUsername->Username, signedInAs);
  EXPECT_TRUE(tw.log().Contains("New created: True"));
  EXPECT_EQ(auth().AuthType(), Authtypes::EmailAndPassword);
}

// Stands in for the platform's sign-in and answers inside the call, without a frame in between.
// The answer is read at call time, so a test can change it between two attempts.
class ScriptedPlatformSignIn final : public PlatformSignIn {
 public:
  PlatformSignInResult answer;
  void AuthenticateLocalUser(std::function<void(const PlatformSignInResult&)> done) override { done(answer); }
};

TEST_F(SignIn, APlatformLoginStartsOnlyAfterThePlatformSignInAndSendsItsProof) {
  // The world takes ownership of the system; the raw pointer is kept to script its answers and is
  // valid as long as the world holds it.
  auto* platform = static_cast<ScriptedPlatformSignIn*>(tw->AddSystem<PlatformSignIn>(std::make_unique<ScriptedPlatformSignIn>()));
  Listen();
  platform->answer = {false, "", "", "cancelled"};
  auth().Authenticate(Authtypes::GameCenter);
  ASSERT_TRUE(Answered());
  ASSERT_TRUE(error);
  EXPECT_NE(error->message.find("cancelled"), std::string::npos) << error->message;
  EXPECT_EQ(backend->Count("LoginWithGameCenter"), 0u);

  // Without this the cancelled attempt's error would satisfy Answered before the second login has
  // finished.
  Reset();
  platform->answer = {true, "G:1234", "signed-proof", ""};
  // No type is given: the service goes on with the Game Center type from the attempt before.
  auth().Authenticate();
  ASSERT_TRUE(Answered());
  ASSERT_TRUE(backend->lastGameCenterLogin);
  EXPECT_EQ(backend->lastGameCenterLogin->PlayerId, "G:1234");
  EXPECT_EQ(backend->lastGameCenterLogin->Signature, "signed-proof");
}

}  // namespace
}  // namespace zv::test
