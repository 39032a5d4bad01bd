#include "shell/core.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "shell/call_arguments.hpp"
#include "shell/log.hpp"

namespace tessarine::shell {

extern const std::string_view kBridgeScriptTemplate;

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kKeyPlaceholder = "__TESSARINE_INVOKE_KEY__";
// Arguments of a plugin call are read on the caller's thread only up to
// this size.
constexpr std::size_t kAtOnceBodyLimit = 4096;

// Moves the headers and the body of `request` into `call`; false after
// answering the call's failure when the body is not a JSON object.
bool read_arguments(IpcRequest& request, PluginCall& call, const Respond& respond) {
  call.headers = std::move(request.headers);
  if (request.raw) {
    call.args = nlohmann::json::object();
    call.raw_body = std::move(request.body);
    return true;
  }
  auto args = read_plugin_arguments(request.command, request.body);
  if (auto* refusal = std::get_if<std::string>(&args)) {
    respond(InvokeResult::error(std::move(*refusal)));
    return false;
  }
  call.args = std::move(std::get<nlohmann::json>(args));
  return true;
}

void invoke_plugin(Plugin& plugin, const PluginCall& call, const Respond& respond) {
  try {
    respond(plugin.invoke(call));
  } catch (const std::exception& e) {
    respond(InvokeResult::error(e.what()));
  }
}

// From a worker of the pool: the plugin may answer later, from elsewhere.
void start_plugin_call(Plugin& plugin, std::shared_ptr<const PluginCall> call, const Respond& respond) {
  try {
    plugin.invoke_async(std::move(call), respond);
  } catch (const std::exception& e) {
    respond(InvokeResult::error(e.what()));
  }
}

IpcReply dropped() { return {403, "text/plain; charset=utf-8", "", {}}; }

}  // namespace

// The calls that were admitted and have not settled yet.
struct ShellCore::OpenCalls {
  struct Call {
    std::atomic<bool> settled{false};
    std::function<void(IpcReply)> done;
  };

  std::mutex mu;
  std::unordered_map<std::uint64_t, std::shared_ptr<Call>> calls;
  std::uint64_t next = 0;
  bool closed = false;

  // Makes sure a call settles exactly once, whatever its handler does and
  // whether or not the host closed first. Once closed, answers the call at
  // once and returns nothing: the call is not to run.
  static Respond open(const std::shared_ptr<OpenCalls>& self, std::function<void(IpcReply)> done) {
    auto call = std::make_shared<Call>();
    call->done = std::move(done);
    std::uint64_t id = 0;
    bool closed = false;
    {
      std::lock_guard lock(self->mu);
      closed = self->closed;
      if (!closed) {
        id = self->next++;
        self->calls.emplace(id, call);
      }
    }
    Respond respond = [self, id, call](InvokeResult result) {
      if (call->settled.exchange(true)) {
        std::lock_guard lock(self->mu);
        if (!self->closed) log(LogLevel::warn, "a call answered twice; the second answer was dropped");
        return;
      }
      {
        std::lock_guard lock(self->mu);
        self->calls.erase(id);
      }
      call->done(to_reply(result));
    };
    if (closed) {
      respond(InvokeResult::error(std::string(kHostClosing)));
      return nullptr;
    }
    return respond;
  }

  void close() {
    std::unordered_map<std::uint64_t, std::shared_ptr<Call>> left;
    {
      std::lock_guard lock(mu);
      closed = true;
      left.swap(calls);
    }
    for (auto& [id, call] : left) {
      if (!call->settled.exchange(true)) call->done(to_reply(InvokeResult::error(std::string(kHostClosing))));
    }
  }
};

