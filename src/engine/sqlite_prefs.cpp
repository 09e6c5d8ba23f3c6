// The preference store in an SQLite file.
//
// File layout: one table
//   prefs(key TEXT PRIMARY KEY, kind INTEGER, ival INTEGER, sval BLOB)
// (made WITHOUT ROWID, in pages of 1 KiB, when this store creates the file: a change then writes
// one small page; files made as a rowid table read and write the same way)
// kind 0 = int (ival holds the value), 1 = float (ival holds the float's IEEE-754 bit pattern as
// an unsigned 32-bit number, so every float including NaN payloads and -0 reads back bit-exact;
// SQLite would turn a NaN REAL into NULL), 2 = string (sval holds the bytes, embedded NULs
// included). The database header's application_id marks the file as ours and user_version holds
// the schema version; an SQLite file without our mark is someone else's and is never written.
//
// Durability: write-ahead log with synchronous=NORMAL. A commit survives the process being killed
// (the WAL is in the operating system's page cache); it does not survive a power loss or kernel
// crash until the next checkpoint, which Flush runs. Changes wait in memory until Commit writes
// them all in one transaction.
//
// The connection holds the file locked from its open to its close (exclusive locking mode): the
// app's store has one process, and a commit then takes no file lock and keeps its log index in
// memory. Another process that opens the file meanwhile is refused.

#include <sqlite3.h>
#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "engine/prefs.h"

namespace engine {
namespace {

constexpr int64_t kApplicationId = 0x42505246;  // marks a preference store
constexpr int64_t kSchemaVersion = 1;

constexpr int64_t kKindInt = 0;
constexpr int64_t kKindFloat = 1;
constexpr int64_t kKindString = 2;

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw PrefsError("preference file '" + path + "' " + what);
}

// SQLite's text for a failure, with the operating system's reason when the file itself failed.
std::string Message(sqlite3* db, int rc) {
  if (db == nullptr) return sqlite3_errstr(rc);
  std::string message = sqlite3_errmsg(db);
  const int primary = rc & 0xff;
  const int systemErrno = sqlite3_system_errno(db);
  if ((primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR || primary == SQLITE_FULL) && systemErrno != 0) {
    message += std::string(": ") + std::strerror(systemErrno);
  }
  return message;
}

// Reports a failure while reading the file, telling a foreign or damaged file from other faults.
[[noreturn]] void FailRead(const std::string& path, sqlite3* db, int rc) {
  switch (rc & 0xff) {
    case SQLITE_NOTADB: Fail(path, "is not an SQLite database (" + Message(db, rc) + ")");
    case SQLITE_CORRUPT: Fail(path, "is a damaged SQLite database (" + Message(db, rc) + ")");
    case SQLITE_BUSY:
    case SQLITE_LOCKED: Fail(path, "is locked by another process (" + Message(db, rc) + ")");
    default: Fail(path, "cannot be read (" + Message(db, rc) + ")");
  }
}

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;

struct StmtFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// SQLite reads a name starting with "file:" as a URI when URI names are enabled in the build.
std::string PlainFileName(const std::string& path) {
  if (path.rfind("file:", 0) == 0) return "./" + path;
  return path;
}

DbPtr OpenConnection(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(PlainFileName(path).c_str(), &raw, flags, nullptr);
  DbPtr db(raw);
  if (rc != SQLITE_OK) Fail(path, "cannot be opened (" + Message(raw, rc) + ")");
  return db;
}

StmtPtr Prepare(sqlite3* db, const std::string& path, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  StmtPtr stmt(raw);
  if (rc != SQLITE_OK) FailRead(path, db, rc);
  return stmt;
}

// Runs a statement that yields one integer: a pragma or a count.
int64_t QueryInt(sqlite3* db, const std::string& path, const char* sql) {
  StmtPtr stmt = Prepare(db, path, sql);
  int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_ROW) FailRead(path, db, rc);
  return sqlite3_column_int64(stmt.get(), 0);
}

void Exec(sqlite3* db, const std::string& path, const char* sql) {
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) FailRead(path, db, rc);
}

// Whether a first read through a read-only connection fails because the file must be written to
// recover from a process that died while writing it.
bool NeedsWriteToRecover(sqlite3* db) {
  const int rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  return (rc & 0xff) == SQLITE_READONLY;
}

enum class FileState { kEmpty, kOurs };

