/*
 * Turns the backend's texts for types and rarities into enum values, and rarities into names,
 * colours and frame pictures. Text matching ignores case and falls back to a default instead of
 * failing, so an odd catalog entry still yields a usable record. A record derives its device key
 * from its picture's path through SpriteName.
 */
#include "economy/EquipmentData.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "frontend/AudioManager.h"
#include "platform/World.h"

namespace zv {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // The character goes in as unsigned char because tolower is undefined for negative values other
  // than EOF.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The position in this table is the enum value, so the order must stay that of EquipmentRarity.
constexpr std::array<const char*, 6> kRarityNames = {"common", "uncommon", "rare", "epic", "legendary", "unique"};

}  // namespace

EquipmentType StringToType(std::string_view text) {
  return Lower(text) == "hat" ? EquipmentType::Head : EquipmentType::Weapon;
}

EquipmentRarity StringToRarity(std::string_view text) {
  const std::string lower = Lower(text);
  for (size_t i = 0; i < kRarityNames.size(); ++i)
    if (lower == kRarityNames[i]) return static_cast<EquipmentRarity>(i);
  return EquipmentRarity::common;
}

std::string RarityName(EquipmentRarity rarity) {
  const int i = static_cast<int>(rarity);
  return i >= 0 && i < static_cast<int>(kRarityNames.size()) ? kRarityNames[static_cast<size_t>(i)] : "common";
}

Color RarityColor(int rarity) {
  switch (rarity) {
    case 1: return Color::Rgb(0, 255, 90);
    case 2: return Color::Rgb(1, 182, 221);
    case 3: return Color::Rgb(179, 21, 224);
    case 4: return Color::Rgb(255, 167, 52);
    case 5: return Color::Rgb(224, 67, 67);
    default: return Color::Rgb(219, 219, 219);
  }
}

int RarityFrame(int rarity) {
  switch (rarity) {
    case 2: return 1;
    case 3: return 2;
    case 4:
    case 5: return 3;
    default: return 0;
  }
}

std::vector<Sprite> RarityFrameSprites() {
  std::vector<Sprite> frames;
  // The file numbers are the results of RarityFrame, 0 to 3, so a rarity's frame can index this
  // list directly.
  for (int i = 0; i < 4; ++i) frames.push_back(Sprite::File("ui/rarity_frame_" + std::to_string(i) + ".svg"));
  return frames;
}

std::string SpriteName(const Sprite& sprite) {
  std::string_view p = sprite.path;
  // The folder goes first, so a dot in a folder name cannot cut the result; then only the last dot
  // counts: "a.b/hat.v2.svg" becomes "hat.v2.svg" and then "hat.v2".
  if (auto slash = p.find_last_of('/'); slash != std::string_view::npos) p.remove_prefix(slash + 1);
  if (auto dot = p.find_last_of('.'); dot != std::string_view::npos) p = p.substr(0, dot);
  return std::string(p);
}

std::string EquipmentData::TextureName() const { return SpriteName(eTexture); }

void EquipmentData::PlaySound(World& world) const {
  if (eSound.empty()) return;
  if (GameObject* obj = world.Find("AudioManager"))
    if (auto* audio = obj->GetComponent<AudioManager>()) audio->Play(eSound);
}

}  // namespace zv
