#pragma once
// Every key of the device key-value store, in one place. Booleans are ints 0/1. Amber is held in
// eighths ("TotalAmber" 15 shows 1 amber); emeralds are plain counts. Defaults are given where the
// key is read; where callers read with different defaults, they pass their own.
#include <array>
#include <string>
#include <string_view>

#include "platform/KeyValueStore.h"

namespace zv::keys {

// Settings and controls
inline constexpr std::string_view Music = "Music";              // int 1; its presence marks the first start
inline constexpr std::string_view SoundEffekt = "SoundEffekt";  // int 1
inline constexpr std::string_view ShowFPS = "ShowFPS";          // int 0
inline constexpr std::string_view Arrows = "Arrows";            // int 1: arrow buttons; other: slider joystick
inline constexpr std::string_view JoystickOn = "JoystickOn";    // int, written only
inline constexpr std::string_view moveSetting = "moveSetting";  // int 0
inline constexpr std::string_view MasterVolume = "MasterVolume";  // int 0 (mixer decibels)
inline constexpr std::string_view MusicVolume = "MusicVolume";    // int 0
inline constexpr std::string_view SoundsVolume = "SoundsVolume";  // int 0
inline constexpr std::string_view FPSLimit = "FPSLimit";          // int; -1 as a frame-rate target, 60 on the slider
inline constexpr std::string_view WindowMode = "WindowMode";      // int 0: full screen, 1: windowed
inline constexpr std::string_view Language = "Language";          // string "": the system's; "English", "German"

// Tutorial and attention markers
inline constexpr std::string_view DidJumpHold = "DidJumpHold";        // int 0
inline constexpr std::string_view EggViewed1 = "EggViewed1";          // int 0
inline constexpr std::string_view UpgradeViewed1 = "UpgradeViewed1";  // int 0

// Currencies
inline constexpr std::string_view emeraldTotal = "emeraldTotal";        // int 0
inline constexpr std::string_view TotalAmber = "TotalAmber";            // int 0, in eighths
inline constexpr std::string_view PlayfabEmeralds = "PlayfabEmeralds";  // int 0
inline constexpr std::string_view PlayfabAmber = "PlayfabAmber";        // int 0

// Records
inline constexpr std::string_view highscore = "highscore";            // int 0, metres
inline constexpr std::string_view best_meters = "best_meters";        // int 0
inline constexpr std::string_view daily_record = "daily_record";      // int 0
inline constexpr std::string_view weekly_record = "weekly_record";    // int 0
inline constexpr std::string_view monthly_record = "monthly_record";  // int 0

// Account and login
inline constexpr std::string_view displayName = "displayName";  // string
inline constexpr std::string_view userEmail = "userEmail";      // string
// Legacy: a password found here is moved to the protected credential storage and deleted.
inline constexpr std::string_view userPassword = "userPassword";
inline constexpr std::string_view AndroidDeviceId = "AndroidDeviceId";
inline constexpr std::string_view ClickedLogout = "Clicked Logout";  // int 0
inline constexpr std::string_view AlreadyLinkedWithEmail = "AlreadyLinkedWithEmail";  // int 0
inline constexpr std::string_view PlayFabAuthType = "PlayFabAuthType";            // int 0
inline constexpr std::string_view PlayFabLoginRemember = "PlayFabLoginRemember";  // int 0
inline constexpr std::string_view PlayFabIdPassGuid = "PlayFabIdPassGuid";        // string

// Character, outfits and dinosaurs
inline constexpr std::string_view LastDinoID = "LastDinoID";  // int -1: starter; 0..3 the hatched ones
inline constexpr std::string_view OUTFITLASTWEAPON = "OUTFITLASTWEAPON";  // string; "spear" after the first start
inline constexpr int kStarterDino = -1;
inline constexpr std::string_view kFirstWeapon = "spear";

// Eggs and incubator
inline constexpr std::string_view EGGS_IN_POCKETS = "EGGS_IN_POCKETS";          // int 0
inline constexpr std::string_view INC_BASE_EGG = "INC_BASE_EGG";                // deleted on reset
inline constexpr std::string_view INC_BASE_EGG_METERS = "INC_BASE_EGG_METERS";  // int 0
inline constexpr int kEggSlots = 4;          // "EGG" + 0..3, "METEREGG" + 0..3
inline constexpr int kEmptyEggSlot = -1;      // "EGG" + n default
inline constexpr int kIncubatorInventorySlots = 6;
inline constexpr std::array<std::string_view, kIncubatorInventorySlots> kIncubatorInventoryKeys = {
    "INC_INV_1", "INC_INV_2", "INC_INV_3", "INC_INV_4", "INC_INV_5", "INC_INV_6"};  // string "none"
inline constexpr std::string_view kEmptyIncubatorSlot = "none";

// Multiplayer
inline constexpr std::string_view PhotonVersion = "PhotonVersion";  // string
inline constexpr std::string_view LastVisible = "LastVisible";      // int 0

// Upgradable items, by their image names, and their upgrade levels (int 0..5)
inline constexpr std::string_view kUpgradeCarrot = "carot";
inline constexpr std::string_view kUpgradeUmbrella = "umbrella_v2";
inline constexpr std::string_view kUpgradeBalloons = "balloons small";
inline constexpr std::string_view ITEMUPGRADEcarot = "ITEMUPGRADEcarot";
inline constexpr std::string_view ITEMUPGRADEumbrella_v2 = "ITEMUPGRADEumbrella_v2";
inline constexpr std::string_view ITEMUPGRADEballoons_small = "ITEMUPGRADEballoons small";
inline constexpr std::string_view kItemUpgradePrefix = "ITEMUPGRADE";
inline constexpr int kMaxItemUpgrade = 5;
// The three item keys are the composed form "ITEMUPGRADE" + image name, spelled out for lookups.
static_assert(ITEMUPGRADEcarot.substr(kItemUpgradePrefix.size()) == kUpgradeCarrot);
static_assert(ITEMUPGRADEumbrella_v2.substr(kItemUpgradePrefix.size()) == kUpgradeUmbrella);
static_assert(ITEMUPGRADEballoons_small.substr(kItemUpgradePrefix.size()) == kUpgradeBalloons);

// Composed keys
inline std::string Outfit(std::string_view outfit) { return "OUTFIT" + std::string(outfit); }
inline std::string OutfitSkin(std::string_view outfit, std::string_view skin) {
  return "OUTFIT" + std::string(outfit) + "SKIN" + std::string(skin);
}
inline std::string RiderEquip(std::string_view outfit) { return "cEQUIP" + std::string(outfit); }
inline std::string RiderEquipSkin(std::string_view outfit, std::string_view skin) {
  return "cEQUIP" + std::string(outfit) + "SKIN" + std::string(skin);
}
inline std::string DinoEquip(std::string_view outfit) { return "dEQUIP" + std::string(outfit); }
inline std::string Dino(int number) { return "DINO" + std::to_string(number); }  // 1..4
inline std::string Egg(int slot) { return "EGG" + std::to_string(slot); }         // int -1: empty
inline std::string MeterEgg(int slot) { return "METEREGG" + std::to_string(slot); }
// Incubator inventory slot n, 1..6.
inline std::string IncubatorInventory(int n) {
  if (n >= 1 && n <= kIncubatorInventorySlots) return std::string(kIncubatorInventoryKeys[size_t(n - 1)]);
  return "INC_INV_" + std::to_string(n);
}
inline std::string ItemUpgrade(std::string_view itemImage) {
  return std::string(kItemUpgradePrefix) + std::string(itemImage);
}
inline std::string AchievementCurrent(std::string_view id) { return std::string(id) + "_CURRENT"; }
inline std::string AchievementUnlocked(std::string_view id) { return std::string(id) + "_UNLOCKED"; }

// Amber in the store is counted in eighths.
inline constexpr int kAmberUnit = 8;
inline int ShownAmber(const KeyValueStore& store) { return store.GetInt(TotalAmber, 0) / kAmberUnit; }
inline void AddAmber(KeyValueStore& store, int amber) {
  store.SetInt(TotalAmber, store.GetInt(TotalAmber, 0) + amber * kAmberUnit);
}

}  // namespace zv::keys
