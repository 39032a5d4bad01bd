/*
 * Tests the SQL plugin's load, execute, select and close commands against real SQLite files in the
 * fixture's data folder. load maps a sqlite: connection string to a file beneath that folder and
 * keeps one connection per name. execute answers [rows changed, last insert id], and select
 * answers rows as JSON objects. Further cases cover value binding and column kinds, refusal of
 * names and statements that reach other files or could crash the host, caps on answer size,
 * statement length, open databases and run time, interruption, and how the plugin's end leaves the
 * file. The last fixture runs the plugin inside ShellCore on a two-worker TaskPool.
 */
#include "shell/plugins/sql.hpp"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/plugin_test_support.hpp"
#include "main/app_context.hpp"
#include "shell/asset_table.hpp"
#include "shell/context.hpp"
#include "shell/core.hpp"
#include "shell/task_pool.hpp"

namespace tessarine::shell::plugins {
namespace {

using nlohmann::json;
namespace stdfs = std::filesystem;
using test::describe;
using test::json_call;

// The connection string most tests load. The file it names is data_/local.db.
constexpr const char* kDb = "sqlite:local.db";

class SqlPluginTest : public test::TempHomeTest {
 protected:
  InvokeResult call(const std::string& command, json args) { return sql_.invoke(json_call(command, std::move(args))); }
  InvokeResult load(const std::string& db = kDb) { return call("load", {{"db", db}}); }
  // values defaults to an empty array, which suits statements without parameters. The answer's
  // first element is the total rows changed and the second the connection's last insert id.
  InvokeResult execute(const std::string& query, json values = json::array(), const std::string& db = kDb) {
    return call("execute", {{"db", db}, {"query", query}, {"values", std::move(values)}});
  }
  InvokeResult select(const std::string& query, json values = json::array(), const std::string& db = kDb) {
    return call("select", {{"db", db}, {"query", query}, {"values", std::move(values)}});
  }

  // Reads one value with a connection of its own, outside the plugin.
  std::string read_outside(const stdfs::path& file, const char* query) {
    // Read-only open without SQLITE_OPEN_CREATE never creates a missing file. An open that fails
    // shows up in the EXPECT and leaves the result empty.
    sqlite3* db = nullptr;
    std::string out;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, query, -1, &stmt, nullptr), SQLITE_OK);
    // Only the first column of the first row is read. A query that returns no rows leaves out
    // empty.
    if (sqlite3_step(stmt) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
  }

  // The data folder comes from a callback, so it follows the environment TempHomeTest prepared for
  // each test.
  SqlPlugin sql_{[] { return platform::app_data_folder(); }};
};

TEST_F(SqlPluginTest, LoadCreatesTheDataFolderAndANewDatabaseInWalMode) {
  // The data folder does not exist yet, so load itself must create it.
  ASSERT_FALSE(stdfs::exists(root_ / "data"));
  EXPECT_EQ(describe(load()), "value: \"sqlite:local.db\"");
  EXPECT_TRUE(stdfs::is_regular_file(data_ / "local.db"));
  // A database that load creates is switched to write-ahead logging.
  EXPECT_EQ(describe(select("PRAGMA journal_mode")), R"(value: [{"journal_mode":"wal"}])");
  // The mode lives in the file, so another connection sees it as well.
  EXPECT_EQ(read_outside(data_ / "local.db", "PRAGMA journal_mode"), "wal");
  // foreign_keys is a per-connection setting, so it is checked through the plugin's connection.
  EXPECT_EQ(describe(select("PRAGMA foreign_keys")), R"(value: [{"foreign_keys":1}])");
}

// A file created by another connection in the default rollback mode keeps that mode. WAL is set
// only on a file that load creates.
TEST_F(SqlPluginTest, AnExistingDatabaseKeepsItsJournalMode) {
  stdfs::create_directories(data_);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data_ / "local.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  ASSERT_EQ(describe(load()), "value: \"sqlite:local.db\"");
  EXPECT_EQ(describe(select("PRAGMA journal_mode")), R"(value: [{"journal_mode":"delete"}])");
}

TEST_F(SqlPluginTest, StoreRoundTripWithForeignKeysEnforced) {
  ASSERT_FALSE(load().is_error());
  // A CREATE changes no rows and the connection has inserted nothing yet, hence [0,0].
  ASSERT_EQ(describe(execute("CREATE TABLE IF NOT EXISTS projects (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                             "project_name TEXT NOT NULL, file_path TEXT NOT NULL, schema_id INTEGER, "
                             "created_at DATETIME DEFAULT CURRENT_TIMESTAMP)")),
            "value: [0,0]");
  ASSERT_FALSE(execute("CREATE TABLE IF NOT EXISTS extraction_history (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "project_id INTEGER NOT NULL, filename TEXT NOT NULL, "
                       "FOREIGN KEY(project_id) REFERENCES projects(id))")
                   .is_error());

  // The first insert answers 1 changed row and id 1, the second id 2. nullptr binds SQL NULL.
  EXPECT_EQ(describe(execute("INSERT INTO projects (project_name, file_path, schema_id) VALUES (?, ?, ?)",
                             {"North \"Unit\" ü", "HalveneApp/North.xlsx", nullptr})),
            "value: [1,1]");
  EXPECT_EQ(describe(execute("INSERT INTO projects (project_name, file_path, schema_id) VALUES (?, ?, ?)",
                             {"South", "HalveneApp/South.xlsx", 7})),
            "value: [1,2]");

  auto answer = select("SELECT id, project_name, schema_id, created_at FROM projects ORDER BY id");
  ASSERT_TRUE(answer.is_json_text()) << describe(answer);
  json rows = json::parse(answer.json_text());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["id"], 1);
  // The id must come back as a JSON integer, not a float.
  EXPECT_TRUE(rows[0]["id"].is_number_integer());
  EXPECT_EQ(rows[0]["project_name"], "North \"Unit\" ü");
  EXPECT_TRUE(rows[0]["schema_id"].is_null());
  EXPECT_EQ(rows[1]["schema_id"], 7);
  EXPECT_EQ(rows[0]["created_at"].get<std::string>().size(), 19u);  // "YYYY-MM-DD HH:MM:SS"

  // A project_id with no parent row breaks the foreign key, and the failed insert leaves no row,
  // as the count that follows shows.
  EXPECT_EQ(describe(execute("INSERT INTO extraction_history (project_id, filename) VALUES (?, ?)", {99, "a.pdf"})),
            "error: FOREIGN KEY constraint failed");
  EXPECT_EQ(describe(select("SELECT count(*) AS n FROM extraction_history")), R"(value: [{"n":0}])");
  ASSERT_FALSE(execute("INSERT INTO extraction_history (project_id, filename) VALUES (?, ?)", {1, "a.pdf"}).is_error());
  // Deleting a project that still has a history row is refused, which only happens with foreign
  // keys on.
  EXPECT_EQ(describe(execute("DELETE FROM projects WHERE id = ?", {1})), "error: FOREIGN KEY constraint failed");
  // The insert id is the connection's last one: the history row's.
  EXPECT_EQ(describe(execute("UPDATE projects SET schema_id = ?", {3})), "value: [2,1]");
}

