// The other login faces: the login window over the authentication service, the e-mail login panel,
// the Google sign-in and link check, the online indicator, the news list, the rating links and the
// first-start default.
#include "backend/FirstLoginForcements.h"
#include "backend/GetNewsFromPlayfab.h"
#include "backend/GooglePlayLoginAndroid.h"
#include "backend/LoginPanelManager.h"
#include "backend/LoginWindowView.h"
#include "backend/OpenStoreFeedback.h"
#include "backend/PlayFabLogin.h"
#include "backend/PlayfabPlayerStatus.h"
#include "backend/TestIfWeLinkedACConAndroid.h"
#include "core/DeviceKeys.h"
#include "frontend/Funnelsystem.h"
#include "platform/PlatformSignIn.h"
#include "services/backend/core/Security.h"
#include "tests/accounts/AccountsFixture.h"

namespace zv::test {
namespace {

// The platform's sign-in as a phone would answer: granted with a proof signed for the backend, or
// refused. It counts how often it was asked.
class PhoneSignIn final : public PlatformSignIn {
 public:
  // The key has to be the one the backend checks proofs with, otherwise it would refuse the
  // sign-in even when `grant` is set.
  explicit PhoneSignIn(std::string key) : key_(std::move(key)) {}
  // Tests switch this between two presses to play a player who cancels and then agrees.
  bool grant = true;
  std::string googleId = "g-4711";
  int asked = 0;
  // Public so that a test can search the log for the very text that was handed over.
  std::string proof() const { return backend::MakePlatformProof("google", googleId, key_); }
  // Answers before it returns. A refusal can therefore be checked right after the button press,
  // without letting the world run.
  void AuthenticateLocalUser(std::function<void(const PlatformSignInResult&)> done) override {
    // Counted before the decision, so refused requests count as well.
    ++asked;
    if (!grant) return done({false, "", "", "cancelled by the player"});
    done({true, googleId, proof(), ""});
  }

 private:
  std::string key_;
};

// Shared base for the login window, the e-mail panel and the smaller components. It offers the
// pretend phone, a quick sign-in that goes round the panels, and small builders for texts and
// hidden objects.
class LoginWindows : public AccountsFixture {
 protected:
  // Installs the pretend phone on first use and returns the same one afterwards. The world owns
  // it; the fixture keeps a plain pointer for changing its answers, so a test must not use it once
  // the world is gone.
  PhoneSignIn& Phone() {
    if (!phone) phone = static_cast<PhoneSignIn*>(tw->AddSystem<PlatformSignIn>(std::make_unique<PhoneSignIn>(platformKey)));
    return *phone;
  }
  void DeviceSignIn(const std::string& id) {
    bool done = false;
    backend->LoginWithCustomID({id, true, {}}, [&](const LoginResult&) { done = true; }, [&](const BackendError&) { done = true; });
    // A refused login also sets `done`, but leaves nobody signed in, so the wait runs out and the
    // test fails here.
    ASSERT_TRUE(Settle([&] { return done && backend->IsClientLoggedIn(); }));
  }
  // Asks the backend for the signed-in account's Google id, which is empty when none is linked.
  // The question itself counts as a GetAccountInfo request, so a test that counts those has to do
  // so before calling this.
  std::string GoogleIdOfAccount() {
    std::string id;
    bool done = false;
    backend->GetAccountInfo(
        {}, [&](const GetAccountInfoResult& r) { id = r.AccountInfo.GoogleId, done = true; }, [&](const BackendError&) { done = true; });
    EXPECT_TRUE(Settle([&] { return done; }));
    return id;
  }
  Text* NewText(const char* name) { return tw->CreateObject(name)->AddComponent<Text>(); }
  // Starts inactive, so a panel found active later was opened by the code under test.
  GameObject* Hidden(const char* name) {
    GameObject* o = tw->CreateObject(name);
    o->SetActive(false);
    return o;
  }

  PlayFabAuthService& auth() { return PlayFabAuthService::Instance(tw.world()); }

