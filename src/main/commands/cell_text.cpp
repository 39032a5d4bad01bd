#include "main/commands/cell_text.hpp"

#include <charconv>
#include <cstring>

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

std::string_view cell_text(simdjson::dom::element value, NumberTextBuffer& buf) {
  using simdjson::dom::element_type;
  switch (value.type()) {
    case element_type::STRING:
      return value.get_string().value_unsafe();
    case element_type::INT64:
      return number_text(value.get_int64().value_unsafe(), buf);
    case element_type::UINT64:
      return number_text(value.get_uint64().value_unsafe(), buf);
    case element_type::DOUBLE:
      return number_text(value.get_double().value_unsafe(), buf);
    case element_type::BOOL:
      return value.get_bool().value_unsafe() ? "true" : "false";
    case element_type::NULL_VALUE:
    case element_type::ARRAY:
    case element_type::OBJECT:
      break;
  }
  return {};
}

}  // namespace tessarine::commands
