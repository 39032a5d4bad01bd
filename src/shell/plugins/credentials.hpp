#pragma once
// plugin:credentials: the one connection token of the current user, kept in
// the desktop's Secret Service (the protected credential store) through
// libsecret. Commands: load (the token or null), save {token}, clear.
//
// The token is never written anywhere else and never logged. Reading asks the
// service to unlock a locked keyring, and saving into an account without a
// keyring lets the service ask the user to create one; such a prompt waits
// for the user without a time limit. When no Secret Service answers at all,
// every command fails with an error text instead of waiting: the interface
// then lets the user sign in without a stored token.

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/plugins/args.hpp"

namespace tessarine::shell::plugins {

inline constexpr const char* kTokenAccountAttribute = "account";
inline constexpr const char* kTokenAccount = "connection-token";
inline constexpr std::string_view kCredentialStoreUnavailable = "credential store unavailable: ";

class CredentialsPlugin final : public TablePlugin {
 public:
  // The token is kept under the Secret Service schema `schema_name`.
  // `silence_cap` bounds how long a call waits on a service that does not
  // answer; time spent on a prompt to the user does not count.
  explicit CredentialsPlugin(std::string schema_name, std::chrono::milliseconds silence_cap = std::chrono::seconds(5));
  std::string_view name() const override { return "credentials"; }
  // The user's own secret: only the pages the shell served may reach it.
  PluginAccess access() const override { return PluginAccess::own_pages; }

 private:
  // Opens a conversation with the service and runs `step` in it.
  template <typename Step>
  InvokeResult converse(Step step);

  std::string schema_name_;
  std::chrono::milliseconds silence_cap_;
  std::mutex mutex_;  // one Secret Service conversation at a time
};

}  // namespace tessarine::shell::plugins
