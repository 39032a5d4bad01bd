// The loopback host's decision about a request from its head alone: who is
// admitted, where a request goes, and what a stranger is told. Everything a
// browser may send to us from another loopback port or site must end in a
// refusal here, before any body is read.

#include "shell/loopback_screen.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tessarine::shell {
namespace {

// A fixed key for the rows; the socket rows pass it in the target and screen_request compares the
// target against it.
constexpr std::string_view kKey = "invoke-key-0123456789";

// Built once for port 4321 and shared, so every row sees the same random name, secret and session.
const LoopbackNames& names() {
  static const LoopbackNames n = LoopbackNames::make(4321);
  return n;
}

// The session cookie as a browser sends it, name=value.
std::string cookie() { return names().cookie_name + "=" + names().session; }

// The fields up to upgrade describe the request head; the fields from route onward are the
// decision the screen must reach.
struct ScreenRow {
  std::string label;
  std::string method;
  std::string target;
  // nullopt means no Host header at all, which is not the same as an empty one.
  std::optional<std::string> host;
  std::vector<std::string> cookies;
  std::string origin;
  // nullopt means no Content-Length; a number is the declared body size.
  std::optional<std::uint64_t> length;
  bool chunked = false;
  bool upgrade = false;
  // What must come of it.
  Route route;
  // 0 when the request is routed on instead of answered here.
  int status;
  bool admitted;
  // Whether the connection must be closed after the answer, instead of the server reading whatever
  // body follows.
  bool close;
  std::string command;
};

void PrintTo(const ScreenRow& r, std::ostream* os) { *os << r.label; }

class ScreenTest : public ::testing::TestWithParam<ScreenRow> {};

// Only the head is given to the screen, so each decision here is made before any body byte exists.
TEST_P(ScreenTest, DecidesFromTheHeadAlone) {
  const ScreenRow& r = GetParam();
  std::vector<std::string_view> cookies(r.cookies.begin(), r.cookies.end());
  // The views point into the row's own strings, which live as long as GetParam() does.
  RequestHead head{.method = r.method,
                   .target = r.target,
                   .host = r.host ? std::optional<std::string_view>(*r.host) : std::nullopt,
                   .cookies = cookies,
                   .origin = r.origin,
                   .content_length = r.length,
                   .transfer_encoding = r.chunked,
                   .upgrade = r.upgrade};
  Screening s = screen_request(head, names(), kKey);
  EXPECT_EQ(s.route, r.route);
  EXPECT_EQ(s.status, r.status);
  EXPECT_EQ(s.admitted, r.admitted);
  EXPECT_EQ(s.close, r.close);
  EXPECT_EQ(s.command, r.command);
  // Only strangers get these checks; an admitted request that is refused, such as a socket request
  // with the wrong origin, is not held to them.
  if (r.status == 403 && !r.admitted) {
    // A stranger learns where to start, and nothing of its own request
    // reaches the log.
    EXPECT_EQ(s.body, kOpenPrintedAddress);
    // The refusal text is set for the server's own use, while the body a stranger gets is only the
    // fixed address.
    EXPECT_FALSE(s.refusal.empty());
    // A stranger is never given a cookie.
    for (const auto& [name, value] : s.headers) EXPECT_NE(name, "Set-Cookie");
  }
}

// The rows show the order of the checks: the Host comes first and gives 421 before any cookie
// counts, then admission by secret or cookie, then the route and, for calls, the declared length.
std::vector<ScreenRow> screen_rows() {
  const LoopbackNames& n = names();
  const std::string own = n.own_host;
  // The printed address's query that proves the secret.
  const std::string secret = "/?token=" + n.secret;
  // A socket target that carries the key the screen is given.
  const std::string key = "/ipc-socket?key=" + std::string(kKey);
  // The connection is closed exactly on the rows that declare or may carry a body that will not be
  // read (a stranger's POST, the misdirected call, chunked, too large, PUT) and on refused socket
  // requests; a plain refused GET keeps it open.
  return {
      {"no Host", "GET", "/", std::nullopt, {}, "", {}, false, false, Route::answer, 421, false, false, ""},
      {"another site's name (rebinding)", "GET", secret, "evil.example:4321", {}, "", {}, false, false, Route::answer,
       421, false, false, ""},
      {"our name on another port", "GET", "/", n.own_host.substr(0, n.own_host.find(':')) + ":4322", {cookie()}, "",
       {}, false, false, Route::answer, 421, false, false, ""},
      {"printed address without the secret", "GET", "/", n.printed_host, {}, "", {}, false, false, Route::answer, 403,
       false, false, ""},
      {"printed address with a wrong secret", "GET", "/?token=guess", n.printed_host, {}, "", {}, false, false,
       Route::answer, 403, false, false, ""},
      {"a stranger's declared body is never read", "POST", "/ipc/append_to_excel", own, {}, "", 100, false, false,
       Route::answer, 403, false, true, ""},
      {"printed address with the secret leads to our own name", "GET", secret, n.printed_host, {}, "", {}, false, false,
       Route::answer, 307, true, false, ""},
      {"localhost with the cookie leads there too", "GET", "/", n.local_host, {cookie()}, "", {}, false, false,
       Route::answer, 307, true, false, ""},
      {"a call to the printed address is misdirected", "POST", "/ipc/x", n.printed_host, {cookie()}, "", 2, false,
       false, Route::answer, 421, true, true, ""},
      {"our name with the secret trades it for the cookie", "GET", secret, own, {}, "", {}, false, false, Route::answer,
       303, true, false, ""},
      {"another port's cookie admits nothing", "GET", "/", own, {"tessarine-session-4322=" + n.session}, "", {}, false,
       false, Route::answer, 403, false, false, ""},
      {"a cookie of the right name but another value", "GET", "/", own, {n.cookie_name + "=x"}, "", {}, false, false,
       Route::answer, 403, false, false, ""},
      {"the cookie among others", "GET", "/assets/index.js", own, {"a=1; " + cookie() + "; b=2"}, "", {}, false,
       false, Route::asset, 0, true, false, ""},
      {"a call, its name decoded once", "POST", "/ipc/plugin%3Afs%7Cmkdir", own, {cookie()}, "", 2, false, false,
       Route::call, 0, true, false, "plugin:fs|mkdir"},
      {"a chunked call", "POST", "/ipc/x", own, {cookie()}, "", {}, true, false, Route::answer, 411, true, true, ""},
      {"a call over 512 MiB", "POST", "/ipc/x", own, {cookie()}, "", kMaxCallBody + 1, false, false, Route::answer, 413,
       true, true, ""},
      {"a body anywhere but a call", "PUT", "/", own, {cookie()}, "", 1, false, false, Route::answer, 404, true, true,
       ""},
      {"the IPC socket", "GET", key, own, {cookie()}, n.origin, {}, false, true, Route::socket, 0, true, false, ""},
      {"the IPC socket from another origin", "GET", key, own, {cookie()}, "http://127.0.0.1:4322", {}, false, true,
       Route::answer, 403, true, true, ""},
      {"the IPC socket without the key", "GET", "/ipc-socket", own, {cookie()}, n.origin, {}, false, true,
       Route::answer, 403, true, true, ""},
      {"the IPC socket without an upgrade", "GET", key, own, {cookie()}, n.origin, {}, false, false, Route::answer, 426,
       true, true, ""},
  };
}

// Rows are named case0, case1 and so on by index, because labels contain spaces; adding a row
// renumbers every later one.
INSTANTIATE_TEST_SUITE_P(Requests, ScreenTest, ::testing::ValuesIn(screen_rows()),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(LoopbackNames, EachStartHasItsOwnNameSecretAndSession) {
  LoopbackNames a = LoopbackNames::make(8000), b = LoopbackNames::make(8000);
  EXPECT_NE(a.own_host, b.own_host);
  EXPECT_NE(a.secret, b.secret);
  EXPECT_NE(a.session, b.session);
  EXPECT_TRUE(a.own_host.ends_with(".localhost:8000"));
  EXPECT_EQ(a.origin, "http://" + a.own_host);
  EXPECT_EQ(a.printed_address(), "http://127.0.0.1:8000/?token=" + a.secret);
}

// A label of exactly kHostLabelLength lowercase 'a's is kept as the page's name; the wrong length,
// uppercase, a dot or 'g' characters all get a new label.
TEST(LoopbackNames, AKeptLabelNamesThePageAndAnythingElseIsReplaced) {
  const std::string kept(kHostLabelLength, 'a');
  EXPECT_EQ(LoopbackNames::make(8000, kept).own_host, kept + ".localhost:8000");
  // Each bad label is one character short, in the wrong case, ends in a dot, or uses a letter that
  // is not accepted.
  for (const std::string& bad : {std::string(), std::string(kHostLabelLength - 1, 'a'), std::string(kHostLabelLength, 'A'),
                                std::string(kHostLabelLength - 1, 'a') + ".", std::string(kHostLabelLength, 'g')}) {
    const std::string host = LoopbackNames::make(8000, bad).own_host;
    EXPECT_FALSE(host.starts_with(bad + ".")) << bad;
    // A replaced label always has the kept length, so the host is as long as in the first case.
    EXPECT_EQ(host.size(), kHostLabelLength + std::string(".localhost:8000").size()) << bad;
  }
}

// The secret is traded for the cookie, and the redirect drops only the token: "/?a=1&token=S&b=2"
// leads to "/?a=1&b=2" with the other parameters in their order.
TEST(LoopbackScreen, TheSecretCookieLeadsToTheTargetWithoutTheToken) {
  const LoopbackNames& n = names();
  const std::string target = "/?a=1&token=" + n.secret + "&b=2";
  RequestHead head{.method = "GET", .target = target, .host = n.own_host};
  Screening s = screen_request(head, n, kKey);
  ASSERT_EQ(s.status, 303);
  // Exactly these two headers in this order; the cookie is HttpOnly, SameSite=Strict and valid for
  // every path.
  std::vector<std::pair<std::string, std::string>> want = {
      {"Set-Cookie", n.cookie_name + "=" + n.session + "; HttpOnly; SameSite=Strict; Path=/"},
      {"Location", "/?a=1&b=2"}};
  EXPECT_EQ(s.headers, want);
}

// One Accept-Encoding value and whether brotli may be sent for it.
struct BrotliRow {
  std::string header;
  bool takes;
};

class AcceptsBrotli : public ::testing::TestWithParam<BrotliRow> {};

// Reads the header's coding names and their q weights.
TEST_P(AcceptsBrotli, ReadsNamesAndWeights) { EXPECT_EQ(accepts_brotli(GetParam().header), GetParam().takes); }

// Names are matched without regard to case (BR), a weight of 0 or 0.0 refuses, a wildcard counts
// for br unless it is weighted 0, any positive weight such as 0.5 accepts, and an empty header
// accepts nothing.
INSTANTIATE_TEST_SUITE_P(Headers, AcceptsBrotli,
                         ::testing::Values(BrotliRow{"gzip, deflate, br, zstd", true}, BrotliRow{"gzip", false},
                                           BrotliRow{"", false}, BrotliRow{"BR", true}, BrotliRow{"br;q=0", false},
                                           BrotliRow{"br;q=0.0, *", false}, BrotliRow{"*", true},
                                           BrotliRow{"*;q=0", false}, BrotliRow{"br;q=0.5", true}));

}  // namespace
}  // namespace tessarine::shell
