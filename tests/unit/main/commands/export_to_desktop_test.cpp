// export_to_desktop in a throw-away home whose XDG user dirs name the desktop.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app_config.hpp"
#include "main/commands/append_to_excel.hpp"
#include "main/commands/export_to_desktop.hpp"
#include "main/commands/unit_name.hpp"
#include "support/workbook_fixture.hpp"

namespace tessarine::commands {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;
using testing::Json;
using testing::names_in;
using testing::ScopedEnv;
using testing::TempFolder;

// The space in the unit name shows that names with spaces reach both the workbook file and the
// report file unchanged.
constexpr const char* kUnit = "Acme Invoices";

// Each test gets a private home and data home in a temporary folder; SetUp names $HOME/Bureau as
// the desktop, so a report landing in the default Desktop would be caught.
class DesktopReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home() / ".config");
    testing::write_file(home() / ".config" / "user-dirs.dirs",
                        "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    fs::create_directories(desktop());
  }

  fs::path home() const { return temp_.path() / "home"; }
  fs::path desktop() const { return home() / "Bureau"; }
  // The workbook path repeats where append_to_excel is expected to write under XDG_DATA_HOME, and
  // the report path adds "_Report.xlsx" in the desktop.
  fs::path workbook(const std::string& name = kUnit) const {
    return temp_.path() / "data" / config::kIdentifier / kWorkbookFolderName / (name + ".xlsx");
  }
  fs::path report(const std::string& name = kUnit) const { return desktop() / (name + "_Report.xlsx"); }

  // A failing ASSERT here returns only from this helper, so the test goes on and its file checks
  // fail after it.
  void write_workbook(const std::string& data, const std::string& name = kUnit) {
    Json doc(data);
    auto r = append_to_excel(name, doc.args, doc.places);
    ASSERT_TRUE(r.is_value()) << r.error_text();
  }

  // A successful export returns a value that is JSON null.
  static void expect_null(const shell::InvokeResult& r) {
    ASSERT_TRUE(r.is_value()) << r.error_text();
    EXPECT_TRUE(r.json().is_null());
  }

  // temp_ is declared before the ScopedEnv members because their initializers call temp_.path();
  // in reverse order of destruction the environment is restored before the folder is removed.
  TempFolder temp_;
  ScopedEnv data_home_{"XDG_DATA_HOME", (temp_.path() / "data").string()};
  ScopedEnv home_{"HOME", home().string()};
  // XDG_CONFIG_HOME is unset so the user-dirs.dirs written under the test home's .config is the
  // one in effect.
  ScopedEnv config_home_{"XDG_CONFIG_HOME", std::nullopt};
};

TEST_F(DesktopReportTest, CopiesTheWorkbookByteForByteAndReplacesAnOlderReport) {
  write_workbook(R"([{"a":"first"}])");
  expect_null(export_to_desktop(kUnit));
  EXPECT_EQ(file_bytes(report()), file_bytes(workbook()));

  write_workbook(R"([{"b":"second","c":"2"},{"b":"third"}])");
  // This is read after the second workbook is written but before the export, so it still holds the
  // first report.
  std::string first_report = file_bytes(report());
  expect_null(export_to_desktop(kUnit));
  EXPECT_EQ(file_bytes(report()), file_bytes(workbook()));
  EXPECT_NE(file_bytes(report()), first_report);
  // The header row is the keys in first-seen order, and the row without "c" is shorter.
  EXPECT_EQ(testing::read_workbook(report())["rows"], nlohmann::json::parse(R"([["b","c"],["second","2"],["third"]])"));
  // Exactly one file remains on the desktop, so replacing the report leaves no side file behind.
  EXPECT_EQ(names_in(desktop()), std::vector<std::string>{std::string(kUnit) + "_Report.xlsx"});
}

// The error text is the system message for errno 2 with its number, and nothing is put on the
// desktop.
TEST_F(DesktopReportTest, MissingWorkbookIsFileNotFound) {
  auto r = export_to_desktop("Never Run");
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error_text(), "No such file or directory (os error 2)");
  EXPECT_TRUE(names_in(desktop()).empty());
}

// An account whose desktop folder does not exist: it is created, with its
// missing parents, each mode 0755, and then gets the report.
struct MissingDesktop {
  // label names the case both in PrintTo and in the test name given by the lambda below.
  const char* label;
  const char* user_dirs;   // the XDG_DESKTOP_DIR line; nullptr: no user-dirs.dirs
  const char* desktop;     // expected folder, relative to the home folder
  const char* first_made;  // the highest folder that did not exist, relative to the home folder
};
void PrintTo(const MissingDesktop& c, std::ostream* os) { *os << c.label; }

class DesktopReportMissingFolder : public DesktopReportTest, public ::testing::WithParamInterface<MissingDesktop> {};

