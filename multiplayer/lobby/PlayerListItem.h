#pragma once
// One row of the lobby's player list: colour by position, name, host crown and connection quality
// (sprite and "ms" text from the player's "Ping" property, refreshed every 2 s).
#include <array>
#include <string>

#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/Render.h"
#include "platform/RoomService.h"
#include "platform/UI.h"

namespace zv {

class PlayerListItem : public Component, public RoomCallbacks {
 public:
  static constexpr double kRefreshSeconds = 2;

  std::array<Color, 8> playerColors{Color::Rgb(235, 87, 87),  Color::Rgb(86, 156, 240), Color::Rgb(110, 200, 90),
                                    Color::Rgb(245, 190, 60), Color::Rgb(170, 110, 230), Color::Rgb(60, 200, 200),
                                    Color::Rgb(245, 140, 60), Color::Rgb(240, 120, 190)};
  int lowPing = 50;
  int medPing = 75;
  int highPing = 150;
  int userPing = 0;
  Sprite lowConnection, mediumConnection, highConnection;
  Ref<GameObject> pingFrame;
  Ref<Text> pingText;
  RoomPlayer player;
  int pid = 0;
  Ref<Image> colorImage;
  Ref<Text> nameText;
  Ref<GameObject> crown;
  Ref<Image> connectionImage;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void SetPlayer(const RoomPlayer& p, int pid, const std::string& name, bool host, bool invitable, int ping);
  void TogglePing();
  // The colour of a list position; positions past the table reuse its last colour.
  Color ColorOf(int position) const;
  // The connection sprite for a round-trip time.
  const Sprite& SpriteFor(int ping) const;

  void OnPlayerPropertiesUpdate(const RoomPlayer& target, const RoomProperties& changed) override;

 private:
  void Refresh();
  void ShowPing(int ping);
};

}  // namespace zv
