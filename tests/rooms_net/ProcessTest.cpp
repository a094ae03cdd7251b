// The real programs: zidovezi-rooms and two client processes meet in a room over UDP.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

uint16_t FreeUdpPort() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

pid_t Spawn(const std::vector<std::string>& args, int stdoutFd = -1) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The exit status, or -1 when the process did not end in time (it is then killed).
int WaitFor(pid_t pid, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof(buf))) > 0) out.append(buf, size_t(n));
  return out;
}

TEST(RoomProcessesTest, ServerAndTwoClientProcessesMeetAndExchangeTraffic) {
  uint16_t port = FreeUdpPort();
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t server = Spawn({ZV_ROOMS_SERVER_BIN, "--port", std::to_string(port), "--stats-interval", "1"}, pipeFds[1]);
  close(pipeFds[1]);
  ASSERT_GT(server, 0);
  std::string address = "127.0.0.1:" + std::to_string(port);
  pid_t a = Spawn({ZV_ROOMS_PROBE_BIN, "--rooms", address, "--nick", "ann", "--room", "PROCS"});
  pid_t b = Spawn({ZV_ROOMS_PROBE_BIN, "--rooms", address, "--nick", "bob", "--room", "PROCS"});
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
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
  close(pipeFds[1]);
  std::string text = ReadAll(pipeFds[0]);
  close(pipeFds[0]);
  for (const char* flag : {"--bind", "--port", "--max-rooms", "--max-players", "--max-event-bytes", "--max-messages",
                           "ZIDOVEZI_ROOMS_PORT"})
    EXPECT_NE(text.find(flag), std::string::npos) << flag;
}

}  // namespace
