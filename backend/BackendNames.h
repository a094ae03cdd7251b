#pragma once
// Every name the game uses on the backend: currency codes, catalogs and stores, item classes,
// user-data keys and statistics. content/title/ configures the same names (a test holds them
// together).
#include <string_view>

namespace zv::names {

// Currencies. Amber is counted in eighths, emeralds plainly.
inline constexpr std::string_view EM = "EM";
inline constexpr std::string_view AM = "AM";

// Catalogs and the stores of "All_Items".
inline constexpr std::string_view All_Items = "All_Items";
inline constexpr std::string_view All_Dinosaurs = "All_Dinosaurs";
inline constexpr std::string_view Returner_Items = "Returner_Items";
inline constexpr std::string_view normal_shop = "normal_shop";
inline constexpr std::string_view rot_shop = "rot_shop";

// Item classes.
inline constexpr std::string_view Hat = "Hat";
inline constexpr std::string_view Weapon = "Weapon";
inline constexpr std::string_view Skin = "Skin";  // a weapon skin; its id is the skin's name
inline constexpr std::string_view Dino = "Dino";

// User data; every value is text.
inline constexpr std::string_view INC_BASE_EGG = "INC_BASE_EGG";
inline constexpr std::string_view INC1METERS = "INC1METERS";
inline constexpr std::string_view INC_BASE_EGG_METERS = "INC_BASE_EGG_METERS";
inline constexpr std::string_view INC_INV_PREFIX = "INC_INV_";  // 1 to 6
inline constexpr int kEggInventorySlots = 6;
inline constexpr std::string_view CavemanHat = "CavemanHat";
inline constexpr std::string_view CavemanWeapon = "CavemanWeapon";
inline constexpr std::string_view DinoHat = "DinoHat";
inline constexpr std::string_view EquippedDino = "EquippedDino";
inline constexpr std::string_view LastNewsShownID = "LastNewsShownID";
inline constexpr std::string_view ratedGame = "ratedGame";

// Statistics.
inline constexpr std::string_view best_meters = "best_meters";
inline constexpr std::string_view daily_record = "daily_record";
inline constexpr std::string_view weekly_record = "weekly_record";
inline constexpr std::string_view monthly_record = "monthly_record";
inline constexpr std::string_view savedOfflineInventory = "savedOfflineInventory";
inline constexpr std::string_view DeletionFlag = "DeletionFlag";

inline constexpr std::string_view kCurrencies[] = {EM, AM};
inline constexpr std::string_view kCatalogs[] = {All_Items, All_Dinosaurs, Returner_Items};
inline constexpr std::string_view kStores[] = {normal_shop, rot_shop};  // both in "All_Items"
inline constexpr std::string_view kStatistics[] = {best_meters, daily_record, weekly_record, monthly_record,
                                                  savedOfflineInventory, DeletionFlag};

}  // namespace zv::names
