/*
 * Turns a colour text into a Color by one of two paths: a leading '#' selects the hex reader,
 * anything else is looked up in a fixed table of names. Both paths end in Color::Clear() when the
 * text does not fit, so a caller cannot tell a failed read from a real "#0000".
 */
#include "frontend/ZidoveziColorCodes.h"

#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace zv {

namespace {

// Gives -1 for a character that is no hex digit; the caller must test for it before doing
// arithmetic.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Color ZidoveziColorCodes::HexToColor(std::string_view text) {
  if (text.empty()) return Color::Clear();
  if (text.front() == '#') {
    std::string_view h = text.substr(1);
    // Just the slots that h fills are set, so each case below may read no more digits than its
    // length provides.
    int d[8];
    for (size_t i = 0; i < h.size() && i < 8; ++i) d[i] = HexDigit(h[i]);
    for (size_t i = 0; i < h.size() && i < 8; ++i)
      if (d[i] < 0) return Color::Clear();
    switch (h.size()) {
      case 3:
      case 4: {
        // Short forms double each digit: "#F80" is "#FF8800".
        int a = h.size() == 4 ? d[3] * 17 : 255;
        // Times 17 equals d * 16 + d: 8 becomes 136, which is 0x88, and 15 becomes 255.
        return Color::Rgb(d[0] * 17, d[1] * 17, d[2] * 17, a);
      }
      case 6:
      case 8: {
        int a = h.size() == 8 ? d[6] * 16 + d[7] : 255;
        return Color::Rgb(d[0] * 16 + d[1], d[2] * 16 + d[3], d[4] * 16 + d[5], a);
      }
      default:
        return Color::Clear();
    }
  }
  static constexpr std::array<std::pair<std::string_view, Color>, 20> kNames = {{
      {"red", Color::Rgb(255, 0, 0)},        {"cyan", Color::Rgb(0, 255, 255)},
      {"blue", Color::Rgb(0, 0, 255)},       {"darkblue", Color::Rgb(0, 0, 160)},
      {"lightblue", Color::Rgb(173, 216, 230)}, {"purple", Color::Rgb(128, 0, 128)},
      {"yellow", Color::Rgb(255, 255, 0)},   {"lime", Color::Rgb(0, 255, 0)},
      {"fuchsia", Color::Rgb(255, 0, 255)},  {"white", Color::Rgb(255, 255, 255)},
      {"silver", Color::Rgb(192, 192, 192)}, {"grey", Color::Rgb(128, 128, 128)},
      {"black", Color::Rgb(0, 0, 0)},        {"orange", Color::Rgb(255, 165, 0)},
      {"brown", Color::Rgb(165, 42, 42)},    {"maroon", Color::Rgb(128, 0, 0)},
      {"green", Color::Rgb(0, 128, 0)},      {"olive", Color::Rgb(128, 128, 0)},
      {"navy", Color::Rgb(0, 0, 128)},       {"teal", Color::Rgb(0, 128, 128)},
  }};
  // The table's names are lowercase, so "Red" has to be lowered to match.
  std::string lower;
  for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (const auto& [name, color] : kNames)
    if (name == lower) return color;
  return Color::Clear();
}

}  // namespace zv
