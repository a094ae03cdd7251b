// The pieces of matchmaking and the lobby that need no server: room codes, the join button's code
// rule, the nickname, the row's colour and connection sprite, the idle count, the copy button and
// the developer overlay.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/DeviceKeys.h"
#include "multiplayer/lobby/AfkCheckPanel.h"
#include "multiplayer/lobby/CopyToClipboard.h"
#include "multiplayer/lobby/PlayerListItem.h"
#include "multiplayer/matchmaking/MultiplayerMenu.h"
#include "multiplayer/matchmaking/RoomNameGenerator.h"
#include "multiplayer/matchmaking/ZidoveziMultiplayer.h"
#include "platform/Application.h"
#include "platform/Random.h"
#include "platform/UI.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

// Sets up each component by hand, as a scene would, then calls its methods and reads the outcome
// from fields, labels and active flags. Time moves only when a test steps frames or runs the world
// for some seconds, so countdowns and messages are checked just after the moment they should
// change. Every test that needs a world builds its own, so stored names and clipboard contents do
// not carry over.
TEST(RoomNameGenerator, CodesAreCapitalLettersDrawnFromTheWholeAlphabet) {
  Random random(7);
  RoomNameGenerator generator(random);
  std::set<char> seen;
  const std::regex shape("[A-Z]{5}");
  for (int i = 0; i < 300; ++i) {
    const std::string code = generator.Generate(5);
    ASSERT_TRUE(std::regex_match(code, shape)) << code;
    seen.insert(code.begin(), code.end());
  }
  // 300 codes of five letters give 1,500 draws, enough for an even draw to reach every letter,
  // including A and Z at the ends of the range.
  EXPECT_EQ(seen.size(), 26u);
  EXPECT_EQ(generator.Generate(3).size(), 3u);
}

TEST(MultiplayerMenu, JoinButtonNeedsFiveLettersAndTheCodeIsUpperCase) {
  struct Case {
    const char* typed;
    const char* code;
    bool enabled;
  };
  // Five letters are a minimum, not an exact length: six still enable the button. The code is put
  // in upper case even while it is too short to join with.
  const Case cases[] = {{"abcde", "ABCDE", true}, {"abcd", "ABCD", false}, {"", "", false}, {"QwErTy", "QWERTY", true}};
  test::TestWorld tw;
  GameObject* o = tw->CreateObject("Panel");
  auto* menu = o->AddComponent<MultiplayerMenu>();
  auto* button = tw->CreateObject("Join")->AddComponent<Button>();
  menu->joinButton = button;
  for (const Case& c : cases) {
    menu->OnChangeCode(c.typed);
    EXPECT_EQ(menu->joinCode, c.code) << c.typed;
    EXPECT_EQ(button->interactable(), c.enabled) << c.typed;
  }
}

TEST(RoomNickname, DisplayNameOrOneFallbackForTheWholeSession) {
  test::TestWorld tw;
  const std::string first = RoomNickname(tw.world());
  // The number runs from 10000 to 99999, so it has five digits and no leading zero.
  EXPECT_TRUE(std::regex_match(first, std::regex("Varoved#[1-9][0-9]{4}"))) << first;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(RoomNickname(tw.world()), first);
  // A stored display name wins at once, even after a fallback has been handed out.
  tw->store().SetString(keys::displayName, "Pterry");
  EXPECT_EQ(RoomNickname(tw.world()), "Pterry");
}

TEST(PlayerListItem, ColoursAreClampedAndSpritesFollowThePing) {
  test::TestWorld tw;
  auto* row = tw->CreateObject("Row")->AddComponent<PlayerListItem>();
  row->lowConnection = Sprite::File("low");
  row->mediumConnection = Sprite::File("medium");
  row->highConnection = Sprite::File("high");
  // Rooms can hold more than eight players after a race; positions past the table reuse its end.
  EXPECT_EQ(row->ColorOf(0), row->playerColors[0]);
  EXPECT_EQ(row->ColorOf(8), row->playerColors[7]);
  EXPECT_EQ(row->ColorOf(40), row->playerColors[7]);
  EXPECT_EQ(row->ColorOf(-1), row->playerColors[0]);
  // The sprites are named after the ping, so "low" is the good connection. Both limits are tested
  // from each side: 50 is still low and 51 medium, 149 is still medium and 150 high.
  const std::pair<int, const char*> pings[] = {{0, "low"}, {50, "low"}, {51, "medium"}, {149, "medium"}, {150, "high"}};
  for (auto [ping, sprite] : pings) EXPECT_EQ(row->SpriteFor(ping).path, sprite) << ping;

  // Only the three sprites were assigned to this row; SetPlayer must cope with that and still keep
  // the ping.
  row->SetPlayer(RoomPlayer{}, 9, "Nine", true, false, 80);
  EXPECT_EQ(row->userPing, 80);
}

