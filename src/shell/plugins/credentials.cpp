#include "shell/plugins/credentials.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <optional>
#include <string>
#include <thread>

#include "shell/plugins/args.hpp"

namespace tessarine::shell::plugins {
namespace {

SecretSchema token_schema_with(SecretSchemaFlags flags) {
  return {
      kTokenSchemaName,
      flags,
      {
          {kTokenAccountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SecretSchemaAttributeType(0)},
      },
  };
}

// The schema the token is stored and cleared under; its name becomes the
// item's xdg:schema attribute, which libsecret adds to every search too.
const SecretSchema* token_schema() {
  static const SecretSchema schema = token_schema_with(SECRET_SCHEMA_NONE);
  return &schema;
}

// The same schema for reading, which searches by the account alone:
// gnome-keyring keeps only hashes of a locked keyring's attributes on disk,
// and xdg:schema is not among them, so a search naming it finds nothing in a
// keyring that was locked when the daemon started (every start after the
// one that stored the token) and never asks to unlock it. The name is
// checked on each item once it is readable.
const SecretSchema* token_search_schema() {
  static const SecretSchema schema = token_schema_with(SECRET_SCHEMA_DONT_MATCH_NAME);
  return &schema;
}

// Gives up on a Secret Service that stops answering: after `cap` without an
// answer the call is cancelled. While the service shows a prompt (create or
// unlock a keyring) the clock stands still, since the user may take as long
// as they like to type a password; it starts afresh when the prompt is done.
class ServiceClock {
 public:
  explicit ServiceClock(std::chrono::milliseconds cap) : cap_(cap), cancellable_(g_cancellable_new()) {
    deadline_ = std::chrono::steady_clock::now() + cap_;
    watcher_ = std::thread([this] { watch(); });
  }
  ~ServiceClock() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    watcher_.join();
    g_object_unref(cancellable_);
  }
  ServiceClock(const ServiceClock&) = delete;
  ServiceClock& operator=(const ServiceClock&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }
  void prompt_started() {
    std::lock_guard lock(mutex_);
    prompting_ = true;
    changed_.notify_all();
  }
  void prompt_finished() {
    {
      std::lock_guard lock(mutex_);
      prompting_ = false;
      deadline_ = std::chrono::steady_clock::now() + cap_;
    }
    changed_.notify_all();
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!done_) {
      if (prompting_) {
        changed_.wait(lock);
      } else if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && !done_ && !prompting_ &&
                 std::chrono::steady_clock::now() >= deadline_) {
        fired_ = true;
        g_cancellable_cancel(cancellable_);
        return;
      }
    }
  }

  std::chrono::milliseconds cap_;
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::steady_clock::time_point deadline_;
  bool prompting_ = false;
  bool done_ = false;
  bool fired_ = false;
  std::thread watcher_;
};

// A SecretService that tells the call's clock when a prompt starts and ends.
// libsecret runs every prompt through the class's prompt_async, also for the
// synchronous calls, so this sees the unlock and create-keyring prompts.
struct TokenService {
  SecretService parent;
};
struct TokenServiceClass {
  SecretServiceClass parent_class;
};

G_DEFINE_TYPE(TokenService, token_service, SECRET_TYPE_SERVICE)

constexpr const char* kClockKey = "tessarine-service-clock";

struct PromptWait {
  GAsyncReadyCallback callback;
  gpointer user_data;
  ServiceClock* clock;
};

void on_prompt_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* wait = static_cast<PromptWait*>(data);
  if (wait->clock != nullptr) wait->clock->prompt_finished();
  wait->callback(source, result, wait->user_data);
  delete wait;
}

void token_service_prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type,
                                GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  auto* clock = static_cast<ServiceClock*>(g_object_get_data(G_OBJECT(self), kClockKey));
  if (clock != nullptr) clock->prompt_started();
  SECRET_SERVICE_CLASS(token_service_parent_class)
      ->prompt_async(self, prompt, return_type, cancellable, on_prompt_done, new PromptWait{callback, user_data, clock});
}

void token_service_class_init(TokenServiceClass* klass) {
  SECRET_SERVICE_CLASS(klass)->prompt_async = token_service_prompt_async;
}
void token_service_init(TokenService*) {}

// One conversation with the Secret Service: its own connection, so that the
// clock sees this call's prompts only.
class Conversation {
 public:
  explicit Conversation(std::chrono::milliseconds cap) : clock_(cap) {}
  ~Conversation() {
    if (service_ != nullptr) g_object_unref(service_);
    if (attributes_ != nullptr) g_hash_table_unref(attributes_);
  }
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  // False (with `error` set, or the clock fired) when no service answers.
  bool open(GError** error) {
    service_ = secret_service_open_sync(token_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION,
                                        clock_.cancellable(), error);
    if (service_ == nullptr) return false;
    g_object_set_data(G_OBJECT(service_), kClockKey, &clock_);
    attributes_ = secret_attributes_build(token_schema(), kTokenAccountAttribute, kTokenAccount, nullptr);
    return true;
  }
  SecretService* service() const { return service_; }
  GHashTable* attributes() const { return attributes_; }
  GCancellable* cancellable() const { return clock_.cancellable(); }
  bool gave_up() { return clock_.fired(); }

 private:
  ServiceClock clock_;
  SecretService* service_ = nullptr;
  GHashTable* attributes_ = nullptr;
};

