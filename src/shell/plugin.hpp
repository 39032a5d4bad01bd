#pragma once
// A plugin answers the "plugin:NAME|COMMAND" calls that passed the permission
// check. Calls reach it on a worker of the task pool, never on the UI thread
// (but for commands it says answer at once), so a plugin may block (SQLite,
// file system, D-Bus) for as long as it needs.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/invoke.hpp"

namespace tessarine::shell {

// One allow or deny entry of a plugin's global scope, e.g. {"path", "$APPDATA/**"}
// or {"url", "mailto:*"}.
struct ScopeEntry {
  std::string key;
  std::string value;
  bool operator==(const ScopeEntry&) const = default;
};

struct Scope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
  bool operator==(const Scope&) const = default;
};

struct PluginCall {
  std::string command;   // the part after "|", e.g. "write_file"
  nlohmann::json args;   // always an object; empty when the page sent raw bytes
  std::string raw_body;  // the bytes of a raw-body call (fs write_file)
  bool raw = false;      // true when the page sent bytes instead of a JSON object
  Headers headers;       // request headers, names lower-cased (raw calls carry options here)
  const Scope* global_scope = nullptr;  // the plugin's global scope, or null when it has none
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  // The plugin name as it stands in command keys: "sql", "fs", "path", ...
  virtual std::string_view name() const = 0;
  // False makes the core answer "Command NAME not found".
  virtual bool has_command(std::string_view command) const = 0;
  // Runs the command to its end and returns its answer.
  virtual InvokeResult invoke(const PluginCall& call) = 0;
  // Answers the call through `respond`, exactly once, from any thread. By
  // default the call runs to its end on the worker that took it. A plugin
  // whose calls queue behind one another on a resource of its own (a
  // database connection) hands them to that resource instead, so that a long
  // queue holds none of the pool's workers.
  virtual void invoke_async(std::shared_ptr<const PluginCall> call, Respond respond) { respond(invoke(*call)); }
  // True for a call that touches no disk, no lock and no other process: the
  // core then runs it on the thread that received it (in the window, the UI
  // thread), saving two thread hops. Asked only for small JSON bodies.
  virtual bool answers_at_once(const PluginCall& /*call*/) const { return false; }
  // The host is ending: work still running should stop soon and fail, so
  // that the host need not wait for it. Any thread, any number of times.
  virtual void interrupt() {}
};

}  // namespace tessarine::shell
