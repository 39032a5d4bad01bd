// The one rule by which every front end decodes a call's header values, so
// that the write_file path the page encoded once arrives as the same text
// through the window, HTTP and the IPC socket.

#include "shell/request_headers.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tessarine::shell {
namespace {

struct DecodeRow {
  std::string raw;
  std::string decoded;
};

void PrintTo(const DecodeRow& r, std::ostream* os) { *os << '"' << r.raw << '"'; }

class DecodeHeaderValue : public ::testing::TestWithParam<DecodeRow> {};

TEST_P(DecodeHeaderValue, DecodesOnceAndKeepsWhatIsMalformed) {
  EXPECT_EQ(decode_header_value(GetParam().raw), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Values, DecodeHeaderValue,
    ::testing::Values(DecodeRow{"plain", "plain"}, DecodeRow{"%2Fhome%2Fa%20b.pdf", "/home/a b.pdf"},
                      DecodeRow{"%252F", "%2F"},  // once, never twice
                      DecodeRow{"a+b", "a+b"}, DecodeRow{"%C3%A9", "\xC3\xA9"}, DecodeRow{"%u00e9", "\xC3\xA9"},
                      DecodeRow{"%u20AC", "\xE2\x82\xAC"}, DecodeRow{"%uD83D", ""},  // half a surrogate pair
                      DecodeRow{"%zz", "%zz"}, DecodeRow{"%", "%"}, DecodeRow{"%4", "%4"}, DecodeRow{"%u12", "%u12"},
                      DecodeRow{"100%", "100%"}, DecodeRow{"%00", std::string(1, '\0')}));

}  // namespace
}  // namespace tessarine::shell
