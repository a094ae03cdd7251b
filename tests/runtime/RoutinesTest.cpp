// Routines: waits, restart by name, lifetime with the owner, nesting.
#include <gtest/gtest.h>

#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

using test::TestWorld;

// Exercises routines, coroutines that a component owns and the world resumes as frames pass.
// Runner supplies the bodies that most tests start, and these record their progress in log and
// ticks for comparison after the world has been stepped. A body runs at once up to its first wait,
// so entries can appear before any frame. A routine ends by finishing, by being stopped, by
// throwing, or with the deactivation or destruction of its object, and RoutineCount shows whether
// any are left in the world.
class Runner : public Component {
 public:
  std::vector<std::string> log;
  int ticks = 0;
  bool flag = false;

  Routine GameWait(double s) {
    co_await WaitForSeconds(s);
    log.push_back("game");
  }
  Routine RealWait(double s) {
    co_await WaitForSecondsRealtime(s);
    log.push_back("real");
  }
  Routine Ticker() {
    // The loop has no exit, so this routine runs until something outside ends it.
    for (;;) {
      ++ticks;
      co_await NextFrame();
    }
  }
  Routine Child() {
    log.push_back("child begins");
    co_await WaitForSeconds(0.1);
    log.push_back("child ends");
  }
  Routine Parent() {
    log.push_back("parent begins");
    // Child begins within the same call, before Parent first gives up control, so both "begins"
    // entries are there as soon as StartRoutine returns.
    co_await Child();
    log.push_back("parent resumes");
  }
  Routine WaitOnFlag() {
    // The condition reads flag through this, so a test can release the routine by setting the
    // field from outside.
    co_await WaitUntil([this] { return flag; });
    log.push_back("flag");
  }
  Routine Throws() {
    // Waiting first makes the exception surface when a frame resumes the routine, not inside
    // StartRoutine.
    co_await NextFrame();
    throw std::runtime_error("boom");
  }
};

TEST(Routines, GameTimeStopsWithTheTimeScaleAndRealTimeDoesNot) {
  TestWorld tw;
  auto* r = tw->CreateObject("r")->AddComponent<Runner>();
  r->StartRoutine("g", r->GameWait(0.5));
  r->StartRoutine("r", r->RealWait(0.5));
  tw->time().timeScale = 0;
  // A whole second passes at scale 0, twice what either routine asked for, yet GameWait has used
  // up none of its half second.
  tw.RunFor(1.0, /*realTime=*/true);
  EXPECT_EQ(r->log, (std::vector<std::string>{"real"}));
  tw->time().timeScale = 1;
  tw.RunFor(0.6);
  EXPECT_EQ(r->log, (std::vector<std::string>{"real", "game"}));
}

TEST(Routines, RestartByNameKeepsOneInstance) {
  TestWorld tw;
  auto* r = tw->CreateObject("r")->AddComponent<Runner>();
  r->StartRoutine("tick", r->Ticker());
  r->RestartRoutine("tick", r->Ticker());
  r->RestartRoutine("tick", r->Ticker());
  EXPECT_EQ(tw->RoutineCount(), 1u);
  // Starting already ran Ticker up to its first wait, so the frames are counted as a difference
  // from this value.
  const int before = r->ticks;
  tw.StepFrames(10);
  EXPECT_EQ(r->ticks - before, 10) << "one tick per frame: only one instance runs";
  r->StopRoutine("tick");
  EXPECT_FALSE(r->IsRoutineRunning("tick"));
  tw.StepFrames(3);
  EXPECT_EQ(r->ticks - before, 10);
}

TEST(Routines, EndWithTheirObject) {
  TestWorld tw;
  auto* obj = tw->CreateObject("r");
  auto* r = obj->AddComponent<Runner>();
  r->StartRoutine("tick", r->Ticker());
  r->StartRoutine("g", r->GameWait(0.1));
  // This comes before GameWait's 0.1 seconds are over. The half second run after reactivation
  // would be ample for "game" to appear if the routine had only been paused.
  obj->SetActive(false);
  EXPECT_EQ(tw->RoutineCount(), 0u);
  obj->SetActive(true);
  tw.RunFor(0.5);
  EXPECT_TRUE(r->log.empty()) << "a deactivation ends routines for good";

  r->StartRoutine("tick", r->Ticker());
  tw->Destroy(obj);
  tw.StepFrames(2);  // the destroyed object's routine frame is gone; nothing touches it
  EXPECT_EQ(tw->RoutineCount(), 0u);
}

