/*
 * Decodes a header value in one left-to-right pass: "%u" plus four hex digits becomes that code
 * unit's UTF-8, "%" plus two hex digits becomes that byte, and every other character, the "%" of a
 * malformed escape included, is copied unchanged.
 */
#include "shell/request_headers.hpp"

namespace tessarine::shell {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `count` hex digits at `at`, or -1.
int hex_at(std::string_view s, size_t at, size_t count) {
  if (at + count > s.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    int d = hex_digit(s[i]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

// UTF-8 of a code unit from "%uXXXX"; a surrogate half yields nothing.
void append_utf8(std::string& out, int code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    // Two bytes; for code 0xE9 these are 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0xD800 || code >= 0xE000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string decode_header_value(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 1 < raw.size()) {
      if (raw[i + 1] == 'u') {
        // On bad digits the "%" alone is copied here and the rest on later turns, since "u" is not
        // a hex digit and cannot start a two-digit escape.
        if (int code = hex_at(raw, i + 2, 4); code >= 0) {
          append_utf8(out, code);
          // With the loop's ++i this skips all six characters, even when a surrogate half appended
          // nothing.
          i += 5;
          continue;
        }
      } else if (int byte = hex_at(raw, i + 1, 2); byte >= 0) {
        out += static_cast<char>(byte);
        i += 2;
        continue;
      }
    }
    out += raw[i];
  }
  return out;
}

}  // namespace tessarine::shell
