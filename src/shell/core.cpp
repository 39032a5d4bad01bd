#include "shell/core.hpp"

#include <atomic>
#include <random>

#include "shell/call_arguments.hpp"
#include "shell/log.hpp"

namespace tessarine::shell {

extern const std::string_view kBridgeScriptTemplate;

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kKeyPlaceholder = "__TESSARINE_INVOKE_KEY__";

// Compares without an early exit, so the key cannot be guessed by timing.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Makes sure a call settles exactly once, whatever its handler does.
Respond once(std::function<void(IpcReply)> done) {
  auto settled = std::make_shared<std::atomic<bool>>(false);
  auto shared_done = std::make_shared<std::function<void(IpcReply)>>(std::move(done));
  return [settled, shared_done](InvokeResult result) {
    if (settled->exchange(true)) {
      log(LogLevel::warn, "a call answered twice; the second answer was dropped");
      return;
    }
    (*shared_done)(to_reply(result));
  };
}

}  // namespace

std::string make_invoke_key() {
  std::random_device rd;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (int i = 0; i < 8; ++i) {
    uint32_t word = rd();
    for (int j = 0; j < 8; ++j) key.push_back(kHex[(word >> (j * 4)) & 0xF]);
  }
  return key;
}

IpcReply to_reply(const InvokeResult& result) {
  if (result.is_error()) return {400, "text/plain; charset=utf-8", result.error_text()};
  if (result.is_bytes()) return {200, "application/octet-stream", result.byte_data()};
  if (result.is_json_text()) return {200, "application/json", result.json_text()};
  return {200, "application/json", result.json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

ShellCore::ShellCore(const AppContext& context, std::string origin, TaskPool& pool)
    : context_(context), origin_(std::move(origin)), invoke_key_(make_invoke_key()), pool_(pool) {}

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

void ShellCore::handle_ipc(IpcRequest request, std::function<void(IpcReply)> done) {
  if (!same_key(request.invoke_key, invoke_key_)) {
    // Dropped by design: whoever sent it did not get the key from our page.
    log(LogLevel::error, "dropped an IPC message without the invoke key (command " + request.command + ")");
    done({403, "text/plain; charset=utf-8", ""});
    return;
  }
  Respond respond = once(std::move(done));

  if (request.command.rfind(kPluginPrefix, 0) != 0) {
    std::string args = request.raw || request.body.empty() ? std::string("{}") : std::move(request.body);
    if (!command_handler_ || !command_handler_(request.command, std::move(args), respond)) {
      respond(InvokeResult::error(command_not_found(request.command)));
    }
    return;
  }
  call_plugin(request, respond);
}

void ShellCore::call_plugin(const IpcRequest& request, Respond respond) {
  std::string_view key = request.command;
  std::string_view rest = key.substr(kPluginPrefix.size());
  std::string plugin_name(rest.substr(0, rest.find('|')));
  std::string command;
  if (auto bar = rest.find('|'); bar != std::string_view::npos) {
    std::string_view after = rest.substr(bar + 1);
    command = std::string(after.substr(0, after.find('|')));
  }

  const Scope* scope = nullptr;
  if (auto refusal = check_access(key, plugin_name, request.origin, scope)) {
    respond(InvokeResult::error(*refusal));
    return;
  }

  Plugin* plugin = nullptr;
  for (auto& p : plugins_) {
    if (p->name() == plugin_name) plugin = p.get();
  }
  if (plugin == nullptr || !plugin->has_command(command)) {
    respond(InvokeResult::error(command_not_found(command)));
    return;
  }

  PluginCall call;
  call.command = std::move(command);
  call.headers = request.headers;
  call.global_scope = scope;
  call.raw = request.raw;
  if (request.raw) {
    call.args = nlohmann::json::object();
    call.raw_body = request.body;
  } else {
    auto args = read_plugin_arguments(request.command, request.body);
    if (auto* refusal = std::get_if<std::string>(&args)) {
      respond(InvokeResult::error(std::move(*refusal)));
      return;
    }
    call.args = std::move(std::get<nlohmann::json>(args));
  }

  pool_.post([plugin, call = std::move(call), respond]() {
    try {
      respond(plugin->invoke(call));
    } catch (const std::exception& e) {
      respond(InvokeResult::error(e.what()));
    }
  });
}

}  // namespace tessarine::shell
