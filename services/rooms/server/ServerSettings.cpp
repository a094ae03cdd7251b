/*
 * Turns environment variables and command-line arguments into a ServerSettingsResult and writes
 * the usage text. Both jobs walk one table, in which a row ties a flag to its variable, its help
 * and a function that checks and stores the value. Parsing applies the variables first and the
 * arguments after them, so a flag overwrites what its variable set. The first value that is
 * refused ends parsing with an error text, and the partly filled result must then not be used.
 */
#include "services/rooms/server/ServerSettings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <limits>

namespace zv::rooms {

namespace {

// One row of the table. It gets the whole result and not just the config, because the role marker
// and the game server count live outside ServerConfig. Returning false refuses the value; the
// caller writes the error text, since only it knows whether a flag or a variable was read.
struct Setting {
  const char* flag;
  const char* env;
  const char* help;
  std::function<bool(ServerSettingsResult&, const std::string&)> apply;
};

// Builds the parser for a whole-number field. The returned function holds copies of the field
// pointer and both limits, so it stays valid in the table after this call. The maximum must fit
// the field's type, or the cast would cut the value: 65535 for the 16-bit port, 255 for the 8-bit
// player count.
template <class T>
std::function<bool(ServerSettingsResult&, const std::string&)> Number(T ServerConfig::*field, uint64_t minimum, uint64_t maximum) {
  return [=](ServerSettingsResult& r, const std::string& text) {
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The number must fill the whole text: "80x" stops at the x and is refused, as are an empty
    // text, a minus sign and a value too large for 64 bits. Nothing is stored then, so the field
    // keeps its former value.
    if (ec != std::errc() || end != text.data() + text.size() || v < minimum || v > maximum) return false;
    r.config.*field = static_cast<T>(v);
    return true;
  };
}

// Built on the first call and kept for the life of the process, so pointers to its rows stay
// valid. Row order is the order of the usage text and the order in which variables are applied.
const std::vector<Setting>& Settings() {
  static const std::vector<Setting> all = {
      {"--bind", "ZIDOVEZI_ROOMS_BIND", "address to listen on (default 127.0.0.1)",
       [](ServerSettingsResult& r, const std::string& v) {
         ServerConfig& c = r.config;
         c.bind = v;
         return !v.empty();
       }},
      {"--port", "ZIDOVEZI_ROOMS_PORT", "UDP port (default 27015)", Number(&ServerConfig::port, 0, 65535)},
      {"--app-version", "ZIDOVEZI_ROOMS_APP_VERSION", "application version clients must have (default 1.8.44)",
       [](ServerSettingsResult& r, const std::string& v) {
         ServerConfig& c = r.config;
         c.appVersion = v;
         return true;
       }},
      {"--max-clients", "ZIDOVEZI_ROOMS_MAX_CLIENTS", "connections at once (default 4000, at most 4000)",
       Number(&ServerConfig::maxClients, 1, 4000)},
      {"--max-rooms", "ZIDOVEZI_ROOMS_MAX_ROOMS", "rooms at once (default 2000)", Number(&ServerConfig::maxRooms, 1, 1000000)},
      {"--max-players", "ZIDOVEZI_ROOMS_MAX_PLAYERS", "players per room (default 16, at most 255)",
       Number(&ServerConfig::maxPlayersPerRoom, 1, 255)},
      {"--max-event-bytes", "ZIDOVEZI_ROOMS_MAX_EVENT_BYTES", "payload bytes of one event or call (default 4096)",
       Number(&ServerConfig::maxEventBytes, 64, 60000)},
      {"--max-messages", "ZIDOVEZI_ROOMS_MAX_MESSAGES", "messages per second per client (default 400)",
       Number(&ServerConfig::messagesPerSecond, 1, 1000000)},
      // Every player behind one address (a NAT, a load test) shares these.
      {"--connect-burst", "ZIDOVEZI_ROOMS_CONNECT_BURST", "new connections one address may open at once (default 64)",
       Number(&ServerConfig::connectBurstPerAddress, 1, 1000000)},
      {"--connects-per-second", "ZIDOVEZI_ROOMS_CONNECTS_PER_SECOND",
       "new connections one address may open a second after the burst (default 20)",
       Number(&ServerConfig::connectsPerSecondPerAddress, 1, 1000000)},
      {"--half-open-per-address", "ZIDOVEZI_ROOMS_HALF_OPEN_PER_ADDRESS",
       "unfinished connects one address may hold (default 32)", Number(&ServerConfig::halfOpenPerAddress, 1, 4096)},
      {"--half-open-total", "ZIDOVEZI_ROOMS_HALF_OPEN_TOTAL", "unfinished connects all addresses may hold (default 1024)",
       Number(&ServerConfig::halfOpenTotal, 1, 4096)},
      {"--role", "ZIDOVEZI_ROOMS_ROLE",
       "master or game: only that role (default: a master and its game servers in this process)",
       [](ServerSettingsResult& r, const std::string& v) {
         if (v == "master") r.config.role = ServerRole::Master;
         else if (v == "game") r.config.role = ServerRole::Game;
         else return false;
         // Records that a role was asked for, which config.role alone cannot tell from its
         // default. Standalone cannot be chosen here: any word but the two above is refused.
         r.roleGiven = true;
         return true;
       }},
      {"--game-servers", "ZIDOVEZI_ROOMS_GAME_SERVERS",
       "game servers started beside the master, 0 for one server holding the rooms itself (default: one per core)",
       [](ServerSettingsResult& r, const std::string& v) {
         uint32_t n = 0;
         auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
         if (ec != std::errc() || end != v.data() + v.size() || n > 256) return false;
         // 0 is a real choice here, so "not given" has to stay the -1 that the result starts with.
         r.gameServers = int(n);
         return true;
       }},
      {"--master", "ZIDOVEZI_ROOMS_MASTER", "HOST:PORT of the master a game server registers with (default 127.0.0.1:27015)",
       [](ServerSettingsResult& r, const std::string& v) {
         // Splits at the last colon, so a host that contains colons itself stays whole.
         // "localhost:27015" has it at index 9, giving the host "localhost" and the port 27015. A
         // missing host or port is refused, and so is port 0, which --port accepts but nobody can
         // connect to.
         auto colon = v.rfind(':');
         if (colon == std::string::npos || colon == 0) return false;
         uint32_t port = 0;
         auto [end, ec] = std::from_chars(v.data() + colon + 1, v.data() + v.size(), port);
         if (ec != std::errc() || end != v.data() + v.size() || port == 0 || port > 65535) return false;
         r.config.masterHost = v.substr(0, colon);
         r.config.masterPort = uint16_t(port);
         return true;
       }},
      {"--public-host", "ZIDOVEZI_ROOMS_PUBLIC_HOST",
       "address players reach a game server at (default: the address the master sees)",
       [](ServerSettingsResult& r, const std::string& v) {
         r.config.publicHost = v;
         // An empty text passes: it means the address the master sees.
         return v.size() <= 255;
       }},
      // The key is a secret: it comes from a file, never from the command line others can read.
      {"--cluster-key-file", "ZIDOVEZI_ROOMS_CLUSTER_KEY_FILE",
       "file with the key a master and its game servers share (default: none, game servers on this machine only)",
       [](ServerSettingsResult& r, const std::string& v) {
         std::ifstream in(v);
         std::string key;
         // Only the first line counts. Carriage returns and spaces at its end are dropped, so a
         // file saved with Windows line ends gives the same key as one without them. A key that is
         // empty after this is refused.
         if (!in || !std::getline(in, key)) return false;
         while (!key.empty() && (key.back() == '\r' || key.back() == ' ')) key.pop_back();
         r.config.clusterKey = key;
         return !key.empty() && key.size() <= 256;
       }},
      {"--tick-ms", "ZIDOVEZI_ROOMS_TICK_MS", "milliseconds between send rounds (default 2)",
       [](ServerSettingsResult& r, const std::string& v) {
         ServerConfig& c = r.config;
         char* end = nullptr;
         double d = std::strtod(v.c_str(), &end);
         // The empty text needs its own test: strtod stops at once at its terminator, so the end
         // check alone would take it as 0. "2.5" is accepted, while "2ms" leaves "ms" unread and
         // is refused.
         if (v.empty() || *end != '\0' || d < 0 || d > 100) return false;
         c.tickMs = d;
         return true;
       }},
      {"--send-interval-ms", "ZIDOVEZI_ROOMS_SEND_INTERVAL_MS",
       "least milliseconds between two datagrams to one client, 0 for every tick (default 0)",
       [](ServerSettingsResult& r, const std::string& v) {
         char* end = nullptr;
         double d = std::strtod(v.c_str(), &end);
         if (v.empty() || *end != '\0' || d < 0 || d > 100) return false;
         r.config.sendIntervalMs = d;
         return true;
       }},
      {"--stats-interval", "ZIDOVEZI_ROOMS_STATS_INTERVAL", "seconds between stats lines, 0 for none (default 10)",
       [](ServerSettingsResult& r, const std::string& v) {
         ServerConfig& c = r.config;
         char* end = nullptr;
         double d = std::strtod(v.c_str(), &end);
         if (v.empty() || *end != '\0' || d < 0 || d > 86400) return false;
         c.statsInterval = d;
         return true;
       }},
  };
  return all;
}

}  // namespace

std::string ServerUsage() {
  std::string s =
      "Usage: zidovezi-rooms [options]\n"
      "The realtime room server of Zidovezi (ENet over UDP): a master (lobby, matchmaking) and one game\n"
      "server per core (the rooms) on the ports after the master's, or one role alone.\n\n"
      "Options (each also read from the environment variable named beside it; a flag wins):\n";
  // The descriptions start in one column, two spaces past the longest flag.
  auto left = [](const std::string& flag) { return "  " + flag + " VALUE"; };
  size_t column = 0;
  // Measures every flag before anything is written. The longest, --half-open-per-address, takes 31
  // characters with its indent and " VALUE", so the descriptions start after 33.
  for (auto& set : Settings()) column = std::max(column, left(set.flag).size() + 2);
  auto pad = [column](std::string text) {
    // Taking the larger of the two sizes means resize can only lengthen the text, and at least two
    // spaces follow it.
    text.resize(std::max(column, text.size() + 2), ' ');
    return text;
  };
  for (auto& set : Settings()) s += pad(left(set.flag)) + set.help + "  [" + set.env + "]\n";
  s += pad("  --help") + "this text\n";
  return s;
}

// An unset variable leaves the default alone, but one with a bad value ends parsing even when a
// flag would have replaced it. If a flag is repeated, the last one wins.
ServerSettingsResult ParseServerSettings(const std::vector<std::string>& args, const EnvLookup& env) {
  ServerSettingsResult out;
  for (auto& set : Settings()) {
    // An empty lookup function means no environment is read; calling it would throw.
    if (!env) break;
    if (auto v = env(set.env)) {
      if (!set.apply(out, *v)) {
        out.error = std::string("invalid value \"") + *v + "\" in " + set.env;
        return out;
      }
    }
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      // Parsing goes on after this, so a later bad argument can still set an error beside
      // showHelp.
      out.showHelp = true;
      continue;
    }
    std::string name = a, value;
    bool inlineValue = false;
    // Only the first equals sign splits, so "--app-version=a=b" has the value "a=b". inlineValue
    // keeps "--port=" apart from "--port": the first has an empty value, which is refused, and the
    // second takes the next argument.
    if (auto eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    const Setting* found = nullptr;
    for (auto& set : Settings())
      if (name == set.flag) found = &set;
    if (!found) {
      out.error = "unknown option " + a;
      return out;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        out.error = "option " + name + " needs a value";
        return out;
      }
      // The next argument is taken whatever it looks like, even if it starts with dashes, and the
      // index moves on so that it is not read as an option as well.
      value = args[++i];
    }
    if (!found->apply(out, value)) {
      out.error = "invalid value \"" + value + "\" for " + name;
      return out;
    }
  }
  return out;
}

}  // namespace zv::rooms
