// The file-name check of unit names, applied to the name as received.

#include <gtest/gtest.h>

#include <string>

#include "main/commands/unit_name.hpp"

namespace tessarine::commands {
namespace {

// One table row: a name exactly as received and whether is_usable_unit_name should accept it.
struct NameCase {
  std::string name;
  bool usable;
};
// GoogleTest calls this to label each instance, so only the name is printed, escaped, keeping NUL
// and control bytes readable in test output.
void PrintTo(const NameCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.name); }

class UnitName : public ::testing::TestWithParam<NameCase> {};

// The name is streamed on failure so the failing row can be identified.
TEST_P(UnitName, Check) { EXPECT_EQ(is_usable_unit_name(GetParam().name), GetParam().usable) << GetParam().name; }

// The table accepts leading dots, spaces, accented, zero-width and DEL characters, and refuses
// empty or all-dot names, the characters <>:"/\|?* and bytes below 0x20. "a\x01" "b" is split so
// the hex escape does not absorb the b.
INSTANTIATE_TEST_SUITE_P(
    Table, UnitName,
    ::testing::Values(NameCase{"Acme Invoices", true}, NameCase{"a", true}, NameCase{".hidden", true},
                      NameCase{"a.b", true}, NameCase{"..a", true}, NameCase{" ", true}, NameCase{" padded ", true},
                      NameCase{"Facture \xc3\xa9t\xc3\xa9", true}, NameCase{"\xe2\x80\x8b", true},
                      NameCase{"x\x7f", true}, NameCase{"", false}, NameCase{".", false}, NameCase{"..", false},
                      NameCase{"...", false}, NameCase{"a<b", false}, NameCase{"a>b", false}, NameCase{"a:b", false},
                      NameCase{"a\"b", false}, NameCase{"a/b", false}, NameCase{"a\\b", false}, NameCase{"a|b", false},
                      NameCase{"a?b", false}, NameCase{"a*b", false}, NameCase{std::string("a\0b", 3), false},
                      NameCase{"a\x01"
                               "b",
                               false},
                      NameCase{"tab\there", false}, NameCase{"line\n", false}, NameCase{"a\x1f", false},
                      NameCase{"../escape", false}, NameCase{"/etc/passwd", false}));

}  // namespace
}  // namespace tessarine::commands
