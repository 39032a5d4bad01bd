// The request algorithm of the embedded asset table, as a table of addresses.

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/asset_request.hpp"
#include "shell/log.hpp"

namespace tessarine::shell {
namespace {

// Requests at this origin are served from the table; the ForeignOriginGetsPage case shows that any
// other origin gets the start page.
constexpr std::string_view kOrigin = "tessarine://localhost";
const std::string kPage = "<!doctype html>\n<html lang=\"en\"><head><title>Halvene Data Engine</title></head><body><div id=\"root\"></div></body></html>\n";
const std::string kScript = "const answer = 42;\nexport { answer };\n";
const std::string kStyle = "body{margin:0}\n";
// The explicit length 16 keeps the zero bytes inside the literal, where a plain char* constructor
// would stop; 32 more bytes follow.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(32, '\x01');
// Its leading comment could pass for HTML, so the SVG case checks that the type comes from the
// .svg extension.
const std::string kSvgLooksLikeHtml = "<!-- icon --><svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";

// Quality 11 with the default window. The buffer is sized for the worst case,
// BrotliEncoderCompress writes the real length back into size, and the vector is then shrunk to
// that length.
std::vector<unsigned char> compress(const std::string& s) {
  size_t size = BrotliEncoderMaxCompressedSize(s.size());
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                                    reinterpret_cast<const uint8_t*>(s.data()), &size, out.data()));
  out.resize(size);
  return out;
}

struct Fixture {
  std::vector<std::pair<std::string, std::vector<unsigned char>>> files;
  std::vector<EmbeddedAssetTable::Entry> entries;
  std::vector<std::string_view> hashes{"'sha256-AAAA'"};

  // Every file is compressed before any entry is made, and the entries then follow the files in
  // the same order.
  explicit Fixture(const std::vector<std::pair<std::string, std::string>>& plain) {
    for (const auto& [k, v] : plain) files.emplace_back(k, compress(v));
    for (const auto& [k, v] : files) entries.push_back({k, v});
  }
  EmbeddedAssetTable table() const { return EmbeddedAssetTable(entries, hashes); }
};

// Built once on first use and shared by every test; iterate is expected to start with the script,
// the first file listed here.
const Fixture& app() {
  static const Fixture f({{"/assets/index-DtoIcIOA.js", kScript},
                          {"/assets/index-BypOUcGW.css", kStyle},
                          {"/index.html", kPage},
                          {"/Halvene_Logo.png", kPng},
                          {"/icon.svg", kSvgLooksLikeHtml},
                          {"/notes.txt", "plain words"},
                          {"/about.html", "<html><body>about</body></html>"},
                          {"/help/index.html", "<html><body>help</body></html>"}});
  return f;
}

struct Case {
  const char* name;
  std::string url;
  std::string body;
  std::string content_type;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class AssetRequest : public ::testing::TestWithParam<Case> {};

// Every case, fallbacks included, answers 200 and echoes the request origin in allow_origin.
TEST_P(AssetRequest, AnswersTheExpectedFile) {
  const Case& c = GetParam();
  auto table = app().table();
  AssetResponse r = serve_asset(table, c.url, kOrigin);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.allow_origin, kOrigin);
  EXPECT_EQ(r.content_type, c.content_type);
  EXPECT_EQ(r.body, c.body);
}

const std::string O(kOrigin);

// Anything not found falls back to /index.html as text/html. This covers unknown routes, missing
// scripts, a folder with a trailing slash, malformed percent escapes, and a path with two trailing
// slashes, of which only one is removed. The query and fragment are dropped before lookup, and %2D
// decodes to the hyphen.
INSTANTIATE_TEST_SUITE_P(
    Table, AssetRequest,
    ::testing::Values(
        Case{"StartPage", O + "/index.html", kPage, "text/html"},
        Case{"BareOrigin", O, kPage, "text/html"},
        Case{"OriginWithSlash", O + "/", kPage, "text/html"},
        Case{"UnknownRouteGetsPage", O + "/settings", kPage, "text/html"},
        Case{"MissingScriptGetsPageAsHtml", O + "/assets/missing.js", kPage, "text/html"},
        Case{"QueryAndFragmentIgnored", O + "/index.html?x=1#top", kPage, "text/html"},
        Case{"TrailingSlashFolderFallsBack", O + "/assets/", kPage, "text/html"},
        Case{"PercentEncodedHyphen", O + "/assets/index%2DDtoIcIOA.js", kScript, "text/javascript"},
        Case{"Script", O + "/assets/index-DtoIcIOA.js", kScript, "text/javascript"},
        Case{"StyleSheet", O + "/assets/index-BypOUcGW.css", kStyle, "text/css"},
        Case{"LogoBySignature", O + "/Halvene_Logo.png", kPng, "image/png"},
        Case{"SvgByExtensionNotSignature", O + "/icon.svg", kSvgLooksLikeHtml, "image/svg+xml"},
        Case{"TextByExtension", O + "/notes.txt", "plain words", "text/plain"},
        Case{"DotHtmlFallback", O + "/about", "<html><body>about</body></html>", "text/html"},
        Case{"IndexInFolderFallback", O + "/help", "<html><body>help</body></html>", "text/html"},
        Case{"ForeignOriginGetsPage", "https://example.com/assets/index-DtoIcIOA.js", kPage, "text/html"},
        Case{"MalformedPercentEncoding", O + "/%E0%A4%zz", kPage, "text/html"},
        Case{"OnlyOneTrailingSlashRemoved", O + "/assets/index-DtoIcIOA.js//", kPage, "text/html"},
        Case{"ScriptQueryIgnored", O + "/assets/index-DtoIcIOA.js?v=2", kScript, "text/javascript"}),
    [](const auto& info) { return std::string(info.param.name); });