  PhoneSignIn* phone = nullptr;
};

// ------------------------------------------------------------------ Google

TEST_F(LoginWindows, TheGoogleButtonSignsInOnlyWithTheGrantedPlatformSignInAndNeverLogsItsCode) {
  auto* button = tw->CreateObject("Google")->AddComponent<GooglePlayLoginAndroid>();
  button->message = NewText("Message");
  Phone().grant = false;
  button->OnClickLoginWithGooglePlay();
  // The phone answers at once, so the message is already there, and the refusal ends the attempt
  // before the backend is asked.
  EXPECT_EQ(button->message->text, "Google Failed to Authorize your login");
  EXPECT_FALSE(button->loggedInGoogle);
  EXPECT_EQ(backend->Count("LoginWithGoogleAccount"), 0u);

  Phone().grant = true;
  button->OnClickLoginWithGooglePlay();
  button->OnClickLoginWithGooglePlay();  // pressed twice while the first one runs
  ASSERT_TRUE(Settle([&] { return button->loggedInGoogle; }));
  EXPECT_EQ(button->message->text, "Google Signed In");
  // One request for two presses: the second is ignored while the first is under way.
  EXPECT_EQ(backend->Count("LoginWithGoogleAccount"), 1u);
  EXPECT_TRUE(tw.log().Contains("Signed In as " + backend->PlayFabId()));
  // The proof is what the backend accepts as a sign-in, so it must stay out of the log, while the
  // player id may appear there.
  EXPECT_FALSE(tw.log().Contains(Phone().proof()));
  EXPECT_EQ(GoogleIdOfAccount(), "g-4711");
  // The default of 7 comes back because the key was not written; the login panels, by contrast,
  // store -1 there after a registration.
  EXPECT_EQ(tw->store().GetInt(keys::LastDinoID, 7), 7) << "the stand-alone button leaves the dinosaur alone";
}

TEST_F(LoginWindows, TheLinkCheckLinksTheGoogleAccountOnAndroidOnlyAndThenFindsIt) {
  Phone();
  DeviceSignIn("linux-device");
  auto* check = tw->CreateObject("Link")->AddComponent<TestIfWeLinkedACConAndroid>();
  // Two account requests mean the check has gone round more than once, so the zeros below are not
  // just a matter of looking too early.
  ASSERT_TRUE(Settle([&] { return backend->Count("GetAccountInfo") >= 2; }));
  EXPECT_EQ(Phone().asked, 0) << "no Google account off Android";
  EXPECT_EQ(backend->Count("LinkGoogleAccount"), 0u);

  // The platform changes while the check is running, and the next rounds have to notice it without
  // a new component.
  app().SetPlatform(PlatformKind::Android);
  ASSERT_TRUE(Settle([&] { return tw.log().Contains("Linked Account successfully!"); }));
  // A later round reads the account again and finds the id. That is why the link count must still
  // be 1.
  ASSERT_TRUE(Settle([&] { return tw.log().Contains("Google id found: g-4711"); }));
  EXPECT_EQ(backend->Count("LinkGoogleAccount"), 1u) << "linked once, then found";
  check->SetEnabled(false);
}

TEST_F(LoginWindows, ALinkTakenByAnotherAccountIsReportedAndNotForced) {
  Phone();
  app().SetPlatform(PlatformKind::Android);
  auto* button = tw->CreateObject("Google")->AddComponent<GooglePlayLoginAndroid>();
  // The first account takes the Google id here, so the link attempted below meets one that is
  // already in use.
  button->OnClickLoginWithGooglePlay();
  ASSERT_TRUE(Settle([&] { return button->loggedInGoogle; }));
  const std::string owner = backend->PlayFabId();
  backend->ForgetAllCredentials();
  DeviceSignIn("another-phone");
  tw->CreateObject("Link")->AddComponent<TestIfWeLinkedACConAndroid>();
  ASSERT_TRUE(Settle([&] { return tw.log().Contains("Failed linking google Account! "); }));
  // The second account stays without a Google id, and the session has not moved to the first
  // account either.
  EXPECT_TRUE(GoogleIdOfAccount().empty());
  EXPECT_NE(backend->PlayFabId(), owner);
}

// ------------------------------------------------------------------ the e-mail login panel

class EmailPanel : public LoginWindows {
 protected:
  // Builds the panel on an active object, so a saved login has to be stored before this is called
  // for the panel to find it at its start.
  PlayFabLogin& Panel() {
    GameObject* o = tw->CreateObject("PlayFabLogin");
    auto* p = o->AddComponent<PlayFabLogin>();
    p->loginPanel = Hidden("Login");
    p->registerPanel = Hidden("Register");
    p->loggingInPanel = Hidden("LoggingIn");
    p->loginMessage = NewText("LoginMessage");
    p->registerMessage = NewText("RegisterMessage");
    p->statusImage = o->AddComponent<Image>();
    // Offline comes first and online second; the order matters because the panel picks the picture
    // by its position.
    p->statusSprites = {Sprite::File("ui/offline.svg"), Sprite::File("ui/online.svg")};
    return *p;
  }
  size_t EmailLogins() { return backend->Count("LoginWithEmailAddress"); }
};

TEST_F(EmailPanel, ASavedPasswordTheBackendRefusesIsDroppedAndNeverTriedAgain) {
  Register("ann@example.com", "rightpass1", "ann");
  LoginPanelManager::SaveCredentials(tw.world(), "ann@example.com", "wrongpass1");
  PlayFabLogin& p = Panel();
  // Waits for the answer and not just for the request, because the saved password is dropped when
  // the refusal arrives.
  ASSERT_TRUE(Settle([&] { return EmailLogins() == 1 && !p.LoginInFlight(); }));
  EXPECT_FALSE(credentials().Load("userPassword")) << "the refused password is gone";
  EXPECT_TRUE(p.loginPanel->activeSelf());
  tw.RunFor(10, true);  // three connection checks
  EXPECT_EQ(EmailLogins(), 1u);

  p.GetUserEmail("ann@example.com");
  p.GetUserPassword("rightpass1");
  p.OnClickLogin();
  p.OnClickLogin();  // a second press while the first is in flight
  ASSERT_TRUE(Settle([&] { return backend->IsClientLoggedIn(); }));
  // One refused login from the saved password and one from the button make two, so the second
  // press added nothing.
  EXPECT_EQ(EmailLogins(), 2u);
  EXPECT_EQ(credentials().Load("userPassword"), "rightpass1");
  EXPECT_FALSE(p.loginPanel->activeSelf());
  // Waited for separately: the picture follows the connection check, which may come later than the
  // login.
  ASSERT_TRUE(Settle([&] { return p.statusImage->sprite.path == "ui/online.svg"; }));
}

TEST_F(EmailPanel, ASavedLoginSignsInWithoutThePanelAndRegistrationKeepsTheRules) {
  Register("bob@example.com", "rightpass1", "bobby");
  LoginPanelManager::SaveCredentials(tw.world(), "bob@example.com", "rightpass1");
  PlayFabLogin& p = Panel();
  // One frame is enough to start the saved login but not to finish it, so the waiting panel can be
  // seen.
  tw.StepFrames(1);
  EXPECT_TRUE(p.loggingInPanel->activeSelf());
  ASSERT_TRUE(Settle([&] { return backend->IsClientLoggedIn() && !p.loggingInPanel->activeSelf(); }));
  EXPECT_FALSE(p.loginPanel->activeSelf());

  // Signs bob out, so that the registration below starts without a session.
  backend->ForgetAllCredentials();
  p.GetUserName("cleo");
  p.GetUserEmail("cleo@example.com");
  p.GetUserPassword("seven77");
  p.GetUserPasswordRepeat("seven77");
  p.OnClickRegister();
  EXPECT_EQ(p.registerMessage->text, "Passwords too short!");
  // The repeat is still "seven77". Eight characters pass the length rule, and the message changes
  // to the one about the mismatch.
  p.GetUserPassword("eight888");
  p.OnClickRegister();
  EXPECT_EQ(p.registerMessage->text, "Passwords didnt match!");
  p.GetUserPasswordRepeat("eight888");
  p.OnClickRegister();
  // The store still holds bob's address up to this point, so the new one shows that cleo's login
  // went through.
  ASSERT_TRUE(Settle([&] { return tw->store().GetString(keys::userEmail) == "cleo@example.com"; }));
  EXPECT_TRUE(tw.log().Contains("Registration success!"));  // the login that follows clears the message
  EXPECT_EQ(credentials().Load("userPassword"), "eight888");
}

// ------------------------------------------------------------------ the login window

class Window : public LoginWindows {
 protected:
  // Gives the window a parent object of its own, because a second window removes the parent it
  // hangs on. Panels and labels are created outside that parent and are not removed with it.
  LoginWindowView& View() {
    GameObject* holder = tw->CreateObject("LoginCanvas");
    GameObject* o = tw->CreateObject("LoginWindow", &holder->transform());
    auto* v = o->AddComponent<LoginWindowView>();
    auto field = [&](const char* name) { return Ref<InputField>(tw->CreateObject(name, &o->transform())->AddComponent<InputField>()); };
    v->Username = field("Username");
    v->Password = field("Password");
    v->ConfirmPassword = field("ConfirmPassword");
    v->Panel = Hidden("Panel");
    v->RegisterPanel = Hidden("RegisterPanel");
    v->Next = Hidden("Next");
    v->ProgressLabel = NewText("Label");
    v->ProgressBar = tw->CreateObject("Bar")->AddComponent<Image>();
    v->OnlineStatusON = Hidden("ON");
    v->OnlineStatusOFF = Hidden("OFF");
    v->OnlineStatusText = NewText("Online");
    return *v;
  }
};

TEST_F(Window, TheErrorsOfATypedLoginShowWhatAPlayerCanActOn) {
  Register("dan@example.com", "rightpass1", "dan");
  // With no remembered way of signing in, the window shows its form and does not start a login by
  // itself.
  auth().SetAuthType(Authtypes::None);
  LoginWindowView& v = View();
  tw.StepFrames(2);
  EXPECT_TRUE(v.Panel->activeSelf()) << "nothing remembered: the form is shown";

  v.Username->SetText("dan@example.com");
  v.Password->SetText("wrongpass1");
  v.OnLoginClicked();
  // The progress text appears with the click, before the backend has answered.
  EXPECT_EQ(v.ProgressLabel->text, "Logging In As dan@example.com ...");
  ASSERT_TRUE(Settle([&] { return v.ProgressLabel->text == "Invalid Email or Password"; }));

  // The wrong password stays in its field. An unknown address leads to the registration form,
  // whereas a wrong password for a known one gives an error text.
  v.Username->SetText("nobody@example.com");
  v.OnLoginClicked();
  ASSERT_TRUE(Settle([&] { return v.RegisterPanel->activeSelf(); }));

  // Differs from the "wrongpass1" still in the password field, so the registration stops at the
  // comparison and the text can be read at once.
  v.ConfirmPassword->SetText("different1");
  v.OnRegisterButtonClicked();
  EXPECT_EQ(v.ProgressLabel->text, "Passwords do not Match.");
  v.OnCancelRegisterButtonClicked();
  // Cancelling also empties the user name, so the refused address does not stay in the form.
  EXPECT_TRUE(v.Username->text().empty());
  EXPECT_FALSE(v.RegisterPanel->activeSelf());
}

TEST_F(Window, ALoginChecksTheBalancesAndOnlyThenTheGameCountsAsOnline) {
  Register("eve@example.com", "rightpass1", "eve");
  auth().SetAuthType(Authtypes::None);
  LoginWindowView& v = View();
  tw.StepFrames(2);
  EXPECT_EQ(v.OnlineStatusText->text, "OFFLINE");
  v.Username->SetText("eve@example.com");
  v.Password->SetText("rightpass1");
  v.OnLoginClicked();
  // Reachable is the last state to come: the login is done and the balances have been checked by
  // then, which the next line confirms.
  ASSERT_TRUE(Settle([&] { return v.PlayfabIsReachable; }));
  EXPECT_TRUE(v.CheckedCurrencies);
  EXPECT_TRUE(v.Next->activeSelf());
  EXPECT_FALSE(v.Panel->activeSelf());
  EXPECT_EQ(v.OnlineStatusText->text, "ONLINE:");
  EXPECT_TRUE(v.OnlineStatusON->activeSelf());
  EXPECT_TRUE(tw.log().Contains("Logged In as: " + backend->PlayFabId()));

  // From here the backend is unreachable. The window has to find that out through its own repeated
  // ping, as nothing tells it directly.
  backend->down = true;
  ASSERT_TRUE(Settle([&] { return !v.PlayfabIsReachable; }));
  EXPECT_EQ(v.OnlineStatusText->text, "OFFLINE");
  EXPECT_TRUE(v.OnlineStatusOFF->activeSelf());
  EXPECT_TRUE(tw.log().Contains("Ping Timeout error. No internet?"));
}

TEST_F(Window, ASecondWindowRemovesItsOwnParentAndTheFirstOneStays) {
  LoginWindowView& first = View();
  Ref<LoginWindowView> firstRef = &first;
  // The reference to the parent is taken before a frame runs, while the second window still
  // exists. It turns false once the object is destroyed.
  Ref<GameObject> secondParent = &View().transform().parent()->gameObject();
  tw.StepFrames(1);
  EXPECT_FALSE(secondParent);
  ASSERT_TRUE(firstRef);
  // The shared instance must still be the first window; the second one may not have replaced it on
  // its way out.
  EXPECT_EQ(LoginWindowView::Instance(tw.world()), firstRef.Get());
}

TEST_F(Window, TheLoggedInWindowMirrorsRememberMeBothWays) {
  auth().SetRememberMe(false);
  // Kept inactive until the toggle is assigned, because the window reads the setting when it is
  // enabled.
  GameObject* o = Hidden("LoggedIn");
  auto* view = o->AddComponent<LoggedInWindowView>();
  view->RememberMe = tw->CreateObject("Toggle")->AddComponent<Toggle>();
  o->SetActive(true);
  EXPECT_FALSE(view->RememberMe->isOn());
  view->RememberMe->SetIsOn(true);
  EXPECT_TRUE(auth().RememberMe());
  o->SetActive(false);
  // Changed while the window is hidden, so the toggle can be right afterwards only if enabling
  // reads the setting again.
  auth().SetRememberMe(false);
  o->SetActive(true);
  EXPECT_FALSE(view->RememberMe->isOn());
}

// ------------------------------------------------------------------ indicators, news, rating, first start

TEST_F(LoginWindows, TheStatusIndicatorFollowsTheSignIn) {
  auto* status = tw->CreateObject("Status")->AddComponent<PlayfabPlayerStatus>();
  status->statusImage = status->gameObject().AddComponent<Image>();
  status->onlineSprite = Sprite::File("ui/online.svg");
  status->offlineSprite = Sprite::File("ui/offline.svg");
  status->statusText = NewText("StatusText");
  tw.RunFor(1.5, true);
  EXPECT_EQ(status->statusText->text, "OFFLINE");
  EXPECT_EQ(status->statusImage->sprite.path, "ui/offline.svg");
  DeviceSignIn("status-device");
  // The indicator is given time to look again, since it changes with its own check and not in the
  // moment of the sign-in.
  tw.RunFor(2.5, true);
  EXPECT_EQ(status->statusText->text, "ONLINE");
  EXPECT_EQ(status->statusImage->sprite.path, "ui/online.svg");
}

TEST_F(LoginWindows, TheNewsListShowsTheNewestItemsAsTypedAndARefreshReplacesThem) {
  // A second service on the same database file posts the news, and the client then reads them
  // through its ordinary request. It shares the test's clock, so both work with the same time.
  backend::ServiceOptions o;
  o.database = databasePath;
  // Keeps password hashing cheap, as its strength plays no part in this test.
  o.passwordCost = backend::PasswordCost::Minimum();
  o.clock = clock;
  std::string error, id;
  auto admin = backend::BackendService::Open(o, error);
  ASSERT_TRUE(admin) << error;
  ASSERT_TRUE(admin->PostNews("Older", "First eggs", id, error)) << error;
  // Posted second, so it has to come first in the list. The tags in the title must show up as
  // plain characters.
  ASSERT_TRUE(admin->PostNews("<b>Newest</b>", "Raptors!", id, error)) << error;
  tw->RegisterTemplate("NewsRow", [](World& w) {
    GameObject* row = w.CreateObject("NewsRow");
    w.CreateObject("Title", &row->transform())->AddComponent<Text>();
    w.CreateObject("Body", &row->transform())->AddComponent<Text>();
    return row;
  });
  DeviceSignIn("news-reader");
  size_t items = 0;  // the title's own news come first in the file
  bool read = false;
  // Reads the list once directly to learn how many items there are, so the test does not depend on
  // how many the title brings along.
  backend->GetTitleNews({10}, [&](const GetTitleNewsResult& r) { items = r.News.size(), read = true; }, [&](const BackendError&) { read = true; });
  ASSERT_TRUE(Settle([&] { return read; }));
  ASSERT_GE(items, 2u);
  auto* list = tw->CreateObject("News")->AddComponent<GetNewsFromPlayfab>();
  list->newsContentArea = tw->CreateObject("Area");
  Transform* area = &list->newsContentArea->transform();
  // Counts the rows that will stay. A destroyed object remains a child until it is removed, so the
  // plain child count would include old rows during a refresh.
  auto live = [&] {
    size_t n = 0;
    for (size_t i = 0; i < area->childCount(); ++i) n += !area->GetChild(i)->gameObject().IsDestroying();
    return n;
  };
  ASSERT_TRUE(Settle([&] { return live() == items; }));
  // The template creates the title before the body, so index 0 is the title and index 1 the text.
  auto texts = area->GetChild(0)->gameObject().GetComponentsInChildren<Text>(true);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->text, "<b>Newest</b>");
  EXPECT_FALSE(texts[0]->richText);
  EXPECT_EQ(texts[1]->text, "Raptors!");

