// Number texts and cell texts, from JSON literals as the dispatcher parses them.

#include <gtest/gtest.h>

#include <string>

#include "main/commands/cell_text.hpp"
#include "support/workbook_fixture.hpp"

namespace tessarine::commands {
namespace {

struct TextCase {
  const char* json;
  const char* text;
};
// PrintTo makes gtest name each case by its JSON literal instead of dumping the struct's bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.json; }

// The literal read as a row's value is: inside a document, On-Demand.
std::string text_of(const char* json) {
  // Wrapping the literal in brackets makes it an array element, so it is read as a value inside a
  // document and not as a document that is one scalar; trailing whitespace such as the " \n\t"
  // case then sits before the closing bracket.
  simdjson::padded_string text("[" + std::string(json) + "]");
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc;
  simdjson::ondemand::array array;
  simdjson::ondemand::value value;
  // A parse failure, a non-array or a missing first element throws, so a typo in the table shows
  // as a test error and not as a wrong text.
  if (parser.iterate(text).get(doc) || doc.get_array().get(array) || array.at(0).get(value))
    throw std::runtime_error(std::string("bad test JSON: ") + json);
  // The returned view may point into buf or into the parser's input, and both die when this
  // function returns, so the result is copied into a std::string first.
  NumberTextBuffer buf;
  std::string_view cell;
  // Any error from cell_text becomes an exception carrying simdjson's message, which gtest reports
  // as a failure of that case.
  if (auto error = cell_text(value, buf).get(cell)) throw std::runtime_error(simdjson::error_message(error));
  return std::string(cell);
}

// NumberText and CellText run the same check; they are split only so number formatting and the
// other JSON kinds report as separate suites.
class NumberText : public ::testing::TestWithParam<TextCase> {};

TEST_P(NumberText, IsWrittenAs) { EXPECT_EQ(text_of(GetParam().json), GetParam().text) << GetParam().json; }

// Integers in the 64-bit signed and unsigned ranges keep their digits and "-0" loses its sign;
// doubles use the shortest digits, e.g. "2.50" gives "2.5", while "1e2" gives "100.0"; exponent
// form starts at 1e16 and below 1e-5, so "0.00001" stays plain but "0.000009999" becomes
// "9.999e-6".
INSTANTIATE_TEST_SUITE_P(
    Table, NumberText,
    ::testing::Values(
        // 64-bit integers keep their digits.
        TextCase{"0", "0"}, TextCase{"-0", "0"}, TextCase{"3", "3"}, TextCase{"-42", "-42"}, TextCase{"100", "100"},
        TextCase{"9223372036854775807", "9223372036854775807"}, TextCase{"9223372036854775808", "9223372036854775808"},
        TextCase{"18446744073709551615", "18446744073709551615"},
        TextCase{"-9223372036854775808", "-9223372036854775808"},
        // Plain decimals between 1e-5 and 1e16, whole values with ".0".
        TextCase{"0.0", "0.0"}, TextCase{"-0.0", "0.0"}, TextCase{"0e5", "0.0"}, TextCase{"0.1", "0.1"},
        TextCase{"2.50", "2.5"}, TextCase{"-2.5", "-2.5"}, TextCase{"1e2", "100.0"}, TextCase{"100.0", "100.0"},
        TextCase{"0.1e1", "1.0"}, TextCase{"0.00001", "0.00001"}, TextCase{"0.00001234", "0.00001234"},
        TextCase{"1234.5678", "1234.5678"}, TextCase{"123456789.125", "123456789.125"},
        TextCase{"1e15", "1000000000000000.0"}, TextCase{"9999999999999998.0", "9999999999999998.0"},
        TextCase{"0.30000000000000004", "0.30000000000000004"},
        // Mantissa and exponent outside that range.
        TextCase{"1e16", "1e+16"}, TextCase{"1e21", "1e+21"}, TextCase{"1e300", "1e+300"}, TextCase{"0.000001", "1e-6"},
        TextCase{"0.000009999", "9.999e-6"}, TextCase{"0.00000015", "1.5e-7"}, TextCase{"2.5e-7", "2.5e-7"},
        TextCase{"-1.5e-7", "-1.5e-7"}, TextCase{"12345678901234567890.0", "1.2345678901234567e+19"},
        TextCase{"1.7976931348623157e308", "1.7976931348623157e+308"},
        TextCase{"-1.7976931348623157e308", "-1.7976931348623157e+308"}, TextCase{"5e-324", "5e-324"},
        TextCase{"2.2250738585072014e-308", "2.2250738585072014e-308"}));

// Booleans become their words; null, arrays and objects of any size become empty text; strings are
// unescaped with inner and edge spaces kept and a leading "=" left as is.
class CellText : public ::testing::TestWithParam<TextCase> {};

TEST_P(CellText, IsWrittenAs) { EXPECT_EQ(text_of(GetParam().json), GetParam().text) << GetParam().json; }

INSTANTIATE_TEST_SUITE_P(Table, CellText,
                         ::testing::Values(TextCase{"true", "true"}, TextCase{"false", "false"}, TextCase{"null", ""},
                                           TextCase{"[]", ""}, TextCase{"[1,2]", ""}, TextCase{"{}", ""},
                                           TextCase{"{\"a\":1}", ""}, TextCase{"\"\"", ""},
                                           TextCase{"\"=1+1\"", "=1+1"}, TextCase{"\" spaced \"", " spaced "},
                                           TextCase{"\"blank after\" \n\t", "blank after"},
                                           TextCase{"\"\\u00e9\\n\"", "\xc3\xa9\n"}));

}  // namespace
}  // namespace tessarine::commands
