// libFuzzer target for what reaches the host before any command runs: the
// request path, a call's argument text, write_file's headers, a message on
// the IPC socket and the loopback host's screening of a request. The first
// byte picks the part; the rest is the input. Every check is a property that
// holds for any input, so a failure is a fault, not a changed expectation.

#include <brotli/encode.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "main/commands/json_reading.hpp"
#include "shell/asset_request.hpp"
#include "shell/asset_table.hpp"
#include "shell/call_arguments.hpp"
#include "shell/loopback_screen.hpp"
#include "shell/plugins/fs.hpp"
#include "shell/request_headers.hpp"
#include "shell/socket_calls.hpp"

namespace {

using namespace tessarine;

// A broken property: say which, then crash so the fuzzer keeps the input.
#define require(condition)                                                  \
  do {                                                                      \
    if (!(condition)) {                                                     \
      std::fprintf(stderr, "broken: %s (line %d)\n", #condition, __LINE__); \
      std::abort();                                                         \
    }                                                                       \
  } while (0)

bool valid_utf8(std::string_view s) { return simdjson::validate_utf8(s.data(), s.size()); }

const shell::EmbeddedAssetTable& table() {
  static const std::vector<unsigned char> page = [] {
    std::string html = "<html><head></head><body>page</body></html>";
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(html.size()));
    size_t size = out.size();
    BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, html.size(), reinterpret_cast<const uint8_t*>(html.data()), &size,
                          out.data());
    out.resize(size);
    return out;
  }();
  static const std::vector<shell::EmbeddedAssetTable::Entry> entries = {{"/index.html", page}};
  static const shell::EmbeddedAssetTable t(entries, {});
  return t;
}

// The request path: decoded into valid UTF-8, and every address answered
// from the table (the page when nothing else matches).
void request_path(std::string_view input) {
  std::string decoded = shell::percent_decode_lossy(input);
  require(valid_utf8(decoded));
  auto answer = shell::serve_asset(table(), "tessarine://localhost/" + std::string(input), "tessarine://localhost");
  require(answer.status == 200 && answer.key == "/index.html");
}

// A call's argument text: the commands' On-Demand walk never accepts what
// the DOM reader refuses, and what the plugins' reader accepts survives a
// round trip through its own text.
void argument_text(std::string_view input) {
  std::string text(input);
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  shell::ArgumentText dom(text);
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc;
  commands::MemberPlaces places;
  if (parser.iterate(simdjson::padded_string_view(text.data(), text.size(), text.capacity())).get(doc) ==
          simdjson::SUCCESS &&
      commands::accepts_object(doc, places)) {
    require(!dom.error() && dom.root().is_object());
  }
  auto args = shell::read_plugin_arguments("plugin:fuzz|call", text);
  if (auto* value = std::get_if<nlohmann::json>(&args)) {
    require(value->is_object());
    auto again = shell::read_plugin_arguments("plugin:fuzz|call", value->dump());
    require(std::holds_alternative<nlohmann::json>(again) && std::get<nlohmann::json>(again) == *value);
  } else {
    require(std::get<std::string>(args).rfind("invalid args for command `plugin:fuzz|call`: ", 0) == 0);
  }
}

// write_file's headers: a value is decoded by the one rule every front end
// applies (a value without escapes stays as it is; any bytes written as
// "%XX" escapes come back whole), and the plugin takes the decoded path as
// it is.
void write_file_headers(std::string_view input) {
  auto split = input.find('\n');
  std::string path(input.substr(0, split));
  std::string options(split == std::string_view::npos ? std::string_view{} : input.substr(split + 1));
  std::string decoded = shell::decode_header_value(path);
  if (path.find('%') == std::string::npos) require(decoded == path);
  std::string escaped;
  for (unsigned char c : path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    escaped += '%';
    escaped += kHex[c >> 4];
    escaped += kHex[c & 0xF];
  }
  require(shell::decode_header_value(escaped) == path);
  shell::Headers headers{{"path", decoded}, {"options", shell::decode_header_value(options)}};
  try {
    auto h = shell::plugins::read_write_file_headers(headers);
    require(h.path == decoded && h.options.is_object());
  } catch (const shell::CommandFailure& refusal) {
    require(refusal.text.rfind("invalid args `options` for command `write_file`: ", 0) == 0);
  }
}

// A socket message: a call or nothing; a call's body is the message's tail,
// with room for the parser after it, and its header names are lower-case.
void socket_message(std::string_view input) {
  auto call = shell::read_socket_call(std::string(input));
  if (!call) return;
  const std::string& body = call->request.body;
  require(body.size() <= input.size() && input.substr(input.size() - body.size()) == body);
  require(body.capacity() - body.size() >= shell::kIpcBodySpare);
  for (const auto& [name, value] : call->request.headers) {
    for (char c : name) require(!(c >= 'A' && c <= 'Z'));
  }
}

// The loopback host's screening of a request line and headers (one per
// line: method, target, Host, Cookie, Origin, then the rest as the declared
// length): whoever knows neither the secret nor the cookie is never admitted
// and is told only where to start; the same request with the cookie is
// admitted exactly when it is addressed to one of our names.
void loopback_screening(std::string_view input) {
  static const shell::LoopbackNames names = shell::LoopbackNames::make(8765);
  std::vector<std::string_view> fields;
  while (fields.size() < 5) {
    auto end = input.find('\n');
    fields.push_back(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
  }
  shell::RequestHead head;
  head.method = fields[0];
  head.target = fields[1];
  if (!fields[2].empty()) head.host = fields[2];
  head.cookies.push_back(fields[3]);
  head.origin = fields[4];
  if (!input.empty()) head.content_length = input.size();
  head.transfer_encoding = input.find("chunked") != std::string_view::npos;

  const auto stranger = shell::screen_request(head, names, names.session);
  require(!stranger.admitted && stranger.route == shell::Route::answer);
  require(stranger.status == 421 || stranger.status == 403);
  require(stranger.status != 403 || stranger.body == shell::kOpenPrintedAddress);
  require(stranger.close == (head.content_length.value_or(0) > 0 || head.transfer_encoding));

  const std::string cookie = names.cookie_name + "=" + names.session;
  head.cookies.push_back(cookie);
  const auto known = shell::screen_request(head, names, names.session);
  const bool ours = head.host && (*head.host == names.own_host || *head.host == names.printed_host ||
                                  *head.host == names.local_host);
  require(known.admitted == ours);
  if (known.route == shell::Route::call) {
    require(*head.host == names.own_host && head.method == "POST");
    require(valid_utf8(known.command));
  }
  if (known.route == shell::Route::socket) require(head.origin == names.origin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      request_path(input);
      break;
    case 1:
      argument_text(input);
      break;
    case 2:
      write_file_headers(input);
      break;
    case 3:
      socket_message(input);
      break;
    default:
      loopback_screening(input);
      break;
  }
  return 0;
}
