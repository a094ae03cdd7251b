// The device keys on a fresh device and after the store is erased: the run scene's first start
// writes and reads the defaults of the key table.
#include <gtest/gtest.h>

#include <string>

#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "platform/UI.h"
#include "tests/character/RunWorld.h"

namespace zv {
namespace {

// Reads the integer settings with a default of -1, so a missing key cannot pass for a stored one:
// arrows, music and sound must really hold 1. The dinosaur key is the opposite case and must stay
// absent. The trace text tells the two uses of these checks apart.
void ExpectFreshDevice(test::RunWorld& run, const std::string& when) {
  SCOPED_TRACE(when);
  KeyValueStore& s = run.world().store();
  MainReferences& hub = *run.hub();
  EXPECT_EQ(hub.emeraldTotal, 0);
  EXPECT_EQ(hub.emeraldTotalText->text, "Bank: 0");
  EXPECT_EQ(keys::ShownAmber(s), 0);
  EXPECT_EQ(hub.AmberText->text, "0");
  EXPECT_EQ(s.GetInt(keys::Arrows, -1), 1);
  EXPECT_FALSE(hub.JoystickIsSlider) << "the arrow buttons";
  EXPECT_EQ(s.GetInt(keys::Music, -1), 1);
  EXPECT_EQ(s.GetInt(keys::SoundEffekt, -1), 1);
  EXPECT_TRUE(hub.MusicEnabled);
  EXPECT_TRUE(hub.SoundEffectsEnabled);
  EXPECT_FALSE(s.HasKey(keys::LastDinoID)) << "the starter dinosaur is the default";
  EXPECT_EQ(s.GetString(keys::OUTFITLASTWEAPON), "spear");
}

TEST(DeviceKeys, AnErasedStoreStartsLikeAFreshDevice) {
  test::RunWorld run;
  ASSERT_TRUE(run.StartRun());
  ExpectFreshDevice(run, "fresh device");

  KeyValueStore& s = run.world().store();
  s.SetInt(keys::emeraldTotal, 7);
  keys::AddAmber(s, 1);
  // One amber is kept as 8 eighths, so adding 1 amber and then 7 eighths gives 15, and 15 / 8
  // shows as 1.
  s.SetInt(keys::TotalAmber, s.GetInt(keys::TotalAmber, 0) + 7);  // 15 eighths
  s.SetInt(keys::Music, 0);
  s.SetInt(keys::Arrows, 0);
  s.SetInt(keys::LastDinoID, 2);
  s.SetInt(keys::highscore, 300);
  s.SetString(keys::OUTFITLASTWEAPON, "sword");
  s.Save();
  run.Frames(1);
  EXPECT_EQ(run.hub()->AmberText->text, "1") << "15 eighths are one whole amber";
  EXPECT_EQ(run.hub()->emeraldTotalText->text, "Bank: 7");

  // The scene is loaded again after the erase because a run's start writes the defaults; the store
  // itself only forgets.
  s.DeleteAll();
  s.Save();
  run.world().LoadSceneNow("levelStart");
  ASSERT_TRUE(run.StartRun());
  ExpectFreshDevice(run, "after the erase");
}

}  // namespace
}  // namespace zv
