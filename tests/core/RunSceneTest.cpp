// The run scene played end to end by the headless bot, as `zidovezi --autoplay` does.
#include <gtest/gtest.h>

#include <string>

#include "scenes/AutoplayBot.h"
#include "core/ScoreManager.h"
#include "scenes/GameScenes.h"
#include "tests/character/RunWorld.h"

namespace zv {
namespace {

TEST(RunScene, TheBotRunsPastTheStartLandAndItsGapsAndSumsUpTheRun) {
  test::RunWorld run(1);
  AutoplayBot* bot = AutoplayBot::Attach(run.world(), 40);
  ASSERT_TRUE(run.tw().StepUntil([&] { return bot->Done(); }, 60 * 60));
  const std::string json = bot->SummaryJson(12);
  // 40 s at 2.5 units a second, less the zoom-out at the start: well past the gaps at 40 and 90.
  EXPECT_GT(run.pm()->transform().position().x, kGroundGaps[1].to + 2) << json;
  EXPECT_TRUE(run.pm()->isAlive) << json;
  EXPECT_NE(json.find("\"death\":0"), std::string::npos) << json;
  EXPECT_NE(json.find("\"wall_ms\":12}"), std::string::npos) << json;
  const int metres = std::stoi(json.substr(json.find(':') + 1));
  EXPECT_NEAR(metres, ScoreManager::Metres(run.pm()->transform().position().x), 1);
}

TEST(RunScene, TheBotReportsTheCauseWhenItDies) {
  test::RunWorld run(1);
  AutoplayBot* bot = AutoplayBot::Attach(run.world(), 60);
  ASSERT_TRUE(run.StartRun());
  run.pm()->transform().SetPosition({kGroundEnd + 2, 1, 0});
  ASSERT_TRUE(run.tw().StepUntil([&] { return bot->Done(); }, 600));
  EXPECT_NE(bot->SummaryJson(0).find("\"death\":1"), std::string::npos) << bot->SummaryJson(0);
}

}  // namespace
}  // namespace zv
