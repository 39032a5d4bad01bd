/*
 * Turns one IPC message into a SocketCall, and an IpcReply back into one message. Reading checks
 * the length prefix, parses the head without exceptions and moves the message's tail into the
 * body; writing prefixes only the head's length, so the body runs to the message's end.
 */
#include "shell/socket_calls.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <nlohmann/json.hpp>

#include "shell/request_headers.hpp"

namespace tessarine::shell {
namespace {

// The page's ids are counters; JSON numbers beyond 2^53 would not come back
// to it unchanged.
constexpr std::uint64_t kMaxId = (std::uint64_t{1} << 53) - 1;

std::uint32_t read_length(const std::string& message) {
  const auto* b = reinterpret_cast<const unsigned char*>(message.data());
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

std::string with_length(const std::string& head, const std::string& body) {
  std::string out;
  out.reserve(4 + head.size() + body.size());
  const auto n = static_cast<std::uint32_t>(head.size());
  out.push_back(static_cast<char>(n >> 24));
  out.push_back(static_cast<char>(n >> 16));
  out.push_back(static_cast<char>(n >> 8));
  out.push_back(static_cast<char>(n));
  out += head;
  out += body;
  return out;
}

}  // namespace

std::optional<SocketCall> read_socket_call(std::string message) {
  if (message.size() < 4) return std::nullopt;
  const std::size_t head_size = read_length(message);
  // Subtracting 4 cannot wrap after the size check above; a head claiming more bytes than follow
  // is refused.
  if (head_size > kMaxCallHead || head_size > message.size() - 4) return std::nullopt;

  // With exceptions off, malformed JSON comes back discarded, which is not an object and is
  // refused.
  nlohmann::json head = nlohmann::json::parse(message.begin() + 4, message.begin() + 4 + static_cast<long>(head_size),
                                              nullptr, false);
  if (!head.is_object()) return std::nullopt;

  SocketCall call;
  for (const auto& [name, value] : head.items()) {
    // An id that is negative, fractional or above kMaxId falls to the last branch, as does any
    // unknown key or wrongly typed value, refusing the whole call.
    if (name == "id" && value.is_number_unsigned() && value.get<std::uint64_t>() <= kMaxId) {
      call.id = value.get<std::uint64_t>();
    } else if (name == "command" && value.is_string()) {
      call.request.command = value.get<std::string>();
    } else if (name == "raw" && value.is_boolean()) {
      call.request.raw = value.get<bool>();
    } else if (name == "headers" && value.is_object()) {
      for (const auto& [header, text] : value.items()) {
        if (!text.is_string()) return std::nullopt;
        std::string lowered = header;
        // Names differing only in case land on one key; the one iterated later overwrites the
        // earlier.
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        call.request.headers[lowered] = decode_header_value(text.get<std::string>());
      }
    } else {
      return std::nullopt;
    }
  }
  // The loop takes keys only when present, so the required ones are checked here.
  if (!head.contains("id") || !head.contains("command")) return std::nullopt;

  message.erase(0, 4 + head_size);
  // The body keeps at least kIpcBodySpare bytes of spare capacity behind its end.
  message.reserve(message.size() + kIpcBodySpare);
  call.request.body = std::move(message);
  return call;
}

std::string write_socket_answer(std::uint64_t id, const IpcReply& reply) {
  nlohmann::json head = {{"id", id},
                         {"status", reply.status},
                         {"failed", reply.failed()},
                         {"type", reply.content_type.empty() ? "text/plain" : reply.content_type}};
  return with_length(head.dump(), reply.body);
}

}  // namespace tessarine::shell
