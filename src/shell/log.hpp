#pragma once
// The shell's log. Errors and warnings go to standard error; debug lines are
// dropped unless a sink is installed (tests install one to read them).

#include <functional>
#include <string_view>

namespace tessarine::shell {

enum class LogLevel { debug, warn, error };

using LogSink = std::function<void(LogLevel, std::string_view)>;

void log(LogLevel level, std::string_view message);
// Replaces the sink; returns the previous one. Not for use while calls run.
LogSink set_log_sink(LogSink sink);

}  // namespace tessarine::shell
