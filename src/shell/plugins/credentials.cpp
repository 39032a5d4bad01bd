#include "shell/plugins/credentials.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <string>
#include <thread>

#include "shell/plugins/args.hpp"

namespace tessarine::shell::plugins {
namespace {

const SecretSchema* token_schema() {
  static const SecretSchema schema = {
      kTokenSchemaName,
      SECRET_SCHEMA_NONE,
      {
          {kTokenAccountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SecretSchemaAttributeType(0)},
      },
  };
  return &schema;
}

// Cancels a libsecret call that has not finished by the deadline.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds timeout) : cancellable_(g_cancellable_new()) {
    watcher_ = std::thread([this, timeout] {
      std::unique_lock lock(mutex_);
      if (!done_cv_.wait_for(lock, timeout, [this] { return done_; })) {
        fired_ = true;
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    watcher_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool fired_ = false;
  std::thread watcher_;
};

// The error text of a failed call. GLib's message says what failed (no bus,
// no service); it never holds the secret.
std::string failure_text(GError* error, Deadline& deadline, std::chrono::milliseconds timeout) {
  std::string text(kCredentialStoreUnavailable);
  if (deadline.fired()) {
    text += "no answer within " + std::to_string(timeout.count()) + " ms";
  } else {
    text += error != nullptr && error->message != nullptr ? error->message : "unknown error";
  }
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

CredentialsPlugin::CredentialsPlugin(std::chrono::milliseconds timeout) : timeout_(timeout) {}

bool CredentialsPlugin::has_command(std::string_view command) const {
  return command == "load" || command == "save" || command == "clear";
}

InvokeResult CredentialsPlugin::invoke(const PluginCall& call) {
  return run_guarded("credentials", call, [&]() -> InvokeResult {
    std::lock_guard lock(mutex_);
    GError* error = nullptr;
    if (call.command == "load") {
      Deadline deadline(timeout_);
      gchar* token = secret_password_lookup_sync(token_schema(), deadline.cancellable(), &error, kTokenAccountAttribute,
                                                 kTokenAccount, nullptr);
      if (error != nullptr || deadline.fired()) {
        if (token != nullptr) secret_password_free(token);
        return InvokeResult::error(failure_text(error, deadline, timeout_));
      }
      if (token == nullptr) return InvokeResult::value(nullptr);
      std::string value(token);
      secret_password_free(token);  // wipes the copy libsecret made
      return InvokeResult::value(std::move(value));
    }
    if (call.command == "save") {
      auto token = required_string(call.args, call.command, "token");
      if (token.empty() || token.find('\0') != std::string::npos) {
        throw arg_error(call.command, "token", "the token must be a non-empty text without NUL bytes");
      }
      Deadline deadline(timeout_);
      gboolean ok = secret_password_store_sync(token_schema(), SECRET_COLLECTION_DEFAULT, "Tessarine connection token",
                                               token.c_str(), deadline.cancellable(), &error, kTokenAccountAttribute,
                                               kTokenAccount, nullptr);
      if (!ok || error != nullptr || deadline.fired())
        return InvokeResult::error(failure_text(error, deadline, timeout_));
      return InvokeResult::value(nullptr);
    }
    if (call.command == "clear") {
      Deadline deadline(timeout_);
      // FALSE without an error means there was nothing to remove.
      secret_password_clear_sync(token_schema(), deadline.cancellable(), &error, kTokenAccountAttribute, kTokenAccount,
                                 nullptr);
      if (error != nullptr || deadline.fired()) return InvokeResult::error(failure_text(error, deadline, timeout_));
      return InvokeResult::value(nullptr);
    }
    return InvokeResult::error("Command " + call.command + " not found");
  });
}

}  // namespace tessarine::shell::plugins
