// The profile: the naming rules shared by the rename window and the naming check, the rename's
// answers, the ban text and the news popup that shows an item once.
#include <regex>

#include "backend/AchievementManager.h"
#include "backend/ChangeDisplayname.h"
#include "backend/CheckForBan.h"
#include "backend/GetNewsAndShowPopup.h"
#include "backend/NameChecker.h"
#include "backend/PlayFabLinkAccounts.h"
#include "core/DeviceKeys.h"
#include "tests/accounts/AccountsFixture.h"

namespace zv::test {
namespace {

// Every test here starts from a signed-out fixture and calls SignIn for each account it needs; a
// second call with another id comes after ForgetAllCredentials.
class Profile : public AccountsFixture {
 protected:
  // Steps the world until the answer is in and the client counts as logged in. A refused sign-in
  // also sets done, but the second condition then stays false, so the assertion fails when Settle
  // gives up. ASSERT_TRUE leaves only this function, which must return void for it.
  void SignIn(const std::string& id) {
    bool done = false;
    backend->LoginWithCustomID({id, true, {}}, [&](const LoginResult&) { done = true; }, [&](const BackendError&) { done = true; });
    ASSERT_TRUE(Settle([&] { return done && backend->IsClientLoggedIn(); }));
  }
};

// One table for both: whatever the rename window accepts, the naming check passes, and the other
// way round (apart from the check's own "no name" and blacklist).
TEST_F(Profile, TheRenameWindowAndTheNamingCheckApplyTheSameRules) {
  auto* checker = tw->CreateObject("Checker")->AddComponent<NameChecker>();
  struct Case {
    std::string name, problem;
  };
  // The bounds are inclusive: 4 letters fail, 5 and 16 pass, 17 fail. The unallowed word is found
  // inside a longer name and in capitals. The last three refused names have 10, 10 and 11
  // characters, so it is the underscore, the space and the angle brackets that fail them, not
  // their length.
  for (const Case& c : {Case{"Dino", "5-16 characters"}, Case{"Dinos", ""}, Case{"Dinosaur12345678", ""},
                        Case{"Dinosaur123456789", "5-16 characters"}, Case{"MegaARSCHdino", "contains unallowed words!"},
                        Case{"rex_runner", "Please use letters or degits only!"}, Case{"rex runner", "Please use letters or degits only!"},
                        Case{"Jürgen", ""}, Case{"ДиноРекс", ""}, Case{"<b>rexi</b>", "Please use letters or degits only!"}}) {
    EXPECT_EQ(NamingRules::Problem(c.name), c.problem) << c.name;
    EXPECT_EQ(checker->Check(c.name), c.problem) << c.name;
  }
  // The check has its own answer for a missing name, given instead of the length message.
  EXPECT_EQ(checker->Check(""), "No username detected!");
  // The list holds one entry per line. A hit inside a longer name returns the entry itself, not a
  // sentence, so TheAdmin1 gives Admin.
  checker->Blacklist = "Admin\nMod";
  EXPECT_EQ(checker->Check("TheAdmin1"), "Admin");
  EXPECT_EQ(checker->Check("admin1234"), "") << "the blacklist is compared as written";
}

TEST_F(Profile, RenameSavesTheNameAndATakenNameIsSaidSo) {
  SignIn("first");
  bool done = false;
  // The first account takes the name by a direct request, the first of the three counted below.
  // Both callbacks end the wait, so the proof that the name was saved is the refusal the second
  // account gets.
  backend->UpdateUserTitleDisplayName({"TakenName"}, [&](const auto&) { done = true; }, [&](const BackendError&) { done = true; });
  ASSERT_TRUE(Settle([&] { return done; }));
  // Without this the second sign-in would not start from a signed-out client, and a name can only
  // be taken if another account holds it.
  backend->ForgetAllCredentials();
  SignIn("second");

  World& w = tw.world();
  GameObject* o = w.CreateObject("Rename");
  auto* rename = o->AddComponent<ChangeDisplayname>();
  rename->UserDisplayName = w.CreateObject("Field", &o->transform())->AddComponent<InputField>();
  rename->MessageHolder = w.CreateObject("Message", &o->transform())->AddComponent<Text>();
  rename->UserDisplayName->SetText("TakenName");
  rename->OnUpdatePlayerName();
  // The refusal comes from the backend, so the message needs stepped frames to appear.
  ASSERT_TRUE(Settle([&] { return !rename->MessageHolder->text.empty(); }));
  EXPECT_EQ(rename->MessageHolder->text, "Username already taken!");
  rename->UserDisplayName->SetText("FreshName");
  rename->OnUpdatePlayerName();
  // The old message is still on screen, so the wait is for any other text. The stored display name
  // checked next is what proves success.
  ASSERT_TRUE(Settle([&] { return rename->MessageHolder->text != "Username already taken!"; }));
  EXPECT_EQ(tw->store().GetString(keys::displayName), "FreshName");
  rename->UserDisplayName->SetText("Suckerpunch");
  rename->OnUpdatePlayerName();
  // No Settle here: the naming rules answer inside the call, before any request is made. That is
  // why the count below stays at 3, one direct request and two from the window.
  EXPECT_EQ(rename->MessageHolder->text, "contains unallowed words!");
  EXPECT_EQ(backend->Count("UpdateUserTitleDisplayName"), 3u) << "the taken name, the fresh one, and no third try";
}

// Linking an e-mail to the device account: the login name comes from the display name, within
// the backend's limits, and the account then signs in by e-mail.
TEST_F(Profile, AnEmailLoginIsAddedToTheDeviceAccountUnderANameTheBackendTakes) {
  World& w = tw.world();
  struct Case {
    std::string displayName, userName;
  };
  // Spaces and punctuation are dropped, then the rest is cut to 20 characters: Tyrannosaurus is
  // 13, Rex makes 16 and Cham fills up to 20.
  for (const Case& c : {Case{"Rex the Runner!", "RextheRunner"}, Case{"Tyrannosaurus Rex Champion 2026", "TyrannosaurusRexCham"}})
    EXPECT_EQ(PlayFabLinkAccounts::UserNameFrom(c.displayName, w), c.userName);
  // When too little is left, as the single letter of a_, a made-up name is used: caveman and a
  // number from 10000 to 99999, 12 characters in all.
  for (const std::string symbols : {"!!!", "", "a_"}) {
    const std::string name = PlayFabLinkAccounts::UserNameFrom(symbols, w);
    EXPECT_TRUE(std::regex_match(name, std::regex("caveman[1-9][0-9]{4}"))) << name;
  }

  SignIn("device-account");
  // The link window has no field for a login name; it takes this stored name, which must be set
  // before the click.
  tw->store().SetString(keys::displayName, "Tyrannosaurus Rex Champion 2026");
  GameObject* o = w.CreateObject("Link");
  auto* link = o->AddComponent<PlayFabLinkAccounts>();
  link->message = w.CreateObject("Message", &o->transform())->AddComponent<Text>();
  link->GetUserEmail("linked@example.com");
  link->GetUserPassword("linkpass1");
  link->GetUserPasswordRepeat("linkpass2");
  link->OnClickGenerate();
  // Unequal passwords are answered at once, without a request to wait for.
  EXPECT_EQ(link->message->text, "Passwords didnt match!");
  // Only the repeat is entered again; the e-mail and the first password are kept from before.
  link->GetUserPasswordRepeat("linkpass1");
  link->OnClickGenerate();
  ASSERT_TRUE(Settle([&] { return link->message->text == "Creating login successfully!"; })) << link->message->text;
  EXPECT_EQ(backend->lastAddUsername->Username, "TyrannosaurusRexCham");
  EXPECT_EQ(tw->store().GetInt(keys::AlreadyLinkedWithEmail), 1);
  EXPECT_EQ(credentials().Load("userPassword"), "linkpass1");
  // Kept before the credentials are forgotten, to show at the end that the e-mail login leads to
  // the same account and not to a new one.
  const std::string deviceAccount = backend->PlayFabId();
  backend->ForgetAllCredentials();
  bool done = false;
  // The name is given in small letters although it was linked with capitals, so the login name
  // must be matched without regard to case.
  backend->LoginWithPlayFab({"tyrannosaurusrexcham", "linkpass1", {}}, [&](const LoginResult&) { done = true; },
                            [&](const BackendError& e) { ADD_FAILURE() << e.GenerateErrorReport(); done = true; });
  ASSERT_TRUE(Settle([&] { return done; }));
  EXPECT_EQ(backend->PlayFabId(), deviceAccount);
}

// Progress is kept on the device; an achievement unlocks once at its goal, with its notification,
// and later progress is ignored.
TEST_F(Profile, AnAchievementUnlocksOnceAtItsGoalAndKeepsItsStateOnTheDevice) {
  World& w = tw.world();
  // Earlier progress has to be in the store before the first frame, in which the manager reads it.
  tw->store().SetInt("FW_AC_1_CURRENT", 4);
  GameObject* note = w.CreateObject("AchievementUnlockMessage");
  // None of these objects is assigned to the manager, so their names and nesting must stay as they
  // are for the notification to be shown.
  GameObject* ui = w.CreateObject("UI", &note->transform());
  ui->SetActive(false);
  Text* name = w.CreateObject("AchievementName", &ui->transform())->AddComponent<Text>();
  GameObject* o = w.CreateObject("Achievements");
  auto* manager = o->AddComponent<AchievementManager>();
  Achievement first, other;
  first.displayName = "First Steps";
  first.description = "Run five times";
  first.ID = "FW_AC_1";
  first.goal = 5;
  other.displayName = "Other";
  other.ID = "FW_AC_2";
  other.goal = 2;
  manager->achievements = {first, other};
  tw.StepFrames(1);
  ASSERT_EQ(AchievementManager::achievementManagerInstance(w), manager);
  EXPECT_EQ(manager->achievements[0].current, 4);
  // 4 + 3 would be 7, but progress stops at the goal of 5, and reaching it unlocks.
  manager->AddAchievementProgress("FW_AC_1", 3);
  EXPECT_EQ(manager->achievements[0].current, 5);
  EXPECT_TRUE(manager->achievements[0].unlocked);
  EXPECT_TRUE(ui->activeSelf());
  EXPECT_EQ(name->text, "First Steps");
  // Neither progress after the unlock nor an unknown id may change anything.
  manager->AddAchievementProgress("FW_AC_1", 1);
  manager->AddAchievementProgress("no such id", 1);
  EXPECT_EQ(manager->achievements[0].current, 5);
  EXPECT_EQ(tw->store().GetInt("FW_AC_1_CURRENT"), 5);
  EXPECT_EQ(tw->store().GetInt("FW_AC_1_UNLOCKED"), 1);
  size_t unlockLines = 0;
  // Each comparison adds 0 or 1, so a second unlock would make the sum 2.
  for (const LogLine& line : tw.log().Captured()) unlockLines += line.text == "Unlocked Achievement: First Steps";
  EXPECT_EQ(unlockLines, 1u);
  // An untouched achievement has no unlocked key at all, which is stricter than reading a 0.
  EXPECT_FALSE(tw->store().HasKey("FW_AC_2_UNLOCKED"));
}

TEST_F(Profile, TheBanTextEndsInUtcUnlessTheBanIsIndefinite) {
  // The time is passed through as given and only gets UTC behind it; the word Indefinite stays
  // bare.
  EXPECT_EQ(CheckForBan::BanText("Cheating", "2026-12-28 14:00:00"),
            "Your account has been banned!\nReason: Cheating\nDuration: 2026-12-28 14:00:00 UTC");
  EXPECT_EQ(CheckForBan::BanText("Cheating", "Indefinite"), "Your account has been banned!\nReason: Cheating\nDuration: Indefinite");
}

// A seen item never pops up again, also in a new start whose first news answer could come before
// the user data; a newer item pops up once.
TEST_F(Profile, ANewsItemPopsUpOnceAndNotAgainAfterARestart) {
  // A second service on the same database posts the news. It shares the fixture's clock, so the
  // items' times and the test's time agree.
  backend::ServiceOptions o;
  o.database = databasePath;
  o.passwordCost = backend::PasswordCost::Minimum();
  o.clock = clock;
  std::string error;
  auto admin = backend::BackendService::Open(o, error);
  ASSERT_TRUE(admin) << error;
  std::string id;
  ASSERT_TRUE(admin->PostNews("Big update", "New dinosaurs!", id, error)) << error;
  SignIn("reader");

  auto popupIn = [&](TestWorld& t) {
    World& w = t.world();
    GameObject* obj = w.CreateObject("News");
    auto* news = obj->AddComponent<GetNewsAndShowPopup>();
    news->NewsPopup = w.CreateObject("Popup");
    news->NewsPopup->SetActive(false);
    news->NewsHeadline = w.CreateObject("Headline")->AddComponent<Text>();
    return news;
  };
  GetNewsAndShowPopup* news = popupIn(tw);
  ASSERT_TRUE(Settle([&] { return news->NewsPopup->activeSelf(); }));
  EXPECT_EQ(news->NewsHeadline->text, "Big update");
  // The seen id is saved with the account, not only in this world. The restart below relies on it,
  // so the save must have been made first.
  ASSERT_TRUE(Settle([&] { return backend->Count("UpdateUserData") == 1; }));
  tw.StepFrames(30);
  // Closed by hand, so that a popup found active after the next stretch of time could only have
  // been opened again.
  news->NewsPopup->SetActive(false);
  tw.RunFor(20);
  EXPECT_FALSE(news->NewsPopup->activeSelf());

  // A restart: another world signs in to the same account.
  TestWorld again;
  RecordingBackend* second = Open(again);
  bool done = false;
  second->LoginWithCustomID({"reader", false, {}}, [&](const LoginResult&) { done = true; }, [&](const BackendError&) { done = true; });
  // Settle must be given the new world, or it would not be the one waited on.
  ASSERT_TRUE(Settle([&] { return done; }, &again));
  // Its user data cannot be read at first: without the last seen id no news is shown.
  second->failUserData = true;
  GetNewsAndShowPopup* fresh = popupIn(again);
  // Two requests show that a failed read is tried again.
  ASSERT_TRUE(Settle([&] { return second->Count("GetUserData") >= 2; }, &again));
  EXPECT_FALSE(fresh->NewsPopup->activeSelf());
  EXPECT_EQ(second->Count("GetTitleNews"), 0u) << "the news wait for the user data";
  second->failUserData = false;
  // Two news requests give the old item a chance to pop up; the saved id must keep it hidden.
  ASSERT_TRUE(Settle([&] { return second->Count("GetTitleNews") >= 2; }, &again));
  EXPECT_FALSE(fresh->NewsPopup->activeSelf());

  // The second item needs a later time than the first to count as newer.
  clock->Advance(1000);
  ASSERT_TRUE(admin->PostNews("Even bigger", "Eggs!", id, error)) << error;
  ASSERT_TRUE(Settle([&] { return fresh->NewsPopup->activeSelf(); }, &again));
  EXPECT_EQ(fresh->NewsHeadline->text, "Even bigger");
}

}  // namespace
}  // namespace zv::test
