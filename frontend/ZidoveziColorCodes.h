#pragma once
// The game's fixed colours and the reader for colour texts from content and scenes.
#include <string_view>

#include "platform/Math.h"

namespace zv {

class ZidoveziColorCodes {
 public:
  // "#333333": the dark outline of every title text and drawing.
  static constexpr Color FontOutline = Color::Rgb(0x33, 0x33, 0x33);
  // "#FFFFFF": the fill of the title texts.
  static constexpr Color FontFill = Color::Rgb(0xFF, 0xFF, 0xFF);

  // An HTML colour ("#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA" or a basic colour name); fully
  // transparent black when the text cannot be read, so a typo shows as "nothing" and not as a
  // random colour.
  static Color HexToColor(std::string_view text);
};

}  // namespace zv
