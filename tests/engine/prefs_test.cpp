/*
 * Checks the preference store at three levels: the PlayerPrefs facade over each backend, the
 * SQLite file itself, and the World that decides when changes are committed. The SQLite tests
 * write through one store, close it at the end of a scope and read through a new one, so that what
 * they see came from disk. Crash tests do the writing in a helper process, wait for a line or the
 * end of its output, and then open the file it left behind. The batch and World tests use an
 * in-memory backend instead, whose shared state tells what was committed from what is merely
 * readable and can make commits fail.
 */
#include "engine/prefs.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/world.h"

// POSIX leaves this variable for the program to declare. It is handed to posix_spawn so that the
// helper inherits the test's environment.
extern char** environ;

namespace engine {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Owns a fresh folder and removes it with everything in it. Not copyable, since two owners would
// both remove the same folder.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "bubble_prefs_XXXXXX").string();
    // mkdtemp replaces the X's in the buffer it is given, so the pattern must be a writable string
    // and holds the real path only after the call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The overload with an error code does not throw on a failed removal; an exception leaving a
    // destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // An empty name gives the folder itself with a trailing slash, which is how the bad file test
  // takes its snapshots.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, not as an error, so a caller comparing
  // contents has to make the file readable first.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Runs SQL on a file with a plain connection, as another program would.
void Sql(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open(file.c_str(), &db);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  // The message belongs to the connection, so it is copied before the close frees it.
  std::string error = rc == SQLITE_OK ? "" : sqlite3_errmsg(db);
  // sqlite3_open can hand back a connection even when it fails, so the close runs on both paths
  // and the throw comes after it.
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("sql on " + file + ": " + error);
}

int64_t SqlCount(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  // Stays -1 when any step fails, a value that count(*) cannot return.
  int64_t count = -1;
  // Opened read-only, so a missing file is an error here and is not created by the check itself.
  // The chain stops at the first step that fails.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    count = sqlite3_column_int64(stmt, 0);
  }
  // The statement goes first: sqlite3_close refuses to close a connection that still has one. Both
  // calls accept null, so an early failure needs no special path.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return count;
}

// Every entry of a folder with the bytes of its regular files.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    // Only regular files are read. Opening a fifo for reading would block, as nothing writes to
    // it, so such entries count by name alone.
    entries[name] = entry.is_regular_file() ? ReadFile(entry.path().string()) : "<not a file>";
  }
  return entries;
}

struct ValueCase {
  std::string key;
  PrefValue value;
};

// Values at the edges of each kind, with keys to match. The key "key" stands beside a 14-byte key
// that starts with "key" and a NUL: a store that cut keys at the NUL would let the second
// overwrite the first, and 8 would read back as 7. The empty key and a non-ASCII key must work
// too. Strings with NULs are built with an explicit length, because the plain constructor stops at
// the first one.
std::vector<ValueCase> ValueCases() {
  using F = std::numeric_limits<float>;
  return {
      {"int.zero", int32_t{0}},
      {"int.min", std::numeric_limits<int32_t>::min()},
      {"int.max", std::numeric_limits<int32_t>::max()},
      {"int.negative", int32_t{-42}},
      {"float.pi", 3.14159274f},
      {"float.negative_zero", -0.0f},
      {"float.denormal", F::denorm_min()},
      {"float.max", F::max()},
      {"float.minus_infinity", -F::infinity()},
      {"float.nan_with_payload", std::bit_cast<float>(uint32_t{0x7fc12345})},
      {"string.empty", std::string()},
      {"string.text", std::string("hello")},
      {"string.embedded_nuls", std::string("a\0b\0", 4)},
      {"string.not_utf8", std::string("\xff\xfe\x80 \x01")},
      {"string.large", std::string(100000, 'q')},
      {"key", int32_t{8}},
      {std::string("key\0with a nul", 14), int32_t{7}},
      {"", std::string("under the empty key")},
      {"\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87", 1.5f},
  };
}

// Same kind and same bits (a float NaN compares by its bit pattern).
::testing::AssertionResult SameValue(const std::optional<PrefValue>& got, const PrefValue& want) {
  if (!got) return ::testing::AssertionFailure() << "no value";
  // The kind is compared before the value, so integer 1 and float 1.0 do not pass for each other.
  if (got->index() != want.index()) {
    return ::testing::AssertionFailure() << "kind " << got->index() << ", want " << want.index();
  }
  if (const float* f = std::get_if<float>(&*got)) {
    // Comparing floats with == would go wrong twice: a NaN never equals itself, and -0.0 equals
    // 0.0 although their bits are 0x80000000 and 0.
    const uint32_t gotBits = std::bit_cast<uint32_t>(*f);
    const uint32_t wantBits = std::bit_cast<uint32_t>(std::get<float>(want));
    if (gotBits != wantBits) {
      return ::testing::AssertionFailure() << std::hex << "float bits " << gotBits << ", want " << wantBits;
    }
    return ::testing::AssertionSuccess();
  }
  if (*got != want) return ::testing::AssertionFailure() << "different value";
  return ::testing::AssertionSuccess();
}

// Picks the setter from the kind held in the variant, so one list of cases can exercise all three
// setters.
void SetThroughFacade(PlayerPrefs& prefs, const ValueCase& c) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // The lambda sees v as a const reference; without the decay above, T would match neither
        // int32_t nor float and everything would fall through to SetString.
        if constexpr (std::is_same_v<T, int32_t>) {
          prefs.SetInt(c.key, v);
        } else if constexpr (std::is_same_v<T, float>) {
          prefs.SetFloat(c.key, v);
        } else {
          prefs.SetString(c.key, v);
        }
      },
      c.value);
}

