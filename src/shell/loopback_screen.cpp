/*
 * Decides a loopback request from its head alone. screen_request checks the Host header against
 * the names that LoopbackNames::make builds. It then asks for either the printed secret in a token
 * parameter or the session cookie. A page reached under the printed or plain localhost name is
 * sent on to the page's own name, where a valid token is traded for the cookie by a redirect that
 * drops the token. Everything else is routed to the socket upgrade check, to an asset, or to an
 * IPC call with its decoded command. Secrets are always compared through same_secret.
 */
#include "shell/loopback_screen.hpp"

#include <algorithm>
#include <cctype>

#include "shell/asset_request.hpp"
#include "shell/secrets.hpp"

namespace tessarine::shell {
namespace {

// make appends the port, so port 8080 gives the cookie name tessarine-session-8080.
constexpr std::string_view kSessionCookiePrefix = "tessarine-session-";

// Trims only spaces and tabs, the blanks that appear around list items in these headers.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Calls `each(name, value)` for the query's parameters, both decoded.
template <typename Each>
void for_each_parameter(std::string_view target, Each each) {
  // The name and the value are decoded separately, so an encoded "=" stays inside its part. An
  // empty item, as between "&&", still yields an empty name and value.
  const auto question = target.find('?');
  if (question == std::string_view::npos) return;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const auto eq = item.find('=');
    each(percent_decode_lossy(item.substr(0, eq)),
         eq == std::string_view::npos ? std::string() : percent_decode_lossy(item.substr(eq + 1)));
  }
}

// The first occurrence wins: "?token=a&token=b" gives "a". A bare "?token" gives an empty string
// rather than nullopt.
std::optional<std::string> parameter(std::string_view target, std::string_view name) {
  std::optional<std::string> found;
  for_each_parameter(target, [&](const std::string& n, std::string v) {
    if (!found && n == name) found = std::move(v);
  });
  return found;
}

// Every Cookie header and every pair in it is scanned. A pair without "=" is skipped, and the name
// must match exactly, with case.
bool has_session_cookie(const RequestHead& head, const LoopbackNames& names) {
  bool found = false;
  for (std::string_view rest : head.cookies) {
    while (!rest.empty()) {
      const auto semi = rest.find(';');
      std::string_view pair = trim(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
      const auto eq = pair.find('=');
      if (eq != std::string_view::npos && pair.substr(0, eq) == names.cookie_name &&
          same_secret(pair.substr(eq + 1), names.session))
        found = true;
    }
  }
  return found;
}

// refusal is kept as a view, so only text that outlives the Screening may be passed, such as the
// literals used here.
Screening refuse(int status, std::string_view refusal = {}) {
  Screening s;
  s.status = status;
  s.refusal = refusal;
  return s;
}

// The IPC socket is our page's alone: a page of another origin must not
// open one with the user's cookie, nor anybody without the invoke key.
Screening screen_upgrade(const RequestHead& head, const LoopbackNames& names, std::string_view invoke_key,
                         bool with_body) {
  // The result starts admitted and closing, and only a passing upgrade leaves the connection open.
  Screening s;
  s.admitted = true;
  s.close = true;
  // A socket request that declares a body gets 400, and a GET without an Upgrade header gets 426.
  if (with_body) {
    s.status = 400;
  } else if (!head.upgrade) {
    s.status = 426;
  } else if (head.origin != names.origin ||
             !same_secret(parameter(head.target, "key").value_or(std::string()), invoke_key)) {
    s.status = 403;
    s.refusal = "refused an IPC socket without our origin or the invoke key";
  } else {
    s.route = Route::socket;
    s.close = false;
  }
  return s;
}

}  // namespace

LoopbackNames LoopbackNames::make(int port, std::string_view label) {
  const std::string p = std::to_string(port);
  const bool usable = label.size() == kHostLabelLength &&
                      label.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  LoopbackNames n;
  n.own_host = (usable ? std::string(label) : make_invoke_key().substr(0, kHostLabelLength)) + ".localhost:" + p;
  n.printed_host = "127.0.0.1:" + p;
  n.local_host = "localhost:" + p;
  n.origin = "http://" + n.own_host;
  n.cookie_name = std::string(kSessionCookiePrefix) + p;
  n.secret = make_invoke_key();
  n.session = make_invoke_key();
  return n;
}

Screening screen_request(const RequestHead& head, const LoopbackNames& names, std::string_view invoke_key) {
  // Any positive Content-Length or any Transfer-Encoding counts as a declared body.
  const bool with_body = head.content_length.value_or(0) > 0 || head.transfer_encoding;
  Screening s = [&]() -> Screening {
    // Only requests addressed to us by name: a page on another site cannot
    // reach us through a rebound DNS name.
    const std::string_view host = head.host.value_or(std::string_view{});
    const bool own = head.host && host == names.own_host;
    // The Host header is compared with its port and with case. A missing Host header, or any name
    // other than the three, gets 421 before any secret is looked at.
    if (!own && (!head.host || (host != names.printed_host && host != names.local_host))) {
      return refuse(421, "refused a request for another host name");
    }

    // Whoever holds neither the printed secret nor the cookie traded for it
    // is another local user or program: nothing but where to start.
    const std::optional<std::string> token = parameter(head.target, "token");
    const bool token_ok = token && same_secret(*token, names.secret);
    // A wrong token is not fatal on its own: a valid cookie still admits the request.
    if (!token_ok && !has_session_cookie(head, names)) {
      Screening r = refuse(403, "refused a request without the address's secret or the session cookie");
      r.body = kOpenPrintedAddress;
      return r;
    }

    const bool page_method = head.method == "GET" || head.method == "HEAD";
    Screening r;
    r.admitted = true;
    // The page's own calls carry its own origin, so the page must be opened
    // under it; the query goes along, secret included. Only a page is led
    // there: a call to another name is misdirected.
    if (!own) {
      r.status = page_method ? 307 : 421;
      if (page_method) r.headers.emplace_back("Location", names.origin + std::string(head.target));
      return r;
    }
    // Any token on a page request under the page's own name is stripped by a 303. The cookie is
    // set only when the token matched, so a stale token with a valid cookie is simply removed.
    if (token && page_method) {
      if (token_ok)
        r.headers.emplace_back("Set-Cookie", names.cookie_name + "=" + names.session + "; HttpOnly; SameSite=Strict; Path=/");
      r.headers.emplace_back("Location", without_token(head.target));
      r.status = 303;
      return r;
    }

    const std::string path = percent_decode_lossy(head.target.substr(0, head.target.find('?')));
    // Only GET reaches the socket check, so a HEAD of the socket path falls through to the asset
    // route.
    if (head.method == "GET" && path == kIpcSocketPath) return screen_upgrade(head, names, invoke_key, with_body);
    if (page_method) {
      r.route = Route::asset;
      return r;
    }
    // Nothing but a call takes a body.
    if (head.method != "POST" || path.rfind(kIpcPrefix, 0) != 0) {
      r.status = 404;
    } else if (head.transfer_encoding) {
      // A chunked body has no declared length to hold against kMaxCallBody, so it is refused with
      // 411.
      r.status = 411;
    } else if (head.content_length.value_or(0) > kMaxCallBody) {
      r.status = 413;
      r.refusal = "refused a call whose body is larger than 512 MiB";
    } else {
      r.route = Route::call;
      // "/ipc/plugin%3Afs%7Cmkdir" gives "plugin:fs|mkdir". Without a "?", the subtraction wraps
      // to a huge length and substr takes the rest of the target.
      r.command = percent_decode_lossy(head.target.substr(kIpcPrefix.size(), head.target.find('?') - kIpcPrefix.size()));
    }
    return r;
  }();
  // Every answer the screening gives itself leaves a declared body unread, so the connection
  // closes. Routes to an asset or a call keep close as it was set.
  if (s.route == Route::answer && with_body) s.close = true;
  return s;
}

// The first "br" item decides the result. A "*" item is remembered, and a later one overrides an
// earlier one.
bool accepts_brotli(std::string_view header) {
  bool star = false;
  std::string_view rest = header;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string_view item = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    std::string_view name = trim(item.substr(0, item.find(';')));
    bool zero = false;
    if (auto q = item.find("q="); q != std::string_view::npos) {
      std::string_view weight = trim(item.substr(q + 2));
      // The weight counts as zero when it holds only '0' and '.'. So "q=0" and "q=0.00" are zero,
      // "q=0.5" is not, and an empty weight is zero.
      zero = weight.find_first_not_of("0.") == std::string_view::npos;
    }
    // "gzip, br;q=0" gives false and "*;q=0.1" gives true. "br" is matched ignoring case, "*"
    // exactly.
    if (equals_ignoring_case(name, "br")) return !zero;
    if (name == "*") star = !zero;
  }
  return star;
}

// "/a?token=S&x=1" gives "/a?x=1" and "/?token=S" gives "/". Items are compared raw, and the "?"
// reappears only before the first item kept.
std::string without_token(std::string_view target) {
  const auto question = target.find('?');
  if (question == std::string_view::npos) return std::string(target);
  std::string out(target.substr(0, question));
  std::string_view query = target.substr(question + 1);
  char sep = '?';
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (item.substr(0, item.find('=')) == "token") continue;
    out += sep;
    out += item;
    sep = '&';
  }
  return out;
}

}  // namespace tessarine::shell
