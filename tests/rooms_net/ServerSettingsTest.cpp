// zidovezi-rooms settings: flags, environment variables (a flag wins) and refused values.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "services/rooms/server/ServerSettings.h"

namespace zv::rooms {
namespace {

// Checks how flags and environment variables combine into one settings result, and what the error
// text says when a value is refused. Each test hands ParseServerSettings its arguments and a
// lookup function built from a map, so its variables are spelled out beside the expectations. The
// lookup keeps its own copy of the map and so outlives the temporary it was made from; a name that
// is absent gives nullopt, which differs from a variable set to an empty string.
EnvLookup Env(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ServerSettingsTest, DefaultsThenEnvironmentThenFlags) {
  auto plain = ParseServerSettings({}, Env({}));
  ASSERT_TRUE(plain.error.empty());
  EXPECT_EQ(plain.config.bind, "127.0.0.1");
  EXPECT_EQ(plain.config.port, 27015);

  // Both spellings of a flag are mixed here: "--port" "30000" as two arguments and
  // "--max-players=12" as one. Only the port is given in both sources, so 30000 has to win over
  // 29000 while the other variables still come through.
  auto s = ParseServerSettings({"--port", "30000", "--max-players=12", "--connect-burst", "5000", "--half-open-per-address=900"},
                               Env({{"ZIDOVEZI_ROOMS_PORT", "29000"}, {"ZIDOVEZI_ROOMS_MAX_ROOMS", "50"},
                                    {"ZIDOVEZI_ROOMS_BIND", "0.0.0.0"}, {"ZIDOVEZI_ROOMS_MAX_MESSAGES", "120"},
                                    {"ZIDOVEZI_ROOMS_MAX_EVENT_BYTES", "2048"}}));
  ASSERT_TRUE(s.error.empty()) << s.error;
  EXPECT_EQ(s.config.port, 30000);  // the flag wins
  EXPECT_EQ(s.config.maxRooms, 50u);
  EXPECT_EQ(s.config.bind, "0.0.0.0");
  EXPECT_EQ(s.config.maxPlayersPerRoom, 12);
  EXPECT_EQ(s.config.messagesPerSecond, 120u);
  EXPECT_EQ(s.config.maxEventBytes, 2048u);
  EXPECT_EQ(s.config.connectBurstPerAddress, 5000u);
  EXPECT_EQ(s.config.halfOpenPerAddress, 900u);
  // Named in neither source, this setting must equal the one from the empty run above, which
  // avoids repeating the default here.
  EXPECT_EQ(s.config.connectsPerSecondPerAddress, plain.config.connectsPerSecondPerAddress);
  EXPECT_TRUE(ParseServerSettings({"--help"}, Env({})).showHelp);
}

TEST(ServerSettingsTest, UsageShowsEveryFlagWholeWithItsTextInOneColumn) {
  std::istringstream usage(ServerUsage());
  std::set<size_t> columns;
  int options = 0;
  for (std::string line; std::getline(usage, line);) {
    // Searching backwards from position 0 makes this a starts-with test, so headings and other
    // text are passed over.
    if (line.rfind("  --", 0) != 0) continue;
    ++options;
    // The search starts after the two-space indent and so finds the space that ends the flag's
    // name.
    const size_t flagEnd = line.find(' ', 2);
    const bool takesValue = line.compare(flagEnd, 7, " VALUE ") == 0;
    // " VALUE" is six characters long. For "  --connects-per-second VALUE" flagEnd is 23 and
    // nameEnd is 29, just past the last letter.
    const size_t nameEnd = takesValue ? flagEnd + 6 : flagEnd;
    // Two spaces at least must follow, so a long name that runs into its description fails here.
    ASSERT_EQ(line.compare(nameEnd, 2, "  "), 0) << line;
    // A set keeps each start column once, so aligned descriptions leave exactly one entry however
    // many options there are.
    columns.insert(line.find_first_not_of(' ', nameEnd));
  }
  EXPECT_GE(options, 20);
  EXPECT_EQ(columns.size(), 1u) << "descriptions start in different columns";
  EXPECT_NE(ServerUsage().find("  --connects-per-second VALUE  "), std::string::npos);
}

TEST(ServerSettingsTest, RolesOfACluster) {
  auto plain = ParseServerSettings({}, Env({}));
  EXPECT_FALSE(plain.roleGiven);
  EXPECT_EQ(plain.gameServers, -1);  // one per core beside the master

  auto game = ParseServerSettings({"--role", "game", "--master", "10.1.2.3:27100", "--public-host", "games.example"}, Env({}));
  ASSERT_TRUE(game.error.empty()) << game.error;
  EXPECT_TRUE(game.roleGiven);
  EXPECT_EQ(game.config.role, ServerRole::Game);
  EXPECT_EQ(game.config.masterHost, "10.1.2.3");
  EXPECT_EQ(game.config.masterPort, 27100);
  EXPECT_EQ(game.config.publicHost, "games.example");

  const std::string keyFile = ::testing::TempDir() + "cluster-key";
  {
    std::ofstream out(keyFile);
    // The line break that ends the file must not become part of the key, as the comparison below
    // shows.
    out << "s3cret-of-the-cluster\n";
  }
  // Role and key file come from the environment and the count from a flag. A count of 0 is a real
  // choice and must stay distinct from the -1 that stands for no choice.
  auto master = ParseServerSettings({"--game-servers=0"}, Env({{"ZIDOVEZI_ROOMS_ROLE", "master"}, {"ZIDOVEZI_ROOMS_CLUSTER_KEY_FILE", keyFile}}));
  ASSERT_TRUE(master.error.empty()) << master.error;
  EXPECT_EQ(master.config.role, ServerRole::Master);
  EXPECT_EQ(master.gameServers, 0);
  EXPECT_EQ(master.config.clusterKey, "s3cret-of-the-cluster");
  std::remove(keyFile.c_str());
}

TEST(ServerSettingsTest, BadValuesAreRefusedWithTheirName) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    // Text the error has to contain. Where the value itself is bad, this is the name of the flag
    // or variable it came from.
    const char* mentions;
  } cases[] = {
      {{"--port", "70000"}, {}, "--port"},
      {{"--port"}, {}, "needs a value"},
      {{"--max-players", "0"}, {}, "--max-players"},
      {{"--max-clients", "5000"}, {}, "--max-clients"},
      {{"--colour", "red"}, {}, "unknown option"},
      {{"--connects-per-second", "0"}, {}, "--connects-per-second"},
      {{}, {{"ZIDOVEZI_ROOMS_PORT", "12ab"}}, "ZIDOVEZI_ROOMS_PORT"},
      {{}, {{"ZIDOVEZI_ROOMS_STATS_INTERVAL", "-1"}}, "ZIDOVEZI_ROOMS_STATS_INTERVAL"},
      {{"--role", "lobby"}, {}, "--role"},
      {{"--master", "10.0.0.1"}, {}, "--master"},
      {{"--master", "10.0.0.1:0"}, {}, "--master"},
      {{"--cluster-key-file", "/nonexistent/key"}, {}, "--cluster-key-file"},
  };
  for (auto& c : cases) {
    auto s = ParseServerSettings(c.args, Env(c.env));
    // A bad value that was accepted would leave the error empty, and the search would then find
    // nothing, so this line catches that case too.
    EXPECT_NE(s.error.find(c.mentions), std::string::npos) << "error: \"" << s.error << "\"";
  }
}

}  // namespace
}  // namespace zv::rooms
