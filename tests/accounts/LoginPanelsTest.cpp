// The login panels: registration rules, e-mail and user-name logins, the saved login and its
// secret, one login at a time, and logout.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "backend/LoginPanelManager.h"
#include "backend/SendRecoveryCode.h"
#include "backend/SignInAtStart.h"
#include "core/ButtonBehaviours.h"
#include "core/DeviceKeys.h"
#include "frontend/OnlineProbe.h"
#include "runtime/core/SqliteKeyValueStore.h"
#include "tests/accounts/AccountsFixture.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;

// Drives the login panels through their input methods and buttons and checks the outcome in the
// backend's request counts, the device store and the credential store. SetUp puts a store on disk
// under the world, and Panels builds the manager, which then looks for a saved login by itself as
// time passes. A test that needs an account or a saved login therefore creates it before it calls
// Panels. The e-mail address and the password are kept in different stores, so SavedPassword looks
// at the credential store while the address is read from the device store.
class LoginPanels : public AccountsFixture {
 protected:
  void SetUp() override {
    // A device store on disk, so a test can read what it holds byte for byte.
    auto store = SqliteKeyValueStore::Open(tw.DataDir() + "/device.db", tw.log());
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with another
    // store.
    ASSERT_TRUE(store);
    tw->SetStore(std::move(store));
    // Runs after the store is exchanged, so that what the fixture sets up already finds the one on
    // disk.
    AccountsFixture::SetUp();
  }

  // The manager with its panels and message texts, checking from the first frame on.
  LoginPanelManager& Panels() {
    // Built once per test; later calls return the same manager, so a test has a single login check
    // running.
    if (manager) return *manager;
    World& w = tw.world();
    GameObject* o = w.CreateObject("LoginPanels");
    auto panel = [&](const char* name) {
      GameObject* p = w.CreateObject(name, &o->transform());
      p->SetActive(false);
      return Ref<GameObject>(p);
    };
    manager = o->AddComponent<LoginPanelManager>();
    manager->ComputerWelcomePanel = panel("ComputerWelcomePanel");
    manager->DefaultLoginPanel = panel("DefaultLoginPanel");
    manager->DefaultRegisterPanel = panel("DefaultRegisterPanel");
    manager->CreatedAccountPanel = panel("CreatedAccountPanel");
    manager->login_error = w.CreateObject("LoginError", &o->transform())->AddComponent<Text>();
    manager->register_error = w.CreateObject("RegisterError", &o->transform())->AddComponent<Text>();
    return *manager;
  }

  bool SignedIn() { return backend->IsClientLoggedIn(); }
  // Adds up both kinds of password login, so a test can count tries without caring whether an
  // address or a user name was used.
  size_t Logins() { return backend->Count("LoginWithEmailAddress") + backend->Count("LoginWithPlayFab"); }
  std::optional<std::string> SavedPassword() { return credentials().Load("userPassword"); }

  Ref<LoginPanelManager> manager;
};

TEST_F(LoginPanels, RegistrationChecksThePasswordsFirstAndThenSignsInAndSavesTheLogin) {
  LoginPanelManager& m = Panels();
  struct Case {
    std::string password, repeat, message;
  };
  // "seven77" has seven characters and matches its repeat, so its length alone is refused. The
  // second pair has eight characters each and gets past that rule to the comparison.
  for (const Case& c : {Case{"seven77", "seven77", "Passwords too short!"}, Case{"eight888", "eight889", "Passwords didnt match!"}}) {
    m.GetUserName("Rexi");
    m.GetUserEmail("rexi@example.com");
    m.GetUserPassword(c.password);
    m.GetUserPasswordRepeat(c.repeat);
    m.OnClickRegister();
    // Read without waiting: the refusal is decided on the device, and no registration request goes
    // out.
    EXPECT_EQ(m.register_error->text, c.message);
    EXPECT_EQ(backend->Count("RegisterPlayFabUser"), 0u) << c.password;
  }
  m.GetUserPassword("eight888");
  m.GetUserPasswordRepeat("eight888");
  m.OnClickRegister();
  // Registration is followed by a login, and its message is waited for too because the saved
  // values checked below come with that login.
  ASSERT_TRUE(Settle([&] { return SignedIn() && m.login_error->text == "Logged in"; }));
  EXPECT_EQ(m.register_error->text, "Registration success!");
  EXPECT_EQ(tw->store().GetString(keys::userEmail), "rexi@example.com");
  EXPECT_EQ(SavedPassword(), "eight888");
  // The default is 0, so the -1 must have been written; it stands for no dinosaur chosen.
  EXPECT_EQ(tw->store().GetInt(keys::LastDinoID, 0), -1);
  EXPECT_TRUE(m.CreatedAccountPanel->activeSelf());
}