// The value as the facade's getter of its own kind returns it.
PrefValue GetThroughFacade(const PlayerPrefs& prefs, const ValueCase& c) {
  // The index follows the order of kinds in PrefValue: 0 integer, 1 float, otherwise string. The
  // defaults are values that no case in ValueCases uses, so a failed read cannot look like a
  // stored value.
  switch (c.value.index()) {
    case 0: return prefs.GetInt(c.key, -999);
    case 1: return prefs.GetFloat(c.key, -999.0f);
    default: return prefs.GetString(c.key, "<default>");
  }
}

// One way of opening a store, used as the test parameter. The memory backend ignores the file
// path.
struct BackendKind {
  const char* name;
  std::function<std::unique_ptr<PrefsBackend>(const std::string& file)> open;
};

// Runs each test once per backend. GoogleTest builds a new fixture for every run, so every run
// gets its own empty folder.
class PrefsBackendTest : public ::testing::TestWithParam<BackendKind> {
 protected:
  // The store is a local of the test body and so is closed before dir_ removes the folder beneath
  // it.
  PlayerPrefs Open() { return PlayerPrefs(GetParam().open(dir_.File("prefs.db"))); }

  TempDir dir_;
};

TEST_P(PrefsBackendTest, StoresEveryKindExactly) {
  PlayerPrefs prefs = Open();
  const std::vector<ValueCase> cases = ValueCases();
  // Everything is written before anything is read, so a key that overwrites another one shows up
  // as a wrong value.
  for (const ValueCase& c : cases) SetThroughFacade(prefs, c);
  for (const ValueCase& c : cases) {
    SCOPED_TRACE("key " + c.key);
    // The raw backend read proves that a value of the right kind exists; the facade read below
    // could only show a default in its place.
    EXPECT_TRUE(SameValue(prefs.backend().Get(c.key), c.value));
    EXPECT_TRUE(SameValue(GetThroughFacade(prefs, c), c.value));
    EXPECT_TRUE(prefs.HasKey(c.key));
  }
}

TEST_P(PrefsBackendTest, ReadingAnotherKindYieldsTheDefault) {
  PlayerPrefs prefs = Open();
  prefs.SetInt("i", 5);
  prefs.SetFloat("f", 2.5f);
  prefs.SetString("s", "7");

  // The default must come back rather than a conversion: integer 5 read as a float gives -1, not
  // 5.0.
  EXPECT_EQ(prefs.GetFloat("i", -1.0f), -1.0f);
  EXPECT_EQ(prefs.GetString("i", "default"), "default");
  EXPECT_EQ(prefs.GetInt("f", -1), -1);
  EXPECT_EQ(prefs.GetString("f", "default"), "default");
  EXPECT_EQ(prefs.GetInt("s", -1), -1);  // a string holding digits is still a string
  EXPECT_EQ(prefs.GetFloat("s", -1.0f), -1.0f);
  EXPECT_TRUE(prefs.HasKey("i") && prefs.HasKey("f") && prefs.HasKey("s"));

  EXPECT_EQ(prefs.GetInt("missing", 9), 9);
  // Without a default argument the fallbacks are 0 and the empty string, so only HasKey can tell a
  // missing key from a stored zero.
  EXPECT_EQ(prefs.GetInt("missing"), 0);
  EXPECT_EQ(prefs.GetString("missing"), "");
  EXPECT_FALSE(prefs.HasKey("missing"));

  // A value of another kind replaces the old one.
  prefs.SetString("i", "now text");
  // The integer must be gone once text is stored under the same key; a store keeping one slot per
  // kind would still return 5.
  EXPECT_EQ(prefs.GetInt("i", -1), -1);
  EXPECT_EQ(prefs.GetString("i"), "now text");
}

TEST_P(PrefsBackendTest, DeleteKeyRemovesOneKeyAndDeleteAllRemovesEverything) {
  PlayerPrefs prefs = Open();
  prefs.SetInt("a", 1);
  prefs.SetString("b", "two");
  prefs.SetFloat("c", 3.0f);

  prefs.DeleteKey("a");
  // Deleting a key that was never set must be harmless.
  prefs.DeleteKey("never set");
  EXPECT_FALSE(prefs.HasKey("a"));
  EXPECT_EQ(prefs.GetInt("a", -1), -1);
  EXPECT_EQ(prefs.GetString("b"), "two");

  prefs.DeleteAll();
  EXPECT_FALSE(prefs.HasKey("b"));
  EXPECT_FALSE(prefs.HasKey("c"));
  prefs.SetInt("a", 4);  // usable after DeleteAll
  EXPECT_EQ(prefs.GetInt("a"), 4);
}

// The last argument names each run after its backend, so a failure reads as .../Memory or
// .../Sqlite rather than as a number.
INSTANTIATE_TEST_SUITE_P(
    Backends, PrefsBackendTest,
    ::testing::Values(BackendKind{"Memory", [](const std::string&) { return std::make_unique<MemoryPrefsBackend>(); }},
                      BackendKind{"Sqlite", [](const std::string& file) { return OpenSqlitePrefs(file); }}),
    [](const ::testing::TestParamInfo<BackendKind>& p) { return p.param.name; });

class SqlitePrefsTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Built from dir_, so it has to be declared after it: members are initialised in declaration
  // order.
  const std::string file_ = dir_.File("prefs.db");
};

TEST_F(SqlitePrefsTest, ReopenKeepsValuesOverwritesAndDeletions) {
  const std::vector<ValueCase> cases = ValueCases();
  {
    PlayerPrefs prefs(OpenSqlitePrefs(file_));
    for (const ValueCase& c : cases) SetThroughFacade(prefs, c);
    // Changes both value and kind, so the reopened store must hold one row's worth of the latest
    // write, not the first.
    prefs.SetInt("changed", 1);
    prefs.SetString("changed", "second");
    prefs.SetInt("deleted", 1);
    prefs.DeleteKey("deleted");
  }
  {
    // The inner scope has closed the first store by now. Opening while it was still held would not
    // test what a later launch finds.
    PlayerPrefs prefs(OpenSqlitePrefs(file_));
    for (const ValueCase& c : cases) {
      SCOPED_TRACE("key " + c.key);
      EXPECT_TRUE(SameValue(prefs.backend().Get(c.key), c.value));
    }
    EXPECT_EQ(prefs.GetString("changed"), "second");
    EXPECT_FALSE(prefs.HasKey("deleted"));
    // Checked only after one more reopen below, which shows that the deletion itself reached the
    // file.
    prefs.DeleteAll();
  }
  PlayerPrefs prefs(OpenSqlitePrefs(file_));
  for (const ValueCase& c : cases) EXPECT_FALSE(prefs.HasKey(c.key)) << c.key;
  EXPECT_FALSE(prefs.HasKey("changed"));
}

// An empty file has no header, yet it must count as a new store, unlike the six-byte file among
// the bad cases, which is refused.
TEST_F(SqlitePrefsTest, ZeroLengthFileBecomesAStore) {
  WriteFile(file_, "");
  {
    PlayerPrefs prefs(OpenSqlitePrefs(file_));
    prefs.SetInt("level", 12);
    prefs.Save();
  }
  PlayerPrefs prefs(OpenSqlitePrefs(file_));
  EXPECT_EQ(prefs.GetInt("level"), 12);
}

// One path that OpenSqlitePrefs must refuse. The reason is matched as a part of the error text,
// not as the whole of it.
struct BadFileCase {
  const char* name;
  // Prepares the folder and returns the path to open.
  std::function<std::string(const TempDir&)> make;
  const char* reason;
};

std::string MakeFile(const TempDir& dir, const std::string& bytes) {
  const std::string path = dir.File("prefs.db");
  WriteFile(path, bytes);
  return path;
}

// A store of ours, closed, then changed by another program with `sql`.
std::string MakeStoreThen(const TempDir& dir, const std::string& sql) {
  const std::string path = dir.File("prefs.db");
  // The temporary facade is destroyed at the end of this statement, which closes the store before
  // another connection changes the file.
  PlayerPrefs(OpenSqlitePrefs(path)).SetInt("lives", 3);
  Sql(path, sql);
  return path;
}

