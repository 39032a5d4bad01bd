#pragma once
// Reading a call's arguments with simdjson's On-Demand parser, which keeps
// no copy of the document: strings without an escape are read straight from
// the text, and only strings holding a backslash are unescaped.

#include <string_view>

#include <simdjson.h>

namespace tessarine::commands {

// The text of a string value: a view into the document when it holds no
// escape, else the unescaped text in the parser's buffer, which lasts until
// the document is rewound.
simdjson::simdjson_result<std::string_view> string_text(simdjson::ondemand::value value);

// The text of a field's key, read the same way; `escaped` tells which.
simdjson::simdjson_result<std::string_view> key_text(simdjson::ondemand::field& field, bool& escaped);

// Visits every value of `doc` as the DOM parser would read it (every number
// parsed, every escape checked, nothing after the top level) and answers
// whether the document is an object the DOM parser accepts. False means the
// DOM parser has the last word: for the failure's text, or a document it
// reads differently (numbers past 64 bits).
bool accepts_object(simdjson::ondemand::document& doc);

// The first member of the top-level object named `key` (keys compared
// unescaped), found from the document's start.
simdjson::simdjson_result<simdjson::ondemand::value> member(simdjson::ondemand::document& doc, std::string_view key);

}  // namespace tessarine::commands