  list->RefreshNews();
  list->RefreshNews();  // two refreshes in flight: only the newest answer puts rows up
  // Four requests in all: the direct read above, the list's first load and the two refreshes. If
  // both refresh answers put up rows, the count would not settle at `items`.
  ASSERT_TRUE(Settle([&] { return backend->Count("GetTitleNews") >= 4 && live() == items; }));
  // Lets the destroyed rows leave the area, so that the plain child count can be compared.
  tw.StepFrames(2);
  EXPECT_EQ(area->childCount(), items);
}

TEST_F(LoginWindows, RatingRecordsThatThePlayerRatedAndOpensThePageOfTheSystem) {
  DeviceSignIn("rater");
  auto* feedback = tw->CreateObject("Rate")->AddComponent<OpenStoreFeedback>();
  feedback->openStorePage();
  // The press on the desktop opens nothing, but it still records the rating; it is one of the
  // three updates waited for below.
  EXPECT_TRUE(app().LastOpenedUrl().empty()) << "no store page on a desktop";
  app().SetPlatform(PlatformKind::Android);
  feedback->openStorePage();
  EXPECT_EQ(app().LastOpenedUrl(), feedback->AndroidStoreURL);
  app().SetPlatform(PlatformKind::IPhone);
  feedback->openFeedbackForms();
  EXPECT_EQ(app().LastOpenedUrl(), feedback->FeedbackURL);
  ASSERT_TRUE(Settle([&] { return backend->Count("UpdateUserData") == 3 && tw.log().Contains("Successfully updated user data"); }));

  bool read = false;
  // Starts as true, so a failed read, which leaves it alone, fails the test as well.
  bool ask = true;
  backend->GetUserData({}, [&](const GetUserDataResult& r) { ask = Funnelsystem::ShouldAsk(r.Data), read = true; },
                       [&](const BackendError&) { read = true; });
  ASSERT_TRUE(Settle([&] { return read; }));
  EXPECT_FALSE(ask);
}

// The hub is built again after every run: the prompt comes once per run of the game, and "later"
// keeps it away for the next few runs of the game.
TEST_F(LoginWindows, TheRatingPromptComesOncePerRunOfTheGameAndLaterSkipsTheNextOnes) {
  // Builds the hub's prompt with its panel hidden. It takes the world as a parameter because the
  // second half of the test runs in another one.
  auto hub = [&](TestWorld& t) {
    auto* funnel = t->CreateObject("Funnel")->AddComponent<Funnelsystem>();
    funnel->ratingPanel = t->CreateObject("RatingPanel");
    funnel->ratingPanel->SetActive(false);
    return funnel;
  };
  DeviceSignIn("rater");
  Funnelsystem* first = hub(tw);
  ASSERT_TRUE(Settle([&] { return first->ratingPanel->activeSelf(); }));
  // Remembered so that the second hub can be shown to stay silent: it must not even read the
  // player's data.
  const size_t reads = backend->Count("GetUserData");
  Funnelsystem* again = hub(tw);  // back from a run
  tw.RunFor(7, true);
  EXPECT_FALSE(again->ratingPanel->activeSelf());
  EXPECT_EQ(backend->Count("GetUserData"), reads) << "one chance per run of the game";

  TestWorld next;  // the next run of the game, after "later"
  RecordingBackend* nextBackend = Open(next);
  // Has to come before the hub is built, since the new prompt looks at the stored number when it
  // starts.
  Funnelsystem::Decline(next.world());
  bool in = false;
  nextBackend->LoginWithCustomID({"rater", true, {}}, [&](const LoginResult&) { in = true; }, [&](const BackendError&) { in = true; });
  // Passes the second world to the wait, because its backend answers while that world runs and not
  // the fixture's.
  ASSERT_TRUE(Settle([&] { return in && nextBackend->IsClientLoggedIn(); }, &next));
  Funnelsystem* skipped = hub(next);
  next.RunFor(7, true);
  EXPECT_FALSE(skipped->ratingPanel->activeSelf());
  EXPECT_EQ(nextBackend->Count("GetUserData"), 0u);
  // "Later" stores the number of runs to skip and this run used up one of them. If 3 were stored,
  // 2 would be left.
  EXPECT_EQ(next->store().GetInt(Funnelsystem::kLaterKey, 0), Funnelsystem::kSessionsAfterLater - 1);
}

TEST_F(LoginWindows, TheFirstStartChoosesNoDinosaurAndALaterStartKeepsTheChoice) {
  // Without a stored value the first start writes -1; a stored 3 stays 3.
  for (auto [before, after] : {std::pair{std::optional<int>{}, -1}, std::pair{std::optional<int>{3}, 3}}) {
    // Both rounds share one store, so each sets its own starting state and does not rely on what
    // the round before left.
    if (before) tw->store().SetInt(keys::LastDinoID, *before);
    else tw->store().DeleteKey(keys::LastDinoID);
    tw->CreateObject("First")->AddComponent<FirstLoginForcements>();
    // The default of 99 tells a missing key apart from a written -1.
    EXPECT_EQ(tw->store().GetInt(keys::LastDinoID, 99), after);
  }
}

}  // namespace
}  // namespace zv::test