// One JSON value bound to a statement, with the row that reading it back must answer.
struct BindCase {
  json value;
  const char* expected;  // the row that SELECT typeof(?), ? answers
};

void PrintTo(const BindCase& c, std::ostream* os) { *os << c.value.dump(); }

class SqlBinding : public SqlPluginTest, public ::testing::WithParamInterface<BindCase> {};

TEST_P(SqlBinding, BindsByJsonKind) {
  ASSERT_FALSE(load().is_error());
  // ?1 is used twice, so the one bound value feeds both the typeof column and the value column.
  auto r = select("SELECT typeof(?1) AS t, ?1 AS v", json::array({GetParam().value}));
  EXPECT_EQ(describe(r), std::string("value: [") + GetParam().expected + "]");
}

// Booleans bind as integers 1 and 0, and 9007199254740993 (2^53 + 1) keeps every digit. An
// unsigned value above the int64 range binds as a real. Strings bind as text and are never read as
// SQL, and objects and arrays bind as their JSON text.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SqlBinding,
    ::testing::Values(BindCase{nullptr, R"({"t":"null","v":null})"},
                      BindCase{true, R"({"t":"integer","v":1})"},
                      BindCase{false, R"({"t":"integer","v":0})"},
                      BindCase{42, R"({"t":"integer","v":42})"},
                      BindCase{-7, R"({"t":"integer","v":-7})"},
                      BindCase{9007199254740993LL, R"({"t":"integer","v":9007199254740993})"},
                      BindCase{2.5, R"({"t":"real","v":2.5})"},
                      BindCase{18446744073709551615ULL, R"({"t":"real","v":1.8446744073709552e+19})"},
                      BindCase{"text", R"({"t":"text","v":"text"})"},
                      BindCase{"'); DROP TABLE x; --", R"({"t":"text","v":"'); DROP TABLE x; --"})"},
                      BindCase{json{{"a", 1}}, R"({"t":"text","v":"{\"a\":1}"})"},
                      BindCase{json::array({1, "b"}), R"({"t":"text","v":"[1,\"b\"]"})"}));

struct ColumnCase {
  const char* query;
  const char* expected;
};

void PrintTo(const ColumnCase& c, std::ostream* os) { *os << c.query; }

class SqlColumns : public SqlPluginTest, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(SqlColumns, AnswersEachStorageClass) {
  ASSERT_FALSE(load().is_error());
  EXPECT_EQ(describe(select(GetParam().query)), std::string("value: ") + GetParam().expected);
}

// Each storage class maps to a JSON kind, and a blob comes back as an array with one number per
// byte. A query without rows answers []. Of two columns with one name the later wins. An
// overflowing real answers null, -0.0 keeps its sign, control characters are escaped, and the
// smallest int64 comes back exact.
INSTANTIATE_TEST_SUITE_P(Classes, SqlColumns,
                         ::testing::Values(ColumnCase{"SELECT 1 AS i", R"([{"i":1}])"},
                                           ColumnCase{"SELECT 0.5 AS r", R"([{"r":0.5}])"},
                                           ColumnCase{"SELECT 'x' AS s", R"([{"s":"x"}])"},
                                           ColumnCase{"SELECT NULL AS n", R"([{"n":null}])"},
                                           ColumnCase{"SELECT X'00FF10' AS b", R"([{"b":[0,255,16]}])"},
                                           // Text that is not UTF-8 must not break the answer.
                                           ColumnCase{"SELECT CAST(X'61FF62' AS TEXT) AS s", "[{\"s\":\"a\xEF\xBF\xBD" "b\"}]"},
                                           ColumnCase{"SELECT 1 AS a WHERE 0", "[]"},
                                           ColumnCase{"SELECT 1 AS a, 2 AS b", R"([{"a":1,"b":2}])"},
                                           // Keys in byte order; of repeated names the last column.
                                           ColumnCase{"SELECT 1 AS b, 2 AS a, 3 AS b", R"([{"a":2,"b":3}])"},
                                           ColumnCase{"SELECT 1e300 * 1e300 AS inf, -0.0 AS z, 1e-7 AS s",
                                                      R"([{"inf":null,"s":1e-07,"z":-0.0}])"},
                                           ColumnCase{"SELECT 'a\"\\' || char(10, 1) AS e", R"([{"e":"a\"\\\n\u0001"}])"},
                                           ColumnCase{"SELECT -9223372036854775808 AS m", R"([{"m":-9223372036854775808}])"}));

struct BadDbCase {
  std::string db;
  const char* expected;
};

// Prints the name as JSON, so the NUL case shows escaped.
void PrintTo(const BadDbCase& c, std::ostream* os) { *os << json(c.db).dump(); }

class SqlBadConnectionString : public SqlPluginTest, public ::testing::WithParamInterface<BadDbCase> {};

