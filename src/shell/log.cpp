#include "shell/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace tessarine::shell {
namespace {

void default_sink(LogLevel level, std::string_view message) {
  if (level == LogLevel::debug) return;
  const char* tag = level == LogLevel::error ? "error" : "warn";
  std::string line = std::string("[tessarine ") + tag + "] " + std::string(message) + "\n";
  std::fputs(line.c_str(), stderr);
}

LogSink& sink() {
  static LogSink s = default_sink;
  return s;
}

}  // namespace

void log(LogLevel level, std::string_view message) { sink()(level, message); }

LogSink set_log_sink(LogSink s) {
  LogSink old = std::move(sink());
  sink() = s ? std::move(s) : LogSink(default_sink);
  return old;
}

}  // namespace tessarine::shell
