// The moments at which the runtime calls components, and the lifetime of objects.
#include <gtest/gtest.h>

#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

using test::TestWorld;

// Writes every moment it receives into a shared journal.
class Journal : public Component {
 public:
  explicit Journal(std::vector<std::string>* out, std::string tag) : out_(out), tag_(std::move(tag)) {}
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override { Note("Update"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  void Note(const std::string& m) { out_->push_back(tag_ + ":" + m); }

 private:
  std::vector<std::string>* out_;
  std::string tag_;
};

// Creates a Journal object during its first Update.
class Spawner : public Component {
 public:
  explicit Spawner(std::vector<std::string>* out) : out_(out) {}
  void Update() override {
    if (done_) return;
    done_ = true;
    world().CreateObject("child")->AddComponent<Journal>(out_, "late");
  }

 private:
  std::vector<std::string>* out_;
  bool done_ = false;
};

TEST(Moments, CreationOrderAndStartBeforeFirstUpdate) {
  std::vector<std::string> j;  // outlives the world, whose teardown still writes to it
  TestWorld tw;
  auto* a = tw->CreateObject("a");
  a->AddComponent<Journal>(&j, "a");
  a->AddComponent<Spawner>(&j);
  EXPECT_EQ(j, (std::vector<std::string>{"a:Awake", "a:OnEnable"}));
  tw.StepFrames(1);
  // Created during the frame's Update: awake at once, started before its own first Update.
  EXPECT_EQ(j, (std::vector<std::string>{"a:Awake", "a:OnEnable", "a:Start", "a:Update", "late:Awake",
                                         "late:OnEnable"}));
  j.clear();
  tw.StepFrames(1);
  // Its Start came at the top of the next frame, before any physics step or Update.
  EXPECT_EQ(j, (std::vector<std::string>{"late:Start", "a:Update", "late:Update"}));
}

TEST(Moments, ConstructionScopeWakesWithSiblingsInPlace) {
  struct Needy : Component {
    bool sawSibling = false;
    void Awake() override { sawSibling = GetComponent<Journal>() != nullptr; }
  };
  std::vector<std::string> j;
  TestWorld tw;
  tw->RegisterTemplate("thing", [&](World& w) {
    auto* o = w.CreateObject("thing");
    o->AddComponent<Needy>();
    o->AddComponent<Journal>(&j, "t");
    return o;
  });
  GameObject* o = tw->Instantiate("thing", {3, 4, 0});
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(o->GetComponent<Needy>()->sawSibling);
  EXPECT_EQ(o->transform().position(), Vector3(3, 4, 0));
  EXPECT_EQ(tw->Instantiate("missing"), nullptr);
  EXPECT_TRUE(tw.log().Contains(LogLevel::Error, "No template named \"missing\""));
}

TEST(Moments, EnableAndDisableFollowTheParent) {
  std::vector<std::string> j;  // outlives the world, whose teardown still writes to it
  TestWorld tw;
  auto* parent = tw->CreateObject("parent");
  auto* child = tw->CreateObject("child", &parent->transform());
  child->AddComponent<Journal>(&j, "c");
  tw.StepFrames(1);
  j.clear();

  parent->SetActive(false);
  EXPECT_FALSE(child->activeInHierarchy());
  EXPECT_TRUE(child->activeSelf());
  EXPECT_EQ(tw->Find("child"), nullptr) << "Find sees active objects only";
  tw.StepFrames(2);
  EXPECT_EQ(j, (std::vector<std::string>{"c:OnDisable"}));

  // A child switched off stays off when the parent comes back.
  child->SetActive(false);
  parent->SetActive(true);
  EXPECT_FALSE(child->activeInHierarchy());
  child->SetActive(true);
  EXPECT_EQ(j, (std::vector<std::string>{"c:OnDisable", "c:OnEnable"}));

  // Awake waits for the first activation of an object created inactive.
  j.clear();
  auto* sleeper = tw->CreateObject("sleeper", &parent->transform());
  parent->SetActive(false);
  sleeper->AddComponent<Journal>(&j, "s");
  EXPECT_EQ(j, (std::vector<std::string>{"c:OnDisable"}));
  parent->SetActive(true);
  EXPECT_EQ(j, (std::vector<std::string>{"c:OnDisable", "c:OnEnable", "s:Awake", "s:OnEnable"}));
}

TEST(Moments, StartWaitsForActivationOrEnablingHoweverLongItTakes) {
  std::vector<std::string> j;  // outlives the world, whose teardown still writes to it
  TestWorld tw;
  auto* off = tw->CreateObject("off");
  off->SetActive(false);
  off->AddComponent<Journal>(&j, "off");
  auto* disabled = tw->CreateObject("disabled")->AddComponent<Journal>(&j, "dis");
  disabled->SetEnabled(false);
  auto* doomed = tw->CreateObject("doomed");
  doomed->SetActive(false);
  doomed->AddComponent<Journal>(&j, "doomed");
  tw.StepFrames(30);
  j.clear();

  // Woken late, each starts at the top of the next frame, once, before its first Update.
  off->SetActive(true);
  disabled->SetEnabled(true);
  tw->Destroy(doomed);
  tw.StepFrames(1);
  EXPECT_EQ(j, (std::vector<std::string>{"off:Awake", "off:OnEnable", "dis:OnEnable", "off:Start", "dis:Start",
                                         "off:Update", "dis:Update"}));
  j.clear();
  // Switched off and on again after starting: no second Start.
  off->SetActive(false);
  off->SetActive(true);
  tw.StepFrames(1);
  EXPECT_EQ(j, (std::vector<std::string>{"off:OnDisable", "off:OnEnable", "off:Update", "dis:Update"}));
}

TEST(Moments, FindsSeeActiveObjectsInCreationOrderAsTheySwitchOnAndOff) {
  std::vector<std::string> j;
  TestWorld tw;
  auto* first = tw->CreateObject("twin");
  first->SetTag("Pair");
  first->AddComponent<Journal>(&j, "first");
  auto* parent = tw->CreateObject("parent");
  auto* second = tw->CreateObject("twin", &parent->transform());
  second->SetTag("Pair");
  second->AddComponent<Journal>(&j, "second");
  auto journals = [&] {
    std::vector<std::string> names;
    for (Journal* c : tw->FindObjectsOfType<Journal>())
      names.push_back(c->gameObject().transform().parent() ? "second" : "first");
    return names;
  };

  EXPECT_EQ(tw->Find("twin"), first);
  first->SetActive(false);
  EXPECT_EQ(tw->Find("twin"), second);
  EXPECT_EQ(tw->FindWithTag("Pair"), second);
  // Back on, it is found first again: the order is the order of creation, not of switching on.
  first->SetActive(true);
  EXPECT_EQ(tw->Find("twin"), first);
  EXPECT_EQ(journals(), (std::vector<std::string>{"first", "second"}));
  parent->SetActive(false);  // takes the child with it
  EXPECT_EQ(tw->FindGameObjectsWithTag("Pair"), std::vector<GameObject*>{first});
  EXPECT_EQ(tw->FindObjectsOfType<Journal>(true).size(), 2u) << "inactive ones when asked for";
  tw->Destroy(first);
  tw.StepFrames(1);
  EXPECT_EQ(tw->Find("twin"), nullptr);
  parent->SetActive(true);
  EXPECT_EQ(tw->Find("twin"), second);
  EXPECT_EQ(tw->Find("parent/twin"), second);
  EXPECT_EQ(journals(), (std::vector<std::string>{"second"}));
}

TEST(Moments, DestroyIsDeferredToTheEndOfTheFrameAndTakesChildren) {
  std::vector<std::string> j;  // outlives the world, whose teardown still writes to it
  TestWorld tw;
  auto* parent = tw->CreateObject("parent");
  auto* child = tw->CreateObject("child", &parent->transform());
  child->AddComponent<Journal>(&j, "c");
  Ref<GameObject> parentRef(parent), childRef(child);
  tw.StepFrames(1);
  j.clear();

  tw->Destroy(parent);
  EXPECT_TRUE(parentRef) << "still there until the frame ends";
  EXPECT_EQ(tw->Find("parent"), nullptr);
  EXPECT_TRUE(j.empty());
  tw.StepFrames(1);
  EXPECT_FALSE(parentRef);
  EXPECT_FALSE(childRef);
  // Marked objects take no further Update.
  EXPECT_EQ(j, (std::vector<std::string>{"c:OnDisable", "c:OnDestroy"}));

  auto* later = tw->CreateObject("later");
  Ref<GameObject> laterRef(later);
  tw->Destroy(later, 0.5);
  tw.RunFor(0.4);
  EXPECT_TRUE(laterRef);
  tw.RunFor(0.2);
  EXPECT_FALSE(laterRef);
}

TEST(Moments, TransformHierarchyKeepsWorldPlacement) {
  TestWorld tw;
  auto* platform = tw->CreateObject("platform");
  platform->transform().SetPosition({10, 2, 0});
  auto* rider = tw->CreateObject("rider");
  rider->transform().SetPosition({11, 3, 0});
  rider->transform().SetParent(&platform->transform());
  EXPECT_EQ(rider->transform().localPosition(), Vector3(1, 1, 0));
  platform->transform().Translate({5, 0, 0});
  EXPECT_EQ(rider->transform().position(), Vector3(16, 3, 0));

  platform->transform().SetLocalEulerZ(90);
  Vector3 p = rider->transform().position();
  EXPECT_NEAR(p.x, 14, 1e-4);
  EXPECT_NEAR(p.y, 3, 1e-4);
  Vector3 back = platform->transform().InverseTransformPoint(p);
  EXPECT_NEAR(back.x, 1, 1e-4);
  EXPECT_NEAR(back.y, 1, 1e-4);

  EXPECT_EQ(tw->Find("platform/rider"), rider);
  EXPECT_EQ(platform->transform().Find("rider"), &rider->transform());
}

}  // namespace
}  // namespace zv