// Each refusal must come before anything is created. No escape.db may appear inside or beside the
// data folder, and the outside folder keeps exactly its one starting file.
TEST_P(SqlBadConnectionString, IsRefusedAndCreatesNothing) {
  EXPECT_EQ(describe(load(GetParam().db)), std::string("error: invalid connection string ") + GetParam().db + ": " +
                                               GetParam().expected);
  EXPECT_FALSE(stdfs::exists(root_ / "data" / "escape.db"));
  EXPECT_FALSE(stdfs::exists(root_ / "escape.db"));
  EXPECT_EQ(outside_listing(), "secret.txt=outside data\n");
}

using namespace std::string_literals;

// A missing or different prefix, an empty name, .. that climbs out (even after first going into
// sub), an absolute path, a trailing slash and an embedded NUL are each refused with their own
// reason.
INSTANTIATE_TEST_SUITE_P(
    Table, SqlBadConnectionString,
    ::testing::Values(BadDbCase{"local.db", "expected sqlite: followed by a file name"},
                      BadDbCase{"postgres:local.db", "expected sqlite: followed by a file name"},
                      BadDbCase{"sqlite:", "the file name is empty"},
                      BadDbCase{"sqlite:../escape.db", "the file name must stay inside the data folder"},
                      BadDbCase{"sqlite:sub/../../escape.db", "the file name must stay inside the data folder"},
                      BadDbCase{"sqlite:/tmp/escape.db", "the file name must be relative to the data folder"},
                      BadDbCase{"sqlite:sub/", "the file name names a folder"},
                      BadDbCase{"sqlite:local\0.db"s, "the file name holds a NUL byte"}));

TEST_F(SqlPluginTest, AFileNameWithFoldersCreatesThem) {
  // Folders in the name that do not exist yet are created beneath the data folder before the file
  // is opened.
  EXPECT_EQ(describe(load("sqlite:sub/dir/other.db")), "value: \"sqlite:sub/dir/other.db\"");
  EXPECT_TRUE(stdfs::is_regular_file(data_ / "sub" / "dir" / "other.db"));
}

// execute and select never open a database themselves. Only load does, so a name never loaded
// leaves no file behind.
TEST_F(SqlPluginTest, CallsOnADatabaseNotLoadedAreRefused) {
  EXPECT_EQ(describe(execute("SELECT 1")), "error: database sqlite:local.db is not loaded");
  EXPECT_EQ(describe(select("SELECT 1")), "error: database sqlite:local.db is not loaded");
  ASSERT_FALSE(load().is_error());
  EXPECT_EQ(describe(select("SELECT 1 AS x", json::array(), "sqlite:other.db")),
            "error: database sqlite:other.db is not loaded");
  EXPECT_FALSE(stdfs::exists(data_ / "other.db"));
}

TEST_F(SqlPluginTest, SqlErrorsAnswerSqliteText) {
  ASSERT_FALSE(load().is_error());
  // SQLite's own error message becomes the error text unchanged.
  EXPECT_EQ(describe(execute("SELEC 1")), "error: near \"SELEC\": syntax error");
  EXPECT_EQ(describe(select("SELECT * FROM missing")), "error: no such table: missing");
  ASSERT_FALSE(execute("CREATE TABLE t (x TEXT NOT NULL)").is_error());
  EXPECT_EQ(describe(execute("INSERT INTO t (x) VALUES (?)", {nullptr})), "error: NOT NULL constraint failed: t.x");
}

TEST_F(SqlPluginTest, ValueCountMustMatchAndAMismatchChangesNothing) {
  ASSERT_FALSE(load().is_error());
  ASSERT_FALSE(execute("CREATE TABLE t (a, b)").is_error());
  // Too few values and too many values give different texts, and the first includes how many were
  // given.
  EXPECT_EQ(describe(execute("INSERT INTO t VALUES (?, ?)", {1})), "error: the query takes more values than the 1 given");
  EXPECT_EQ(describe(select("SELECT ? AS a", {1, 2})), "error: the query takes 1 values but 2 were given");
  // Too many values is refused before the statement runs, not after.
  EXPECT_EQ(describe(execute("INSERT INTO t VALUES (?, ?);  ", {1, 2, 3})),
            "error: the query takes 2 values but 3 were given");
  // None of the three refused calls wrote a row, including the insert that had too few values.
  EXPECT_EQ(describe(select("SELECT count(*) AS n FROM t")), R"(value: [{"n":0}])");
}

TEST_F(SqlPluginTest, ExecuteRunsEveryStatementOfAQueryInOrder) {
  ASSERT_FALSE(load().is_error());
  // Values are consumed in order across the statements of one call: 1 feeds the first insert, 2
  // and 3 the second. The answer sums 3 changed rows and reports the last id, 3.
  EXPECT_EQ(describe(execute("CREATE TABLE t (a); INSERT INTO t VALUES (?); INSERT INTO t VALUES (?), (?);",
                             {1, 2, 3})),
            "value: [3,3]");
  EXPECT_EQ(describe(select("SELECT sum(a) AS s FROM t")), R"(value: [{"s":6}])");
  // select refuses a text with a second statement, and the DELETE never runs, as the unchanged
  // count of 3 shows.
  EXPECT_EQ(describe(select("SELECT 1 AS a; DELETE FROM t")), "error: select takes a single statement");
  EXPECT_EQ(describe(select("SELECT count(*) AS n FROM t")), R"(value: [{"n":3}])");
}

// A transaction begun in one call and cut short by a failure inside it is
// rolled back with the call: nothing of it stays, and the next call on the
// connection runs outside any transaction.
constexpr const char* kParentAndChild =
    "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
    "CREATE TABLE child (parent_id INTEGER NOT NULL REFERENCES parent(id));"
    "INSERT INTO parent VALUES (1); INSERT INTO child VALUES (1);";

struct CutTransaction {
  const char* label;
  const char* query;
  const char* error;
};
void PrintTo(const CutTransaction& c, std::ostream* os) { *os << c.label; }

class SqlCutTransaction : public SqlPluginTest, public ::testing::WithParamInterface<CutTransaction> {};

