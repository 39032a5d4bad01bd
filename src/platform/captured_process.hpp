#pragma once
// Runs a program to its end and collects what it printed: the Linux stand-in
// for creating a process with captured output.

#include <optional>
#include <string>
#include <vector>

namespace tessarine::platform {

struct CapturedOutput {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string out;
};

// Runs argv[0] (looked up in PATH) with the other elements as its arguments,
// no shell, standard input empty, standard error discarded. None when the
// program cannot be started or its output cannot be read. A program still
// running after `timeout_ms` is killed and counts as failed.
std::optional<CapturedOutput> run_captured(const std::vector<std::string>& argv, int timeout_ms = 10000);

}  // namespace tessarine::platform
