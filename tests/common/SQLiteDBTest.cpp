/*
 * Tests the SQLite wrapper against real database files in a temporary directory. Execute prepares
 * a query, binds the given values, and passes each row to the callback's OnRow, followed by
 * OnComplete, or calls OnError when binding or stepping fails. A query that cannot be prepared
 * answers false without calling any hook. The fixture opens a fresh database with one table for
 * every test, and its helpers run statements and collect rows as text.
 */
#include "common/SQLiteDB.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "platform/core/Event.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "tests/support/TestEnv.h"

namespace {

using Telvar::SQLiteCallback;
using Telvar::SQLiteDB;
using Telvar::SQLiteStatement;
using Telvar::SQLiteValue;

// Keeps every row as text of its first `columns` columns and counts the hooks.
class RecordingCallback : public SQLiteCallback {
 public:
  explicit RecordingCallback(int columns = 1, bool rowAnswer = true)
      : columns_(columns), rowAnswer_(rowAnswer) {}
  bool OnRow(const SQLiteStatement& statement) override {
    std::vector<std::wstring> row;
    // Each text is stored in a string of its own, because the statement moves on to the next row
    // after the hook.
    for (int i = 0; i < columns_; ++i) row.push_back(statement.GetText(i));
    rows.push_back(row);
    return rowAnswer_;
  }
  void OnComplete() override { ++completed; }
  void OnError() override { ++errors; }

  std::vector<std::vector<std::wstring>> rows;
  int completed = 0, errors = 0;

 private:
  int columns_;
  bool rowAnswer_;
};

class SQLiteDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db.Open(path));
    Run(L"CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER)");
  }
  void Run(const std::wstring& query, const std::vector<SQLiteValue>& values = {}) {
    RecordingCallback callback;
    ASSERT_TRUE(db.Execute(query, &callback, values)) << callback.errorText;
  }
  // Uses EXPECT because fatal assertions compile only in functions that return void.
  std::vector<std::vector<std::wstring>> Select(const std::wstring& query, int columns = 1) {
    RecordingCallback callback(columns);
    EXPECT_TRUE(db.Execute(query, &callback)) << callback.errorText;
    return callback.rows;
  }

  // The order of these members matters: path is built from dir, and db is destroyed before the
  // directory that holds its file.
  TestSupport::TempDir dir;
  std::wstring path = dir.File(L"datastore.ds");
  SQLiteDB db;
};

TEST_F(SQLiteDBTest, QueriesThatDoNotPrepareLeaveTheCallbackUntouched) {
  // Blank text and a lone comment compile to no statement at all, and SELEC is a syntax error, so
  // none of them reaches a step.
  for (const wchar_t* query : {L"", L"  \t\r\n ", L"SELEC nonsense", L"-- only a comment"}) {
    RecordingCallback callback;
    EXPECT_FALSE(db.Execute(query, &callback)) << query;
    EXPECT_EQ(callback.errors + callback.completed, 0) << query;
    EXPECT_EQ(callback.succeeded, 0) << query;
  }
  EXPECT_FALSE(db.Execute(L"SELECT 1", nullptr));
}

TEST_F(SQLiteDBTest, OnlyTheFirstStatementRunsAndEveryRowIsDelivered) {
  Run(L"INSERT INTO t (name) VALUES ('a'); INSERT INTO t (name) VALUES ('b')");
  // A count of 1 shows that the second INSERT in the same string was ignored, which is why 'b' is
  // inserted again below.
  EXPECT_EQ(Select(L"SELECT count(*) FROM t"), (std::vector<std::vector<std::wstring>>{{L"1"}}));
  Run(L"INSERT INTO t (name) VALUES ('b')");
  Run(L"INSERT INTO t (name) VALUES ('c')");
  RecordingCallback callback(1, false);  // answering false must not stop the rows
  ASSERT_TRUE(db.Execute(L"  SELECT name FROM t ORDER BY id", &callback));
  EXPECT_EQ(callback.rows, (std::vector<std::vector<std::wstring>>{{L"a"}, {L"b"}, {L"c"}}));
  EXPECT_EQ(callback.completed, 1);
  EXPECT_EQ(callback.succeeded, 1);
}

TEST_F(SQLiteDBTest, AFailedStepReportsTheDatabaseError) {
  Run(L"INSERT INTO t (id, name) VALUES (1, 'a')");
  RecordingCallback callback;
  // Preset to 1, so that the 0 checked below proves that the failed run cleared it.
  callback.succeeded = 1;
  EXPECT_FALSE(db.Execute(L"INSERT INTO t (id, name) VALUES (1, 'again')", &callback));
  EXPECT_EQ(callback.errors, 1);
  EXPECT_EQ(callback.errorCode, SQLITE_CONSTRAINT);
  EXPECT_NE(callback.errorText.find(L"UNIQUE"), std::wstring::npos) << callback.errorText;
  EXPECT_EQ(callback.succeeded, 0);
  EXPECT_EQ(db.GetErrorCode(), SQLITE_CONSTRAINT);
}

