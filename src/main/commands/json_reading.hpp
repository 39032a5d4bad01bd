#pragma once
// Reading a call's arguments with simdjson's On-Demand parser, which keeps
// no copy of the document: strings without an escape are read straight from
// the text, and only strings holding a backslash are unescaped.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <simdjson.h>

namespace tessarine::commands {

// The text of a string value: a view into the document when it holds no
// escape, else the unescaped text in the parser's buffer, which lasts until
// the document is rewound.
simdjson::simdjson_result<std::string_view> string_text(simdjson::ondemand::value value);

// The text of a field's key, read the same way; `escaped` tells which.
simdjson::simdjson_result<std::string_view> key_text(simdjson::ondemand::field& field, bool& escaped);

// Where each key of an arguments object stands among its members. Of
// repeated keys the last one counts, as JSON.parse keeps it, and knowing its
// place spares a second walk over the whole document to find it.
class MemberPlaces {
 public:
  // The place (counted from 0) of the last member named `key`.
  std::optional<std::size_t> find(std::string_view key) const;
  // The key of the member whose key or value could not be read, when
  // reading failed inside a member.
  const std::optional<std::string>& failed_at() const { return failed_at_; }

 private:
  friend class MemberWalk;
  std::unordered_map<std::string, std::size_t> last_;
  std::optional<std::string> failed_at_;
};

// Whether `value` is read as the DOM parser would read it: every number
// parsed, every escape checked, containers to the DOM parser's depth at most
// (`depth` counts from 1 for a member of the arguments object).
bool accepts_value(simdjson::ondemand::value value, int depth);

// A command's own check of one member of its arguments, made in place of
// accepts_value(value, 1) in the same walk, so a command that must read the
// member through anyway does not walk it a second time. Runs for every
// member of that name; the last one's is the one that counts.
struct MemberCheck {
  std::string_view key;
  std::function<bool(simdjson::ondemand::value)> accepts;
};

// Visits every value of `doc` as the DOM parser would read it (every number
// parsed, every escape checked, nothing after the top level) and answers
// whether the document is an object the DOM parser accepts, noting its
// members' places. False means the DOM parser has the last word: for the
// failure's text, or a document it reads differently (numbers past 64 bits).
bool accepts_object(simdjson::ondemand::document& doc, MemberPlaces& places, const MemberCheck* check = nullptr);

// Notes the places of the members of a document the DOM parser accepted,
// without checking their values again.
bool note_places(simdjson::ondemand::document& doc, MemberPlaces& places);

// The member of the top-level object named `key` (keys compared unescaped;
// of repeated keys the last), read from the document's start.
simdjson::simdjson_result<simdjson::ondemand::value> member(simdjson::ondemand::document& doc,
                                                            const MemberPlaces& places, std::string_view key);

// JSON.stringify writes half a surrogate pair as an escape ("\ud800"), which
// the parser refuses; the page's own text decoding shows U+FFFD for it. Turns
// every such escape into "\ufffd" in place (the same length) and answers
// whether there was one.
bool replace_lone_surrogates(std::string& json);

}  // namespace tessarine::commands