TEST_P(SqlCutTransaction, ChangesNothingAndLeavesNoTransactionOpen) {
  ASSERT_FALSE(load().is_error());
  ASSERT_FALSE(execute(kParentAndChild).is_error());
  // Two values are given each time. The case with a single parameter is therefore refused for the
  // surplus one.
  EXPECT_EQ(describe(execute(GetParam().query, {1, 1})), std::string("error: ") + GetParam().error);
  // Both setup rows remain, so whatever the cut transaction deleted was rolled back.
  EXPECT_EQ(describe(select("SELECT (SELECT count(*) FROM parent) AS p, (SELECT count(*) FROM child) AS c")),
            R"(value: [{"c":1,"p":1}])");
  // A statement of its own commits at once: seen from another connection.
  ASSERT_FALSE(execute("INSERT INTO parent VALUES (2)").is_error());
  // The outside connection sees the new row only if the plugin's connection holds no open
  // transaction.
  EXPECT_EQ(read_outside(data_ / "local.db", "SELECT count(*) FROM parent"), "2");
}

// The first case deletes no child (AND 0), so the parent delete breaks the foreign key inside the
// transaction. The second fails to prepare after a delete has already run. The third runs its
// delete and is then refused for the surplus value.
INSTANTIATE_TEST_SUITE_P(
    Cuts, SqlCutTransaction,
    ::testing::Values(
        CutTransaction{"second delete refused by the foreign key",
                       "BEGIN IMMEDIATE; DELETE FROM child WHERE parent_id = ? AND 0; DELETE FROM parent WHERE id = ?; "
                       "COMMIT",
                       "FOREIGN KEY constraint failed"},
        CutTransaction{"a statement that does not prepare after the first delete",
                       "BEGIN; DELETE FROM child WHERE parent_id = ?; DELETE FROM nowhere WHERE id = ?; COMMIT",
                       "no such table: nowhere"},
        CutTransaction{"surplus values refuse the last statement",
                       "BEGIN; DELETE FROM child WHERE parent_id = ?; COMMIT;",
                       "the query takes 1 values but 2 were given"}));

TEST_F(SqlPluginTest, ATransactionOfOneCallCommitsWhole) {
  ASSERT_FALSE(load().is_error());
  ASSERT_FALSE(execute(kParentAndChild).is_error());
  // When every statement succeeds, COMMIT makes both deletes visible to another connection. The
  // answer sums 2 changed rows, and the last insert id is still 1 from the setup's child insert.
  EXPECT_EQ(describe(execute("BEGIN IMMEDIATE; DELETE FROM child WHERE parent_id = ?; DELETE FROM parent WHERE id = ?; "
                             "COMMIT",
                             {1, 1})),
            "value: [2,1]");
  EXPECT_EQ(read_outside(data_ / "local.db", "SELECT count(*) FROM parent"), "0");
}

TEST_F(SqlPluginTest, AQueryWithANulByteIsRefusedWhole) {
  ASSERT_FALSE(load().is_error());
  ASSERT_FALSE(execute("CREATE TABLE t (a)").is_error());
  // A NUL anywhere, even as the last character, refuses the whole call. The text before it is not
  // run either, as the count of zero afterwards shows.
  EXPECT_EQ(describe(execute("INSERT INTO t VALUES (1);\0DROP TABLE t"s)), "error: the query holds a NUL byte");
  EXPECT_EQ(describe(execute("INSERT INTO t VALUES (1)\0"s)), "error: the query holds a NUL byte");
  EXPECT_EQ(describe(select("SELECT count(*) AS n FROM t\0"s)), "error: the query holds a NUL byte");
  EXPECT_EQ(describe(select("SELECT count(*) AS n FROM t")), R"(value: [{"n":0}])");
}

TEST_F(SqlPluginTest, MistypedArgumentsAreRefused) {
  EXPECT_EQ(describe(call("load", json::object())), "error: invalid args `db` for command `load`: command load missing required key db");
  EXPECT_EQ(describe(call("load", {{"db", 5}})), "error: invalid args `db` for command `load`: invalid type: integer `5`, expected a string");
  ASSERT_FALSE(load().is_error());
  // values must be a JSON array. A string is not taken as a single value.
  EXPECT_EQ(describe(call("select", {{"db", kDb}, {"query", "SELECT 1"}, {"values", "1"}})),
            "error: invalid args `values` for command `select`: invalid type: string \"1\", expected a sequence");
  // query is required, while values may be left out, as the calls elsewhere that pass only db and
  // query show.
  EXPECT_EQ(describe(call("execute", {{"db", kDb}})),
            "error: invalid args `query` for command `execute`: command execute missing required key query");
}

TEST_F(SqlPluginTest, AFileThatIsNoDatabaseIsRefusedAtLoad) {
  stdfs::create_directories(data_);
  write(data_ / "local.db", std::string(4096, 'x'));
  // The error text comes from SQLite when the file does not hold a database.
  EXPECT_EQ(describe(load()), "error: file is not a database");
  // The failed load must not rewrite or truncate the file.
  EXPECT_EQ(read(data_ / "local.db"), std::string(4096, 'x'));
}

TEST_F(SqlPluginTest, CloseEndsTheConnectionAndLoadReopensTheSameData) {
  ASSERT_FALSE(load().is_error());
  ASSERT_FALSE(execute("CREATE TABLE t (a); INSERT INTO t VALUES (1)").is_error());
  // close answers true for a loaded database and an error once that database is already closed.
  EXPECT_EQ(describe(call("close", {{"db", kDb}})), "value: true");
  EXPECT_EQ(describe(select("SELECT a FROM t")), "error: database sqlite:local.db is not loaded");
  EXPECT_EQ(describe(call("close", {{"db", kDb}})), "error: database sqlite:local.db is not loaded");
  ASSERT_FALSE(load().is_error());
  // Reloading opens the same file, so the committed row is still there.
  EXPECT_EQ(describe(select("SELECT a FROM t")), R"(value: [{"a":1}])");
  // A close without db also leaves sqlite:local.db unloaded.
  EXPECT_EQ(describe(call("close", json::object())), "value: true");
  EXPECT_EQ(describe(select("SELECT a FROM t")), "error: database sqlite:local.db is not loaded");
}

