#pragma once
// plugin:sql: SQLite databases in the data folder, addressed by connection
// strings "sqlite:FILE". Commands: load {db}, execute {db, query, values},
// select {db, query, values}, close {db?}.
//
// One connection per loaded database stays open until close or the plugin's
// end. Each connection has a thread of its own that runs its calls one at a
// time in arrival order, so an execute's rows-affected and last-insert-id
// belong to that execute alone, and a call waiting for its turn holds no
// worker of the task pool.
//
// Every execute and select is answered within the query time limit counted
// from its arrival: a statement still running then is stopped, and a call
// still waiting for its turn is refused, both with query_time_limit_text.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/plugin.hpp"
#include "shell/plugins/data_folder.hpp"

namespace tessarine::shell::plugins {

inline constexpr std::string_view kSqlitePrefix = "sqlite:";

// Each loaded database holds up to three descriptors (file, log, index); the
// cap keeps the page from using up the process's descriptors.
inline constexpr size_t kMaxOpenDatabases = 16;
inline constexpr std::string_view kTooManyDatabases =
    "too many open databases (at most 16): close one before loading another";

// One select's answer as JSON text; past it the call fails whole.
inline constexpr size_t kMaxAnswerBytes = 64 * 1024 * 1024;
inline constexpr std::string_view kAnswerTooLarge =
    "the answer is larger than 64 MiB: select fewer rows or smaller values";

// Long enough for any statement the store makes on a large history.
inline constexpr std::chrono::milliseconds kQueryTimeLimit{30000};
// "the query did not finish within 30 s and was stopped"
std::string query_time_limit_text(std::chrono::milliseconds limit);

class SqlPlugin final : public Plugin {
 public:
  explicit SqlPlugin(DataFolder data_folder, std::chrono::milliseconds query_limit = kQueryTimeLimit);
  // Stops what still runs, then closes every connection normally, so that
  // SQLite folds the write-ahead log back into the database file.
  ~SqlPlugin() override;
  std::string_view name() const override { return "sql"; }
  bool has_command(std::string_view command) const override;
  InvokeResult invoke(const PluginCall& call) override;
  void invoke_async(std::shared_ptr<const PluginCall> call, Respond respond) override;
  // Stops every statement running now or later on the loaded databases; they
  // fail with "interrupted". For the host's end, so that it need not wait.
  // A connection with nothing running is left as it is, so that its closing
  // still checkpoints.
  void interrupt() override;

  class Connection;

 private:
  InvokeResult load(const PluginCall& call);
  InvokeResult close(const PluginCall& call);
  std::shared_ptr<Connection> find(const std::string& db);
  // Hands a connection that left connections_ to the ones finishing their
  // last calls, and lets go of those that have finished.
  void retire(std::shared_ptr<Connection> conn);

  DataFolder data_folder_;
  std::chrono::milliseconds query_limit_;
  std::mutex mutex_;  // guards connections_ and closing_
  std::map<std::string, std::shared_ptr<Connection>> connections_;
  std::vector<std::shared_ptr<Connection>> closing_;
};

}  // namespace tessarine::shell::plugins