TEST_F(LoginPanels, ALoginWithoutAtIsAUserNameInLowerCase) {
  Register("max@example.com", "rightpass1", "max");
  LoginPanelManager& m = Panels();
  // The account is registered as "max", so the capital letter must be lowered for the request. The
  // device store still keeps "Max" as it was typed, as checked below.
  m.GetUserEmail("Max");
  m.GetUserPassword("rightpass1");
  m.OnClickLogin();
  ASSERT_TRUE(Settle([&] { return SignedIn(); }));
  EXPECT_EQ(backend->Count("LoginWithPlayFab"), 1u);
  EXPECT_EQ(backend->Count("LoginWithEmailAddress"), 0u);
  EXPECT_EQ(tw->store().GetString(keys::userEmail), "Max");
  EXPECT_EQ(m.ErrorText(BackendError{BackendErrorCode::InvalidUsernameOrPassword, "", "Invalid user name or password", {},
                                     "/Client/LoginWithPlayFab"}),
            "Invalid user name or password");
}

// The saved login signs in without a panel; a password the backend calls wrong is dropped at the
// first refusal instead of being tried every 2.5 s (which would lock its owner out).
TEST_F(LoginPanels, TheSavedLoginSignsInAndAWrongSavedPasswordIsDroppedAtOnce) {
  Register("saved@example.com", "goodpass1", "saver");
  LoginPanelManager::SaveCredentials(tw.world(), "saved@example.com", "badpass11");
  LoginPanelManager& m = Panels();
  // The count alone could be reached while the answer is still outstanding, so the end of the
  // login is waited for as well.
  ASSERT_TRUE(Settle([&] { return Logins() == 1 && !m.LoginInFlight(); }));
  EXPECT_FALSE(SignedIn());
  EXPECT_FALSE(SavedPassword());
  EXPECT_TRUE(m.DefaultLoginPanel->activeSelf());
  // Eight seconds cover three rounds of the 2.5 s check, at 2.5, 5 and 7.5 s.
  tw.RunFor(8);
  EXPECT_EQ(Logins(), 1u) << "the refused password is not tried again";

  // No button is pressed: the repeating check has to pick up the new saved login by itself, which
  // makes it the second login in all.
  LoginPanelManager::SaveCredentials(tw.world(), "saved@example.com", "goodpass1");
  ASSERT_TRUE(Settle([&] { return SignedIn(); }));
  EXPECT_EQ(Logins(), 2u);
  EXPECT_EQ(SavedPassword(), "goodpass1") << "a saved login that works stays";
  EXPECT_FALSE(m.DefaultLoginPanel->activeSelf());
}

TEST_F(LoginPanels, OneLoginIsInFlightAtATimeAndOneCheckRepeats) {
  Register("once@example.com", "goodpass1", "oncer");
  LoginPanelManager::SaveCredentials(tw.world(), "once@example.com", "goodpass1");
  LoginPanelManager& m = Panels();
  // Enabled again and again, and the check run by hand on top: still one login.
  for (int i = 0; i < 3; ++i) {
    m.gameObject().SetActive(false);
    m.gameObject().SetActive(true);
  }
  tw.StepFrames(1);
  m.CheckForLogin();
  m.CheckForLogin();
  ASSERT_TRUE(Settle([&] { return SignedIn(); }));
  EXPECT_EQ(Logins(), 1u);
}

