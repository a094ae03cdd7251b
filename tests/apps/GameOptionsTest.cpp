// The game's command line: what it refuses before anything starts (the caller exits with 2).
#include <gtest/gtest.h>

#include "apps/zidovezi/Options.h"

namespace zv {
namespace {

// Feeds command lines to the game's option parser and checks the message it refuses them with.
// ErrorOf also holds the parser to its contract on each call: a result comes back exactly when the
// error text is empty. The tests look for a telling part of the message, so its wording can change
// around that part.
std::string ErrorOf(std::vector<std::string> args) {
  std::string error;
  auto parsed = ParseGameOptions(args, error);
  EXPECT_EQ(parsed.has_value(), error.empty()) << error;
  return error;
}

TEST(GameOptions, ServerAddressesAreCheckedAtTheStart) {
  for (const char* good : {"http://127.0.0.1:8080", "https://api.example.com", "http://localhost:18080/", "http://[::1]:8080"})
    EXPECT_EQ(ErrorOf({"--backend", good}), "") << good;
  // Port 0 and 70000 lie outside 1 to 65535. A lone trailing slash is accepted above, but a path
  // or a query is not.
  for (const char* bad : {"ftp://x", "x", "http://", "http://host:0", "http://host:70000", "http://host:80x", "http://host/path",
                          "http://ho st", "http://host:8080?q", "https://:8080"}) {
    std::string error = ErrorOf({"--backend", bad});
    EXPECT_NE(error.find("--backend"), std::string::npos) << bad;
    EXPECT_NE(error.find(bad), std::string::npos) << error;
  }
  for (const char* good : {"127.0.0.1:27015", "rooms.example.com:1", "[::1]:27015"})
    EXPECT_EQ(ErrorOf({"--rooms", good}), "") << good;
  // A room server is a bare host and port: no scheme, and no default when the port is left out.
  for (const char* bad : {"127.0.0.1", "host:", ":27015", "host:65536", "host:27015x", "ftp://host:1", "a b:5"})
    EXPECT_NE(ErrorOf({"--rooms", bad}).find("--rooms"), std::string::npos) << bad;
}

TEST(GameOptions, WindowSizeIsBoundedToWhatTheRendererHolds) {
  EXPECT_EQ(ErrorOf({"--size", "320x240"}), "");
  EXPECT_EQ(ErrorOf({"--size", "7680x4320"}), "");
  // Both limits are inclusive, as the two accepted sizes show. 7681, 4321 and 319 each miss by one
  // pixel, and the refusal has to name the largest size.
  for (const char* bad : {"20000x20000", "7681x720", "1280x4321", "319x240", "1280", "1280x720x3", "-1x720"})
    EXPECT_NE(ErrorOf({"--size", bad}).find("7680x4320"), std::string::npos) << bad;
}

TEST(GameOptions, ABotRacerToCrashIsOneOfTheRaceBotsAndComesWithItsTime) {
  std::string error;
  auto o = ParseGameOptions({"--race-bots", "3", "--kill-bot", "3", "--at", "12.5"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->killBot, 3);
  EXPECT_DOUBLE_EQ(o->killAt, 12.5);
  // Bots are numbered from 1: number 3 of 3 is accepted above, while 0, or 3 of 2, is refused.
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } bad[] = {
      {{"--race-bots", "2", "--kill-bot", "3", "--at", "5"}, "only 2 bot racers"},
      {{"--kill-bot", "1", "--at", "5"}, "only 0 bot racers"},
      {{"--race-bots", "3", "--kill-bot", "1"}, "go together"},
      {{"--race-bots", "3", "--at", "5"}, "go together"},
      {{"--race-bots", "3", "--kill-bot", "0", "--at", "5"}, "--kill-bot needs"},
      {{"--race-bots", "3", "--kill-bot", "1", "--at", "-1"}, "--at needs"},
  };
  // args[2] labels a failure, so a case needs at least three arguments.
  for (const Case& c : bad) EXPECT_NE(ErrorOf(c.args).find(c.says), std::string::npos) << c.args[2];
}

}  // namespace
}  // namespace zv
