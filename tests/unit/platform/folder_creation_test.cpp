// The data folder holds every stored invoice and answer, so it is the
// user's alone (as Windows' application data folder is): whichever part of
// the host creates it makes it 0700, and one that others could enter,
// left by an earlier build, is narrowed.

#include <sys/stat.h>

#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "main/commands/append_to_excel.hpp"
#include "main/dispatch.hpp"
#include "support/plugin_test_support.hpp"
#include "shell/plugins/fs.hpp"
#include "shell/plugins/sql.hpp"
#include "shell/task_pool.hpp"

namespace tessarine::platform {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using test::describe;
using test::json_call;

mode_t mode_of(const stdfs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

struct CreatorCase {
  const char* label;
  // Makes the host create what it needs in the data folder `data`.
  std::function<shell::InvokeResult(const stdfs::path& data, shell::TaskPool& pool)> create;
  const char* made;  // a folder it creates inside the data folder, or ""
};

void PrintTo(const CreatorCase& c, std::ostream* os) { *os << c.label; }

shell::plugins::DataFolder app_data() {
  return [] { return app_data_folder(); };
}

shell::InvokeResult dispatched(std::string_view command, std::string args, shell::TaskPool& pool) {
  std::promise<shell::InvokeResult> answer;
  EXPECT_TRUE(dispatch_command(command, std::move(args), [&](shell::InvokeResult r) { answer.set_value(std::move(r)); },
                               pool));
  return answer.get_future().get();
}

class DataFolderCreation : public test::TempHomeTest, public ::testing::WithParamInterface<CreatorCase> {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    // The usual mask, under which a plain mkdir gives 0755.
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    TempHomeTest::TearDown();
  }
  mode_t old_umask_ = 0;
  shell::TaskPool pool_{2};
};

TEST_P(DataFolderCreation, MakesItOwnerOnly) {
  ASSERT_FALSE(stdfs::exists(data_));
  auto r = GetParam().create(data_, pool_);
  ASSERT_FALSE(r.is_error()) << describe(r);
  EXPECT_EQ(mode_of(data_), 0700u);
  // XDG_DATA_HOME did not exist either: it is made as the XDG rules ask.
  EXPECT_EQ(mode_of(data_.parent_path()), 0700u);
  if (*GetParam().made != '\0') {
    EXPECT_EQ(mode_of(data_ / GetParam().made), 0700u);
  }
}

TEST_P(DataFolderCreation, NarrowsAnEarlierOneThatOthersCouldEnter) {
  stdfs::create_directories(data_ / "projects");
  ASSERT_EQ(::chmod(data_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((data_ / "projects").c_str(), 0755), 0);
  auto r = GetParam().create(data_, pool_);
  ASSERT_FALSE(r.is_error()) << describe(r);
  EXPECT_EQ(mode_of(data_), 0700u);
  // Its content is out of others' reach now and keeps its modes.
  EXPECT_EQ(mode_of(data_ / "projects"), 0755u);
}

INSTANTIATE_TEST_SUITE_P(
    Creators, DataFolderCreation,
    ::testing::Values(
        CreatorCase{"the store's first load",
                    [](const stdfs::path&, shell::TaskPool&) {
                      shell::plugins::SqlPlugin sql(app_data());
                      return sql.invoke(json_call("load", {{"db", "sqlite:local.db"}}));
                    },
                    ""},
        CreatorCase{"a database in a folder of its own",
                    [](const stdfs::path&, shell::TaskPool&) {
                      shell::plugins::SqlPlugin sql(app_data());
                      return sql.invoke(json_call("load", {{"db", "sqlite:stores/second.db"}}));
                    },
                    "stores"},
        CreatorCase{"the run's unit folder",
                    [](const stdfs::path& data, shell::TaskPool&) {
                      shell::plugins::FsPlugin files(app_data());
                      auto scope = test::fs_scope();
                      return files.invoke(json_call(
                          "mkdir", {{"path", (data / "projects" / "1").string()}, {"options", {{"recursive", true}}}},
                          &scope));
                    },
                    ""},
        CreatorCase{"the first workbook",
                    [](const stdfs::path&, shell::TaskPool& pool) {
                      return dispatched("append_to_excel", R"({"projectName":"U","data":[{"a":"1"}]})", pool);
                    },
                    commands::kWorkbookFolderName}));

}  // namespace
}  // namespace tessarine::platform