// Decides from the header and the schema whether the database is an empty one (a new or
// zero-length file) or one of ours; anything else throws. Reads only.
FileState Inspect(sqlite3* db, const std::string& path) {
  const int64_t appId = QueryInt(db, path, "PRAGMA application_id");
  const int64_t version = QueryInt(db, path, "PRAGMA user_version");
  const int64_t objects = QueryInt(db, path, "SELECT count(*) FROM sqlite_master");
  if (appId == 0 && version == 0 && objects == 0) return FileState::kEmpty;
  if (appId != kApplicationId) Fail(path, "is an SQLite database but not a preference database");
  if (version > kSchemaVersion) {
    Fail(path, "was written by a newer preference store (schema " + std::to_string(version) +
                   ", this build reads up to " + std::to_string(kSchemaVersion) + ")");
  }
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT key, kind, ival, sval FROM prefs LIMIT 0", -1, &raw, nullptr);
  StmtPtr probe(raw);
  if (version < 1 || rc != SQLITE_OK) {
    Fail(path, "is a damaged preference database (schema " + std::to_string(version) + ": " + Message(db, rc) + ")");
  }
  return FileState::kOurs;
}

std::string ColumnBytes(sqlite3_stmt* stmt, int column) {
  const void* data = sqlite3_column_blob(stmt, column);
  const int size = sqlite3_column_bytes(stmt, column);
  if (data == nullptr || size <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
}

// The value of one stored row, or nothing when the row does not hold a value this store writes
// (edited by hand or damaged). Such rows are left in the file and read as absent.
std::optional<PrefValue> DecodeRow(sqlite3_stmt* stmt) {
  const int kindType = sqlite3_column_type(stmt, 1);
  const int valueType = sqlite3_column_type(stmt, 2);
  if (kindType != SQLITE_INTEGER) return std::nullopt;
  const int64_t kind = sqlite3_column_int64(stmt, 1);
  const int64_t ival = sqlite3_column_int64(stmt, 2);
  if (kind == kKindInt) {
    if (valueType != SQLITE_INTEGER || ival < std::numeric_limits<int32_t>::min() ||
        ival > std::numeric_limits<int32_t>::max()) {
      return std::nullopt;
    }
    return PrefValue(static_cast<int32_t>(ival));
  }
  if (kind == kKindFloat) {
    if (valueType != SQLITE_INTEGER || ival < 0 || ival > std::numeric_limits<uint32_t>::max()) {
      return std::nullopt;
    }
    return PrefValue(std::bit_cast<float>(static_cast<uint32_t>(ival)));
  }
  if (kind == kKindString) {
    const int type = sqlite3_column_type(stmt, 3);
    if (type != SQLITE_BLOB && type != SQLITE_TEXT) return std::nullopt;
    return PrefValue(ColumnBytes(stmt, 3));
  }
  return std::nullopt;
}

class SqlitePrefsBackend final : public PrefsBackend {
 public:
  explicit SqlitePrefsBackend(const std::string& path);

  std::optional<PrefValue> Get(const std::string& key) const override;
  void Set(const std::string& key, const PrefValue& value) override;
  void Delete(const std::string& key) override;
  void DeleteAll() override;
  void Commit() override;
  void Flush() override;

 private:
  void UseWriteAheadLog();
  void CreateOrCheckSchema();
  void LoadAll();
  // Steps a bound statement to its end and clears it; throws naming the file when it fails.
  void Write(sqlite3_stmt* stmt);
  void BindKey(sqlite3_stmt* stmt, const std::string& key);
  void WriteSet(const std::string& key, const PrefValue& value);
  void WriteDelete(const std::string& key);

  std::string path_;
  DbPtr db_;  // declared before the statements: they are finalized first
  StmtPtr begin_;
  StmtPtr commit_;
  StmtPtr set_;
  StmtPtr delete_;
  StmtPtr deleteAll_;
  std::map<std::string, PrefValue> values_;  // what Get returns: the file with the pending changes
  // The changes the file lacks: per key the value to write, or nothing to delete it; applied after
  // deleting every row when deleteAllPending_.
  std::map<std::string, std::optional<PrefValue>> pending_;
  bool deleteAllPending_ = false;
};

SqlitePrefsBackend::SqlitePrefsBackend(const std::string& path) : path_(path) {
  db_ = OpenConnection(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (sqlite3_db_readonly(db_.get(), "main") == 1) Fail(path_, "is read-only");
  // A process of the app that is just closing the file is waited for rather than failed.
  sqlite3_busy_timeout(db_.get(), 2000);
  // Set before the first read, so that the connection never uses a shared log index.
  Exec(db_.get(), path_, "PRAGMA locking_mode=EXCLUSIVE");
  // The log mode is set before the schema is created, so that the first commit, like every later
  // one, goes through the log: a kill during it leaves a log that the next open ignores, never a
  // journal that must be rolled back. The file is inspected first, so that a file that is not
  // ours never has its header changed; the page size takes effect only in a file still empty,
  // and must come before the log mode, which writes the header. The log mode is stored in the
  // file; synchronous is set per connection.
  if (Inspect(db_.get(), path_) == FileState::kEmpty) Exec(db_.get(), path_, "PRAGMA page_size=1024");
  UseWriteAheadLog();
  Exec(db_.get(), path_, "PRAGMA synchronous=NORMAL");
  // The log is copied into the file (with a sync) once it holds 4 MiB, as with SQLite's default
  // page size; counted in pages, the default would checkpoint four times as often.
  Exec(db_.get(), path_, "PRAGMA wal_autocheckpoint=4096");
  CreateOrCheckSchema();

  begin_ = Prepare(db_.get(), path_, "BEGIN");
  commit_ = Prepare(db_.get(), path_, "COMMIT");
  set_ = Prepare(db_.get(), path_, "INSERT OR REPLACE INTO prefs(key, kind, ival, sval) VALUES(?1, ?2, ?3, ?4)");
  delete_ = Prepare(db_.get(), path_, "DELETE FROM prefs WHERE key = ?1");
  deleteAll_ = Prepare(db_.get(), path_, "DELETE FROM prefs");
  LoadAll();
}

void SqlitePrefsBackend::UseWriteAheadLog() {
  StmtPtr mode = Prepare(db_.get(), path_, "PRAGMA journal_mode=WAL");
  int rc = sqlite3_step(mode.get());
  if (rc != SQLITE_ROW) FailRead(path_, db_.get(), rc);
  const unsigned char* modeText = sqlite3_column_text(mode.get(), 0);
  if (modeText == nullptr || std::strcmp(reinterpret_cast<const char*>(modeText), "wal") != 0) {
    Fail(path_, "cannot use a write-ahead log on this file system");
  }
}

void SqlitePrefsBackend::CreateOrCheckSchema() {
  // IMMEDIATE: the check and the creation happen under one write lock, so two processes opening a
  // new file cannot both create the table. A file that fails the check is rolled back untouched.
  Exec(db_.get(), path_, "BEGIN IMMEDIATE");
  try {
    if (Inspect(db_.get(), path_) == FileState::kEmpty) {
      Exec(db_.get(), path_,
           "CREATE TABLE prefs(key TEXT NOT NULL PRIMARY KEY, kind INTEGER NOT NULL, "
           "ival INTEGER, sval BLOB) WITHOUT ROWID");
      const std::string mark = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                               "; PRAGMA user_version=" + std::to_string(kSchemaVersion);
      Exec(db_.get(), path_, mark.c_str());
    }
    Exec(db_.get(), path_, "COMMIT");
  } catch (...) {
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void SqlitePrefsBackend::LoadAll() {
  StmtPtr select = Prepare(db_.get(), path_, "SELECT key, kind, ival, sval FROM prefs");
  int rc;
  while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
    const int keyType = sqlite3_column_type(select.get(), 0);
    if (keyType != SQLITE_TEXT && keyType != SQLITE_BLOB) continue;
    std::optional<PrefValue> value = DecodeRow(select.get());
    if (value) values_.insert_or_assign(ColumnBytes(select.get(), 0), std::move(*value));
  }
  if (rc != SQLITE_DONE) FailRead(path_, db_.get(), rc);
}

std::optional<PrefValue> SqlitePrefsBackend::Get(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void SqlitePrefsBackend::BindKey(sqlite3_stmt* stmt, const std::string& key) {
  // Explicit length and no destructor: the key may hold NULs and outlives the step.
  const int rc = sqlite3_bind_text64(stmt, 1, key.data(), key.size(), nullptr, SQLITE_UTF8);
  if (rc != SQLITE_OK) {
    const std::string error = Message(db_.get(), rc);
    sqlite3_clear_bindings(stmt);
    Fail(path_, "could not be written (key of " + std::to_string(key.size()) + " bytes: " + error + ")");
  }
}

void SqlitePrefsBackend::Write(sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  const std::string error = rc == SQLITE_DONE ? std::string() : Message(db_.get(), rc);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (rc != SQLITE_DONE) Fail(path_, "could not be written (" + error + ")");
}

void SqlitePrefsBackend::WriteSet(const std::string& key, const PrefValue& value) {
  sqlite3_stmt* stmt = set_.get();
  BindKey(stmt, key);
  int rc = SQLITE_OK;
  if (const int32_t* i = std::get_if<int32_t>(&value)) {
    rc = sqlite3_bind_int64(stmt, 2, kKindInt);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(stmt, 3, *i);
  } else if (const float* f = std::get_if<float>(&value)) {
    rc = sqlite3_bind_int64(stmt, 2, kKindFloat);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(stmt, 3, std::bit_cast<uint32_t>(*f));
  } else {
    const std::string& text = std::get<std::string>(value);
    rc = sqlite3_bind_int64(stmt, 2, kKindString);
    if (rc == SQLITE_OK) rc = sqlite3_bind_blob64(stmt, 4, text.data(), text.size(), nullptr);
  }
  if (rc != SQLITE_OK) {
    const std::string error = Message(db_.get(), rc);
    sqlite3_clear_bindings(stmt);
    Fail(path_, "could not be written (" + error + ")");
  }
  Write(stmt);
}

void SqlitePrefsBackend::WriteDelete(const std::string& key) {
  BindKey(delete_.get(), key);
  Write(delete_.get());
}

void SqlitePrefsBackend::Set(const std::string& key, const PrefValue& value) {
  // A change too large for a row is refused here, so that it never stands in the way of the
  // commits of the others. The margin covers the row's header and number columns.
  const std::string* text = std::get_if<std::string>(&value);
  const size_t bytes = key.size() + (text ? text->size() : 0);
  const size_t limit = static_cast<size_t>(sqlite3_limit(db_.get(), SQLITE_LIMIT_LENGTH, -1));
  if (bytes + 64 > limit) {
    Fail(path_, "could not be written (key and value of " + std::to_string(bytes) + " bytes, more than a row holds)");
  }
  values_.insert_or_assign(key, value);
  pending_.insert_or_assign(key, value);
}

void SqlitePrefsBackend::Delete(const std::string& key) {
  values_.erase(key);
  pending_.insert_or_assign(key, std::nullopt);
}

void SqlitePrefsBackend::DeleteAll() {
  values_.clear();
  pending_.clear();
  deleteAllPending_ = true;
}

void SqlitePrefsBackend::Commit() {
  if (pending_.empty() && !deleteAllPending_) return;
  Write(begin_.get());
  try {
    if (deleteAllPending_) Write(deleteAll_.get());
    for (const auto& [key, value] : pending_) {
      if (value) {
        WriteSet(key, *value);
      } else {
        WriteDelete(key);
      }
    }
    Write(commit_.get());
  } catch (...) {
    // A failed COMMIT may have ended the transaction already; otherwise nothing of it is kept.
    if (sqlite3_get_autocommit(db_.get()) == 0) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  pending_.clear();
  deleteAllPending_ = false;
}

// A checkpoint copies the log into the main file with a sync, which makes the values survive a
// power loss as well.
void SqlitePrefsBackend::Flush() {
  Commit();
  const int rc = sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
    Fail(path_, "could not be flushed (" + Message(db_.get(), rc) + ")");
  }
}

}  // namespace

std::unique_ptr<PrefsBackend> OpenSqlitePrefs(const std::string& path) {
  if (path.empty()) throw PrefsError("preference file path is empty");
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) Fail(path, "is a directory");
    if (!S_ISREG(info.st_mode)) Fail(path, "is not a regular file");
    // An existing file is first looked at through a read-only connection: a read-write one would
    // roll back a foreign hot journal or checkpoint a foreign log on close, changing a file that
    // is then rejected.
    DbPtr probe = OpenConnection(path, SQLITE_OPEN_READONLY);
    sqlite3_db_config(probe.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, static_cast<int*>(nullptr));
    if (NeedsWriteToRecover(probe.get())) {
      // A process killed in the middle of a commit left a hot journal, which a read-only
      // connection cannot roll back. A read-write one rolls it back on its first read: that
      // returns the file to its last committed content, as the next connection of any program
      // would, and changes nothing that was committed.
      probe = OpenConnection(path, SQLITE_OPEN_READWRITE);
      sqlite3_db_config(probe.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, static_cast<int*>(nullptr));
    }
    Inspect(probe.get(), path);
  } else if (errno != ENOENT) {
    Fail(path, std::string("cannot be opened (") + std::strerror(errno) + ")");
  }
  return std::make_unique<SqlitePrefsBackend>(path);
}

}  // namespace engine