TEST_F(LoginPanels, LogoutErasesTheDeviceKeysAndTheSavedSecretAndNothingSignsInByItself) {
  Register("leaver@example.com", "goodpass1", "leaver");
  LoginPanelManager& m = Panels();
  m.GetUserEmail("leaver@example.com");
  m.GetUserPassword("goodpass1");
  m.OnClickLogin();
  ASSERT_TRUE(Settle([&] { return SignedIn(); }));
  ASSERT_TRUE(SavedPassword());
  // A value that has nothing to do with the login, to show that logout clears the player's
  // progress as well.
  tw->store().SetInt(keys::emeraldTotal, 40);

  World& w = tw.world();
  // The component that signs in with the device is present too, so the wait below gives both
  // automatic logins a chance to come back.
  w.CreateObject("SignIn")->AddComponent<SignInAtStart>();
  auto* buttons = w.CreateObject("Buttons")->AddComponent<SpecialButtonBehaviours>();
  buttons->OnClickLogout();
  EXPECT_FALSE(SignedIn());
  EXPECT_FALSE(SavedPassword());
  EXPECT_FALSE(tw->store().HasKey(keys::userEmail));
  EXPECT_FALSE(tw->store().HasKey(keys::emeraldTotal));
  // This mark has to be there after the keys are erased, so it must outlive the erasing.
  EXPECT_EQ(tw->store().GetInt(keys::ClickedLogout), 1);
  // Compared with a baseline, because only further device logins after the logout matter here.
  const size_t deviceLogins = backend->Count("LoginWithAndroidDeviceID");
  tw.RunFor(8);
  EXPECT_FALSE(SignedIn()) << "neither the device login nor the saved login comes back";
  EXPECT_EQ(backend->Count("LoginWithAndroidDeviceID"), deviceLogins);
  // Looked up in the world again, so the check applies to the panels that exist after the logout.
  LoginPanelManager* panels = w.FindObjectOfType<LoginPanelManager>(true);
  ASSERT_TRUE(panels);
  EXPECT_TRUE(panels->DefaultLoginPanel->activeSelf());
}

// The forgotten password: the code arrives in the backend's outbox, and with it a new password
// signs in where the old one no longer does.
TEST_F(LoginPanels, ARecoveryCodeFromTheMailSetsANewPassword) {
  Register("forgetful@example.com", "oldpass11", "forgetful");
  World& w = tw.world();
  GameObject* o = w.CreateObject("Recovery");
  auto* recovery = o->AddComponent<SendRecoveryCode>();
  recovery->message = w.CreateObject("Message", &o->transform())->AddComponent<Text>();
  // A user name is no address: the hint appears at once, and the backend's refusal then replaces
  // it.
  recovery->GetEmail("forgetful");
  recovery->RequestRecoveryEmail();
  EXPECT_EQ(recovery->message->text, "Unvalid Emailadress!");
  ASSERT_TRUE(Settle([&] { return recovery->message->text != "Unvalid Emailadress!"; }));
  // Searching backwards from position 0 tests for a prefix; the text after it is left open.
  EXPECT_EQ(recovery->message->text.rfind("Recovery email not sent!\n", 0), 0u) << recovery->message->text;

  recovery->GetEmail("forgetful@example.com");
  recovery->RequestRecoveryEmail();
  ASSERT_TRUE(Settle([&] { return recovery->message->text == "Recovery email sent!"; }));
  std::string mail;
  for (const auto& entry : fs::directory_iterator(shared.Path() + "/outbox")) {
    std::ostringstream text;
    text << std::ifstream(entry.path()).rdbuf();
    mail = text.str();
  }
  std::smatch code;
  // The escaped brackets match literally, and the group takes the code up to the next white space.
  ASSERT_TRUE(std::regex_search(mail, code, std::regex("recovery code \\(valid for one hour\\): (\\S+)"))) << mail;
  recovery->GetCode(code[1]);
  recovery->GetNewPassword("newpass22");
  recovery->ResetPassword();
  ASSERT_TRUE(Settle([&] { return recovery->message->text == "Password changed! Log in with it now."; }));
  tw.RunFor(3.5, true);
  EXPECT_EQ(recovery->message->text, "") << "messages go after a few seconds";

  // Built after the reset, so the panels' own check plays no part in the recovery steps.
  LoginPanelManager& m = Panels();
  m.GetUserEmail("forgetful@example.com");
  m.GetUserPassword("oldpass11");
  m.OnClickLogin();
  // Nobody is signed in before the answer either, so the end of the login has to be awaited before
  // the refusal can be judged.
  ASSERT_TRUE(Settle([&] { return !m.LoginInFlight(); }));
  EXPECT_FALSE(SignedIn());
  // The address entered above is still held by the panel; the password alone is replaced.
  m.GetUserPassword("newpass22");
  m.OnClickLogin();
  ASSERT_TRUE(Settle([&] { return SignedIn(); }));
}