// Covers files that are no database, databases of another program, damaged or newer stores, and
// paths that are no usable file. Each case runs in a folder of its own, so the builders may reuse
// the name prefs.db.
std::vector<BadFileCase> BadFileCases() {
  return {
      {"text",
       [](const TempDir& dir) {
         std::string text;
         // 40 lines of 38 bytes make 1520 bytes, well past the 100-byte SQLite header, so the
         // content is at fault here and not the length.
         for (int i = 0; i < 40; ++i) text += "these are not the bytes of a database\n";
         return MakeFile(dir, text);
       },
       "is not an SQLite database"},
      {"binary",
       [](const TempDir& dir) {
         std::string bytes;
         // Repeatable bytes: 0, 37, 74 and so on, through all values from 0 to 250 before the
         // pattern repeats, as 251 is prime.
         for (int i = 0; i < 4096; ++i) bytes += static_cast<char>(i * 37 % 251);
         return MakeFile(dir, bytes);
       },
       "is not an SQLite database"},
      {"shorter than a header", [](const TempDir& dir) { return MakeFile(dir, "SQLite"); },
       "is not an SQLite database"},
      {"sqlite header over garbage",
       [](const TempDir& dir) {
         // The length of 16 keeps the NUL that ends the SQLite signature. The file thus passes a
         // check of the signature alone and has to be refused for what follows it.
         return MakeFile(dir, std::string("SQLite format 3\0", 16) + std::string(8192, '\xab'));
       },
       "is not an SQLite database"},
      {"another program's database",
       [](const TempDir& dir) {
         const std::string path = dir.File("scores.db");
         Sql(path,
             "CREATE TABLE scores(name TEXT, points INTEGER); INSERT INTO scores "
             "VALUES('ann', 10)");
         return path;
       },
       "is an SQLite database but not a preference database"},
      {"another program's database with an unapplied log",
       [](const TempDir& dir) {
         // Copies taken while the writer still has the file open: the log holds the table.
         const std::string source = dir.File("source.db");
         sqlite3* db = nullptr;
         sqlite3_open(source.c_str(), &db);
         // With automatic checkpoints off, the new table stays in the -wal file instead of being
         // moved into the main one.
         sqlite3_exec(db,
                      "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; "
                      "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('x')",
                      nullptr, nullptr, nullptr);
         const std::string path = dir.File("notes.db");
         // Both files are copied before the close, because closing the last connection applies the
         // log and deletes it. The copy then looks like a database whose writer never finished.
         fs::copy_file(source, path);
         fs::copy_file(source + "-wal", path + "-wal");
         sqlite3_close(db);
         // Leaves the copied pair alone in the folder, so the snapshot holds just the files under
         // test.
         fs::remove(source);
         return path;
       },
       "is an SQLite database but not a preference database"},
      {"store written by a newer version",
       [](const TempDir& dir) { return MakeStoreThen(dir, "PRAGMA user_version=2"); },
       "was written by a newer preference store"},
      {"store without its table", [](const TempDir& dir) { return MakeStoreThen(dir, "DROP TABLE prefs"); },
       "is a damaged preference database"},
      {"directory",
       [](const TempDir& dir) {
         fs::create_directory(dir.File("prefs.db"));
         return dir.File("prefs.db");
       },
       "is a directory"},
      {"fifo",
       [](const TempDir& dir) {
         // Opening a fifo can block until the other end is opened, so a store that opened the path
         // without looking at its type first could hang here.
         if (mkfifo(dir.File("prefs.db").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
         return dir.File("prefs.db");
       },
       "is not a regular file"},
      {"below a regular file", [](const TempDir& dir) { return MakeFile(dir, "plain") + "/prefs.db"; },
       "cannot be opened"},
      {"in a missing folder", [](const TempDir& dir) { return dir.File("missing/prefs.db"); }, "cannot be opened"},
  };
}

TEST(SqlitePrefsBadFileTest, IsRejectedWithItsPathAndLeftUntouched) {
  for (const BadFileCase& c : BadFileCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = c.make(dir);
    // Taken after the case is built and before the open, so any later difference is the work of
    // OpenSqlitePrefs.
    const std::map<std::string, std::string> before = Snapshot(dir.File(""));
    try {
      OpenSqlitePrefs(path);
      // Records the failure without leaving the loop, so the folder is still compared and the
      // other cases still run.
      ADD_FAILURE() << "opened";
    } catch (const PrefsError& e) {
      EXPECT_THAT(e.what(), HasSubstr("'" + path + "'"));
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
    std::map<std::string, std::string> after = Snapshot(dir.File(""));
    // Reading a database in log mode makes SQLite create its log index and an empty log beside
    // it; they hold no data and are the only files allowed to appear.
    for (auto it = after.begin(); it != after.end();) {
      // The name must also be new. The copied notes.db-wal was there before, so it stays in the
      // comparison and has to keep its bytes.
      const bool allowed = !before.contains(it->first) &&
                           (it->first.ends_with("-shm") || (it->first.ends_with("-wal") && it->second.empty()));
      // erase returns the entry after the removed one; advancing an erased iterator would be
      // undefined.
      it = allowed ? after.erase(it) : std::next(it);
    }
    // Compared as a plain condition, so a failure does not print kilobytes of binary content.
    EXPECT_TRUE(before == after) << "the folder changed";
  }
}

TEST(SqlitePrefsBadFileTest, FileWithoutReadOrWritePermissionIsRejected) {
  // Root reads and writes regardless of permission bits, so the open would succeed and the test
  // would fail for no fault of the store.
  if (geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
  struct {
    fs::perms perms;
    const char* reason;
  } const cases[] = {
      {fs::perms::none, "cannot be opened (unable to open database file: Permission denied)"},
      {fs::perms::owner_read, "is read-only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    PlayerPrefs(OpenSqlitePrefs(path)).SetInt("lives", 3);
    // Read while the file is still accessible, as the reference for the comparison after the
    // refusal.
    const std::string bytes = ReadFile(path);
    fs::permissions(path, c.perms);
    try {
      OpenSqlitePrefs(path);
      ADD_FAILURE() << "opened";
    } catch (const PrefsError& e) {
      EXPECT_THAT(e.what(), HasSubstr("'" + path + "' " + c.reason));
    }
    // Access is restored before reading: with no permissions ReadFile would return an empty string
    // and the comparison would fail.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(path), bytes);
  }
}

TEST_F(SqlitePrefsTest, RowsThisStoreDoesNotWriteReadAsAbsentAndAreKept) {
  {
    PlayerPrefs prefs(OpenSqlitePrefs(file_));
    prefs.SetInt("good", 5);
  }
  // Each row breaks one rule: a kind other than 0, 1 or 2, the integer 4294967296 (two to the
  // 32nd, beyond int32_t), text where a number belongs, negative float bits, a string row without
  // its string, or a kind that is itself text.
  Sql(file_,
      "INSERT INTO prefs VALUES('unknown kind', 9, 1, NULL);"
      "INSERT INTO prefs VALUES('int too wide', 0, 4294967296, NULL);"
      "INSERT INTO prefs VALUES('int as text', 0, 'five', NULL);"
      "INSERT INTO prefs VALUES('float bits negative', 1, -1, NULL);"
      "INSERT INTO prefs VALUES('string missing', 2, NULL, NULL);"
      "INSERT INTO prefs VALUES('kind as text', 'int', 1, NULL);");
  {
    PlayerPrefs prefs(OpenSqlitePrefs(file_));
    EXPECT_EQ(prefs.GetInt("good"), 5);
    for (const char* key :
         {"unknown kind", "int too wide", "int as text", "float bits negative", "string missing", "kind as text"}) {
      SCOPED_TRACE(key);
      // Such a row must look the same as a missing key through every getter, whatever default is
      // passed.
      EXPECT_FALSE(prefs.HasKey(key));
      EXPECT_EQ(prefs.GetInt(key, -3), -3);
      EXPECT_EQ(prefs.GetFloat(key, -3.0f), -3.0f);
      EXPECT_EQ(prefs.GetString(key, "d"), "d");
    }
  }
  // One good row and six odd ones: opening and reading must not clear away what the store cannot
  // interpret.
  EXPECT_EQ(SqlCount(file_, "SELECT count(*) FROM prefs"), 7);
}

// A child process of the test helper program, its standard output on a pipe.
class HelperProcess {
 public:
  // Starts the helper with the given arguments. On failure it throws, and the object never exists,
  // so the constructor has to release what it opened by itself.
  explicit HelperProcess(const std::vector<std::string>& args) {
    int fds[2];
    // Close-on-exec keeps both pipe ends from leaking into the helper. The copy that dup2 makes as
    // its standard output does not carry the flag and stays open.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> all{BUBBLE_TEST_HELPER_BIN};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into the strings of `all`, so that vector must be complete before this
    // loop and must not change until the spawn has returned.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns its error code directly, so rc is tested and not errno.
    const int rc = posix_spawn(&pid_, BUBBLE_TEST_HELPER_BIN, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end, or reading would never reach the end of the output
    // even after the helper is gone.
    close(fds[1]);
    out_ = fds[0];
    if (rc != 0) {
      // The destructor does not run for an object whose constructor throws, so the read end is
      // closed here.
      close(out_);
      throw std::runtime_error("cannot start the test helper");
    }
  }
  ~HelperProcess() {
    // True only when nobody has waited for the helper, as after a failed ASSERT. It is then killed
    // and reaped, so a hanging helper does not outlive its test.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    close(out_);
  }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Output up to and without the next newline, or up to the end.
  std::string ReadLine() {
    // Reads one byte at a time so that nothing after the newline is taken from the pipe. If the
    // helper dies early the result is short or empty, and the caller's comparison with the
    // expected word fails instead of hanging.
    std::string line;
    char c;
    while (read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Blocks until the helper's end of the pipe is closed, so it suits helpers that finish or die by
  // themselves, not those that print a line and hang.
  std::string ReadAll() {
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out_, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<size_t>(n));
    return all;
  }
  // The wait status.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    // Marks the helper as reaped. Its process id may be reused from now on, so the destructor must
    // not signal it.
    pid_ = 0;
    return status;
  }
  // Only sends the signal; Wait must follow to collect the status. It has to come before Wait,
  // which resets pid_ to 0, and kill with 0 would signal the test's own process group.
  void Kill() { kill(pid_, SIGKILL); }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
};

TEST_F(SqlitePrefsTest, ValueCommittedBeforeTheProcessIsKilledIsThereAtTheNextOpen) {
  HelperProcess child({"prefs-set-and-hang", file_, "lives", "42"});
  // The line is the sign that the helper has reached the state to be tested; killing it sooner
  // would make the outcome depend on timing.
  ASSERT_EQ(child.ReadLine(), "ready");
  child.Kill();
  const int status = child.Wait();
  // Makes sure the helper died from the signal and did not exit normally, which could have closed
  // the store properly.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // Nothing closed the file: the value is only in the log.
  ASSERT_TRUE(fs::exists(file_ + "-wal"));
  EXPECT_GT(fs::file_size(file_ + "-wal"), 0u);

  PlayerPrefs prefs(OpenSqlitePrefs(file_));
  EXPECT_EQ(prefs.GetInt("lives", -1), 42);
  // This key must be absent: recovering the log may bring back only what was committed.
  EXPECT_FALSE(prefs.HasKey("lives.uncommitted"));
}

// A change is read at once and kept from its commit on; a store closed (or a process ended) before
// the commit drops it. The deletion of every key comes before the changes made after it.
TEST_F(SqlitePrefsTest, ChangesAreKeptFromTheirCommitOn) {
  {
    // Works on the backend directly, because a facade outside a batch commits after each change
    // and would leave nothing uncommitted to observe.
    std::unique_ptr<PrefsBackend> store = OpenSqlitePrefs(file_);
    store->Set("kept", int32_t{1});
    store->Set("deleted", int32_t{2});
    store->Commit();
    store->Set("kept", int32_t{10});
    store->Delete("deleted");
    store->Set("new", std::string("n"));
    // The uncommitted 10 is already what a read returns, although the next open finds the
    // committed 1.
    EXPECT_EQ(store->Get("kept"), PrefValue(int32_t{10}));
    EXPECT_FALSE(store->Get("deleted"));
  }
  {
    std::unique_ptr<PrefsBackend> store = OpenSqlitePrefs(file_);
    EXPECT_EQ(store->Get("kept"), PrefValue(int32_t{1}));
    EXPECT_EQ(store->Get("deleted"), PrefValue(int32_t{2}));
    EXPECT_FALSE(store->Get("new"));
    // "before" is set and wiped within one commit and must not survive it, while "after" must.
    // Applying the wipe last would lose both; ignoring the order would keep both.
    store->Set("before", int32_t{3});
    store->DeleteAll();
    store->Set("after", int32_t{4});
    // The key is already gone through DeleteAll, so this also covers deleting the same key twice
    // in one commit.
    store->Delete("kept");
    store->Commit();
  }
  std::unique_ptr<PrefsBackend> store = OpenSqlitePrefs(file_);
  for (const char* gone : {"kept", "deleted", "before"}) EXPECT_FALSE(store->Get(gone)) << gone;
  EXPECT_EQ(store->Get("after"), PrefValue(int32_t{4}));
}

TEST_F(SqlitePrefsTest, AFileHeldOpenByAnotherProcessIsRefused) {
  HelperProcess child({"prefs-set-and-hang", file_, "lives", "42"});
  ASSERT_EQ(child.ReadLine(), "ready");
  try {
    OpenSqlitePrefs(file_);
    ADD_FAILURE() << "opened";
  } catch (const PrefsError& e) {
    EXPECT_THAT(e.what(), HasSubstr("'" + file_ + "' is locked by another process"));
  }
  child.Kill();
  child.Wait();
  // The helper was killed without any cleanup, so this open shows that its lock ended with the
  // process and its committed value remained.
  EXPECT_EQ(PlayerPrefs(OpenSqlitePrefs(file_)).GetInt("lives"), 42);
}

// The first launch creates the file; a kill can fall between any two of its file operations, or
// in the middle of a write. The helper dies at the n-th operation that changes the disk, for every
// n up to the one at which it gets through. Each time, the next launch opens the store, reads the
// value as set or not at all, and writes.
TEST_F(SqlitePrefsTest, KillAtAnyMomentOfTheFirstCreationLeavesAStoreTheNextLaunchOpens) {
  int kills = 0;
  for (const char* torn : {"0", "1"}) {
    long operations = 0;
    // n grows until a run completes and sets operations, which ends the loop. If a creation takes
    // 12 operations, runs 1 to 12 die and run 13 gets through.
    for (long n = 1; operations == 0; ++n) {
      ASSERT_LT(n, 1000) << "the creation never got through";
      SCOPED_TRACE("killed at operation " + std::to_string(n) + (torn[0] == '1' ? ", its write torn" : ""));
      // Every round has to begin as a first launch, so the side files go too: a leftover log or
      // journal could otherwise affect the new database.
      fs::remove_all(file_);
      for (const char* suffix : {"-journal", "-wal", "-shm"}) fs::remove(file_ + suffix);
      HelperProcess child({"prefs-create-killed-at", file_, std::to_string(n), torn});
      const std::string out = child.ReadAll();
      const int status = child.Wait();
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && out.starts_with("completed ")) {
        // "completed " is 10 characters long, and the number of operations follows it.
        operations = std::stol(out.substr(10));
        // The helper would have died on reaching operation n, so a completed run must have counted
        // fewer.
        EXPECT_LT(operations, n);
      } else {
        // Any ending other than the planned kill, such as an error exit, stops the test and shows
        // the helper's output.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << out;
        ++kills;
      }
      try {
        {
          PlayerPrefs prefs(OpenSqlitePrefs(file_));
          const int lives = prefs.GetInt("lives", -1);
          // Either the whole value or none of it: anything else would mean that a half-written
          // state was accepted.
          EXPECT_TRUE(lives == 42 || lives == -1) << lives;
          // A run that got through has committed its value, so here a missing one is not
          // acceptable.
          if (operations != 0) {
            EXPECT_EQ(lives, 42);
          }
          prefs.SetInt("after", n);
        }
        // Opened once more, since reading from the store that wrote the value would not show that
        // it reached the file.
        PlayerPrefs prefs(OpenSqlitePrefs(file_));
        EXPECT_EQ(prefs.GetInt("after", -1), n);
      } catch (const PrefsError& e) {
        ADD_FAILURE() << e.what();
      }
    }
    // A first creation has more than a handful of steps: a file system that counted nothing would
    // test nothing.
    EXPECT_GT(operations, 5);
  }
  RecordProperty("kills", kills);
}

// The disk refuses the commit: the error names the file, the new value stays as the process reads
// it, and the next commit writes it.
TEST_F(SqlitePrefsTest, FailedCommitThrowsNamingTheFileAndTheNextCommitWritesTheChange) {
  HelperProcess child({"prefs-set-over-limit", file_, "name", "262144"});
  const std::string out = child.ReadAll();
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_THAT(out, HasSubstr("error: preference file '" + file_ + "' could not be written"));
  // The helper reports the full 1048576 bytes after the error and then the successful save, so the
  // order of the lines matters as well as their text.
  EXPECT_THAT(out, HasSubstr("value: 1048576 bytes\nsaved\n"));

  PlayerPrefs prefs(OpenSqlitePrefs(file_));
  EXPECT_EQ(prefs.GetString("name"), std::string(1 << 20, 'x'));
}

// A store that tells what it keeps from what it reads: `kept` is what a process started after a
// kill would find. Its commits can be made to fail.
class KeepingBackend final : public PrefsBackend {
 public:
  // Held apart from the backend because PlayerPrefs takes ownership of that; the test keeps its
  // own pointer to look at the state and to order failures.
  struct Shared {
    std::map<std::string, PrefValue> kept;
    int commits = 0;
    int failingCommits = 0;  // the next this many commits fail
  };
  // Starts from what was kept, as a reopened file would. values_ reads the member shared_, which
  // is declared and so initialised first; the parameter has been moved from by then.
  explicit KeepingBackend(std::shared_ptr<Shared> shared) : shared_(std::move(shared)), values_(shared_->kept) {}

  std::optional<PrefValue> Get(const std::string& key) const override {
    auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : std::optional<PrefValue>(it->second);
  }
  void Set(const std::string& key, const PrefValue& value) override { values_.insert_or_assign(key, value); }
  void Delete(const std::string& key) override { values_.erase(key); }
  void DeleteAll() override { values_.clear(); }
  void Commit() override {
    // Counted before the failure check, so the number is that of attempts, not of successes.
    ++shared_->commits;
    if (shared_->failingCommits > 0) {
      --shared_->failingCommits;
      throw PrefsError("preference file 'fake.db' could not be written (disk I/O error)");
    }
    // Replaces the kept state as a whole, which carries deletions over as well as new values.
    shared_->kept = values_;
  }
  void Flush() override { Commit(); }

 private:
  std::shared_ptr<Shared> shared_;
  std::map<std::string, PrefValue> values_;
};

TEST(PlayerPrefsBatchTest, ABatchCommitsOnceAtItsOutermostEndAndAChangeOutsideOneAtOnce) {
  auto shared = std::make_shared<KeepingBackend::Shared>();
  PlayerPrefs prefs(std::make_unique<KeepingBackend>(shared));
  prefs.SetInt("a", 1);
  prefs.DeleteKey("a");
  // One commit for the set and one for the deletion, as neither was inside a batch.
  EXPECT_EQ(shared->commits, 2);

  prefs.BeginBatch();
  prefs.SetInt("b", 2);
  prefs.BeginBatch();
  prefs.SetString("c", "three");
  // Ends only the inner batch. The outer one is still open, so the count stays at 2 and nothing is
  // kept yet.
  prefs.EndBatch();
  EXPECT_EQ(prefs.GetInt("b"), 2);
  EXPECT_EQ(prefs.GetString("c"), "three");
  EXPECT_TRUE(shared->kept.empty());
  EXPECT_EQ(shared->commits, 2);
  prefs.EndBatch();
  EXPECT_EQ(shared->commits, 3);
  EXPECT_EQ(shared->kept.size(), 2u);

  // Nothing changed: no commit. Save commits inside a batch too.
  prefs.BeginBatch();
  prefs.EndBatch();
  EXPECT_EQ(shared->commits, 3);
  prefs.BeginBatch();
  prefs.SetInt("d", 4);
  // Makes the fourth commit. The outer EndBatch then finds nothing pending, so the count does not
  // reach 5.
  prefs.Save();
  EXPECT_TRUE(shared->kept.contains("d"));
  prefs.EndBatch();
  EXPECT_EQ(shared->commits, 4);
}

TEST(PlayerPrefsBatchTest, AFailedCommitThrowsAndLeavesTheChangesForTheNextCommit) {
  auto shared = std::make_shared<KeepingBackend::Shared>();
  PlayerPrefs prefs(std::make_unique<KeepingBackend>(shared));
  shared->failingCommits = 1;
  // The change is applied before its commit is tried, so the exception reports that it was not
  // kept, not that it was undone.
  EXPECT_THROW(prefs.SetInt("lives", 3), PrefsError);
  EXPECT_EQ(prefs.GetInt("lives"), 3);
  EXPECT_TRUE(prefs.hasPending());
  EXPECT_TRUE(shared->kept.empty());

  prefs.BeginBatch();
  prefs.EndBatch();  // nothing changed in the batch, but the failed change is still due
  EXPECT_FALSE(prefs.hasPending());
  EXPECT_EQ(std::get<int32_t>(shared->kept.at("lives")), 3);
}

// Records what the store reads and keeps at each of its hooks.
class PrefsWriter final : public Component {
 public:
  std::shared_ptr<KeepingBackend::Shared> shared;
  std::vector<std::string> seen;
  // Turned off where a test needs frames without writes, so that only the hook under test can
  // cause a commit.
  bool writeFrames = true;

  void Update() override {
    if (!writeFrames) return;
    // Carries the frame number, which lets a reader of the kept state tell which frame's commit it
    // came from.
    world().prefs().SetInt("update", static_cast<int32_t>(world().frameCount()));
    world().prefs().SetInt("both", 1);
  }
  void LateUpdate() override {
    if (!writeFrames) return;
    // The frame's own changes are read, not yet kept.
    seen.push_back("late reads " + std::to_string(world().prefs().GetInt("update")) + ", kept " +
                   std::to_string(shared->kept.contains("update") ? std::get<int32_t>(shared->kept.at("update")) : 0));
    world().prefs().SetInt("both", 2);
  }
  void OnApplicationPause(bool paused) override { world().prefs().SetInt("paused", paused ? 1 : 0); }
  void OnApplicationFocus(bool focused) override { world().prefs().SetInt("focused", focused ? 1 : 0); }
  void OnApplicationQuit() override { world().prefs().SetInt("quit", 1); }
  void OnDestroy() override { world().prefs().SetInt("destroyed", 1); }
};

// A World on the fake backend with one writer in it. The World owns the writer, so the raw pointer
// is valid only while the World is.
struct WorldOnFake {
  std::shared_ptr<KeepingBackend::Shared> shared = std::make_shared<KeepingBackend::Shared>();
  std::unique_ptr<World> world;
  PrefsWriter* writer = nullptr;

  WorldOnFake() {
    WorldOptions options;
    options.prefs = std::make_unique<KeepingBackend>(shared);
    world = std::make_unique<World>(std::move(options));
    writer = world->CreateGameObject("writer")->AddComponent<PrefsWriter>();
    // Must be set before the first frame that writes, because LateUpdate reads through this
    // pointer.
    writer->shared = shared;
  }
  // Returns -1 for a key that was never committed, a value the writer itself does not store.
  int32_t Kept(const std::string& key) const {
    auto it = shared->kept.find(key);
    return it == shared->kept.end() ? -1 : std::get<int32_t>(it->second);
  }
};

TEST(WorldPrefsTest, AFrameCommitsItsChangesTogetherAtItsEnd) {
  WorldOnFake w;
  w.world->RunFrames(2);
  // In frame 1 the late hook reads 1 with nothing kept, shown as 0. The commit at the end of that
  // frame keeps 1, so frame 2 reads 2 against a kept 1.
  EXPECT_EQ(w.writer->seen, (std::vector<std::string>{"late reads 1, kept 0", "late reads 2, kept 1"}));
  // Two frames with three writes each give two commits, not six.
  EXPECT_EQ(w.shared->commits, 2);
  EXPECT_EQ(w.Kept("update"), 2);
  EXPECT_EQ(w.Kept("both"), 2);

  // A frame that changes nothing commits nothing.
  w.writer->writeFrames = false;
  w.world->RunFrames(3);
  EXPECT_EQ(w.shared->commits, 2);
}

// What the app's hooks write when the host pauses, unfocuses or quits it is kept when the call
// returns: a kill right after it (the World ended, no further hook) loses none of it.
TEST(WorldPrefsTest, PauseFocusAndQuitCommitWhatTheirHooksWrite) {
  const struct {
    const char* name;
    std::function<void(World&)> call;
    const char* key;
    int32_t value;
  } cases[] = {
      {"pause", [](World& w) { w.SetPaused(true); }, "paused", 1},
      {"resume", [](World& w) { w.SetPaused(false); }, "paused", 0},
      {"focus lost", [](World& w) { w.SetFocus(false); }, "focused", 0},
      {"quit", [](World& w) { w.Quit(); }, "quit", 1},
      {"quit (destruction)", [](World& w) { w.Quit(); }, "destroyed", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorldOnFake w;
    // With the frame writes off, the frame before the call commits nothing, so the single commit
    // expected below belongs to the call alone.
    w.writer->writeFrames = false;
    w.world->RunFrames(1);
    c.call(*w.world);
    // Quitting writes both "quit" and "destroyed", and still one commit must carry them.
    EXPECT_EQ(w.shared->commits, 1);
    EXPECT_EQ(w.Kept(c.key), c.value);
  }
}

TEST(WorldPrefsTest, AFailedCommitIsLoggedOnceAndItsChangesAreWrittenWithALaterOne) {
  WorldOnFake w;
  LogCapture log(w.world->log());
  // One failure for each of the three frames run next, so the first commit that can succeed falls
  // in the fourth frame.
  w.shared->failingCommits = 3;
  w.world->RunFrames(3);
  EXPECT_EQ(w.Kept("update"), -1);
  // Reads go on returning the latest value while the kept state has none of it.
  EXPECT_EQ(w.world->prefs().GetInt("update"), 3);
  // Three commits failed, yet the list holds a single message: the warning marks the start of the
  // trouble and is not repeated for each frame.
  EXPECT_EQ(log.Matching("Preferences not saved"),
            std::vector<std::string>{"Preferences not saved: preference file 'fake.db' could not be written (disk I/O "
                                     "error); the changes are kept and written with the next commit"});
  w.writer->writeFrames = false;
  w.world->RunFrames(1);  // nothing new in this frame; the earlier changes are still due
  EXPECT_EQ(w.Kept("update"), 3);
  EXPECT_EQ(log.Count("Preferences saved again"), 1u);
  // Still one after the recovery, which is announced by a message of its own.
  EXPECT_EQ(log.Count("Preferences not saved"), 1u);
}

// The real file: a value written in the pause hook, then the World ended at once (the system ending
// the app in the background) or the process killed.
TEST_F(SqlitePrefsTest, ValueWrittenWhenTheAppPausesIsKeptWhenItIsThenEnded) {
  {
    WorldOptions options;
    options.prefs = OpenSqlitePrefs(file_);
    World world(std::move(options));
    PrefsWriter* writer = world.CreateGameObject("writer")->AddComponent<PrefsWriter>();
    // Only there for the writer's LateUpdate, which reads through it. The World commits to the
    // real file, so this state stays empty.
    writer->shared = std::make_shared<KeepingBackend::Shared>();
    world.RunFrames(2);
    // The World is destroyed right after this without Quit, so the commit made by the pause is the
    // last one that can be relied on.
    world.SetPaused(true);
  }
  {
    PlayerPrefs prefs(OpenSqlitePrefs(file_));
    EXPECT_EQ(prefs.GetInt("paused", -1), 1);
    EXPECT_EQ(prefs.GetInt("update", -1), 2);
    // Ending the World without quitting must leave no trace of the quit or destroy hooks in the
    // file.
    EXPECT_FALSE(prefs.HasKey("quit"));
    EXPECT_FALSE(prefs.HasKey("destroyed"));
  }

  // Removes the first half's result, so the values read below can only come from the helper.
  fs::remove(file_);
  HelperProcess child({"world-pause-and-hang", file_});
  // Printed once the pause call has returned, so the kill cannot come before the commit that is
  // being tested.
  ASSERT_EQ(child.ReadLine(), "paused");
  child.Kill();
  const int status = child.Wait();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  PlayerPrefs prefs(OpenSqlitePrefs(file_));
  EXPECT_EQ(prefs.GetInt("paused", -1), 1);
  EXPECT_EQ(prefs.GetInt("frames", -1), 3);
}

}  // namespace
}  // namespace engine
