/*
 * Queues input events on a world and checks what the next stepped frame makes of them. Events take
 * effect only with StepFrames, so the checks come after a step, and pressed or released last for
 * that one frame. The recording test plays a scripted session by frame number, keeps a snapshot of
 * each frame, and then demands the same snapshots from a replay in a second world.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/Input.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

TEST(Input, KeysAreHeldPressedAndReleasedInTheRightFrames) {
  test::TestWorld tw;
  Input& in = Input::Of(tw.world());
  // The steps run in order on the same input, and each builds on the key state left by the one
  // before: the third is no new press only because the first two left the key down. In the last
  // one the key is up both before and after, so its press and release cannot be found by comparing
  // held states between frames.
  struct Step {
    std::vector<InputEvent> events;
    bool held, pressed, released;
  };
  const auto down = InputEvent::Key(InputEvent::Kind::KeyDown, KeyCode::Space);
  const auto up = InputEvent::Key(InputEvent::Kind::KeyUp, KeyCode::Space);
  const std::vector<Step> steps = {
      {{down}, true, true, false},      // pressed this frame
      {{}, true, false, false},         // still held
      {{down}, true, false, false},     // a second down while held is not a new press
      {{up}, false, false, true},       // released
      {{}, false, false, false},
      {{down, up}, false, true, true},  // a tap inside one frame is seen as both
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    for (auto& e : steps[i].events) in.Queue(e);
    tw.StepFrames(1);
    EXPECT_EQ(in.GetKey(KeyCode::Space), steps[i].held) << "frame " << i;
    EXPECT_EQ(in.GetKeyDown(KeyCode::Space), steps[i].pressed) << "frame " << i;
    EXPECT_EQ(in.GetKeyUp(KeyCode::Space), steps[i].released) << "frame " << i;
  }
}

TEST(Input, TheMouseActsAsOneTouchBesideRealFingers) {
  test::TestWorld tw;
  Input& in = Input::Of(tw.world());
  in.PointerDown({10, 20});
  tw.StepFrames(1);
  ASSERT_EQ(in.touchCount(), 1);
  // The mouse reports as finger -1, which keeps it apart from the real finger 0 added below.
  EXPECT_EQ(in.GetTouch(0).fingerId, -1);
  EXPECT_EQ(in.GetTouch(0).phase, TouchPhase::Began);
  EXPECT_TRUE(in.GetMouseButtonDown(0));
  in.PointerMove({15, 20});
  // The second argument names the finger; without it the call acts for the mouse.
  in.PointerDown({300, 200}, 0);
  tw.StepFrames(1);
  ASSERT_EQ(in.touchCount(), 2);
  EXPECT_EQ(in.GetTouch(0).phase, TouchPhase::Moved);
  // The change covers one frame: from x 10 to 15 is 5.
  EXPECT_EQ(in.GetTouch(0).deltaPosition, (Vector2{5, 0}));
  EXPECT_EQ(in.GetTouch(1).phase, TouchPhase::Began);
  EXPECT_EQ(in.mousePosition(), (Vector2{15, 20}));  // fingers do not move the mouse
  tw.StepFrames(1);
  EXPECT_EQ(in.GetTouch(0).phase, TouchPhase::Stationary);
  in.PointerUp({15, 20});
  tw.StepFrames(1);
  EXPECT_EQ(in.GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_TRUE(in.GetMouseButtonUp(0));
  // An ended touch is still listed in the frame it ends and drops out with the next step. The
  // finger then moves up to index 0, so a touch is to be told by its fingerId, not by its index.
  tw.StepFrames(1);
  ASSERT_EQ(in.touchCount(), 1);
  EXPECT_EQ(in.GetTouch(0).fingerId, 0);
}

// A session of mixed input: keys, a held key across frames, pointer, wheel and typed text.
void Script(Input& in, int frame) {
  switch (frame) {
    case 1: in.Press(KeyCode::RightArrow); break;
    // Down and up fall into the same frame, so the recording must keep both events and their
    // order.
    case 4: in.Press(KeyCode::Space); in.Release(KeyCode::Space); break;
    case 6: in.PointerDown({100.25f, 200.5f}); break;
    case 7: in.PointerMove({140.125f, 180}); in.Scroll({0, -1.5f}); break;
    // The text holds spaces, angle brackets and a non-ASCII letter in UTF-8, all of which must
    // come back from the file unchanged.
    case 9: in.PointerUp({141, 181}); in.Type("Dino \xC3\xA4 <sprite=0>"); break;
    case 12: in.Release(KeyCode::RightArrow); in.Press(KeyCode::A); break;
    case 13: in.Queue(InputEvent::Key(InputEvent::Kind::KeyRepeat, KeyCode::A)); break;
    case 15: in.PointerDown({5, 5}, 0); break;
    case 16: in.PointerUp({6, 6}, 0); break;
    default: break;
  }
}

TEST(Input, RecordThenReplayGivesTheSameFrameByFrameInput) {
  test::TempDir dir;
  const std::string file = dir.Path() + "/run.input";
  std::vector<InputSnapshot> recorded;
  {
    // This world ends with the block, so nothing but the file links the recording to the replay.
    test::TestWorld tw;
    Input& in = Input::Of(tw.world());
    tw.StepFrames(3);  // recording starts mid-run: frames count from its start
    ASSERT_TRUE(in.StartRecording(file));
    for (int f = 0; f < 20; ++f) {
      Script(in, f);
      tw.StepFrames(1);
      recorded.push_back(in.Snapshot());
    }
    in.StopRecording();
  }
  test::TestWorld tw;
  Input& in = Input::Of(tw.world());
  ASSERT_TRUE(in.StartReplay(file));
  for (int f = 0; f < 20; ++f) {
    // Escape is pressed and never released. If live input got through, the snapshots would differ
    // from frame 2 on and the key would still be held at the end.
    if (f == 2) in.Press(KeyCode::Escape);  // live input does not leak into a replay
    tw.StepFrames(1);
    EXPECT_EQ(in.Snapshot(), recorded[static_cast<size_t>(f)]) << "frame " << f;
  }
  EXPECT_TRUE(in.replayFinished());
  EXPECT_FALSE(in.GetKey(KeyCode::Escape));
}

TEST(Input, AFileThatIsNotARecordingIsRefused) {
  test::TempDir dir;
  const std::string file = dir.Path() + "/other.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // replay tries to read it.
  std::ofstream(file) << "hello\n";
  test::TestWorld tw;
  EXPECT_FALSE(Input::Of(tw.world()).StartReplay(file));
  EXPECT_FALSE(Input::Of(tw.world()).StartReplay(dir.Path() + "/missing"));
  // A refused file must leave the input in its normal, live mode.
  EXPECT_FALSE(Input::Of(tw.world()).replaying());
}

TEST(Input, KeyNamesRoundTrip) {
  // Counting begins at 1, so the value 0 takes no part. Two keys sharing one name would fail here,
  // since the name could lead back to only one of them.
  for (int i = 1; i < static_cast<int>(KeyCode::Count); ++i) {
    const auto k = static_cast<KeyCode>(i);
    EXPECT_EQ(KeyFromName(KeyName(k)), k) << KeyName(k);
  }
}

}  // namespace
}  // namespace zv
