#pragma once
// The shell's log. Errors and warnings go to standard error; debug lines are
// dropped unless a sink is installed (tests install one to read them).

#include <functional>
#include <string>
#include <string_view>

namespace tessarine::shell {

enum class LogLevel { debug, warn, error };

using LogSink = std::function<void(LogLevel, std::string_view)>;

void log(LogLevel level, std::string_view message);
// Replaces the sink; returns the previous one. Not for use while calls run.
LogSink set_log_sink(LogSink sink);

// `text` as it may reach a terminal: what a terminal would act on (control
// bytes, C1 controls, bytes that are not UTF-8) written as "\xHH" escapes,
// so no logged text can move the cursor, set the title or write the
// clipboard. Escaping twice changes nothing more.
std::string escape_for_terminal(std::string_view text);

// From here on, passes everything written to standard error, by this process
// and by the programs it starts, through escape_for_terminal line by line,
// on a thread of its own. For the window, whose web engine copies the page's
// console lines there itself. What is still on its way when the process
// exits is written out then. Call once, before starting other programs.
void escape_standard_error();

}  // namespace tessarine::shell
