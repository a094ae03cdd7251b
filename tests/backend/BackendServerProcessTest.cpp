// zidovezi-backend as an operator starts it: refused port arguments, a port another server holds,
// and an access log that survives a kill -9.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/testkit/TestWorld.h"

extern char** environ;

namespace zv::test {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The server binary with its standard output and error in files of `dir`.
struct ServerProcess {
  ServerProcess(const TempDir& dir, std::vector<std::string> args) : out(dir.Path() + "/out.log"), err(dir.Path() + "/err.log") {
    args.insert(args.begin(), ZV_BACKEND_BINARY);
    args.insert(args.end(), {"--db", dir.Path() + "/backend.db", "--title", ZV_SOURCE_DIR "/content/title"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
  }
  ~ServerProcess() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      Wait();
    }
  }
  // The exit status once the process ends by itself (within 10 s), or -1.
  int Wait() {
    int status = 0;
    for (int i = 0; i < 2000 && pid > 0; ++i) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  // The port from the "serving" line, once it is written (0 if it never is).
  int ServingPort() {
    std::regex serving(R"(serving http://[0-9.]+:(\d+))");
    for (int i = 0; i < 2000; ++i) {
      std::smatch m;
      std::string text = ReadFile(err);
      if (std::regex_search(text, m, serving)) return std::stoi(m[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
  }
  pid_t pid = -1;
  std::string out, err;
};

TEST(BackendServerProcess, BadOrBusyPortsFailTheStartWithAReason) {
  TempDir first;
  ServerProcess running(first, {"--port", "0"});
  const int busy = running.ServingPort();
  ASSERT_GT(busy, 0) << ReadFile(running.err);

  struct Case {
    std::string port;
    int exitCode;
    const char* says;
  } cases[] = {
      {"70000", 2, "--port takes a whole number from 0 to 65535"},
      {"18080x", 2, "not \"18080x\""},
      {"-1", 2, "--port takes"},
      {"", 2, "--port takes"},
      {std::to_string(busy), 1, "in use"},
  };
  for (auto& c : cases) {
    TempDir dir;
    ServerProcess second(dir, {"--port", c.port});
    EXPECT_EQ(second.Wait(), c.exitCode) << c.port;
    std::string err = ReadFile(second.err);
    EXPECT_NE(err.find(c.says), std::string::npos) << c.port << ": " << err;
    EXPECT_EQ(err.find("serving"), std::string::npos) << c.port << ": " << err;
  }
}

TEST(BackendServerProcess, TheAccessLogHoldsEveryAnsweredRequestAfterAKill) {
  TempDir dir;
  ServerProcess server(dir, {"--port", "0"});
  const int port = server.ServingPort();
  ASSERT_GT(port, 0) << ReadFile(server.err);
  httplib::Client client("127.0.0.1", port);
  const int requests = 7;
  for (int i = 0; i < requests; ++i) {
    auto r = client.Get("/health");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
  }
  // A line is written once its answer has gone out; give the last one a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(server.pid, SIGKILL);
  server.Wait();
  std::string log = ReadFile(server.out);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), requests) << log;
  EXPECT_NE(log.find("127.0.0.1 GET /health 200"), std::string::npos) << log;
}

}  // namespace
}  // namespace zv::test
