#pragma once
// How one JSON value of a row becomes the text of a workbook cell.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <simdjson.h>

namespace tessarine::commands {

// Room for the longest number text ("-1.7976931348623157e+308", 64-bit digits).
using NumberTextBuffer = std::array<char, 32>;

// Number texts. Whole numbers that arrived as 64-bit integers keep their
// digits; every other number is the shortest text that reads back as the same
// double: plain for 1e-5 <= |x| < 1e16 (whole values end in ".0"), otherwise
// mantissa, "e", sign and exponent ("1e+16", "1.5e-7"); zero is "0.0".
// Each returns a view into `buf`, followed there by a NUL.
std::string_view number_text(std::int64_t v, NumberTextBuffer& buf);
std::string_view number_text(std::uint64_t v, NumberTextBuffer& buf);
std::string_view number_text(double v, NumberTextBuffer& buf);

// The text written for `value`: texts unchanged, "true"/"false", number texts;
// null, arrays and objects give an empty text, and an empty text means no
// cell. Number texts are formed in `buf` (followed there by a NUL); texts
// are read as string_text (json_reading.hpp) reads them, so a text without
// an escape is a view into the document, with no NUL after it.
simdjson::simdjson_result<std::string_view> cell_text(simdjson::ondemand::value value, NumberTextBuffer& buf);

// A cell text as the sheet's XML must hold it, in the "_xHHHH_" escape that
// spreadsheet readers decode: every character XML 1.0 does not allow (U+0000
// to U+001F but tab and line feed, U+FFFE, U+FFFF; a carriage return too,
// which XML readers would turn into a line feed), and the underscore of any
// "_xHHHH" that a reader would otherwise decode (one followed by "_" or by a
// character escaped here), as "_x005F_". Texts come from validated UTF-8,
// so they hold no surrogates. Answers false, leaving `out` alone, when the
// text needs no escape (the common case, found without copying).
bool escape_cell_text(std::string_view text, std::string& out);

}  // namespace tessarine::commands
