#pragma once
// Bot racers for a player without a server of their own: further headless worlds of the same
// process that join the player's room. The program provides it with its embedded room server; the
// lobby offers "Add bot" to the host when the world has one.
#include <string>

#include "platform/World.h"

namespace zv {

class RaceBots : public WorldSystem {
 public:
  // Starts one more bot world that joins the room of that name; false when no more fit.
  virtual bool AddBot(const std::string& roomName) = 0;
  virtual int BotCount() const = 0;
};

}  // namespace zv
