#pragma once
// Room codes: capital letters drawn independently and uniformly, no check for a room of that name.
#include <string>

namespace zv {

class Random;

class RoomNameGenerator {
 public:
  static constexpr const char* kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  explicit RoomNameGenerator(Random& random) : random_(random) {}
  std::string Generate(int length);

 private:
  Random& random_;
};

}  // namespace zv
