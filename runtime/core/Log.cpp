/*
 * Sends each log line to up to three places: the capture list, stderr and a sink. One mutex guards
 * the capture list and the settings, and the queries search only what was captured since
 * StartCapture.
 */
#include "platform/Log.h"

#include <cstdio>

namespace zv {

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "?";
}

void Log::Write(LogLevel level, std::string_view text) {
  LogLine line{level, std::string(text)};
  std::function<void(const LogLine&)> sink;
  {
    std::lock_guard lock(mutex_);
    if (capturing_) captured_.push_back(line);
    if (echo_ && level >= echoLevel_)
      std::fprintf(stderr, "[%s] %s\n", LogLevelName(level), line.text.c_str());
    // The sink is copied under the lock but called after it is released, so a sink that logs does
    // not wait on a mutex its own thread holds.
    sink = sink_;
  }
  if (sink) sink(line);
}

void Log::StartCapture() {
  std::lock_guard lock(mutex_);
  capturing_ = true;
  captured_.clear();
}

std::vector<LogLine> Log::Captured() const {
  std::lock_guard lock(mutex_);
  return captured_;
}

// Takes no lock itself, because Count does.
bool Log::Contains(std::string_view fragment) const { return Count(fragment) > 0; }

bool Log::Contains(LogLevel level, std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  for (auto& l : captured_)
    if (l.level == level && l.text.find(fragment) != std::string::npos) return true;
  return false;
}

size_t Log::Count(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (auto& l : captured_)
    if (l.text.find(fragment) != std::string::npos) ++n;
  return n;
}

}  // namespace zv