TEST_P(DesktopReportMissingFolder, IsCreatedThenGetsTheReport) {
  const auto& c = GetParam();
  write_workbook(R"([{"a":"1"}])");
  // This removes the empty Bureau folder that SetUp made, so the export must create it.
  fs::remove(desktop());
  if (c.user_dirs)
    testing::write_file(home() / ".config" / "user-dirs.dirs", std::string(c.user_dirs) + "\n");
  else
    fs::remove(home() / ".config" / "user-dirs.dirs");
  // A fixed umask of 022 makes the expected 0755 modes independent of the runner's umask; it is
  // restored before any assertion can return early.
  mode_t old_mask = ::umask(022);
  auto r = export_to_desktop(kUnit);
  ::umask(old_mask);
  expect_null(r);
  fs::path folder = home() / c.desktop;
  EXPECT_EQ(file_bytes(folder / (std::string(kUnit) + "_Report.xlsx")), file_bytes(workbook()));
  // The walk goes up from the desktop to first_made and stops at its parent; for "Files/Work/Desk"
  // it checks Desk, Work and Files but never the home folder.
  for (fs::path p = folder; p != (home() / c.first_made).parent_path(); p = p.parent_path()) {
    EXPECT_EQ(fs::status(p).permissions(), static_cast<fs::perms>(0755)) << p;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DesktopReportMissingFolder,
    ::testing::Values(MissingDesktop{"NamedInUserDirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"", "Bureau", "Bureau"},
                      MissingDesktop{"NamedWithMissingParents", "XDG_DESKTOP_DIR=\"$HOME/Files/Work/Desk\"",
                                     "Files/Work/Desk", "Files"},
                      MissingDesktop{"HomeDesktop", nullptr, "Desktop", "Desktop"}),
    [](const auto& info) { return std::string(info.param.label); });

// The workbook stays under XDG_DATA_HOME, so it is still found after HOME moves to a folder that
// does not exist yet.
TEST_F(DesktopReportTest, MissingHomeIsCreatedToo) {
  write_workbook(R"([{"a":"1"}])");
  ScopedEnv new_home("HOME", (temp_.path() / "new" / "home").string());
  expect_null(export_to_desktop(kUnit));
  EXPECT_EQ(file_bytes(temp_.path() / "new" / "home" / "Desktop" / (std::string(kUnit) + "_Report.xlsx")),
            file_bytes(workbook()));
}

// A regular file where a parent folder should be makes creating the desktop fail with errno 20
// instead of the export going elsewhere.
TEST_F(DesktopReportTest, DesktopThatCannotBeCreated) {
  write_workbook(R"([{"a":"1"}])");
  testing::write_file(home() / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/file/Desk\"\n");
  testing::write_file(home() / "file", "a file where a folder should be");
  auto r = export_to_desktop(kUnit);
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error_text(), "Not a directory (os error 20)");
}

// Without user-dirs.dirs the report goes to $HOME/Desktop even though the Bureau folder from SetUp
// still exists.
TEST_F(DesktopReportTest, WithoutUserDirsTheDesktopIsHomeDesktop) {
  fs::remove(home() / ".config" / "user-dirs.dirs");
  fs::create_directories(home() / "Desktop");
  write_workbook(R"([{"a":"1"}])");
  expect_null(export_to_desktop(kUnit));
  EXPECT_EQ(file_bytes(home() / "Desktop" / (std::string(kUnit) + "_Report.xlsx")), file_bytes(workbook()));
}

// With neither XDG_DATA_HOME nor HOME set, no folder can be resolved and the error is the fixed
// text "unknown path".
TEST_F(DesktopReportTest, UnknownFolders) {
  ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  auto r = export_to_desktop(kUnit);
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error_text(), "unknown path");
}

TEST_F(DesktopReportTest, ReadOnlyReportIsNotReplaced) {
  write_workbook(R"([{"a":"1"}])");
  expect_null(export_to_desktop(kUnit));
  std::string before = file_bytes(report());
  write_workbook(R"([{"a":"2"}])");
  // With only owner_read set the report cannot be opened for writing, and the failed export must
  // leave its old bytes in place.
  fs::permissions(report(), fs::perms::owner_read);
  auto r = export_to_desktop(kUnit);
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error_text(), "Permission denied (os error 13)");
  EXPECT_EQ(file_bytes(report()), before);
}

TEST_F(DesktopReportTest, LockedReportIsNotReplaced) {
  write_workbook(R"([{"a":"1"}])");
  expect_null(export_to_desktop(kUnit));
  std::string before = file_bytes(report());
  write_workbook(R"([{"a":"2"}])");
  // An flock held on another open file description conflicts like one held
  // by another program.
  int holder = ::open(report().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // LOCK_NB keeps the test's own lock from waiting; the export is expected to fail with errno 11
  // rather than block.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  auto r = export_to_desktop(kUnit);
  ::close(holder);
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error_text(), "Resource temporarily unavailable (os error 11)");
  EXPECT_EQ(file_bytes(report()), before);
  expect_null(export_to_desktop(kUnit));
  EXPECT_EQ(file_bytes(report()), file_bytes(workbook()));
}

class DesktopReportBadName : public DesktopReportTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(DesktopReportBadName, RefusedBeforeAnyFolderIsResolved) {
  // Without HOME no folder could be resolved: the name must be refused first.
  ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  auto r = export_to_desktop(GetParam());
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error_text(), kInvalidUnitNameText);
}

// The names are empty, a parent reference, both path separators, a colon, a traversal prefix and
// an embedded newline.
INSTANTIATE_TEST_SUITE_P(Table, DesktopReportBadName,
                         ::testing::Values("", "..", "a/b", "a\\b", "a:b", "../Acme", "a\nb"));

}  // namespace
}  // namespace tessarine::commands
