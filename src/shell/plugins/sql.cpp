#include "shell/plugins/sql.hpp"

#include <glib.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"
#include "shell/plugins/args.hpp"
#include "shell/plugins/fs.hpp"

namespace tessarine::shell::plugins {

// A database connection with the thread that runs its calls. The thread
// owns the handle from its start: it runs the queued calls in order, and when
// the connection is closed it finishes what is queued, then closes the
// handle itself.
class SqlPlugin::Connection {
 public:
  using Task = std::function<void(Connection&)>;
  using Clock = std::chrono::steady_clock;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    finish();
    if (thread_.joinable()) thread_.join();
    if (db != nullptr) sqlite3_close_v2(db);  // never started
  }

  // After the handle is opened and set up.
  void start() {
    thread_ = std::thread([this] { run(); });
  }
  // False once the connection is closing: the call is not taken.
  bool post(Task task) {
    {
      std::lock_guard lock(mutex_);
      if (closing_) return false;
      queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
  }
  // No more calls: the thread runs what is queued, closes the handle and ends.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_one();
  }
  bool finished() const { return finished_.load(); }

  sqlite3* db = nullptr;
  // Set when the host ends: every statement of this connection stops at its
  // next progress check, and later calls do not start.
  std::atomic<bool> stopping{false};
  // The running call's end, and whether the progress handler stopped it
  // there; touched only by the connection's thread (the progress handler
  // runs on it).
  Clock::time_point deadline = Clock::time_point::max();
  bool timed_out = false;

 private:
  void run() {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) break;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task(*this);
    }
    // Nothing runs on it any more, so the close is a normal one: SQLite
    // checkpoints the log into the database file and removes it.
    sqlite3_close_v2(db);
    db = nullptr;
    finished_ = true;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool closing_ = false;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

// Waits this long for a lock held by another connection before SQLite answers
// "database is locked".
constexpr int kBusyTimeoutMs = 5000;

// Bounds on what one page can make the host hold. The store's largest value
// is a logic's JSON Schema and its longest statement a table creation, so
// these leave ample room while keeping one call far from the memory the
// process has.
constexpr int kMaxValueBytes = 64 * 1024 * 1024;  // a text, a blob, a row
constexpr int kMaxSqlBytes = 1024 * 1024;         // one statement's text
constexpr sqlite3_int64 kHeapLimitBytes = 512LL * 1024 * 1024;
// Steps of SQLite's virtual machine between two looks at the stopping flag
// and the clock (a few microseconds each).
constexpr int kProgressSteps = 10000;

