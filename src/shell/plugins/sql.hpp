#pragma once
// plugin:sql: SQLite databases in the data folder, addressed by connection
// strings "sqlite:FILE". Commands: load {db}, execute {db, query, values},
// select {db, query, values}, close {db?}.
//
// One connection per loaded database stays open until close or the plugin's
// end. Calls arrive on several worker threads; each connection runs one
// statement sequence at a time, so an execute's rows-affected and
// last-insert-id belong to that execute alone.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/plugins/args.hpp"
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

class SqlPlugin final : public TablePlugin {
 public:
  explicit SqlPlugin(DataFolder data_folder);
  ~SqlPlugin() override;
  std::string_view name() const override { return "sql"; }
  // Stops every statement running now or later on the loaded databases; they
  // fail with "interrupted". For the host's end, so that it need not wait.
  void interrupt() override;

  struct Connection;

 private:
  InvokeResult load(const PluginCall& call);
  InvokeResult execute(const PluginCall& call);
  InvokeResult select(const PluginCall& call);
  InvokeResult close(const PluginCall& call);
  std::shared_ptr<Connection> find(const std::string& db);

  DataFolder data_folder_;
  std::mutex mutex_;  // guards connections_
  std::map<std::string, std::shared_ptr<Connection>> connections_;
};

}  // namespace tessarine::shell::plugins