// Unlocks the default collection when there is one and it is locked (a
// prompt to the user). True when the store may go ahead; a declined unlock
// also goes ahead, and the store then fails with the service's own text.
bool unlock_default_collection(Conversation& conversation, GError** error) {
  SecretCollection* collection = secret_collection_for_alias_sync(
      conversation.service(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, conversation.cancellable(), error);
  if (*error != nullptr || conversation.gave_up()) {
    if (collection != nullptr) g_object_unref(collection);
    return false;
  }
  if (collection == nullptr) return true;
  bool ok = true;
  if (secret_collection_get_locked(collection)) {
    GList* objects = g_list_append(nullptr, collection);
    secret_service_unlock_sync(conversation.service(), objects, conversation.cancellable(), nullptr, error);
    g_list_free(objects);
    ok = *error == nullptr && !conversation.gave_up();
  }
  g_object_unref(collection);
  return ok;
}

struct TokenSearch {
  bool failed = false;
  bool found_unread = false;  // an entry exists, its keyring stayed locked
  std::optional<std::string> token;
};

TokenSearch search_token(Conversation& conversation, SecretSearchFlags unlock, GError** error) {
  TokenSearch search;
  GList* items = secret_service_search_sync(conversation.service(), token_search_schema(), conversation.attributes(),
                                            static_cast<SecretSearchFlags>(unlock | SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                            conversation.cancellable(), error);
  if (*error != nullptr || conversation.gave_up()) {
    g_list_free_full(items, g_object_unref);
    search.failed = true;
    return search;
  }
  bool unread = false;
  for (GList* it = items; it != nullptr && !search.token; it = it->next) {
    auto* item = static_cast<SecretItem*>(it->data);
    if (secret_item_get_locked(item)) {
      unread = true;
      continue;
    }
    // Another program's item that happens to carry the same account.
    gchar* schema_name = secret_item_get_schema_name(item);
    bool ours = schema_name != nullptr && std::string_view(schema_name) == kTokenSchemaName;
    g_free(schema_name);
    if (!ours) continue;
    SecretValue* secret = secret_item_get_secret(item);
    if (secret == nullptr) {
      unread = true;
      continue;
    }
    if (const gchar* text = secret_value_get_text(secret)) search.token = text;
    secret_value_unref(secret);
  }
  search.found_unread = unread && !search.token;
  g_list_free_full(items, g_object_unref);
  return search;
}

// The error text of a failed call. GLib's message says what failed (no bus,
// no service); it never holds the secret.
std::string failure_text(GError* error, Conversation& conversation, std::chrono::milliseconds cap) {
  std::string text(kCredentialStoreUnavailable);
  if (conversation.gave_up()) {
    text += "no answer within " + std::to_string(cap.count()) + " ms";
  } else {
    text += error != nullptr && error->message != nullptr ? error->message : "unknown error";
  }
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

CredentialsPlugin::CredentialsPlugin(std::chrono::milliseconds silence_cap) : silence_cap_(silence_cap) {}

bool CredentialsPlugin::has_command(std::string_view command) const {
  return command == "load" || command == "save" || command == "clear";
}

InvokeResult CredentialsPlugin::invoke(const PluginCall& call) {
  return run_guarded("credentials", call, [&]() -> InvokeResult {
    std::lock_guard lock(mutex_);
    if (!has_command(call.command)) return InvokeResult::error("Command " + call.command + " not found");
    std::string token;
    if (call.command == "save") {
      token = required_string(call.args, call.command, "token");
      if (token.empty() || token.find('\0') != std::string::npos) {
        throw arg_error(call.command, "token", "the token must be a non-empty text without NUL bytes");
      }
    }
    Conversation conversation(silence_cap_);
    GError* error = nullptr;
    if (!conversation.open(&error)) return InvokeResult::error(failure_text(error, conversation, silence_cap_));

    if (call.command == "load") {
      // Asks for a locked keyring to be unlocked, as desktop programs do. A
      // declined unlock leaves the entry unread, which reads as no token;
      // but the keyring may have been unlocked meanwhile by other means
      // (another program's prompt), so a second look reads without asking.
      TokenSearch first = search_token(conversation, SECRET_SEARCH_UNLOCK, &error);
      if (first.failed) return InvokeResult::error(failure_text(error, conversation, silence_cap_));
      if (first.found_unread) {
        TokenSearch second = search_token(conversation, SECRET_SEARCH_NONE, &error);
        if (second.failed) return InvokeResult::error(failure_text(error, conversation, silence_cap_));
        first = std::move(second);
      }
      if (!first.token) return InvokeResult::value(nullptr);
      return InvokeResult::value(std::move(*first.token));
    }
    if (call.command == "save") {
      // The default collection: when the account has none yet, the service
      // asks the user to create it (the system's new-keyring prompt); when it
      // is locked, the user is asked to unlock it first, since a locked
      // collection refuses new items.
      if (!unlock_default_collection(conversation, &error))
        return InvokeResult::error(failure_text(error, conversation, silence_cap_));
      SecretValue* value = secret_value_new(token.c_str(), -1, "text/plain");
      gboolean ok = secret_service_store_sync(conversation.service(), token_schema(), conversation.attributes(),
                                              SECRET_COLLECTION_DEFAULT, "Tessarine connection token", value,
                                              conversation.cancellable(), &error);
      secret_value_unref(value);
      if (!ok || error != nullptr || conversation.gave_up())
        return InvokeResult::error(failure_text(error, conversation, silence_cap_));
      return InvokeResult::value(nullptr);
    }
    // clear: FALSE without an error means there was nothing to remove.
    secret_service_clear_sync(conversation.service(), token_schema(), conversation.attributes(),
                              conversation.cancellable(), &error);
    if (error != nullptr || conversation.gave_up())
      return InvokeResult::error(failure_text(error, conversation, silence_cap_));
    return InvokeResult::value(nullptr);
  });
}

}  // namespace tessarine::shell::plugins
