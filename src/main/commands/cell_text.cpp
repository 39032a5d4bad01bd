#include "main/commands/cell_text.hpp"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "main/commands/json_reading.hpp"

namespace tessarine::commands {

namespace {

// Number texts end in a NUL so the writer can take them as C strings.
std::string_view finish(NumberTextBuffer& buf, char* end) {
  *end = '\0';
  return {buf.data(), static_cast<std::size_t>(end - buf.data())};
}

}  // namespace

std::string_view number_text(std::int64_t v, NumberTextBuffer& buf) {
  return finish(buf, std::to_chars(buf.data(), buf.data() + buf.size() - 1, v).ptr);
}

std::string_view number_text(std::uint64_t v, NumberTextBuffer& buf) {
  return finish(buf, std::to_chars(buf.data(), buf.data() + buf.size() - 1, v).ptr);
}

std::string_view number_text(double v, NumberTextBuffer& buf) {
  if (v == 0) {
    // Negative zero too: the sheet has never shown "-0.0".
    std::memcpy(buf.data(), "0.0", 3);
    return finish(buf, buf.data() + 3);
  }
  // Shortest round-trip digits from the scientific form "d.ddde[+-]XX";
  // to_chars pads the exponent to two digits, so it is re-laid out here.
  char sci[32];
  auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const char* p = sci;
  const char* end = r.ptr;
  bool negative = *p == '-';
  if (negative) ++p;
  char digits[20];
  int n = 0;
  while (p < end && *p != 'e') {
    if (*p != '.') digits[n++] = *p;
    ++p;
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+'), end, exponent);

  char* out = buf.data();
  if (negative) *out++ = '-';
  if (exponent >= -5 && exponent <= 15) {
    if (exponent >= 0) {
      int whole = exponent + 1;
      for (int i = 0; i < whole; ++i) *out++ = i < n ? digits[i] : '0';
      *out++ = '.';
      if (n > whole) {
        for (int i = whole; i < n; ++i) *out++ = digits[i];
      } else {
        *out++ = '0';
      }
    } else {
      *out++ = '0';
      *out++ = '.';
      for (int i = 0; i < -exponent - 1; ++i) *out++ = '0';
      for (int i = 0; i < n; ++i) *out++ = digits[i];
    }
  } else {
    *out++ = digits[0];
    if (n > 1) {
      *out++ = '.';
      for (int i = 1; i < n; ++i) *out++ = digits[i];
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    out = std::to_chars(out, buf.data() + buf.size(), exponent < 0 ? -exponent : exponent).ptr;
  }
  return finish(buf, out);
}

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The length of the character at `i` when it is one XML 1.0 forbids (or a
// carriage return), else 0; `code` is set to it.
std::size_t forbidden_at(std::string_view text, std::size_t i, unsigned& code) {
  auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x20) {
    code = c;
    return c == '\t' || c == '\n' ? 0 : 1;
  }
  // U+FFFE and U+FFFF: EF BF BE, EF BF BF.
  if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
      (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
    code = 0xFFFE + (static_cast<unsigned char>(text[i + 2]) & 1);
    return 3;
  }
  return 0;
}

// Whether the underscore at `i` starts "_xHHHH" followed by "_" or by a
// character that becomes an escape: a reader would decode it.
bool underscore_needs_escape(std::string_view text, std::size_t i) {
  if (i + 6 >= text.size() || text[i + 1] != 'x') return false;
  for (std::size_t k = i + 2; k < i + 6; ++k)
    if (!is_hex(text[k])) return false;
  unsigned code = 0;
  return text[i + 6] == '_' || forbidden_at(text, i + 6, code) != 0;
}

}  // namespace

// The bytes that may start something to escape.
constexpr std::array<bool, 256> kMayNeedEscape = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = c != '\t' && c != '\n';
  table['_'] = true;
  table[0xEF] = true;
  return table;
}();

// Whether any of the eight bytes in `word` is below 0x20, '_' or 0xEF: the
// bytes kMayNeedEscape marks, and tab and line feed, which are rare enough
// to be looked at one by one. Word-at-a-time tests (a byte is zero where
// (x - 0x01..) & ~x & 0x80.. has its high bit).
bool word_may_need_escape(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t x) { return ((x - ones) & ~x & highs) != 0; };
  bool below_space = ((word - ones * 0x20) & ~word & highs) != 0;
  return below_space || has_zero(word ^ (ones * '_')) || has_zero(word ^ (ones * 0xEF));
}

bool escape_cell_text(std::string_view text, std::string& out) {
  std::size_t i = 0;
  unsigned code = 0;
  // Most texts have nothing to escape: find the first byte that may, eight
  // bytes at a time first.
  for (std::uint64_t word; i + 8 <= text.size(); i += 8) {
    std::memcpy(&word, text.data() + i, 8);
    if (word_may_need_escape(word)) break;
  }
  for (; i < text.size(); ++i) {
    if (!kMayNeedEscape[static_cast<unsigned char>(text[i])]) continue;
    if (text[i] == '_' ? underscore_needs_escape(text, i) : forbidden_at(text, i, code) != 0) break;
  }
  if (i == text.size()) return false;
  out.assign(text.substr(0, i));
  char escape[8];
  while (i < text.size()) {
    if (text[i] == '_' && underscore_needs_escape(text, i)) {
      out += "_x005F_";
      ++i;
    } else if (std::size_t n = forbidden_at(text, i, code)) {
      std::snprintf(escape, sizeof escape, "_x%04X_", code);
      out.append(escape, 7);
      i += n;
    } else {
      out += text[i++];
    }
  }
  return true;
}

simdjson::simdjson_result<std::string_view> cell_text(simdjson::ondemand::value value, NumberTextBuffer& buf) {
  using simdjson::ondemand::json_type;
  using simdjson::ondemand::number_type;
  json_type type;
  if (auto error = value.type().get(type)) return error;
  switch (type) {
    case json_type::string:
      return string_text(value);
    case json_type::number: {
      // The same kinds as the DOM parser's: 64-bit signed, then unsigned,
      // integers, then doubles; the kind is told from the digits alone, so
      // each number is parsed once.
      simdjson::ondemand::number_type kind;
      if (auto error = value.get_number_type().get(kind)) return error;
      switch (kind) {
        case number_type::signed_integer: {
          std::int64_t i = 0;
          if (auto error = value.get_int64().get(i)) return error;
          return number_text(i, buf);
        }
        case number_type::unsigned_integer: {
          std::uint64_t u = 0;
          if (auto error = value.get_uint64().get(u)) return error;
          return number_text(u, buf);
        }
        case number_type::floating_point_number: {
          double d = 0;
          if (auto error = value.get_double().get(d)) return error;
          return number_text(d, buf);
        }
      }
      break;
    }
    case json_type::boolean: {
      bool b = false;
      if (auto error = value.get_bool().get(b)) return error;
      return std::string_view(b ? "true" : "false");
    }
    case json_type::null:
    case json_type::array:
    case json_type::object:
      break;
  }
  return std::string_view();
}

}  // namespace tessarine::commands
