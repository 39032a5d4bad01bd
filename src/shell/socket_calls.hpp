#pragma once
// Calls and answers as they travel over the loopback host's IPC socket: one
// binary message each, a JSON head and the call's body (or the answer's
// bytes) behind it, so a call reaches the core exactly as it would over HTTP.
//
//   message = head length (4 bytes, big-endian) · head (JSON object) · body
//   call head   {"id": N, "command": "...", "raw": bool, "headers": {...}}
//   answer head {"id": N, "status": 200, "failed": bool, "type": "..."}

#include <cstdint>
#include <optional>
#include <string>

#include "shell/core.hpp"

namespace tessarine::shell {

// A call head longer than this is refused: the page's heads are a few
// hundred bytes.
inline constexpr std::size_t kMaxCallHead = 64 * 1024;

struct SocketCall {
  std::uint64_t id = 0;
  IpcRequest request;  // without invoke key and origin: the socket's own
};

// One message from the page as a call, its body moved out of `message`; none
// when the message is not a call. Header values are decoded as over HTTP.
std::optional<SocketCall> read_socket_call(std::string message);

std::string write_socket_answer(std::uint64_t id, const IpcReply& reply);

}  // namespace tessarine::shell
