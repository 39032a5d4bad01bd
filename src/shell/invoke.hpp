#pragma once
// The shape of one call from the page and of its answer, shared by the
// dispatcher, the plugins and both front ends.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace tessarine::shell {

// Header names are lower-cased by the front ends before they reach the core.
using Headers = std::map<std::string, std::string>;

// What a handler settles with: a JSON value (as a tree, or already written as
// JSON text, which a large answer uses so that it never exists twice), raw
// bytes (binary answers such as fs read_file), or a bare error text that the
// page's promise is rejected with.
class InvokeResult {
 public:
  struct Bytes {
    std::string data;
  };
  struct Error {
    std::string text;
  };
  struct JsonText {
    std::string text;
  };

  static InvokeResult value(nlohmann::json v) { return InvokeResult(std::move(v)); }
  static InvokeResult bytes(std::string b) { return InvokeResult(Bytes{std::move(b)}); }
  static InvokeResult error(std::string text) { return InvokeResult(Error{std::move(text)}); }
  // `text` must be one valid JSON value in UTF-8.
  static InvokeResult json_text(std::string text) { return InvokeResult(JsonText{std::move(text)}); }

  bool is_error() const { return std::holds_alternative<Error>(v_); }
  bool is_bytes() const { return std::holds_alternative<Bytes>(v_); }
  bool is_value() const { return std::holds_alternative<nlohmann::json>(v_); }
  bool is_json_text() const { return std::holds_alternative<JsonText>(v_); }
  const nlohmann::json& json() const { return std::get<nlohmann::json>(v_); }
  const std::string& error_text() const { return std::get<Error>(v_).text; }
  const std::string& byte_data() const { return std::get<Bytes>(v_).data; }
  const std::string& json_text() const { return std::get<JsonText>(v_).text; }

 private:
  using Variant = std::variant<nlohmann::json, Bytes, Error, JsonText>;
  explicit InvokeResult(nlohmann::json v) : v_(std::move(v)) {}
  explicit InvokeResult(Bytes b) : v_(std::move(b)) {}
  explicit InvokeResult(Error e) : v_(std::move(e)) {}
  explicit InvokeResult(JsonText t) : v_(std::move(t)) {}
  Variant v_;
};

// Called exactly once per admitted call, from any thread.
using Respond = std::function<void(InvokeResult)>;

}  // namespace tessarine::shell
