#pragma once
// The rating prompt: a while after the hub opens, a signed-in player who has not rated the game
// yet (backend user data "ratedGame") is asked to: once per run of the game (the hub is built again
// after every race and run), and after "later" not for the next few runs of the game.
#include <map>
#include <string>
#include <string_view>

#include "platform/GameBackend.h"
#include "platform/GameObject.h"

namespace zv {

class Funnelsystem : public Component {
 public:
  Ref<GameObject> ratingPanel;
  double Delay = 5;  // real seconds after the hub starts

  void Start() override;
  // The panel shows unless "ratedGame" holds a positive number.
  static bool ShouldAsk(const std::map<std::string, UserDataRecord>& data);
  // The player said "later": the next runs of the game do not ask (counted on the device).
  static void Decline(World& world);
  static constexpr std::string_view kLaterKey = "RatingLaterRuns";
  static constexpr int kSessionsAfterLater = 5;

 private:
  Routine AskIE();
};

}  // namespace zv