// For /settings the candidates run /settings, /settings.html, /settings/index.html, then
// /index.html. Each miss logs one debug line naming the next candidate, three lines in all. The
// previous sink is put back before asserting.
TEST(AssetRequestLog, EachMissNamesThePathAndTheNextCandidate) {
  std::vector<std::string> lines;
  LogSink previous = set_log_sink([&](LogLevel level, std::string_view m) {
    if (level == LogLevel::debug) lines.emplace_back(m);
  });
  auto table = app().table();
  serve_asset(table, O + "/settings", kOrigin);
  set_log_sink(previous);
  EXPECT_EQ(lines, (std::vector<std::string>{"asset not found: /settings, trying /settings.html",
                                             "asset not found: /settings.html, trying /settings/index.html",
                                             "asset not found: /settings/index.html, trying /index.html"}));
}

// Without /index.html the last candidate misses too, so the answer is 500 with a body, still
// carrying the origin.
TEST(AssetRequestFailure, MissingPageAnswers500WithText) {
  Fixture f({{"/assets/a.js", kScript}});
  auto table = f.table();
  AssetResponse r = serve_asset(table, O + "/nothing", kOrigin);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.allow_origin, kOrigin);
  EXPECT_FALSE(r.body.empty());
}

// A stream that does not decode makes get answer empty, so even the bare path ends in 500.
TEST(AssetTable, BrokenStreamCountsAsAbsent) {
  const std::vector<unsigned char> garbage = {0x1b, 0xff, 0x00, 0x12, 0x34};
  std::vector<EmbeddedAssetTable::Entry> entries = {{"/index.html", garbage}};
  EmbeddedAssetTable table(entries, {});
  EXPECT_FALSE(table.get("/index.html"));
  EXPECT_EQ(serve_asset(table, O + "/", kOrigin).status, 500);
}

TEST(AssetTable, TruncatedStreamCountsAsAbsent) {
  // Half of a compressed long text leaves the stream unfinished, which get also treats as absent.
  auto packed = compress(std::string(100000, 'x') + kPage);
  packed.resize(packed.size() / 2);
  std::vector<EmbeddedAssetTable::Entry> entries = {{"/index.html", packed}};
  EXPECT_FALSE(EmbeddedAssetTable(entries, {}).get("/index.html"));
}

TEST(AssetTable, GetIterateAndHashes) {
  auto table = app().table();
  // Keys match exactly: no case folding, no missing slash.
  EXPECT_FALSE(table.get("index.html"));
  EXPECT_FALSE(table.get("/INDEX.HTML"));
  // Larger than the 4 KiB buffers, so several rounds of both.
  const std::string big(50000, 'q');
  Fixture f({{"/big.txt", big}});
  EXPECT_EQ(f.table().get("/big.txt"), big);
  std::vector<std::string> keys;
  table.iterate([&](std::string_view k, const std::string&) { keys.emplace_back(k); });
  EXPECT_EQ(keys.front(), "/assets/index-DtoIcIOA.js");
  // Every entry is visited exactly once, and hashes hands back the list given to the table.
  EXPECT_EQ(keys.size(), app().entries.size());
  EXPECT_EQ(table.hashes("/index.html"), std::vector<std::string>{"'sha256-AAAA'"});
}

// Validly escaped UTF-8 decodes as is. A byte that cannot start a sequence, or an unfinished
// sequence, becomes U+FFFD (EF BF BD). "%", "%4" and "%zz" stay as typed.
TEST(PercentDecode, ReplacesMalformedUtf8) {
  EXPECT_EQ(percent_decode_lossy("a%20b"), "a b");
  EXPECT_EQ(percent_decode_lossy("%C3%A9"), "\xC3\xA9");
  EXPECT_EQ(percent_decode_lossy("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode_lossy("%E0%A4"), "\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode_lossy("100%"), "100%");
  EXPECT_EQ(percent_decode_lossy("%4"), "%4");
  EXPECT_EQ(percent_decode_lossy("%zz"), "%zz");
  // An encoded surrogate is not valid UTF-8.
  EXPECT_EQ(percent_decode_lossy("%ED%A0%80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Only exact lowercase extensions match. "JS", an empty extension and any unlisted one such as
// "png" give text/html, so the logo case's image/png does not come from this table.
TEST(ContentType, ExtensionTable) {
  const std::pair<const char*, const char*> rows[] = {
      {"css", "text/css"}, {"less", "text/css"}, {"sass", "text/css"}, {"styl", "text/css"},
      {"csv", "text/csv"}, {"html", "text/html"}, {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"}, {"mjs", "text/javascript"}, {"json", "application/json"},
      {"jsonld", "application/ld+json"}, {"mp4", "video/mp4"}, {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"}, {"txt", "text/plain"}, {"bin", "application/octet-stream"},
      {"png", "text/html"}, {"", "text/html"}, {"JS", "text/html"}};
  for (auto [ext, type] : rows) EXPECT_EQ(content_type_for_extension(ext), type) << ext;
}

}  // namespace
}  // namespace tessarine::shell
