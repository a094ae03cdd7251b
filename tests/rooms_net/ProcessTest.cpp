// The real programs: zidovezi-rooms and two client processes meet in a room over UDP.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/rooms_net/Processes.h"

namespace {

using namespace zv::rooms::test;

// Starts the server and probe programs as separate processes and judges them by exit status and
// printed text. The server's standard output goes into a pipe, which is read after the process has
// ended. The first test lets two probes meet and then stops the server with a signal; the second
// checks the help text and the status for a bad value.
TEST(RoomProcessesTest, ServerAndTwoClientProcessesMeetAndExchangeTraffic) {
  uint16_t port = FreeUdpPort();
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t server = Spawn({ZV_ROOMS_SERVER_BIN, "--port", std::to_string(port), "--stats-interval", "1"}, pipeFds[1]);
  // Closed before the probes start so they cannot inherit it; ReadAll ends only when no write end
  // remains open.
  close(pipeFds[1]);
  ASSERT_GT(server, 0);
  std::string address = "127.0.0.1:" + std::to_string(port);
  pid_t a = Spawn({ZV_ROOMS_PROBE_BIN, "--rooms", address, "--nick", "ann", "--room", "PROCS"});
  pid_t b = Spawn({ZV_ROOMS_PROBE_BIN, "--rooms", address, "--nick", "bob", "--room", "PROCS"});
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // The probe gives up after 10 seconds by default, so its own status 1 shows before this wait
  // expires.
  EXPECT_EQ(WaitFor(a, 15), 0);
  EXPECT_EQ(WaitFor(b, 15), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // one stats line at least
  kill(server, SIGTERM);
  EXPECT_EQ(WaitFor(server, 5), 0) << "the server did not stop cleanly on SIGTERM";
  std::string log = ReadAll(pipeFds[0]);
  close(pipeFds[0]);
  EXPECT_NE(log.find("listening on 127.0.0.1:" + std::to_string(port)), std::string::npos) << log;
  EXPECT_NE(log.find("room created PROCS"), std::string::npos) << log;
  EXPECT_NE(log.find("room closed PROCS"), std::string::npos) << log;
  EXPECT_NE(log.find("stats players="), std::string::npos) << log;
  EXPECT_NE(log.find("stopped"), std::string::npos) << log;
}

TEST(RoomProcessesTest, ServerExplainsBadSettings) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t help = Spawn({ZV_ROOMS_SERVER_BIN, "--help"}, pipeFds[1]);
  EXPECT_EQ(WaitFor(help, 5), 0);
  pid_t bad = Spawn({ZV_ROOMS_SERVER_BIN, "--max-players", "zero"});
  EXPECT_EQ(WaitFor(bad, 5), 2);
  // Without this close ReadAll would wait forever on our own write end.
  close(pipeFds[1]);
  std::string text = ReadAll(pipeFds[0]);
  close(pipeFds[0]);
  for (const char* flag : {"--bind", "--port", "--max-rooms", "--max-players", "--max-event-bytes", "--max-messages",
                           "ZIDOVEZI_ROOMS_PORT"})
    EXPECT_NE(text.find(flag), std::string::npos) << flag;
}

}  // namespace