class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }
  sqlite3_stmt** out() { return &stmt_; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

CommandFailure sqlite_error(sqlite3* db) { return CommandFailure{sqlite3_errmsg(db)}; }

// SQL comes from the page, so it may reach only the database the page loaded:
// no other file (ATTACH, and VACUUM INTO, which attaches its target), no
// detaching, and no undoing of the settings below. fts3_tokenizer hands out
// and takes raw function pointers, so it is refused in both forms.
int authorize(void*, int action, const char* a, const char* b, const char*, const char*) {
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      return b != nullptr && sqlite3_stricmp(b, "fts3_tokenizer") == 0 ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_PRAGMA:
      // The temporary files' folder is the whole process's, for every
      // connection: not the page's to move.
      if (a != nullptr && sqlite3_stricmp(a, "temp_store_directory") == 0) return SQLITE_DENY;
      // Reading is harmless; setting it would trust the schema again.
      return b != nullptr && a != nullptr && sqlite3_stricmp(a, "trusted_schema") == 0 ? SQLITE_DENY : SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

// Ends the statement when the host ends or the call's time is up.
int stop_when_due(void* connection) {
  auto& conn = *static_cast<SqlPlugin::Connection*>(connection);
  if (conn.stopping.load(std::memory_order_relaxed)) return 1;
  if (SqlPlugin::Connection::Clock::now() < conn.deadline) return 0;
  conn.timed_out = true;
  return 1;
}

// The settings SQLite recommends for SQL from a less trusted source, made on
// every connection before the page's first statement.
void harden(SqlPlugin::Connection& conn) {
  sqlite3* db = conn.db;
  struct Setting {
    int op;
    int value;
  };
  // DEFENSIVE makes writable_schema harmless (a page could otherwise leave
  // the file unreadable); the two-argument fts3_tokenizer takes a function
  // pointer from the caller.
  for (auto [op, value] : {Setting{SQLITE_DBCONFIG_DEFENSIVE, 1}, Setting{SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                           Setting{SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0},
                           Setting{SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0}}) {
    int now = -1;
    if (sqlite3_db_config(db, op, value, &now) != SQLITE_OK || now != value) {
      throw CommandFailure{"failed to configure the database connection"};
    }
  }
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kMaxSqlBytes);
  sqlite3_progress_handler(db, kProgressSteps, stop_when_due, &conn);
  if (sqlite3_set_authorizer(db, authorize, nullptr) != SQLITE_OK) throw sqlite_error(db);
}

// The file that "sqlite:NAME" names inside the data folder, as its real path.
// The name must stay inside: no absolute path, no "..", no NUL, it must name
// a file, and links in it may not lead out of the folder (the fs plugin's
// confinement).
stdfs::path database_file(const std::string& db, const stdfs::path& folder) {
  if (db.rfind(kSqlitePrefix, 0) != 0) {
    throw CommandFailure{"invalid connection string " + db + ": expected sqlite: followed by a file name"};
  }
  std::string name = db.substr(kSqlitePrefix.size());
  auto refuse = [&](const char* why) { return CommandFailure{"invalid connection string " + db + ": " + why}; };
  if (name.empty()) throw refuse("the file name is empty");
  if (name.find('\0') != std::string::npos) throw refuse("the file name holds a NUL byte");
  if (name.front() == '/') throw refuse("the file name must be relative to the data folder");
  if (name.back() == '/') throw refuse("the file name names a folder");
  for (const auto& part : stdfs::path(name)) {
    if (part == "..") throw refuse("the file name must stay inside the data folder");
  }
  auto real_folder = resolve_real_path(folder.string());
  auto real = resolve_real_path((folder / name).string());
  if (!real_folder || !real || relative_beneath(*real, *real_folder).value_or("").empty()) {
    throw refuse("the file name must stay inside the data folder");
  }
  return *real;
}

void bind_value(sqlite3* db, sqlite3_stmt* stmt, int index, const json& v) {
  int rc = SQLITE_OK;
  switch (v.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      rc = sqlite3_bind_null(stmt, index);
      break;
    case json::value_t::boolean:
      rc = sqlite3_bind_int(stmt, index, v.get<bool>() ? 1 : 0);
      break;
    case json::value_t::number_integer:
      rc = sqlite3_bind_int64(stmt, index, v.get<int64_t>());
      break;
    case json::value_t::number_unsigned: {
      auto u = v.get<uint64_t>();
      // Beyond int64 the page's number was a double anyway.
      rc = u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? sqlite3_bind_int64(stmt, index, static_cast<int64_t>(u))
               : sqlite3_bind_double(stmt, index, static_cast<double>(u));
      break;
    }
    case json::value_t::number_float:
      rc = sqlite3_bind_double(stmt, index, v.get<double>());
      break;
    case json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case json::value_t::object:
    case json::value_t::array:
    case json::value_t::binary: {
      std::string text = v.dump();
      rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
  if (rc != SQLITE_OK) throw sqlite_error(db);
}

// Binds the next sqlite3_bind_parameter_count values, starting at `next`.
CommandFailure surplus_values(size_t taken, size_t given) {
  return CommandFailure{"the query takes " + std::to_string(taken) + " values but " + std::to_string(given) + " were given"};
}

// True when nothing but white space and statement separators is left.
bool only_separators(const char* p, const char* end) {
  for (; p < end; ++p) {
    if (*p != ';' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return false;
  }
  return true;
}

void bind_values(sqlite3* db, sqlite3_stmt* stmt, const json& values, size_t& next) {
  int wanted = sqlite3_bind_parameter_count(stmt);
  if (next + static_cast<size_t>(wanted) > values.size()) {
    throw CommandFailure{"the query takes more values than the " + std::to_string(values.size()) + " given"};
  }
  for (int i = 1; i <= wanted; ++i) bind_value(db, stmt, i, values[next++]);
}

// SQLite does not check the UTF-8 it is given, so a text column may hold bytes
// that JSON cannot carry; those become U+FFFD.
std::string valid_utf8(const char* data, size_t size) {
  if (g_utf8_validate_len(data, size, nullptr)) return std::string(data, size);
  gchar* fixed = g_utf8_make_valid(data, static_cast<gssize>(size));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

// Appends column i's value as JSON text, written as nlohmann writes a tree
// (the form answers always had). Blobs come as arrays of byte values, the
// form a Uint8Array is built from.
void append_value(std::string& out, sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      out += std::to_string(sqlite3_column_int64(stmt, i));
      return;
    case SQLITE_FLOAT:
      out += json(sqlite3_column_double(stmt, i)).dump();
      return;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      out += json(valid_utf8(text, static_cast<size_t>(sqlite3_column_bytes(stmt, i)))).dump();
      return;
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
      int n = sqlite3_column_bytes(stmt, i);
      out += '[';
      for (int k = 0; k < n; ++k) {
        if (k > 0) out += ',';
        out += std::to_string(bytes[k]);
      }
      out += ']';
      return;
    }
    default:
      out += "null";
  }
}

// The columns of a row object in the order nlohmann's objects keep keys
// (byte order), each as its key text; of columns sharing a name the last
// one wins, as it did when rows were built as objects.
std::vector<std::pair<int, std::string>> row_layout(sqlite3_stmt* stmt) {
  std::map<std::string, int> last;
  for (int i = 0; i < sqlite3_column_count(stmt); ++i) last[sqlite3_column_name(stmt, i)] = i;
  std::vector<std::pair<int, std::string>> layout;
  for (const auto& [name, index] : last) layout.emplace_back(index, json(name).dump() + ":");
  return layout;
}

// SQLite stops reading a statement at a NUL byte; what follows it would be
// silently dropped (or, between statements, never reached), so such a query is
// refused whole.
std::string query_arg(const json& args, std::string_view command) {
  auto query = required_string(args, command, "query");
  if (query.find('\0') != std::string::npos) throw CommandFailure{"the query holds a NUL byte"};
  return query;
}

json values_arg(const json& args, std::string_view command) {
  const auto* v = member(args, "values");
  if (v == nullptr) return json::array();
  if (!v->is_array()) throw wrong_type(command, "values", *v, "a sequence");
  return *v;
}

// Why a statement of `conn` failed: the time limit when the progress handler
// stopped it for that, else SQLite's own text.
CommandFailure statement_error(const SqlPlugin::Connection& conn, std::chrono::milliseconds limit) {
  if (conn.timed_out) return CommandFailure{query_time_limit_text(limit)};
  return sqlite_error(conn.db);
}

// Runs the statements of `query` in order, each taking its values in order,
// and stops at the first failure, as sqlite3_exec does.
void run_statements(SqlPlugin::Connection& conn, const std::string& query, const json& values,
                    std::chrono::milliseconds limit) {
  const char* tail = query.c_str();
  const char* end = query.c_str() + query.size();
  size_t next_value = 0;
  while (tail < end) {
    Statement stmt;
    const char* rest = nullptr;
    if (sqlite3_prepare_v2(conn.db, tail, static_cast<int>(end - tail), stmt.out(), &rest) != SQLITE_OK) {
      throw statement_error(conn, limit);
    }
    if (rest == nullptr || rest <= tail) break;  // SQLite read nothing more
    tail = rest;
    if (stmt.get() == nullptr) continue;  // white space or a comment
    bind_values(conn.db, stmt.get(), values, next_value);
    // Surplus values refuse the call before its last statement runs, so a
    // refused single statement changes nothing.
    if (only_separators(rest, end) && next_value != values.size()) throw surplus_values(next_value, values.size());
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) throw statement_error(conn, limit);
  }
  if (next_value != values.size()) throw surplus_values(next_value, values.size());
}

InvokeResult execute(SqlPlugin::Connection& conn, const PluginCall& call, std::chrono::milliseconds limit) {
  auto query = query_arg(call.args, call.command);
  auto values = values_arg(call.args, call.command);

  // A transaction the query began and left open by failing is rolled back,
  // so "BEGIN; ...; COMMIT" in one call is all or nothing, and no later call
  // on the connection runs inside it.
  sqlite3_int64 changes_before = sqlite3_total_changes64(conn.db);
  const bool was_autocommit = sqlite3_get_autocommit(conn.db) != 0;
  try {
    run_statements(conn, query, values, limit);
  } catch (...) {
    if (was_autocommit && sqlite3_get_autocommit(conn.db) == 0) {
      // A call stopped by its time limit must still get its rollback.
      conn.deadline = SqlPlugin::Connection::Clock::time_point::max();
      sqlite3_exec(conn.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    throw;
  }
  json answer = json::array({sqlite3_total_changes64(conn.db) - changes_before, sqlite3_last_insert_rowid(conn.db)});
  return InvokeResult::value(std::move(answer));
}

InvokeResult select(SqlPlugin::Connection& conn, const PluginCall& call, std::chrono::milliseconds limit) {
  auto query = query_arg(call.args, call.command);
  auto values = values_arg(call.args, call.command);

  Statement stmt;
  const char* rest = nullptr;
  if (sqlite3_prepare_v2(conn.db, query.c_str(), static_cast<int>(query.size()), stmt.out(), &rest) != SQLITE_OK) {
    throw statement_error(conn, limit);
  }
  if (stmt.get() == nullptr) throw CommandFailure{"the query holds no statement"};
  {
    Statement extra;
    const char* end = query.c_str() + query.size();
    if (sqlite3_prepare_v2(conn.db, rest, static_cast<int>(end - rest), extra.out(), nullptr) != SQLITE_OK ||
        extra.get() != nullptr) {
      throw CommandFailure{"select takes a single statement"};
    }
  }
  size_t next_value = 0;
  bind_values(conn.db, stmt.get(), values, next_value);
  if (next_value != values.size()) throw surplus_values(next_value, values.size());
  // The answer is written as JSON text straight away: a tree of rows costs
  // many times its text, and the cap is then exact.
  const auto layout = row_layout(stmt.get());
  std::string rows = "[";
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    if (rows.size() > 1) rows += ',';
    rows += '{';
    for (size_t k = 0; k < layout.size(); ++k) {
      if (k > 0) rows += ',';
      rows += layout[k].second;
      append_value(rows, stmt.get(), layout[k].first);
      if (rows.size() > kMaxAnswerBytes) throw CommandFailure{std::string(kAnswerTooLarge)};
    }
    rows += '}';
  }
  if (rc != SQLITE_DONE) throw statement_error(conn, limit);
  rows += ']';
  return InvokeResult::json_text(std::move(rows));
}

// One execute or select on the connection's thread, within its time: the
// limit counts from `arrived`, so a call that waited its turn behind a long
// one has only what is left of it.
InvokeResult run_call(SqlPlugin::Connection& conn, const PluginCall& call, std::chrono::milliseconds limit,
                      SqlPlugin::Connection::Clock::time_point arrived) {
  return run_guarded("sql", call, [&]() -> InvokeResult {
    if (conn.stopping) throw CommandFailure{"interrupted"};
    conn.deadline = arrived + limit;
    conn.timed_out = false;
    if (SqlPlugin::Connection::Clock::now() >= conn.deadline) throw CommandFailure{query_time_limit_text(limit)};
    struct NoDeadlineAfter {
      SqlPlugin::Connection& conn;
      ~NoDeadlineAfter() { conn.deadline = SqlPlugin::Connection::Clock::time_point::max(); }
    } after{conn};
    return call.command == "execute" ? execute(conn, call, limit) : select(conn, call, limit);
  });
}

bool runs_on_connection(std::string_view command) { return command == "execute" || command == "select"; }

}  // namespace

std::string query_time_limit_text(std::chrono::milliseconds limit) {
  std::string amount = limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + " s"
                                                 : std::to_string(limit.count()) + " ms";
  return "the query did not finish within " + amount + " and was stopped";
}

SqlPlugin::SqlPlugin(DataFolder data_folder, std::chrono::milliseconds query_limit)
    : data_folder_(std::move(data_folder)), query_limit_(query_limit) {
  static std::once_flag process_wide;
  std::call_once(process_wide, [] {
    // Debian builds SQLite with URI file names on; the page names files only
    // through "sqlite:NAME", and a name must never be read as a URI. This
    // only takes effect before SQLite's first use; the names we open are
    // absolute paths, which are never URIs, either way.
    sqlite3_config(SQLITE_CONFIG_URI, 0);
    // Past this SQLite answers "out of memory" instead of growing further.
    sqlite3_hard_heap_limit64(kHeapLimitBytes);
  });
  set_commands({
      {"load", [this](const PluginCall& call) { return load(call); }},
      {"execute", [this](const PluginCall& call) { return on_connection(call); }},
      {"select", [this](const PluginCall& call) { return on_connection(call); }},
      {"close", [this](const PluginCall& call) { return close(call); }},
  });
}

SqlPlugin::~SqlPlugin() {
  interrupt();
  std::lock_guard lock(mutex_);
  // Each connection's thread ends its last call (stopped at once), closes its
  // handle and is joined.
  connections_.clear();
  closing_.clear();
}

void SqlPlugin::interrupt() {
  // Only the progress handler stops statements: sqlite3_interrupt would also
  // stay set on a connection with nothing running, and its close would then
  // skip the checkpoint and leave the data in the log.
  std::lock_guard lock(mutex_);
  for (auto& [name, conn] : connections_) conn->stopping = true;
  for (auto& conn : closing_) conn->stopping = true;
}

InvokeResult SqlPlugin::on_connection(const PluginCall& call) {
  std::promise<InvokeResult> answer;
  auto settled = answer.get_future();
  invoke_async(std::make_shared<const PluginCall>(call), [&answer](InvokeResult r) { answer.set_value(std::move(r)); });
  return settled.get();
}

void SqlPlugin::invoke_async(std::shared_ptr<const PluginCall> call, Respond respond) {
  if (!runs_on_connection(call->command)) {
    respond(invoke(*call));
    return;
  }
  auto arrived = Connection::Clock::now();
  std::shared_ptr<Connection> conn;
  auto refused = run_guarded("sql", *call, [&]() -> InvokeResult {
    conn = find(required_string(call->args, call->command, "db"));
    return InvokeResult::value(nullptr);
  });
  if (refused.is_error()) {
    respond(std::move(refused));
    return;
  }
  auto limit = query_limit_;
  // The task holds no reference to the connection: the connection's thread
  // runs it and passes itself in.
  bool taken = conn->post([call, respond, limit, arrived](Connection& c) { respond(run_call(c, *call, limit, arrived)); });
  if (!taken) respond(InvokeResult::error("database " + call->args.value("db", std::string()) + " is not loaded"));
}

std::shared_ptr<SqlPlugin::Connection> SqlPlugin::find(const std::string& db) {
  std::lock_guard lock(mutex_);
  auto it = connections_.find(db);
  if (it == connections_.end()) throw CommandFailure{"database " + db + " is not loaded"};
  return it->second;
}

InvokeResult SqlPlugin::load(const PluginCall& call) {
  auto db = required_string(call.args, call.command, "db");
  auto folder = data_folder_ ? data_folder_() : std::nullopt;
  if (!folder) throw CommandFailure{platform::kUnknownPath};
  auto file = database_file(db, *folder);

  // Held across the open so that two loads of one database share a connection.
  std::lock_guard lock(mutex_);
  if (connections_.count(db) != 0) return InvokeResult::value(db);
  if (connections_.size() >= kMaxOpenDatabases) throw CommandFailure{std::string(kTooManyDatabases)};

  if (int err = platform::create_data_folder(*folder, file.parent_path().lexically_relative(*folder))) {
    throw CommandFailure{"failed to create folder " + file.parent_path().string() + ": " + platform::os_error_text(err)};
  }

  struct stat st {};
  bool is_new = ::stat(file.c_str(), &st) != 0 || st.st_size == 0;

  auto conn = std::make_shared<Connection>();
  // No SQLITE_OPEN_URI: the name is a plain file name whatever it holds.
  // The real path holds no link, so one swapped in since the check is
  // refused rather than followed.
  int rc = sqlite3_open_v2(file.c_str(), &conn->db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  if (rc != SQLITE_OK) {
    throw CommandFailure{conn->db != nullptr ? sqlite3_errmsg(conn->db) : sqlite3_errstr(rc)};
  }
  harden(*conn);
  sqlite3_busy_timeout(conn->db, kBusyTimeoutMs);
  // A new file gets write-ahead logging; the setting lives in the file, so an
  // existing database keeps the mode it has. The last statement reads the
  // schema, which refuses a file that is not a database now rather than later.
  std::string setup = "PRAGMA foreign_keys = ON;";
  if (is_new) setup += "PRAGMA journal_mode = WAL;";
  setup += "SELECT count(*) FROM sqlite_schema;";
  if (sqlite3_exec(conn->db, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) throw sqlite_error(conn->db);
  conn->start();
  connections_.emplace(db, std::move(conn));
  return InvokeResult::value(db);
}

void SqlPlugin::retire(std::shared_ptr<Connection> conn) {
  std::erase_if(closing_, [](const auto& c) { return c->finished(); });
  conn->finish();
  closing_.push_back(std::move(conn));
}

InvokeResult SqlPlugin::close(const PluginCall& call) {
  auto db = optional_string(call.args, call.command, "db");
  // A call queued or running on a closed connection still runs to its end;
  // the close does not wait for it.
  std::lock_guard lock(mutex_);
  if (!db) {
    for (auto& [name, conn] : connections_) retire(std::move(conn));
    connections_.clear();
    return InvokeResult::value(true);
  }
  auto it = connections_.find(*db);
  if (it == connections_.end()) throw CommandFailure{"database " + *db + " is not loaded"};
  retire(std::move(it->second));
  connections_.erase(it);
  return InvokeResult::value(true);
}

}  // namespace tessarine::shell::plugins
