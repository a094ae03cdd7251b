/*
 * Drives animator controllers and a particle system through small time steps and checks what comes
 * out: the current state, the shown sprite, tracked values, event counts and live particles. The
 * fixture attaches one four-state controller to an object that also has a sprite renderer, and
 * steps one frame so that the entry state is active before a test begins. Parameters set on the
 * animator take effect at the next stepped frame. Where exact time matters, the tests call Play,
 * Advance or Simulate directly, so the result does not hang on the length of a world frame.
 */
#include <gtest/gtest.h>

#include "platform/Render.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

Sprite Frame(const char* name) { return Sprite::File(name, {1, 1}); }

std::shared_ptr<AnimatorController> DinoController() {
  auto c = std::make_shared<AnimatorController>();
  c->AddParameter("Speed", AnimatorParameterType::Float)
      .AddParameter("IsJumping", AnimatorParameterType::Bool)
      .AddParameter("NumberTrigger", AnimatorParameterType::Trigger)
      .AddState("Idle", AnimationClip::Frames({Frame("idle")}, 1))
      .AddState("Run", AnimationClip::Frames({Frame("run0"), Frame("run1"), Frame("run2"), Frame("run3")}, 8))
      .AddState("Jump", AnimationClip::Frames({Frame("jump")}, 1))
      .AddState("Pop", AnimationClip::Frames({Frame("pop")}, 1, false));
  c->AddTransition({"Idle", "Run", {{ConditionMode::Greater, "Speed", 0.1f}}});
  c->AddTransition({"Run", "Idle", {{ConditionMode::Less, "Speed", 0.1f}}});
  // An empty source name matches whichever state is current, so one entry serves Idle, Run and Pop
  // alike.
  c->AddTransition({"", "Jump", {{ConditionMode::If, "IsJumping"}}});
  c->AddTransition({"Jump", "Idle", {{ConditionMode::IfNot, "IsJumping"}}});
  // The last value lets Pop be entered again from Pop itself, which the restart check needs; the
  // Jump entry leaves it out and so stays put while its bool is set.
  c->AddTransition({"", "Pop", {{ConditionMode::If, "NumberTrigger"}}, false, 1, true});
  // With no conditions, only the exit time counts: the state is left once the normalized time
  // reaches 1, the end of the clip.
  c->AddTransition({"Pop", "Idle", {}, true, 1});
  return c;
}

struct AnimatorFixture : ::testing::Test {
  test::TestWorld tw;
  SpriteRenderer* sr = nullptr;
  Animator* anim = nullptr;
  void SetUp() override {
    auto* o = tw->CreateObject("dino");
    sr = o->AddComponent<SpriteRenderer>();
    anim = o->AddComponent<Animator>(DinoController());
    tw.StepFrames(1);
  }
  std::string State() const { return anim->GetCurrentStateInfo().name; }
};

TEST_F(AnimatorFixture, ParametersDriveTheTransitions) {
  EXPECT_EQ(State(), "Idle");
  EXPECT_EQ(sr->sprite.path, "idle");
  anim->SetFloat("Speed", 1);
  tw.StepFrames(1);
  EXPECT_EQ(State(), "Run");
  anim->SetBool("IsJumping", true);  // from any state
  tw.StepFrames(1);
  EXPECT_EQ(State(), "Jump");
  tw.StepFrames(3);
  EXPECT_EQ(State(), "Jump") << "a bool stays set: no transition back to itself";
  anim->SetBool("IsJumping", false);
  // Jump has no direct way to Run. One transition is taken per frame, so Idle shows for a frame
  // although Speed already asks for Run.
  tw.StepFrames(1);
  EXPECT_EQ(State(), "Idle");
  tw.StepFrames(1);
  EXPECT_EQ(State(), "Run") << "Speed is still 1";
}

TEST_F(AnimatorFixture, ATriggerIsUsedUpByTheTransitionItFires) {
  anim->SetTrigger("NumberTrigger");
  tw.StepFrames(1);
  EXPECT_EQ(State(), "Pop");
  EXPECT_FALSE(anim->GetBool("NumberTrigger"));
  tw.StepFrames(2);
  EXPECT_LT(anim->GetCurrentStateInfo().normalizedTime, 0.1f) << "not re-entered without a new trigger";
  anim->SetTrigger("NumberTrigger");  // may restart itself
  // Half a second brings the 1 s clip to a normalized time of about 0.5, so a value below 0.05
  // after the next trigger can only come from a restart.
  tw.RunFor(0.5);
  anim->SetTrigger("NumberTrigger");
  tw.StepFrames(1);
  EXPECT_EQ(State(), "Pop");
  EXPECT_LT(anim->GetCurrentStateInfo().normalizedTime, 0.05f);
  tw.RunFor(1.1);  // the exit time of the one-shot leads back to idle
  EXPECT_EQ(State(), "Idle");
}

