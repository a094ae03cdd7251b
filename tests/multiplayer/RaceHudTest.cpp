// What a racer reads on the race's screen: name plates of racers side by side stay apart.
#include <gtest/gtest.h>

#include <cmath>

#include "multiplayer/race/MultiplayerUI.h"

namespace zv {
namespace {

using PlateBox = MultiplayerUI::PlateBox;

bool Overlap(const PlateBox& a, const PlateBox& b) {
  return std::abs(a.x - b.x) < (a.width + b.width) / 2 && std::abs(a.y - b.y) < (a.height + b.height) / 2;
}

TEST(NamePlates, RacersSideBySideGetPlatesThatDoNotOverlap) {
  struct Case {
    const char* what;
    std::vector<PlateBox> plates;
  } cases[] = {
      {"four racers on the start line", {{0, 1.2f, 1.8f, 0.48f}, {0, 1.2f, 1.8f, 0.48f}, {0, 1.2f, 1.8f, 0.48f}, {0, 1.2f, 1.8f, 0.48f}}},
      {"two racers a little apart", {{3, 1.2f, 1.8f, 0.48f}, {3.5f, 1.25f, 1.8f, 0.48f}}},
      {"a jumper's plate comes down on a runner's", {{5, 1.5f, 1.8f, 0.48f}, {5.2f, 1.2f, 1.8f, 0.48f}}},
      {"a chain: each plate would land on the one raised before it",
       {{0, 1.2f, 1.8f, 0.48f}, {1.2f, 1.2f, 1.8f, 0.48f}, {0.6f, 1.3f, 1.8f, 0.48f}, {0.3f, 1.6f, 1.8f, 0.48f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> lifts = MultiplayerUI::StackPlates(c.plates, 0.04f);
    ASSERT_EQ(lifts.size(), c.plates.size());
    std::vector<PlateBox> shown = c.plates;
    for (size_t i = 0; i < shown.size(); ++i) {
      EXPECT_GE(lifts[i], 0) << "plates only go up, never into their character";
      shown[i].y += lifts[i];
    }
    for (size_t i = 0; i < shown.size(); ++i)
      for (size_t j = i + 1; j < shown.size(); ++j) EXPECT_FALSE(Overlap(shown[i], shown[j])) << i << " and " << j;
    float lowest = lifts[0];
    for (float l : lifts) lowest = std::min(lowest, l);
    EXPECT_EQ(lowest, 0) << "the lowest plate keeps its place";
  }
}

TEST(NamePlates, PlatesApartStayWhereTheirCharactersCarryThem) {
  const std::vector<PlateBox> plates = {{0, 1.2f, 1.8f, 0.48f}, {2, 1.2f, 1.8f, 0.48f}, {1, 3, 1.8f, 0.48f}};
  for (float lift : MultiplayerUI::StackPlates(plates, 0.04f)) EXPECT_EQ(lift, 0);
}

}  // namespace
}  // namespace zv