TEST(Routines, AwaitingAnotherRoutineResumesWhenItEnds) {
  TestWorld tw;
  auto* r = tw->CreateObject("r")->AddComponent<Runner>();
  r->StartRoutine("parent", r->Parent());
  EXPECT_EQ(r->log, (std::vector<std::string>{"parent begins", "child begins"}));
  tw.RunFor(0.2);
  EXPECT_EQ(r->log,
            (std::vector<std::string>{"parent begins", "child begins", "child ends", "parent resumes"}));

  // Awaiting a routine by handle.
  struct Waiter : Component {
    bool resumed = false;
    Routine Wait(RoutineHandle h) {
      // This waits on a routine that belongs to another component and is already running; it does
      // not start a second one.
      co_await h;
      resumed = true;
    }
  };
  auto* w = r->gameObject().AddComponent<Waiter>();
  RoutineHandle flagRoutine = r->StartRoutine("flag", r->WaitOnFlag());
  w->StartRoutine("wait", w->Wait(flagRoutine));
  tw.StepFrames(5);
  EXPECT_FALSE(w->resumed);
  r->flag = true;
  // One frame is enough for both steps: the flag routine sees its condition and ends, and the
  // routine waiting on it resumes.
  tw.StepFrames(1);
  EXPECT_TRUE(w->resumed);
}

TEST(Routines, StoppingTheParentStopsTheNestedRoutine) {
  TestWorld tw;
  auto* r = tw->CreateObject("r")->AddComponent<Runner>();
  r->StartRoutine("parent", r->Parent());
  // Parent is suspended inside Child at this point, so a count of 0 means that both are gone. The
  // 0.3 seconds that follow outlast Child's 0.1 second wait and would reveal a survivor.
  r->StopRoutine("parent");
  EXPECT_EQ(tw->RoutineCount(), 0u);
  tw.RunFor(0.3);
  EXPECT_EQ(r->log, (std::vector<std::string>{"parent begins", "child begins"}));
}

TEST(Routines, AFailingRoutineIsLoggedAndEnds) {
  TestWorld tw;
  auto* r = tw->CreateObject("r")->AddComponent<Runner>();
  r->StartRoutine("bad", r->Throws());
  tw.StepFrames(2);
  EXPECT_TRUE(tw.log().Contains(LogLevel::Error, "Routine \"bad\" failed: boom"));
  EXPECT_EQ(tw->RoutineCount(), 0u);
}

TEST(Routines, EndOfFrameAndPhysicsStepWaits) {
  TestWorld tw;
  struct Phases : Component {
    std::vector<std::string> seen;
    void LateUpdate() override { seen.push_back("late"); }
    Routine EndOfFrame() {
      co_await WaitForEndOfFrame();
      seen.push_back("end");
    }
    Routine Fixed() {
      co_await WaitForFixedUpdate();
      seen.push_back("fixed");
    }
  };
  auto* p = tw->CreateObject("p")->AddComponent<Phases>();
  tw.StepFrames(1);
  // Drops the "late" entry of the first frame so that only the next one is compared.
  p->seen.clear();
  p->StartRoutine(p->EndOfFrame());
  p->StartRoutine(p->Fixed());
  tw.StepFrames(1);
  // The entries follow the phases of the frame, not the order of starting: the end-of-frame
  // routine was started first but finishes last.
  EXPECT_EQ(p->seen, (std::vector<std::string>{"fixed", "late", "end"}));

  // No physics step while the time scale is 0: the wait holds.
  p->seen.clear();
  tw->time().timeScale = 0;
  p->StartRoutine(p->Fixed());
  tw.StepFrames(3);
  EXPECT_EQ(p->seen, (std::vector<std::string>{"late", "late", "late"}));
}

TEST(Routines, ScheduledCallsRunOnGameTimeAndEndWithTheOwner) {
  TestWorld tw;
  auto* obj = tw->CreateObject("s");
  auto* c = obj->AddComponent<Runner>();
  int once = 0, repeated = 0;
  c->Schedule("once", 0.25, [&] { ++once; });
  // The first call is due after 0.0 seconds and the next ones every 0.5, so the fourth would fall
  // at 1.5, beyond the 1.2 seconds run here.
  c->ScheduleRepeating("rep", 0.0, 0.5, [&] { ++repeated; });
  tw.RunFor(1.2);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(repeated, 3);  // at 0, 0.5 and 1.0
  EXPECT_TRUE(c->IsScheduled("rep"));
  obj->SetActive(false);
  // No frame is stepped in between, so the deactivation itself must drop the repeating call.
  EXPECT_FALSE(c->IsScheduled("rep"));
}

}  // namespace
}  // namespace zv
