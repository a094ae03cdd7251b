// Scenes by name, objects kept across loads, and several worlds side by side.
#include <gtest/gtest.h>

#include <thread>

#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

using test::TestWorld;

// The kept-singleton pattern: the first copy keeps itself across loads, a later copy removes itself.
class Keeper : public Component {
 public:
  // The claim is held by the world, so one world can have its Keeper while another has none.
  void Awake() override { world().ClaimSingleton(this); }
};

void RegisterScenes(World& w) {
  w.RegisterScene("Main", [](World& world) {
    world.CreateObject("Menu");
    world.CreateObject("Manager")->AddComponent<Keeper>();
  });
  // This scene has no Manager of its own, so a Keeper found after loading it must have been
  // carried over from "Main".
  w.RegisterScene("levelStart", [](World& world) { world.CreateObject("References"); });
}

TEST(Scenes, LoadingDestroysWhatIsNotKeptAndASecondKeeperRemovesItself) {
  TestWorld tw;
  RegisterScenes(tw.world());
  tw->LoadSceneNow("Main");
  EXPECT_EQ(tw->ActiveSceneName(), "Main");
  // A Ref turns false once its object is destroyed, which a plain pointer could not show.
  Ref<GameObject> menu(tw->Find("Menu"));
  Ref<Keeper> keeper(tw->Find("Manager")->GetComponent<Keeper>());

  tw->LoadScene("levelStart");
  EXPECT_TRUE(menu) << "the switch waits for the end of the frame";
  tw.StepFrames(1);
  EXPECT_FALSE(menu);
  EXPECT_TRUE(keeper);
  EXPECT_NE(tw->Find("References"), nullptr);

  tw->LoadScene("Main");
  // "Main" builds a second Manager. Two frames leave room for the switch and for the removal of
  // that copy.
  tw.StepFrames(2);
  EXPECT_TRUE(keeper);
  EXPECT_EQ(tw->FindObjectsOfType<Keeper>().size(), 1u);
  EXPECT_EQ(tw.world().Instance<Keeper>().Get(), keeper.Get());

  tw->LoadScene("nowhere");
  EXPECT_TRUE(tw.log().Contains(LogLevel::Error, "No scene named \"nowhere\""));
}

TEST(Scenes, AsynchronousLoadReportsProgressAndWaitsForActivation) {
  TestWorld tw;
  RegisterScenes(tw.world());
  tw->LoadSceneNow("Main");
  auto op = tw->LoadSceneAsync("levelStart");
  // Holding the activation back lets the load advance to 0.9 and stay there, with the old scene
  // still active, until the flag is set again.
  op->allowSceneActivation = false;
  std::vector<float> progress;
  for (int i = 0; i < 6; ++i) {
    tw.StepFrames(1);
    progress.push_back(op->progress);
  }
  EXPECT_FALSE(op->isDone);
  EXPECT_EQ(tw->ActiveSceneName(), "Main");
  EXPECT_FLOAT_EQ(progress.back(), 0.9f);
  // Sorted values mean that the reported progress never went backwards.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  op->allowSceneActivation = true;
  tw.StepFrames(1);
  EXPECT_TRUE(op->isDone);
  EXPECT_FLOAT_EQ(op->progress, 1.f);
  EXPECT_EQ(tw->ActiveSceneName(), "levelStart");
}

TEST(Worlds, TwoWorldsKeepTheirOwnTimeObjectsDrawsAndInstances) {
  TestWorld a(42), b(42);
  RegisterScenes(a.world());
  RegisterScenes(b.world());
  a->LoadSceneNow("Main");
  b->LoadSceneNow("levelStart");
  a->time().timeScale = 0.5;
  for (int i = 0; i < 30; ++i) {
    a.StepFrames(1);
    b.StepFrames(1);
  }
  // Thirty frames make 0.5 seconds at full speed, as in b, and half of that at a's time scale of
  // 0.5.
  EXPECT_NEAR(a->time().time, 0.25, 1e-9);
  EXPECT_NEAR(b->time().time, 0.5, 1e-9);
  EXPECT_NE(a->Find("Menu"), nullptr);
  EXPECT_EQ(b->Find("Menu"), nullptr);
  EXPECT_TRUE(a->Instance<Keeper>());
  EXPECT_FALSE(b->Instance<Keeper>());
  // Same seed, same draws; drawing in one does not move the other.
  const int fromA = a->random().Range(0, 1000000);
  // This extra draw moves only a's generator on. If the two shared state, b's first draw below
  // would no longer match a's first.
  a->random().Range(0, 10);
  EXPECT_EQ(b->random().Range(0, 1000000), fromA);
}

TEST(Worlds, RandomDrawsStayInTheirInclusiveRanges) {
  Random r(7);
  std::vector<int> hits(5, 0);
  for (int i = 0; i < 5000; ++i) {
    const int v = r.Range(0, 4);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 4);
    ++hits[static_cast<size_t>(v)];
  }
  // 5000 draws over five values average 1000 each, so 800 leaves room for chance, and the fixed
  // seed repeats the same draws on each run.
  for (int h : hits) EXPECT_GT(h, 800) << "every value of 0..4 comes up";
  for (int i = 0; i < 1000; ++i) {
    const float f = r.Range(-2.f, 3.f);
    ASSERT_GE(f, -2.f);
    ASSERT_LE(f, 3.f);
  }
  // A range with equal ends is allowed and has just one possible result.
  EXPECT_EQ(r.Range(3, 3), 3);
}

TEST(Worlds, PostedCallsRunInTheNextPump) {
  TestWorld tw;
  int calls = 0;
  std::thread worker([&] { tw->Post([&] { ++calls; }); });
  // After the join the call has certainly been posted, so a count of 0 shows that it is waiting,
  // not that the thread was late.
  worker.join();
  EXPECT_EQ(calls, 0);
  tw.StepFrames(1);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zv
