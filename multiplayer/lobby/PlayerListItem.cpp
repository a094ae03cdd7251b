/*
 * Fills one row of the player list and keeps its ping current. SetPlayer stores the player, whose
 * actor number ties the row to the room from then on. Refresh measures and publishes the ping on
 * the local player's row and reads the published property on the others. Every new value ends in
 * ShowPing, which updates number, sprite and text together.
 */
#include "multiplayer/lobby/PlayerListItem.h"

#include <algorithm>

#include "multiplayer/NetworkMessages.h"
#include "platform/World.h"

namespace zv {

void PlayerListItem::Awake() {
  if (auto* rooms = world().GetSystem<RoomService>()) rooms->AddCallbackTarget(this, this);
}

// Undoes the registration made in Awake, so the service does not call a destroyed row.
void PlayerListItem::OnDestroy() {
  if (auto* rooms = world().GetSystem<RoomService>()) rooms->RemoveCallbackTarget(this);
}

void PlayerListItem::Start() { ScheduleRepeating("Refresh", 1, kRefreshSeconds, [this] { Refresh(); }); }

Color PlayerListItem::ColorOf(int position) const {
  // With eight colours, position 8 gives index 7 and position -1 gives index 0.
  return playerColors[size_t(std::clamp(position, 0, int(playerColors.size()) - 1))];
}

const Sprite& PlayerListItem::SpriteFor(int ping) const {
  // With the default limits 50 is still low, 51 to 149 is medium and 150 is high.
  if (ping <= lowPing) return lowConnection;
  if (ping < highPing) return mediumConnection;
  return highConnection;
}

void PlayerListItem::SetPlayer(const RoomPlayer& p, int position, const std::string& name, bool host, bool,
                               int ping) {
  player = p;
  pid = position;
  if (colorImage) colorImage->color = ColorOf(position);
  if (nameText) nameText->text = name;
  if (crown) crown->SetActive(host);
  ShowPing(ping);
}

void PlayerListItem::ShowPing(int ping) {
  userPing = ping;
  if (connectionImage) connectionImage->sprite = SpriteFor(ping);
  if (pingText) pingText->text = std::to_string(ping) + "ms";
}

void PlayerListItem::TogglePing() {
  if (pingFrame) pingFrame->SetActive(!pingFrame->activeSelf());
}

void PlayerListItem::Refresh() {
  auto* rooms = world().GetSystem<RoomService>();
  if (!rooms || !rooms->InRoom()) return;
  if (player.actorNumber == rooms->LocalPlayer().actorNumber) {
    RoomProperties ping;
    net::PingProperty::Write(ping, rooms->RoundTripTime());
    rooms->SetLocalPlayerProperties(ping);
    ShowPing(rooms->RoundTripTime());
    return;
  }
  // A player who has not published a ping yet keeps what the row shows.
  if (const RoomPlayer* p = rooms->FindPlayer(player.actorNumber))
    if (auto ping = net::PingProperty::Read(p->customProperties)) ShowPing(*ping);
}

void PlayerListItem::OnPlayerPropertiesUpdate(const RoomPlayer& target, const RoomProperties& changed) {
  // Takes only the local player's changes; the other rows pick theirs up at the next Refresh.
  if (target.actorNumber != player.actorNumber || !target.isLocal) return;
  if (auto ping = net::PingProperty::Read(changed)) ShowPing(*ping);
}

}  // namespace zv