TEST(AfkCheckPanel, CountsDownSevenSecondsThenCloses) {
  test::TestWorld tw;
  GameObject* o = tw->CreateObject("Afk");
  auto* label = tw->CreateObject("Timer")->AddComponent<Text>();
  // Kept inactive until the label is assigned, because the countdown starts when the panel is
  // switched on.
  o->SetActive(false);
  auto* panel = o->AddComponent<AfkCheckPanel>();
  panel->timerLabel = label;
  o->SetActive(true);
  tw.StepFrames(1);
  EXPECT_EQ(label->text, "7s");
  // The extra 0.05 s carries the clock safely past the full second.
  tw.RunFor(1.05, true);
  EXPECT_EQ(label->text, "6s");
  // About 7 s have now passed: the label reads zero but the panel stays open for one more second.
  tw.RunFor(6, true);
  EXPECT_EQ(label->text, "0s");
  EXPECT_TRUE(o->activeSelf());
  tw.RunFor(1.05, true);
  EXPECT_FALSE(o->activeSelf());
  // Opening it again starts over from 7.
  o->SetActive(true);
  tw.StepFrames(1);
  EXPECT_EQ(label->text, "7s");
  // A click closes the panel at once, without waiting for the count.
  panel->ClickedOnButton();
  EXPECT_FALSE(o->activeSelf());
}

TEST(CopyToClipboard, CopiesOnlyTheCode) {
  test::TestWorld tw;
  auto* text = tw->CreateObject("Code")->AddComponent<Text>();
  text->text = "Code: QWERT";
  GameObject* message = tw->CreateObject("Copied");
  message->SetActive(false);
  auto* copy = tw->CreateObject("Copy")->AddComponent<CopyToClipboard>();
  copy->text = text;
  copy->message = message;
  tw.StepFrames(1);
  copy->CopyClipboard();
  // The "Code: " in front of the label is left out of the clipboard, so the text can be pasted
  // straight into the join field.
  EXPECT_EQ(tw->app().Clipboard(), "QWERT");
  EXPECT_TRUE(message->activeSelf());
  // The message hides itself after about two seconds.
  tw.RunFor(2.1, true);
  EXPECT_FALSE(message->activeSelf());
}

TEST(ZidoveziMultiplayer, DebugOverlayShowsTheServiceCounts) {
  test::TestWorld tw;
  auto* mp = tw->CreateObject(ZidoveziMultiplayer::kObjectName)->AddComponent<ZidoveziMultiplayer>();
  tw.StepFrames(1);
  auto& overlay = GuiOverlay::Of(tw.world());
  auto texts = [&] {
    // Labels from an earlier pass would otherwise be counted again.
    overlay.commands().clear();
    overlay.RunOnGUI(tw.world());
    std::vector<std::string> out;
    for (const GuiCommand& c : overlay.commands())
      if (c.kind == GuiCommand::Kind::Label) out.push_back(c.text);
    return out;
  };
  EXPECT_TRUE(texts().empty());
  mp->showDebug = true;
  const auto shown = texts();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0], "Debug Infos");
  // A position of 0 means the label starts with this text; the number after it is left open.
  EXPECT_EQ(shown[1].rfind("targetFrameRate: ", 0), 0u);
  // Nothing has connected in this world, so the counts and the ping are all zero.
  EXPECT_EQ(shown[2], "Players connected: 0\nPlayers in Rooms: 0\nPlayers looking for Rooms: 0");
  EXPECT_EQ(shown[3], "Rooms in use: 0\nPing To Photon: 0");
}

}  // namespace
}  // namespace zv
