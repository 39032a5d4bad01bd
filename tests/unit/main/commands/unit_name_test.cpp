// The file-name check of unit names, applied to the name as received. The
// table is shared with the interface's own check, so the two cannot drift.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "main/commands/unit_name.hpp"

namespace tessarine::commands {
namespace {

struct NameCase {
  std::string name;
  bool usable;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.name); }

std::vector<NameCase> shared_table() {
  std::ifstream in(std::string(TESSARINE_SOURCE_DIR) + "/tests/fixtures/unit-names.json");
  const auto table = nlohmann::json::parse(in);
  std::vector<NameCase> cases;
  for (const auto& row : table) cases.push_back({row.at("name").get<std::string>(), row.at("usable").get<bool>()});
  return cases;
}

class UnitName : public ::testing::TestWithParam<NameCase> {};

TEST_P(UnitName, Check) { EXPECT_EQ(is_usable_unit_name(GetParam().name), GetParam().usable) << GetParam().name; }

INSTANTIATE_TEST_SUITE_P(Shared, UnitName, ::testing::ValuesIn(shared_table()));

}  // namespace
}  // namespace tessarine::commands