TEST_F(SQLiteDBTest, BoundValuesTravelVerbatimAndColumnsReadBack) {
  // Pasted into the SQL text, the quote would end the literal and the rest would run as a
  // statement of its own.
  const std::wstring hostile = L"x'); DROP TABLE t; --";
  const std::wstring wide = L"Gr\u00FC\u00DFe \U0001F600";
  // 2 to the power of 40 has only zeros in its low 32 bits, so a read cut to 32 bits would give 0
  // and a false flag.
  Run(L"INSERT INTO t (name, n) VALUES (?, ?)", {hostile, int64_t{1} << 40});
  Run(L"INSERT INTO t (name, n) VALUES (?, ?)", {wide, int64_t{0}});
  Run(L"INSERT INTO t (name, n) VALUES (?, ?)", {nullptr, nullptr});
  struct Row {
    std::wstring name;
    int64_t n;
    bool flag;
  };
  class Rows : public SQLiteCallback {
   public:
    bool OnRow(const SQLiteStatement& s) override {
      rows.push_back({s.GetText(0), s.GetInt64(1), s.GetBool(1)});
      return true;
    }
    std::vector<Row> rows;
  } rows;
  ASSERT_TRUE(db.Execute(L"SELECT name, n FROM t ORDER BY id", &rows));
  ASSERT_EQ(rows.rows.size(), 3u);
  EXPECT_EQ(rows.rows[0].name, hostile) << "the value must be stored, not run";
  EXPECT_EQ(rows.rows[0].n, int64_t{1} << 40);
  EXPECT_TRUE(rows.rows[0].flag);
  EXPECT_EQ(rows.rows[1].name, wide);
  EXPECT_FALSE(rows.rows[1].flag);
  EXPECT_EQ(rows.rows[2].name, L"") << "NULL reads as empty text";
  RecordingCallback callback;
  // Two values for one placeholder. Unlike a query that does not prepare, this one does reach
  // OnError.
  EXPECT_FALSE(db.Execute(L"INSERT INTO t (name) VALUES (?)", &callback, {L"a", L"b"}));
  EXPECT_EQ(callback.errors, 1) << "a value count that does not match is an error";
  EXPECT_EQ(callback.errorCode, SQLITE_RANGE);
  // A statement with nothing behind it reads as empty text and zero.
  EXPECT_EQ(SQLiteStatement().GetText(0), L"");
  EXPECT_EQ(SQLiteStatement().GetInt64(0), 0);
}

TEST_F(SQLiteDBTest, CloseAndOpenStates) {
  EXPECT_TRUE(db.IsOpen());
  EXPECT_TRUE(db.Close());
  EXPECT_FALSE(db.IsOpen());
  EXPECT_FALSE(db.Close()) << "closing a closed database answers false";
  EXPECT_EQ(db.GetErrorCode(), 0);
  RecordingCallback callback;
  EXPECT_FALSE(db.Execute(L"SELECT 1", &callback));
  ASSERT_TRUE(db.Open(path));
  // The table is still there after reopening, so it was read from the file; it holds no rows yet.
  EXPECT_EQ(Select(L"SELECT count(*) FROM t"), (std::vector<std::vector<std::wstring>>{{L"0"}}));
}

// Another connection holding an exclusive lock: the step waits a bounded time, then reports
// busy; released in time, the same query goes through.
TEST_F(SQLiteDBTest, ALockHeldByAnotherConnectionIsWaitedForWithinBounds) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(Platform::NativePath(path).c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The lock is not released during this first attempt, so a short limit lets it fail quickly.
  db.SetBusyTimeout(20);
  RecordingCallback busy;
  EXPECT_FALSE(db.Execute(L"INSERT INTO t (name) VALUES ('x')", &busy));
  EXPECT_EQ(busy.errorCode, SQLITE_BUSY);
  EXPECT_EQ(busy.errors, 1);

  // Far longer than the 50 ms the lock is still held, so the writer outlasts it even on a slow
  // machine.
  db.SetBusyTimeout(10000);
  std::thread holder([&] {
    // Nobody sets this event, so the wait simply lasts 50 ms.
    Platform::Event(true).Wait(50);  // let the writer start waiting
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  RecordingCallback waited;
  EXPECT_TRUE(db.Execute(L"INSERT INTO t (name) VALUES ('y')", &waited)) << waited.errorText;
  // The thread commits on the other connection, so that connection is closed only after the join.
  holder.join();
  sqlite3_close(other);
}

TEST(SQLiteDB, AFileThatIsNotADatabaseIsRefusedAndLeftAlone) {
  TestSupport::TempDir dir;
  const std::wstring path = dir.File(L"datastore.ds");
  const std::string garbage(4096, '\x5A');
  ASSERT_TRUE(Platform::WriteFileAtomically(path, garbage));
  SQLiteDB db;
  // SQLite does not read a file's content when it merely opens it, so Open has to access the
  // database for the damage to show here.
  EXPECT_FALSE(db.Open(path));
  EXPECT_FALSE(db.IsOpen());
  // The code and the message of a failed open can still be read although the database is not open.
  EXPECT_EQ(db.GetErrorCode(), SQLITE_NOTADB);
  EXPECT_FALSE(db.GetErrorMessage().empty());
  EXPECT_EQ(Platform::ReadWholeFile(path), garbage) << "a damaged file must not be overwritten";
}

}  // namespace