TEST_F(SqlPluginTest, LoadingTwiceKeepsOneConnection) {
  ASSERT_FALSE(load().is_error());
  ASSERT_FALSE(execute("CREATE TEMP TABLE only_here (a)").is_error());
  // The temporary table is found only because the second load reused the first connection. A new
  // connection would answer "no such table".
  ASSERT_FALSE(load().is_error());
  // A temporary table lives in its connection only.
  EXPECT_EQ(describe(select("SELECT count(*) AS n FROM only_here")), R"(value: [{"n":0}])");
}

TEST_F(SqlPluginTest, ConcurrentExecutesEachGetTheirOwnInsertId) {
  ASSERT_FALSE(load().is_error());
  ASSERT_FALSE(execute("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, worker INTEGER)").is_error());
  constexpr int kThreads = 8, kInserts = 50;
  std::vector<std::vector<int64_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int w = 0; w < kThreads; ++w) {
    // Eight threads insert 50 rows each through one shared connection. Each answer's id must be
    // the row that call wrote, so the id has to be taken together with that insert.
    threads.emplace_back([&, w] {
      for (int i = 0; i < kInserts; ++i) {
        auto r = execute("INSERT INTO t (worker) VALUES (?)", {w});
        // Only successful answers are kept. The size check below then catches any failed insert.
        if (r.is_value()) ids[w].push_back(r.json()[1].get<int64_t>());
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<int64_t> distinct;
  for (int w = 0; w < kThreads; ++w) {
    ASSERT_EQ(ids[w].size(), static_cast<size_t>(kInserts));
    for (auto id : ids[w]) {
      distinct.insert(id);
      // The id an insert answers is the row that insert wrote.
      auto row = select("SELECT worker FROM t WHERE id = ?", {id});
      EXPECT_EQ(describe(row), "value: [{\"worker\":" + std::to_string(w) + "}]");
    }
  }
  // 8 × 50 = 400 distinct ids, so no two calls were answered the same id.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kInserts));
}

// ---------------------------------------------------------------- SQL from the page

// Links in a database's name: followed only while they stay in the data
// folder, as the fs plugin follows them. {O} is the outside folder, {D} the
// data folder.
struct LinkCase {
  const char* name;
  std::string link;    // made in the data folder
  std::string target;  // where it points
  std::string db;
  bool opens;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.db << " with " << c.link << " -> " << c.target; }

class SqlLinkInName : public SqlPluginTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(SqlLinkInName, OpensOnlyBeneathTheDataFolder) {
  const auto& c = GetParam();
  // place replaces every {O} and {D} in a text with the outside and data folder paths.
  auto place = [&](std::string text) {
    for (size_t at; (at = text.find("{O}")) != std::string::npos;) text.replace(at, 3, (root_ / "outside").string());
    for (size_t at; (at = text.find("{D}")) != std::string::npos;) text.replace(at, 3, data_.string());
    return text;
  };
  stdfs::create_directories(data_ / "inner");
  // Another program's database outside, which the page must not read or change.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((root_ / "outside" / "other.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (a); INSERT INTO t VALUES ('theirs')", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  // The listing is taken before the link is made, so the check at the end covers anything the load
  // or the execute could create outside.
  const std::string before = outside_listing();
  // The link lives in the data folder, so a relative target such as "inner" or "../.." resolves
  // from there.
  stdfs::create_symlink(place(c.target), data_ / c.link);

  auto r = load(c.db);
  if (c.opens) {
    EXPECT_EQ(describe(r), "value: " + json(c.db).dump());
    // Writing a table proves the connection opened beneath the data folder.
    EXPECT_FALSE(execute("CREATE TABLE mine (a)", json::array(), c.db).is_error());
  } else {
    EXPECT_EQ(describe(r), "error: invalid connection string " + c.db + ": the file name must stay inside the data folder");
  }
  EXPECT_EQ(outside_listing(), before);
  EXPECT_EQ(read_outside(root_ / "outside" / "other.db", "SELECT a FROM t"), "theirs");
}

// Links that lead out are refused, whether to a folder, to an existing file, to a new file through
// a folder link, or by a relative climb, and so is a link to the data folder itself. Links that
// stay beneath it, absolute or relative, open.
INSTANTIATE_TEST_SUITE_P(
    Table, SqlLinkInName,
    ::testing::Values(LinkCase{"FolderLinkOut", "lnk", "{O}", "sqlite:lnk/other.db", false},
                      LinkCase{"FolderLinkOutToANewFile", "lnk", "{O}", "sqlite:lnk/new.db", false},
                      LinkCase{"FileLinkOut", "mine.db", "{O}/other.db", "sqlite:mine.db", false},
                      LinkCase{"RelativeLinkOut", "up", "../..", "sqlite:up/outside/other.db", false},
                      LinkCase{"LinkToTheFolderItself", "self.db", "{D}", "sqlite:self.db", false},
                      LinkCase{"FolderLinkInside", "lnk", "{D}/inner", "sqlite:lnk/mine.db", true},
                      LinkCase{"RelativeLinkInside", "lnk", "inner", "sqlite:lnk/mine.db", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A statement the page may send that must not reach a file other than the
// loaded database, crash the host, or leave the database unreadable. {O} is
// the outside folder.
struct SqlAttackCase {
  const char* name;
  const char* command;  // "execute" or "select"
  std::string query;
  const char* expected;  // the call's whole answer
};

void PrintTo(const SqlAttackCase& c, std::ostream* os) { *os << c.command << " " << c.query; }

class SqlAttack : public SqlPluginTest, public ::testing::WithParamInterface<SqlAttackCase> {};

TEST_P(SqlAttack, IsRefusedAndLeavesEverythingWhole) {
  const auto& c = GetParam();
  ASSERT_FALSE(load().is_error());
  ASSERT_FALSE(execute("CREATE TABLE t (a); INSERT INTO t VALUES ('kept')").is_error());
  std::string query = c.query;
  // Every {O} is filled in with the outside folder before the query is sent.
  for (size_t at; (at = query.find("{O}")) != std::string::npos;) query.replace(at, 3, (root_ / "outside").string());
  auto r = std::string_view(c.command) == "select" ? select(query) : execute(query);
  EXPECT_EQ(describe(r), c.expected);
  // Nothing was created or changed in the outside folder.
  EXPECT_EQ(outside_listing(), "secret.txt=outside data\n");
  // The database still reads, through this connection and a new one.
  EXPECT_EQ(describe(select("SELECT a FROM t")), R"(value: [{"a":"kept"}])");
  // trusted_schema must still read 0 after every case.
  EXPECT_EQ(describe(select("PRAGMA trusted_schema")), R"(value: [{"trusted_schema":0}])");
  // A fresh connection still reads the row, so the schema on disk is intact.
  EXPECT_EQ(read_outside(data_ / "local.db", "SELECT a FROM t"), "kept");
}

// ATTACH in any form, DETACH, VACUUM INTO, turning trusted_schema back on, reading or setting the
// temp directory, fts3_tokenizer and load_extension are each refused by authorization. The
// writable_schema update is stopped with a table error. Blobs of 300000000 and 100000000 bytes
// exceed the connection's length limit.
INSTANTIATE_TEST_SUITE_P(
    Table, SqlAttack,
    ::testing::Values(
        SqlAttackCase{"AttachCreates", "execute", "ATTACH DATABASE '{O}/made.db' AS other", "error: not authorized"},
        SqlAttackCase{"AttachThroughSelect", "select", "ATTACH '{O}/made.db' AS other", "error: not authorized"},
        SqlAttackCase{"AttachFileUri", "execute", "ATTACH 'file:{O}/made.db?mode=rwc' AS other",
                      "error: not authorized"},
        SqlAttackCase{"AttachThenWrite", "execute", "ATTACH '{O}/made.db' AS o; CREATE TABLE o.x (a)",
                      "error: not authorized"},
        SqlAttackCase{"AttachMemory", "execute", "ATTACH ':memory:' AS m", "error: not authorized"},
        SqlAttackCase{"Detach", "execute", "DETACH DATABASE temp", "error: not authorized"},
        SqlAttackCase{"VacuumInto", "execute", "VACUUM INTO '{O}/copy.db'", "error: authorization denied"},
        SqlAttackCase{"VacuumIntoFileUri", "execute", "VACUUM INTO 'file:{O}/copy.db'", "error: authorization denied"},
        SqlAttackCase{"WritableSchema", "execute",
                      "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = 'junk' WHERE name = 't'",
                      "error: table sqlite_master may not be modified"},
        SqlAttackCase{"TrustSchemaAgain", "execute", "PRAGMA trusted_schema = ON", "error: not authorized"},
        SqlAttackCase{"TempFilesElsewhere", "execute", "PRAGMA temp_store_directory = '{O}'", "error: not authorized"},
        SqlAttackCase{"TempFilesFolderRead", "select", "PRAGMA temp_store_directory", "error: not authorized"},
        SqlAttackCase{"TokenizerPointerIn", "select", "SELECT fts3_tokenizer('evil', X'4141414141414141') AS p",
                      "error: not authorized to use function: fts3_tokenizer"},
        SqlAttackCase{"TokenizerPointerOut", "select", "SELECT fts3_tokenizer('simple') AS p",
                      "error: not authorized to use function: fts3_tokenizer"},
        SqlAttackCase{"LoadExtension", "select", "SELECT load_extension('{O}/evil.so') AS x",
                      "error: not authorized"},
        SqlAttackCase{"HugeBlob", "select", "SELECT zeroblob(300000000) AS b", "error: string or blob too big"},
        SqlAttackCase{"HugeRandomBlob", "select", "SELECT length(randomblob(100000000)) AS n",
                      "error: string or blob too big"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqlPluginTest, TheCrashingTokenizerSequenceIsRefused) {
  // Registering a tokenizer at a forged address, then using it, crashed the
  // host inside SQLite.
  ASSERT_FALSE(load().is_error());
  EXPECT_EQ(describe(select("SELECT fts3_tokenizer('evil', X'4141414141414141') AS p")),
            "error: not authorized to use function: fts3_tokenizer");
  // Because the registration was refused, an fts3 table naming that tokenizer fails, while the
  // built-in simple tokenizer still works.
  EXPECT_EQ(describe(execute("CREATE VIRTUAL TABLE v USING fts3(tokenize=evil)")),
            "error: unknown tokenizer: evil");
  EXPECT_EQ(describe(execute("CREATE VIRTUAL TABLE w USING fts3(tokenize=simple)")), "value: [0,0]");
}

TEST_F(SqlPluginTest, AFileNameThatLooksLikeAUriIsAPlainFile) {
  // Everything after sqlite: is a plain file name. The ?mode=memory text does not select an
  // in-memory database; it becomes part of the file's name in the data folder.
  const std::string db = "sqlite:file:x.db?mode=memory";
  EXPECT_EQ(describe(load(db)), "value: \"" + db + "\"");
  ASSERT_EQ(describe(execute("CREATE TABLE t (a); INSERT INTO t VALUES (1)", json::array(), db)), "value: [1,1]");
  // The data went to that file, not to memory.
  EXPECT_EQ(read_outside(data_ / "file:x.db?mode=memory", "SELECT a FROM t"), "1");
}

TEST_F(SqlPluginTest, AnAnswerTooLargeIsRefusedWhole) {
  ASSERT_FALSE(load().is_error());
  // 40,000 rows of a 1000-byte blob: about 160 MB as JSON.
  auto r = select("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 40000) "
                  "SELECT x, zeroblob(1000) AS b FROM c");
  // The whole answer is refused; no partial rows come back.
  EXPECT_EQ(describe(r), "error: " + std::string(kAnswerTooLarge));
  // A large answer under the cap still comes whole.
  auto fine = select("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 20000) "
                     "SELECT x, printf('%.100c', 'y') AS s FROM c");
  ASSERT_TRUE(fine.is_json_text()) << describe(fine).substr(0, 200);
  // 20,000 rows of a 100-character string, a few MB as JSON, must all come back.
  EXPECT_EQ(json::parse(fine.json_text()).size(), 20000u);
}

TEST_F(SqlPluginTest, AStatementTooLongIsRefused) {
  ASSERT_FALSE(load().is_error());
  // 2 MiB of text written into the SQL itself exceeds the statement length limit.
  std::string text(2 * 1024 * 1024, 'x');
  EXPECT_EQ(describe(select("SELECT '" + text + "' AS s")), "error: statement too long");
  // The same text bound as a value is fine.
  EXPECT_EQ(describe(select("SELECT length(?) AS n", {text})), R"(value: [{"n":2097152}])");
}

TEST_F(SqlPluginTest, OpenDatabasesAreCapped) {
  // Loading kMaxOpenDatabases distinct names fills the cap.
  for (size_t i = 0; i < kMaxOpenDatabases; ++i) {
    ASSERT_FALSE(load("sqlite:db" + std::to_string(i) + ".db").is_error()) << i;
  }
  EXPECT_EQ(describe(load("sqlite:one-more.db")), "error: " + std::string(kTooManyDatabases));
  // The name over the cap is refused before its file is created.
  EXPECT_FALSE(stdfs::exists(data_ / "one-more.db"));
  // A database already loaded is no new one.
  EXPECT_EQ(describe(load("sqlite:db0.db")), "value: \"sqlite:db0.db\"");
  ASSERT_EQ(describe(call("close", {{"db", "sqlite:db0.db"}})), "value: true");
  // Closing one database frees a slot for a new name.
  EXPECT_EQ(describe(load("sqlite:one-more.db")), "value: \"sqlite:one-more.db\"");
}

TEST_F(SqlPluginTest, InterruptStopsARunningQueryAndLaterOnes) {
  ASSERT_FALSE(load().is_error());
  // Counts without end: only an interruption ends it.
  auto running = std::async(std::launch::async, [&] {
    return describe(select("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c"));
  });
  // No answer after 300 ms shows that the query is running.
  EXPECT_EQ(running.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // interrupt is called from the test thread while the select runs on another one.
  sql_.interrupt();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(running.get(), "error: interrupted");
  // After an interrupt, later queries are refused as well, even one that would finish.
  EXPECT_EQ(describe(select("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 100000) "
                            "SELECT count(*) AS n FROM c")),
            "error: interrupted");
}

// A query that counts without end: only its time limit or the host's end
// stops it.
constexpr const char* kRunaway =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c";

// Whoever copies local.db alone (a backup, a support request) after the
// program has ended must get the data: the end closes every connection
// normally, so the write-ahead log is folded back into the file.
struct EndCase {
  const char* label;
  bool host_interrupts;  // the host's end asks the plugins to stop first
  bool query_running;    // a runaway query was running when it did
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.label; }

class SqlPluginEnd : public SqlPluginTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SqlPluginEnd, LeavesTheDataInTheDatabaseFileAlone) {
  const EndCase& c = GetParam();
  // Holding the plugin in a unique_ptr lets reset end it at a chosen point.
  auto sql = std::make_unique<SqlPlugin>([] { return platform::app_data_folder(); });
  auto call = [&](const std::string& command, json args) { return sql->invoke(json_call(command, std::move(args))); };
  ASSERT_FALSE(call("load", {{"db", kDb}}).is_error());
  ASSERT_FALSE(call("execute", {{"db", kDb}, {"query", "CREATE TABLE t (a TEXT)"}}).is_error());
  // In WAL mode these committed rows may still sit in the -wal file until a checkpoint moves them
  // into local.db.
  for (int i = 0; i < 200; ++i) {
    ASSERT_FALSE(call("execute", {{"db", kDb}, {"query", "INSERT INTO t VALUES (?)"}, {"values", {"row"}}}).is_error());
  }
  std::future<InvokeResult> runaway;
  if (c.query_running) {
    // The runaway select runs on another thread and keeps the connection busy until it is
    // interrupted.
    runaway = std::async(std::launch::async, [&] { return call("select", {{"db", kDb}, {"query", kRunaway}}); });
  }
  // In the first case nothing is interrupted, so the plugin's destructor alone must close the
  // connection.
  if (c.host_interrupts) sql->interrupt();
  if (c.query_running) {
    EXPECT_EQ(describe(runaway.get()), "error: interrupted");
  }
  // Destroying the plugin closes its connections. The last close of a WAL database checkpoints the
  // log and deletes the -wal file.
  sql.reset();

  // No -wal file is left, so a copy of local.db alone holds all 200 rows.
  EXPECT_FALSE(stdfs::exists(data_ / "local.db-wal"));
  stdfs::create_directories(root_ / "copy");
  stdfs::copy_file(data_ / "local.db", root_ / "copy" / "local.db");
  EXPECT_EQ(read_outside(root_ / "copy" / "local.db", "SELECT count(*) FROM t"), "200");
}

INSTANTIATE_TEST_SUITE_P(Ends, SqlPluginEnd,
                         ::testing::Values(EndCase{"the window closed", false, false},
                                           EndCase{"the host was told to stop", true, false},
                                           EndCase{"the host was told to stop while a query ran", true, true}));

// Each execute and select ends within its time, counted from its arrival,
// with the same text whether it ran too long or waited its turn too long.
struct LimitCase {
  const char* label;
  const char* command;
  const char* query;
  int queued;  // more of the same, sent together with it
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.label; }

class SqlQueryLimit : public test::TempHomeTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(SqlQueryLimit, EndsTheQueryWithAClearErrorAndTheDatabaseAnswersAfter) {
  const LimitCase& c = GetParam();
  // A short limit keeps the test quick; every query here runs past it.
  constexpr std::chrono::milliseconds kLimit{300};
  // The second constructor argument sets the time limit for each query.
  SqlPlugin sql([] { return platform::app_data_folder(); }, kLimit);
  ASSERT_FALSE(sql.invoke(json_call("load", {{"db", kDb}})).is_error());
  std::vector<std::future<InvokeResult>> calls;
  // queued + 1 identical calls are sent at once. Those waiting behind a running one must also end
  // at the limit, counted from their arrival, with the same text.
  for (int i = 0; i <= c.queued; ++i) {
    calls.push_back(std::async(std::launch::async, [&] {
      return sql.invoke(json_call(c.command, {{"db", kDb}, {"query", c.query}}));
    }));
  }
  for (auto& call : calls) EXPECT_EQ(describe(call.get()), "error: " + query_time_limit_text(kLimit));
  // The connection still answers after the stopped queries.
  EXPECT_EQ(describe(sql.invoke(json_call("select", {{"db", kDb}, {"query", "SELECT 1 AS one"}}))),
            R"(value: [{"one":1}])");
}

// The execute case runs a CREATE and then an endless INSERT, so the limit must also stop a later
// statement of a multi-statement execute.
INSTANTIATE_TEST_SUITE_P(
    Queries, SqlQueryLimit,
    ::testing::Values(LimitCase{"a runaway select", "select", kRunaway, 0},
                      LimitCase{"a runaway execute", "execute",
                                "CREATE TABLE IF NOT EXISTS t (x); WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                "SELECT x + 1 FROM c) INSERT INTO t SELECT x FROM c",
                                0},
                      LimitCase{"eight runaway selects at once", "select", kRunaway, 7}));

TEST(SqlQueryLimitText, NamesTheLimit) {
  // The text names the limit in seconds for 30 s and in milliseconds for 250 ms.
  EXPECT_EQ(query_time_limit_text(kQueryTimeLimit), "the query did not finish within 30 s and was stopped");
  EXPECT_EQ(query_time_limit_text(std::chrono::milliseconds(250)),
            "the query did not finish within 250 ms and was stopped");
}

// Runaway queries, as many as the pool has workers and more, hold none of
// them: while they run, the host answers every other call, and another
// database answers too.
class SqlPluginInTheHost : public test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    context_ = std::make_unique<AppContext>(build_app_context(embedded_assets()));
    // The core runs calls on pool_, and the runaways below outnumber its two workers.
    core_ = std::make_unique<ShellCore>(*context_, "tessarine://localhost", pool_);
    // Long enough that nothing here reaches it.
    auto sql = std::make_unique<SqlPlugin>([] { return platform::app_data_folder(); }, std::chrono::minutes(10));
    // A raw pointer is kept before ownership moves to the core, so tests can call interrupt on the
    // plugin.
    sql_ = sql.get();
    core_->add_plugin(std::move(sql));
  }
  void TearDown() override {
    // core_ is reset first, so the plugin ends before the base class teardown runs.
    core_.reset();
    TempHomeTest::TearDown();
  }

  // Sends a call; `done` runs with its answer.
  void send(const std::string& command, json args, std::function<void(IpcReply)> done) {
    IpcRequest request;
    request.command = command;
    request.invoke_key = core_->invoke_key();
    request.origin = CallOrigin{.local = true, .url = "tessarine://localhost/"};
    request.body = args.dump();
    core_->handle_ipc(std::move(request), std::move(done));
  }
  IpcReply call(const std::string& command, json args) {
    std::promise<IpcReply> reply;
    // call blocks on a promise that the reply callback fulfils, so it returns only once the core
    // has answered.
    send(command, std::move(args), [&reply](IpcReply r) { reply.set_value(std::move(r)); });
    return reply.get_future().get();
  }

  static constexpr unsigned kWorkers = 2;
  // pool_ is declared before core_, so it is destroyed after core_.
  TaskPool pool_{kWorkers};
  std::unique_ptr<AppContext> context_;
  std::unique_ptr<ShellCore> core_;
  SqlPlugin* sql_ = nullptr;
};

TEST_F(SqlPluginInTheHost, RunawayQueriesHoldNoWorker) {
  ASSERT_EQ(call("plugin:sql|load", {{"db", kDb}}).body, "\"sqlite:local.db\"");
  ASSERT_EQ(call("plugin:sql|load", {{"db", "sqlite:other.db"}}).body, "\"sqlite:other.db\"");
  std::mutex mu;
  std::condition_variable answered;
  std::vector<std::string> runaway_answers;
  // Eight runaways, four per worker. If any one held a worker, the calls below could not be
  // answered.
  constexpr unsigned kRunaways = kWorkers * 4;
  for (unsigned i = 0; i < kRunaways; ++i) {
    // The callback records each runaway's reply under mu and wakes the waiting test.
    send("plugin:sql|select", {{"db", kDb}, {"query", kRunaway}}, [&](IpcReply r) {
      std::lock_guard lock(mu);
      runaway_answers.push_back(r.body);
      answered.notify_all();
    });
  }
  // Every other call is answered while the runaways still run.
  EXPECT_EQ(call("plugin:sql|select", {{"db", "sqlite:other.db"}, {"query", "SELECT 2 AS two"}}).body,
            R"([{"two":2}])");
  EXPECT_EQ(call("plugin:sql|load", {{"db", "sqlite:third.db"}}).body, "\"sqlite:third.db\"");
  {
    std::lock_guard lock(mu);
    // No runaway may have ended yet, so the answers above came while all of them were still
    // running.
    EXPECT_TRUE(runaway_answers.empty()) << "a runaway ended before the other calls were answered";
  }
  // interrupt ends every runaway. The test then waits until all eight replies are in.
  sql_->interrupt();
  std::unique_lock lock(mu);
  answered.wait(lock, [&] { return runaway_answers.size() == kRunaways; });
  // Through the host, an error reply's body is the bare message text.
  for (const auto& a : runaway_answers) EXPECT_EQ(a, "interrupted");
}

TEST_F(SqlPluginTest, AnUnknownDataFolderIsReported) {
  // A data-folder callback that gives no path makes load answer "unknown path".
  SqlPlugin nowhere([] { return std::optional<stdfs::path>(); });
  EXPECT_EQ(describe(nowhere.invoke(json_call("load", {{"db", kDb}}))), "error: unknown path");
}

TEST_F(SqlPluginTest, KnowsItsFourCommands) {
  // The four commands are known, and an unrelated name is not.
  for (const char* c : {"load", "execute", "select", "close"}) EXPECT_TRUE(sql_.has_command(c)) << c;
  EXPECT_FALSE(sql_.has_command("drop"));
}

}  // namespace
}  // namespace tessarine::shell::plugins