IpcReply to_reply(const InvokeResult& result) {
  if (result.is_error()) return {200, "text/plain; charset=utf-8", result.error_text(), {{std::string(kFailedHeader), "1"}}};
  if (result.is_bytes()) return {200, "application/octet-stream", result.byte_data()};
  if (result.is_json_text()) return {200, "application/json", result.json_text()};
  return {200, "application/json", result.json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

ShellCore::ShellCore(const AppContext& context, std::string origin, TaskPool& pool)
    : context_(context),
      origin_(std::move(origin)),
      invoke_key_(make_invoke_key()),
      pool_(pool),
      open_calls_(std::make_shared<OpenCalls>()) {}

void ShellCore::close() { open_calls_->close(); }

void ShellCore::add_plugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

void ShellCore::interrupt_plugins() {
  for (auto& p : plugins_) p->interrupt();
}

AssetResponse ShellCore::serve(std::string_view url) const { return serve_asset(*context_.assets, url, origin_); }

std::string ShellCore::page_script() const {
  std::string script(kBridgeScriptTemplate);
  auto at = script.find(kKeyPlaceholder);
  if (at != std::string::npos) script.replace(at, kKeyPlaceholder.size(), invoke_key_);
  return script;
}

bool ShellCore::carries_key(const IpcRequest& request) const {
  if (same_secret(request.invoke_key, invoke_key_)) return true;
  // Dropped by design: whoever sent it did not get the key from our page.
  log(LogLevel::error, "dropped an IPC message without the invoke key (command " + request.command + ")");
  return false;
}

std::optional<IpcReply> ShellCore::screen_ipc(const IpcRequest& request) const {
  if (!carries_key(request)) return dropped();
  if (request.command.rfind(kPluginPrefix, 0) != 0) {
    if (command_known_ && !command_known_(request.command)) {
      return to_reply(InvokeResult::error(command_not_found(request.command)));
    }
    return std::nullopt;
  }
  PluginRoute route = route_plugin(request);
  if (!route.plugin) return to_reply(InvokeResult::error(std::move(route.refusal)));
  return std::nullopt;
}

void ShellCore::handle_ipc(IpcRequest request, std::function<void(IpcReply)> done) {
  if (!carries_key(request)) {
    done(dropped());
    return;
  }
  Respond respond = OpenCalls::open(open_calls_, std::move(done));
  if (!respond) return;

  if (request.command.rfind(kPluginPrefix, 0) != 0) {
    std::string args = request.raw || request.body.empty() ? std::string("{}") : std::move(request.body);
    if (!command_handler_ || !command_handler_(request.command, std::move(args), respond)) {
      respond(InvokeResult::error(command_not_found(request.command)));
    }
    return;
  }
  call_plugin(std::move(request), std::move(respond));
}

ShellCore::PluginRoute ShellCore::route_plugin(const IpcRequest& request) const {
  std::string_view key = request.command;
  std::string_view rest = key.substr(kPluginPrefix.size());
  std::string plugin_name(rest.substr(0, rest.find('|')));
  PluginRoute route;
  if (auto bar = rest.find('|'); bar != std::string_view::npos) {
    std::string_view after = rest.substr(bar + 1);
    route.command = std::string(after.substr(0, after.find('|')));
  }

  for (const auto& p : plugins_) {
    if (p->name() == plugin_name) route.plugin = p.get();
  }
  if (auto refusal = check_access(key, route.plugin, request.origin, route.scope)) {
    route.plugin = nullptr;
    route.refusal = std::move(*refusal);
    return route;
  }
  if (route.plugin == nullptr || !route.plugin->has_command(route.command)) {
    route.plugin = nullptr;
    route.refusal = command_not_found(route.command);
  }
  return route;
}

void ShellCore::call_plugin(IpcRequest request, Respond respond) {
  PluginRoute route = route_plugin(request);
  if (!route.plugin) {
    respond(InvokeResult::error(std::move(route.refusal)));
    return;
  }
  Plugin* plugin = route.plugin;

  auto call = std::make_shared<PluginCall>();
  call->command = std::move(route.command);
  call->global_scope = route.scope;
  call->raw = request.raw;
  // A small JSON body is read where it arrived (a few microseconds), and a
  // call that needs nothing but its arguments is answered there too. A large
  // or raw body is read on the pool with the call's work.
  if (!request.raw && request.body.size() <= kAtOnceBodyLimit) {
    if (!read_arguments(request, *call, respond)) return;
    if (plugin->answers_at_once(*call)) {
      invoke_plugin(*plugin, *call, respond);
      return;
    }
    pool_.post([plugin, call, respond] { start_plugin_call(*plugin, call, respond); });
    return;
  }
  pool_.post([plugin, call, request = std::move(request), respond]() mutable {
    if (read_arguments(request, *call, respond)) start_plugin_call(*plugin, call, respond);
  });
}

}  // namespace tessarine::shell
