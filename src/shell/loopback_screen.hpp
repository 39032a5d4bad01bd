#pragma once
// What the loopback host decides about a request from its request line and
// headers alone, before a byte of its body is read: whether the request is
// addressed to us, whether its sender showed the printed secret or the
// session cookie traded for it, and where it goes. Pure, so that tests and
// the fuzzer call it as a table.
//
// Any local user or program can reach 127.0.0.1. The page lives under a
// name of its own below "localhost", random and known to the user alone: browsers scope cookies
// by host name and not by port, so a cookie of 127.0.0.1 would go to every
// other program listening on loopback; one of "<random>.localhost" goes
// nowhere else. The printed address (127.0.0.1) and plain localhost only
// lead there.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessarine::shell {

inline constexpr std::string_view kIpcPrefix = "/ipc/";
// Hex digits of the label in the page's host name.
inline constexpr std::size_t kHostLabelLength = 32;
inline constexpr std::string_view kIpcSocketPath = "/ipc-socket";
// Large enough for a unit's whole row set; anything bigger is refused from
// its declared length, before a byte of it is read.
inline constexpr std::uint64_t kMaxCallBody = 512u * 1024 * 1024;
// All a stranger learns: where the way in is.
inline constexpr std::string_view kOpenPrintedAddress =
    "Open the address that tessarine-serve printed when it started.\n";

struct LoopbackNames {
  std::string own_host;      // "<random>.localhost:PORT": the page's
  std::string printed_host;  // "127.0.0.1:PORT": the printed address's
  std::string local_host;    // "localhost:PORT"
  std::string origin;        // "http://" + own_host
  std::string cookie_name;   // "tessarine-session-PORT"
  std::string secret;        // in the printed address, once
  std::string session;       // the cookie's value, for this process only

  // The names for `port`, with a fresh secret and session. The page's name
  // takes `label` when it is kHostLabelLength lower-case hex digits, else a
  // fresh random one: the page's local storage (the profile photo) belongs
  // to its origin, so a label kept between starts keeps it.
  static LoopbackNames make(int port, std::string_view label = {});
  // The address printed at start.
  std::string printed_address() const { return "http://" + printed_host + "/?token=" + secret; }
};

// A request's line and the headers the screening reads, as they arrived.
struct RequestHead {
  std::string_view method;
  std::string_view target;
  std::optional<std::string_view> host;
  std::vector<std::string_view> cookies;  // every Cookie header
  std::string_view origin;
  std::optional<std::uint64_t> content_length;
  bool transfer_encoding = false;
  bool upgrade = false;  // asks for a WebSocket
};

enum class Route {
  answer,  // the screening's own answer, below
  asset,   // a file of the interface (GET or HEAD)
  call,    // an IPC call: the core screens its key and name next
  socket,  // an IPC socket that passed every check
};

struct Screening {
  Route route = Route::answer;
  bool admitted = false;  // showed the secret or the cookie
  // Route::answer: status, a text body (may be empty) and extra headers.
  int status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // The request declared a body that stays unread: the connection closes
  // after the answer.
  bool close = false;
  // A short line for the log, without any of the request's values.
  std::string_view refusal;
  // Route::call: the command, decoded once from the path.
  std::string command;
};

Screening screen_request(const RequestHead& head, const LoopbackNames& names, std::string_view invoke_key);

// Whether an Accept-Encoding value takes Brotli: "br" named with a non-zero
// weight, or "*" without "br" named at all.
bool accepts_brotli(std::string_view accept_encoding);

// The target without its `token` parameter, everything else kept in order.
std::string without_token(std::string_view target);

}  // namespace tessarine::shell
