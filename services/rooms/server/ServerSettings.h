#pragma once
// Settings of zidovezi-rooms from flags and environment variables (a flag wins over the variable).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/rooms/server/RoomServer.h"

namespace zv::rooms {

struct ServerSettingsResult {
  ServerConfig config;
  bool roleGiven = false;  // --role: this process is that role alone
  int gameServers = -1;    // beside a master; -1: one per core
  bool showHelp = false;
  std::string error;  // non-empty: the settings are unusable
};

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

ServerSettingsResult ParseServerSettings(const std::vector<std::string>& args, const EnvLookup& env);
std::string ServerUsage();

}  // namespace zv::rooms