// Online is what the backend itself says: its time, asked without a web page in between.
TEST_F(LoginPanels, TheProbeCountsTheBackendReachableWhileItAnswers) {
  auto* probe = tw->CreateObject("Probe")->AddComponent<OnlineProbe>();
  tw.RunFor(2, true);
  EXPECT_FALSE(probe->PlayfabIsReachable) << "nobody signed in";
  // The probe does not even ask for the time while no account is signed in.
  EXPECT_EQ(backend->Count("GetTime"), 0u);
  Register("probe@example.com", "goodpass1", "prober");
  LoginPanelManager& m = Panels();
  m.GetUserEmail("probe@example.com");
  m.GetUserPassword("goodpass1");
  m.OnClickLogin();
  ASSERT_TRUE(Settle([&] { return probe->PlayfabIsReachable; }));
  EXPECT_GE(backend->Count("GetTime"), 1u);
  // Signed out for good: the panels' check would sign in again with the saved login.
  tw->Destroy(&m.gameObject());
  backend->ForgetAllCredentials();
  tw.RunFor(8, true);
  EXPECT_FALSE(probe->PlayfabIsReachable);
}

// The saved password is in the credential store (a file only the user reads here), never in the
// device store's file; one that an earlier version kept under the plain key is moved there.
TEST_F(LoginPanels, TheSavedPasswordNeverReachesTheDeviceStore) {
  // Long and distinctive, so that the search through the store's bytes cannot hit it by chance.
  const std::string password = "Only-The-Keyring-Knows-1";
  Register("keeper@example.com", password, "keeper");
  LoginPanelManager& m = Panels();
  m.GetUserEmail("keeper@example.com");
  m.GetUserPassword(password);
  m.OnClickLogin();
  ASSERT_TRUE(Settle([&] { return SignedIn(); }));
  // Writes pending values out, so the files read below hold the current state.
  tw->store().Save();
  EXPECT_EQ(SavedPassword(), password);
  std::ostringstream bytes;
  // Matching the start of the name also takes in the side files SQLite may keep next to a
  // database, such as a journal.
  for (const auto& entry : fs::directory_iterator(tw.DataDir()))
    if (entry.path().filename().string().rfind("device.db", 0) == 0) bytes << std::ifstream(entry.path(), std::ios::binary).rdbuf();
  ASSERT_NE(bytes.str().find("keeper@example.com"), std::string::npos) << "the device store was read";
  EXPECT_EQ(bytes.str().find(password), std::string::npos);

  // Recreates the old state: nothing in the credential store and the password under the plain key.
  credentials().Erase("userPassword");
  tw->store().SetString(keys::userPassword, "plain-from-before");
  // Reading the saved login is what moves the password, so the two checks below have to come after
  // this call.
  ASSERT_EQ(LoginPanelManager::SavedCredentials(tw.world())->second, "plain-from-before");
  EXPECT_FALSE(tw->store().HasKey(keys::userPassword));
  EXPECT_EQ(SavedPassword(), "plain-from-before");
}

}  // namespace
}  // namespace zv::test
