#pragma once
// The runtime log: debug, information, warning and error lines. Debug lines are kept (tests and
// sinks see them) but not echoed unless asked for. Tests capture them to assert on the texts.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

enum class LogLevel { Debug, Info, Warning, Error };

struct LogLine {
  LogLevel level;
  std::string text;
};

class Log {
 public:
  void Debug(std::string_view text) { Write(LogLevel::Debug, text); }
  void Info(std::string_view text) { Write(LogLevel::Info, text); }
  void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
  void Error(std::string_view text) { Write(LogLevel::Error, text); }
  void Write(LogLevel level, std::string_view text);

  // Lines at or above this level go to standard error (the default sink).
  void SetEchoLevel(LogLevel level) { echoLevel_ = level; }
  void SetEcho(bool on) { echo_ = on; }
  // An extra sink, e.g. a log file.
  void SetSink(std::function<void(const LogLine&)> sink) { sink_ = std::move(sink); }

  // Capture for tests: every line since the capture started.
  void StartCapture();
  std::vector<LogLine> Captured() const;
  bool Contains(std::string_view fragment) const;
  bool Contains(LogLevel level, std::string_view fragment) const;
  size_t Count(std::string_view fragment) const;

 private:
  mutable std::mutex mutex_;  // services may log from their own threads
  bool capturing_ = false;
  bool echo_ = true;
  LogLevel echoLevel_ = LogLevel::Info;
  std::vector<LogLine> captured_;
  std::function<void(const LogLine&)> sink_;
};

const char* LogLevelName(LogLevel level);

}  // namespace zv