TEST_F(AnimatorFixture, PlayFromANormalizedTimeShowsTheMatchingFrame) {
  anim->SetFloat("Speed", 1);
  // Half way through 4 frames is 0.5 x 4 = 2, the frame run2. The sprite changes within Play
  // itself, without a world step in between.
  anim->Play("Run", 0.5f);
  EXPECT_EQ(sr->sprite.path, "run2");
  EXPECT_FLOAT_EQ(anim->GetCurrentStateInfo().normalizedTime, 0.5f);
  anim->Advance(0.125f);  // one frame at 8 per second
  EXPECT_EQ(sr->sprite.path, "run3");
  anim->Advance(0.125f);  // loops round
  EXPECT_EQ(sr->sprite.path, "run0");
  // Setting an unknown parameter is not fatal. The warning is logged once per name, so the second
  // call adds nothing to the count.
  anim->SetFloat("Nope", 1);
  anim->SetFloat("Nope", 2);
  EXPECT_EQ(tw.log().Count("Parameter 'Nope' does not exist."), 1u);
}

TEST(Animator, TransformTracksAndEventsFollowTheClip) {
  test::TestWorld tw;
  auto* arrow = tw->CreateObject("RightArrow");
  auto* child = tw->CreateObject("Icon", &arrow->transform());
  child->AddComponent<SpriteRenderer>();
  AnimationClip pulse;
  pulse.length = 1;
  // An empty path means the animator's own object, and "Icon" its child of that name. Keys are
  // pairs of time and value with straight lines between them: at 0.25 the scale is half way from 1
  // to 0.8, so 0.9, and the alpha is 0.75.
  pulse.tracks.push_back({"", TrackProperty::ScaleX, {{{0, 1}, {0.5f, 0.8f}, {1, 1}}}});
  pulse.tracks.push_back({"Icon", TrackProperty::ColorA, {{{0, 1}, {1, 0}}}});
  int hits = 0;
  pulse.events.push_back({0.5f, [&hits](Animator&) { ++hits; }});
  auto c = std::make_shared<AnimatorController>();
  c->AddState("Pulse", pulse);
  auto* anim = arrow->AddComponent<Animator>(c);
  anim->Advance(0.25f);
  EXPECT_NEAR(arrow->transform().localScale().x, 0.9f, 1e-5);
  EXPECT_NEAR(child->GetComponent<SpriteRenderer>()->color.a, 0.75f, 1e-5);
  for (int i = 0; i < 20; ++i) anim->Advance(0.1f);  // to 2.25 s: the event at 0.5 and 1.5
  EXPECT_EQ(hits, 2);
}

TEST(Particles, BurstsAndRateEmitAndParticlesDieAfterTheirLifetime) {
  test::TestWorld tw;
  auto* ps = tw->CreateObject("LandingPuff")->AddComponent<ParticleSystem>();
  // Emission must begin at the Play call below, so that the times add up from zero.
  ps->playOnAwake = false;
  ps->looping = false;
  ps->duration = 1;
  ps->rateOverTime = 0;
  ps->bursts = {{0, 5}};
  ps->lifetimeMin = ps->lifetimeMax = 0.5f;
  ps->Play();
  ps->Simulate(0.05f);
  EXPECT_EQ(ps->particles().size(), 5u);
  // With the step above this makes 13 x 0.05 = 0.65 s: past the 0.5 s lifetime, so the particles
  // are gone, but short of the 1 s duration, so the system still plays. The 8 steps further down
  // reach 1.05 s and end it.
  for (int i = 0; i < 12; ++i) ps->Simulate(0.05f);
  EXPECT_TRUE(ps->particles().empty());
  EXPECT_TRUE(ps->isPlaying());
  for (int i = 0; i < 8; ++i) ps->Simulate(0.05f);
  EXPECT_FALSE(ps->isPlaying()) << "a one-shot stops after its duration";
  EXPECT_FALSE(ps->isAlive());

  ps->bursts.clear();
  // 20 per second over 10 steps of 0.1 s gives 20 particles. The lifetime of 5 s keeps them all
  // alive for the count, and the tolerance of 1 allows for rounding at the ends.
  ps->rateOverTime = 20;
  ps->lifetimeMin = ps->lifetimeMax = 5;
  ps->Play();
  for (int i = 0; i < 10; ++i) ps->Simulate(0.1f);
  EXPECT_NEAR(static_cast<double>(ps->particles().size()), 20.0, 1.0);
  // Particles keep their own random source: the game's draws are not shifted by them.
  test::TestWorld other;
  EXPECT_EQ(tw->random().NextU64(), other->random().NextU64());
}

}  // namespace
}  // namespace zv
