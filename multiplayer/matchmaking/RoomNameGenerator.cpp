/*
 * Builds a room code letter by letter; a length of zero or less gives an empty code.
 */
#include "multiplayer/matchmaking/RoomNameGenerator.h"

#include "platform/Random.h"

namespace zv {

std::string RoomNameGenerator::Generate(int length) {
  std::string code;
  for (int i = 0; i < length; ++i) code += kLetters[random_.Range(0, 25)];
  return code;
}

}  // namespace zv
