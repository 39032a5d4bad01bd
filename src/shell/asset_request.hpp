#pragma once
// Turns one request of the web view into a response from the asset table.
// A pure lookup: both front ends call it, and tests call it as a table.

#include <string>
#include <string_view>

#include "shell/asset_table.hpp"

namespace tessarine::shell {

struct AssetResponse {
  int status = 200;
  std::string content_type;  // empty on status 500
  std::string allow_origin;  // Access-Control-Allow-Origin
  std::string body;
  std::string key;  // the table key that was served ("/index.html" for the page)
};

// `url` is the full address the web view asked for; `origin` the shell's own
// origin ("tessarine://localhost" or "http://127.0.0.1:PORT").
AssetResponse serve_asset(const EmbeddedAssetTable& table, std::string_view url, std::string_view origin);

// Percent-decodes `text`, reading the bytes as UTF-8 and replacing malformed
// sequences with U+FFFD. A "%" not followed by two hex digits stays as it is.
std::string percent_decode_lossy(std::string_view text);

// Replaces malformed UTF-8 sequences with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The content type found from a file's own signature, or empty.
std::string_view sniff_content_type(std::string_view bytes);

// The content type of an extension ("js", "css", ...); "text/html" for any other.
std::string_view content_type_for_extension(std::string_view ext);

}  // namespace tessarine::shell
