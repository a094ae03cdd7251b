// The icons of active items: one slot per item, its blink before the end and its removal.
#include <gtest/gtest.h>

#include "multiplayer/race/SetStatusImage.h"
#include "platform/UI.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

struct StatusRow {
  test::TestWorld tw;
  SetStatusImage* status = nullptr;
  StatusRow() {
    status = tw->CreateObject("SetStatusImage")->AddComponent<SetStatusImage>();
    status->SlotTemplate = BuildStatusSlot;
  }
  GameObject* Slot(int id) { return status->Slots[size_t(id)].Get(); }
  std::string State(int id) { return Slot(id)->GetComponent<Animator>()->GetCurrentStateInfo().name; }
  bool IconShown(int slotId, int icon) {
    Transform* t = Slot(slotId)->transform().Find(SetStatusImage::IconName(icon));
    return t && t->gameObject().activeSelf();
  }
};

TEST(StatusImages, ASlotShowsItsIconBlinksForTheLastTwoSecondsAndThenGoes) {
  StatusRow row;
  row.status->SwitchImageStatus(2, 5);
  ASSERT_TRUE(row.Slot(2));
  EXPECT_TRUE(row.IconShown(2, 2));
  EXPECT_FALSE(row.IconShown(2, 0));
  row.status->SwitchImageStatus(4, 5);
  row.tw.StepFrames(1);
  // Each icon has its own place in the row.
  EXPECT_NE(row.Slot(2)->GetComponent<RectTransform>()->anchoredPosition.x,
            row.Slot(4)->GetComponent<RectTransform>()->anchoredPosition.x);

  row.tw.RunFor(2.8);
  EXPECT_EQ(row.State(2), "Idle");
  row.tw.RunFor(0.4);
  EXPECT_EQ(row.State(2), "Switch");
  row.tw.RunFor(2);
  EXPECT_FALSE(row.Slot(2)) << "the slot goes when its time is up";
  EXPECT_FALSE(row.Slot(4));
}

TEST(StatusImages, ANewerSwitchKeepsTheSlotAndZeroHidesAtOnce) {
  StatusRow row;
  row.status->SwitchImageStatus(7, 4);
  GameObject* first = row.Slot(7);
  row.tw.RunFor(3);
  ASSERT_EQ(row.State(7), "Switch");
  row.status->SwitchImageStatus(7, 4);  // the bubble taken again
  EXPECT_EQ(row.Slot(7), first);
  EXPECT_EQ(row.State(7), "Idle") << "a renewed item stops blinking";
  row.tw.RunFor(1.5);  // past the first switch's end
  ASSERT_EQ(row.Slot(7), first);
  EXPECT_EQ(row.State(7), "Idle");
  row.tw.RunFor(3);
  EXPECT_FALSE(row.Slot(7));

  row.status->SwitchImageStatus(0, 10);
  row.tw.StepFrames(1);
  row.status->SwitchImageStatus(0, 0);  // the carrot ended early
  EXPECT_FALSE(row.Slot(0));
  row.status->SwitchImageStatus(0, 3);  // and a new one comes before the old timer runs out
  row.tw.RunFor(3.5);
  EXPECT_FALSE(row.Slot(0));
  row.tw.RunFor(7);
  EXPECT_FALSE(row.Slot(0));
}

TEST(StatusImages, OutOfRangeIdsAreIgnored) {
  StatusRow row;
  for (int id : {-1, SetStatusImage::kIds}) row.status->SwitchImageStatus(id, 5);
  for (int id = 0; id < SetStatusImage::kIds; ++id) EXPECT_FALSE(row.Slot(id));
}

}  // namespace
}  // namespace zv
