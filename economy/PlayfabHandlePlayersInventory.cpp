/*
 * Requests the player's inventory at a fixed interval and writes each returned item as a debug
 * line. The reply is formatted by the static Describe, so it needs the world but not this
 * component. A signed-out run does nothing, and the next one looks again.
 */
#include "economy/PlayfabHandlePlayersInventory.h"

#include <ctime>
#include <string>

#include "backend/PlayFabManager.h"
#include "platform/GameBackend.h"
#include "platform/World.h"

namespace zv {

void PlayfabHandlePlayersInventory::Start() {
  ScheduleRepeating("LogInventory", FirstDelay, Interval, [this] { LogInventory(); });
}

namespace {

// "2026-12-24 21:40:05" in UTC, from milliseconds since 1970.
std::string UtcText(int64_t ms) {
  // The division drops the milliseconds: 1500 becomes second 1, shown as 1970-01-01 00:00:01.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  // strftime returns 0 when the text does not fit, and then the raw number is used. The usual 19
  // characters fit in 32.
  return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc) ? text : std::to_string(ms);
}

}  // namespace

std::string PlayfabHandlePlayersInventory::Describe(const ItemInstance& item) {
  return "id: " + item.ItemId + " | class: " + item.ItemClass + " | name: " + item.DisplayName + " | " +
         UtcText(item.PurchaseDate) + " | ";
}

void PlayfabHandlePlayersInventory::LogInventory() {
  GameBackend* backend = PlayFabManager::SignedIn(world());
  if (!backend) return;
  World* w = &world();
  backend->GetUserInventory(
      {},
      [w](const GetUserInventoryResult& r) {
        for (const ItemInstance& i : r.Inventory) w->log().Debug(Describe(i));
      },
      [w](const BackendError&) { w->log().Error("Trouble by getting inventory!"); });
}

}  // namespace zv