namespace zv::test {
namespace {

// The login check takes down what it put up once a player is signed in, but not a panel the
// signed-in player opened: logging in with another account, or adding an e-mail login.
TEST_F(LoginWindows, TheLoginCheckLeavesThePanelsASignedInPlayerOpenedUp) {
  auto* m = tw->CreateObject("Panels")->AddComponent<LoginPanelManager>();
  m->ComputerWelcomePanel = Hidden("ComputerWelcomePanel");
  m->DefaultLoginPanel = Hidden("DefaultLoginPanel");
  m->ComputerLinkInstructionPanel = Hidden("ComputerLinkInstructionPanel");
  // Called by hand, so the result can be read directly without waiting for the repeating check.
  m->CheckForLogin();
  ASSERT_TRUE(m->ComputerWelcomePanel->activeSelf()) << "nobody signed in: the start panel";
  DeviceSignIn("linker");
  // Takes the start panel down, because the check itself had put it up before the sign-in.
  m->CheckForLogin();
  EXPECT_FALSE(m->ComputerWelcomePanel->activeSelf());

  for (const Ref<GameObject>* opened : {&m->DefaultLoginPanel, &m->ComputerLinkInstructionPanel}) {
    // Opens the panel the way a signed-in player's button would. The checks that follow must tell
    // it apart from the start panel, which they closed above.
    m->ShowPanel(*opened);
    m->CheckForLogin();
    // A second round, in case the first one merely notes the panel and a later one would close it.
    m->CheckForLogin();
    EXPECT_TRUE((*opened)->activeSelf()) << (*opened)->name();
  }
}

}  // namespace
}  // namespace zv::test
