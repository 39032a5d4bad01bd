// The compiled-in configuration the shell is built from.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app_config.hpp"
#include "shell/context.hpp"

namespace tessarine::shell {
namespace {

// Every expected value here comes from the generated configuration, so a change to the app's
// configuration has to be made here as well.
TEST(Context, CarriesTheConfiguredIdentityAndWindow) {
  AppContext ctx = build_generated_context(embedded_assets());
  EXPECT_EQ(ctx.config.product_name, "Tessarine");
  EXPECT_EQ(ctx.config.version, "2.1.0");
  EXPECT_EQ(ctx.config.identifier, "com.halvene.tessarine");
  EXPECT_EQ(ctx.config.window.label, "main");
  EXPECT_EQ(ctx.config.window.url, "index.html");
  EXPECT_EQ(ctx.config.window.title, "Halvene - Tessarine");
  EXPECT_EQ(ctx.config.window.width, 1200);
  EXPECT_EQ(ctx.config.window.height, 800);
  EXPECT_TRUE(ctx.config.window.resizable);
  EXPECT_FALSE(ctx.config.window.drag_drop_enabled);
  EXPECT_FALSE(ctx.config.content_security_policy);
  EXPECT_FALSE(ctx.config.global_api);
  EXPECT_EQ(ctx.package.name, "Tessarine");
  // The package version must hold the same 2.1.0 as the configuration's version text, kept as
  // three numbers.
  EXPECT_EQ(ctx.package.version, (SemanticVersion{2, 1, 0}));
  EXPECT_EQ(ctx.package.authors, "Halvene");
  EXPECT_EQ(ctx.package.description, "Halvene Data Engine");
  EXPECT_EQ(ctx.package.package_name, "halvene-data-engine");
  // 4096 bytes of RGBA is 1024 pixels at four bytes each.
  EXPECT_EQ(ctx.window_icon_rgba.size(), 4096u);
}

// The table holds the page, the logo, one script and one stylesheet; the script and stylesheet are
// found by prefix and suffix, so this test does not depend on their full names.
TEST(Context, EmbedsTheFourInterfaceFiles) {
  const EmbeddedAssetTable& table = embedded_assets();
  ASSERT_EQ(table.entries().size(), 4u);
  int scripts = 0, styles = 0;
  for (const auto& e : table.entries()) {
    // Each bool adds 0 or 1, so the two counters count the keys under /assets/ that end in .js and
    // in .css.
    scripts += e.key.starts_with("/assets/") && e.key.ends_with(".js");
    styles += e.key.starts_with("/assets/") && e.key.ends_with(".css");
  }
  EXPECT_EQ(scripts, 1);
  EXPECT_EQ(styles, 1);
  auto page = table.get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("<title>Halvene Data Engine</title>"), std::string::npos);
  auto logo = table.get("/Halvene_Logo.png");
  ASSERT_TRUE(logo);
  // The first eight bytes must be the PNG file signature, which shows that the entry holds the
  // image bytes as they are.
  EXPECT_EQ(logo->substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The page has exactly one hash, and that hash is 53 characters long.
  EXPECT_EQ(table.hashes("/index.html").size(), 1u);
  EXPECT_EQ(table.hashes("/index.html")[0].size(), 53u);
}

TEST(Context, VersionTextAgreesEverywhere) {
  // The interface's APP_VERSION and the package file come from the same constant.
  std::ifstream pkg(std::string(TESSARINE_SOURCE_DIR) + "/package.json");
  std::stringstream text;
  text << pkg.rdbuf();
  // Looks for the exact text "version": "<kVersion>" with one space after the colon, so a
  // package.json written in another layout fails this check.
  EXPECT_NE(text.str().find(std::string("\"version\": \"") + config::kVersion + "\""), std::string::npos);
}

// Only three dot-separated decimal parts, with no leading zeros, are accepted.
TEST(SemanticVersionText, ParsesOnlyWellFormedVersions) {
  EXPECT_EQ(parse_semantic_version("2.1.0"), (SemanticVersion{2, 1, 0}));
  EXPECT_EQ(parse_semantic_version("10.20.30"), (SemanticVersion{10, 20, 30}));
  // The refused forms are empty text, too few parts, too many parts, a leading zero, a letter, a
  // prefix, an empty part and a sign.
  for (const char* bad : {"", "2", "2.1", "2.1.0.0", "02.1.0", "2.1.x", "v2.1.0", "2..0", "-1.0.0"}) {
    EXPECT_THROW(parse_semantic_version(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace tessarine::shell
