/*
 * Maps one web-view address to an entry of the embedded asset table and builds the response.
 * serve_asset strips query and fragment, keeps only paths under the shell's origin, and
 * percent-decodes them through utf8_lossy. It then tries the path, its .html and /index.html
 * forms, and finally /index.html. The content type comes from an .svg extension first, then from
 * sniff_content_type's byte signatures, then from content_type_for_extension on the requested
 * path.
 */
#include "shell/asset_request.hpp"

#include <array>
#include <cctype>
#include <cstdint>

#include "shell/log.hpp"

namespace tessarine::shell {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// An HTML document opens, after white space, with one of these tags followed
// by a space or ">" (the web's own sniffing rule).
bool looks_like_html(std::string_view b) {
  size_t i = 0;
  while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r' || b[i] == '\f')) ++i;
  std::string_view rest = b.substr(i);
  static constexpr std::array<std::string_view, 17> kTags = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  for (std::string_view tag : kTags) {
    // Tags are tried in table order, and a shorter tag that is only a prefix does not end the
    // search: for "<body>", "<B" matches but is followed by "o", so the loop goes on to "<BODY",
    // which is followed by ">".
    if (!starts_with_ci(rest, tag)) continue;
    if (tag == "<!--") return true;
    // At least one byte must follow the tag, so a body that ends right after "<html" is not taken
    // as HTML.
    if (rest.size() > tag.size() && (rest[tag.size()] == ' ' || rest[tag.size()] == '>')) return true;
  }
  return false;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // need counts the continuation bytes. lo and hi bound only the first of them, narrowed for E0,
    // ED, F0 and F4 to exclude overlong forms, surrogates and code points above U+10FFFF.
    size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      // Stray continuation bytes and the leads C0, C1 and F5 and above each become one replacement
      // for that single byte.
      out += kReplacement;
      ++i;
      continue;
    }
    // Replace the maximal valid prefix of a broken sequence by one U+FFFD.
    size_t j = 1;
    for (; j <= need && i + j < s.size(); ++j) {
      auto cc = static_cast<unsigned char>(s[i + j]);
      unsigned char l = j == 1 ? lo : 0x80, h = j == 1 ? hi : 0xBF;
      if (cc < l || cc > h) break;
    }
    // Example: E2 82 41 stops at j == 2 on 41, so one replacement stands for E2 82, i advances by
    // 2, and "A" is kept. A sequence cut off by the end of the input also leaves j <= need.
    if (j == need + 1) {
      out.append(s.substr(i, need + 1));
      i += need + 1;
    } else {
      out += kReplacement;
      i += j;
    }
  }
  return out;
}

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two more characters, so a lone "%" or "%zz" is copied as is. Bytes are
    // validated only after all of them are decoded, so the escapes of one multi-byte character
    // join into that character.
    if (text[i] == '%' && i + 2 < text.size()) {
      int h = hex_value(text[i + 1]), l = hex_value(text[i + 2]);
      if (h >= 0 && l >= 0) {
        bytes.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return utf8_lossy(bytes);
}

std::string_view sniff_content_type(std::string_view b) {
  // Signatures are compared at fixed byte offsets, and the first match wins. HTML and XML are
  // tried only after every binary signature.
  auto has = [&](std::string_view sig, size_t at = 0) { return b.size() >= at + sig.size() && b.substr(at, sig.size()) == sig; };
  if (has("\x89PNG\r\n\x1a\n")) return "image/png";
  if (has("\xFF\xD8\xFF")) return "image/jpeg";
  if (has("GIF87a") || has("GIF89a")) return "image/gif";
  if (has("RIFF") && has("WEBP", 8)) return "image/webp";
  if (has(std::string_view("\x00\x00\x01\x00", 4))) return "image/vnd.microsoft.icon";
  if (has("BM")) return "image/bmp";
  if (has("%PDF-")) return "application/pdf";
  if (has("PK\x03\x04")) return "application/zip";
  if (has("\x1F\x8B\x08")) return "application/gzip";
  if (has(std::string_view("\x00" "asm", 4))) return "application/wasm";
  if (has("ftyp", 4)) return "video/mp4";
  if (has("wOFF")) return "font/woff";
  if (has("wOF2")) return "font/woff2";
  if (looks_like_html(b)) return "text/html";
  if (has("<?xml")) return "text/xml";
  // Empty when nothing matched; serve_asset then falls back to the extension.
  return {};
}

std::string_view content_type_for_extension(std::string_view ext) {
  struct Row {
    std::string_view ext, type;
  };
  static constexpr std::array<Row, 16> kTable = {{
      {"css", "text/css"}, {"less", "text/css"}, {"sass", "text/css"}, {"styl", "text/css"},
      {"csv", "text/csv"}, {"html", "text/html"}, {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"}, {"mjs", "text/javascript"}, {"json", "application/json"},
      {"jsonld", "application/ld+json"}, {"mp4", "video/mp4"}, {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"}, {"txt", "text/plain"}, {"bin", "application/octet-stream"},
  }};
  // An exact, case-sensitive match; an empty or unknown extension yields text/html.
  for (const Row& r : kTable) {
    if (r.ext == ext) return r.type;
  }
  return "text/html";
}

AssetResponse serve_asset(const EmbeddedAssetTable& table, std::string_view url, std::string_view origin) {
  // 1. Query and fragment are ignored.
  url = url.substr(0, url.find_first_of("?#"));
  // 2. Only addresses under our own origin name a path.
  std::string_view raw = url.substr(0, origin.size()) == origin ? url.substr(origin.size()) : std::string_view{};
  // 3. One trailing "/" goes, then the path is decoded.
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode_lossy(raw);
  // 4.
  if (path.empty()) {
    // An empty path covers the origin itself and every address outside the origin, since raw is
    // empty for both.
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  // 5. Look up the path, then the fallbacks, ending with the page itself.
  const std::array<std::string, 4> candidates = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                                 "/index.html"};
  std::optional<std::string> bytes;
  std::string key;
  for (size_t i = 0; i < candidates.size() && !bytes; ++i) {
    key = candidates[i];
    bytes = table.get(key);
    if (!bytes && i + 1 < candidates.size()) {
      log(LogLevel::debug, "asset not found: " + key + ", trying " + candidates[i + 1]);
    }
  }
  AssetResponse res;
  res.allow_origin = std::string(origin);
  // Reached only when /index.html itself is absent or fails to decompress. allow_origin is still
  // set.
  if (!bytes) {
    res.status = 500;
    res.body = "failed to serve the page: asset /index.html is missing or broken";
    log(LogLevel::error, res.body);
    return res;
  }

  // 6. Pages are text; a content security policy would be applied here.
  if (ends_with(key, ".html")) *bytes = utf8_lossy(*bytes);

  // 7. Content type: .svg by extension, else signature, else the requested
  // path's extension (not the served key's).
  size_t dot = path.rfind('.');
  // Example: "/app" served from "/app.html" has no dot, so ext is empty and, unless sniffing
  // matches, the type is text/html.
  std::string_view ext = dot == std::string::npos ? std::string_view{} : std::string_view(path).substr(dot + 1);
  if (ends_with(path, ".svg")) {
    res.content_type = "image/svg+xml";
  } else if (auto sniffed = sniff_content_type(*bytes); !sniffed.empty() && sniffed != "text/plain") {
    res.content_type = std::string(sniffed);
  } else {
    res.content_type = std::string(content_type_for_extension(ext));
  }
  res.body = std::move(*bytes);
  res.key = std::move(key);
  return res;
}

}  // namespace tessarine::shell
