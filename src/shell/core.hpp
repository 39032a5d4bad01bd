#pragma once
// The transport-independent heart of the shell. Both front ends (the
// WebKitGTK window and the loopback host) hand it requests as plain values
// and send back what it answers; asset serving, the invoke-key check, the
// permission check and dispatch live only here.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_request.hpp"
#include "shell/call_failure.hpp"
#include "shell/call_origin.hpp"
#include "shell/context.hpp"
#include "shell/invoke.hpp"
#include "shell/plugin.hpp"
#include "shell/secrets.hpp"
#include "shell/task_pool.hpp"

namespace tessarine::shell {

// Spare capacity a front end leaves after the body it hands over, so that
// the dispatcher's JSON parser (which reads a few bytes past the end) can
// read a large argument text in place rather than copy it whole.
inline constexpr std::size_t kIpcBodySpare = 64;

struct IpcRequest {
  std::string command;     // "append_to_excel", "plugin:sql|load", ...
  std::string invoke_key;  // as the page sent it
  CallOrigin origin;
  Headers headers;         // names lower-cased
  // From a front end: with kIpcBodySpare of spare capacity after it.
  std::string body;
  bool raw = false;        // the body is bytes, not a JSON object of arguments
};

// A host call that fails is still a call that was answered: it travels with
// status 200 and this header, so the page's console does not report it as a
// resource that failed to load. The bridge rejects such an answer with its text.
inline constexpr std::string_view kFailedHeader = "Tessarine-Failed";

struct IpcReply {
  int status = 200;          // 200 answered (failures carry kFailedHeader), 403 dropped
  std::string content_type;  // application/json, application/octet-stream or text/plain
  std::string body;
  Headers headers;           // sent as they are, besides Content-Type

  bool failed() const { return headers.contains(std::string(kFailedHeader)); }
};

// The handler of application commands (the dispatcher). Returns false when it
// does not know the name; otherwise it has taken the call and will respond.
using CommandHandler = std::function<bool(std::string_view name, std::string args_json, Respond respond)>;

class ShellCore {
 public:
  ShellCore(const AppContext& context, std::string origin, TaskPool& pool);

  void add_plugin(std::unique_ptr<Plugin> plugin);
  // `known` answers whether `handler` takes a name, so a call it would not
  // take can be refused before its body is read.
  void set_command_handler(CommandHandler handler, std::function<bool(std::string_view)> known = {}) {
    command_handler_ = std::move(handler);
    command_known_ = std::move(known);
  }

  // Answers one IPC call; `done` is called exactly once, on any thread.
  // Cheap on the calling thread: the arguments are read where the call runs
  // (on the pool), except for plugin commands that answer at once.
  void handle_ipc(IpcRequest request, std::function<void(IpcReply)> done);

  // For the end of the loop: settles every call still running with
  // kHostClosing, and answers later calls the same way at once, so no front
  // end waits on a call that waits on another program. Idempotent.
  void close();

  // The refusal a call gets from its key and name alone, or none when it may
  // run. A front end that can see the headers before the body asks first, so
  // a call that cannot run costs no body read; handle_ipc checks the same.
  std::optional<IpcReply> screen_ipc(const IpcRequest& request) const;

  AssetResponse serve(std::string_view url) const;

  // Asks every plugin to stop the work it is doing (the host is ending); a
  // front end that waits for running calls before it ends calls this first.
  void interrupt_plugins();

  // The script placed in every page before the interface's own: the IPC
  // object carrying this process's invoke key, and the link-click takeover.
  std::string page_script() const;

  const std::string& origin() const { return origin_; }
  const std::string& invoke_key() const { return invoke_key_; }
  const AppContext& context() const { return context_; }

 private:
  struct PluginRoute {
    Plugin* plugin = nullptr;  // none when refused
    std::string command;
    const Scope* scope = nullptr;
    std::string refusal;
  };
  PluginRoute route_plugin(const IpcRequest& request) const;
  // Logs the drop of a call without this process's key.
  bool carries_key(const IpcRequest& request) const;
  void call_plugin(IpcRequest request, Respond respond);
  // The refusal text for a plugin call, or none when it is admitted; sets
  // `scope` to the plugin's global scope.
  std::optional<std::string> check_access(std::string_view key, const Plugin* plugin, const CallOrigin& origin,
                                          const Scope*& scope) const;

  const AppContext& context_;
  std::string origin_;
  std::string invoke_key_;
  TaskPool& pool_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler command_handler_;
  std::function<bool(std::string_view)> command_known_;
  struct OpenCalls;
  std::shared_ptr<OpenCalls> open_calls_;
};

// The texts of refusals that the page sees.
inline constexpr std::string_view kHostClosing = "The host is closing";

// Turns a settled result into what travels back to the page.
IpcReply to_reply(const InvokeResult& result);

}  // namespace tessarine::shell
