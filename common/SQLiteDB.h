// One SQLite connection that runs one statement at a time and reports rows, completion and
// errors to a callback. No lock inside: its owner uses it from one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/SQLiteCallback.h"
#include "common/SQLiteStatement.h"

struct sqlite3;

namespace Telvar {

// A value bound to a "?" of a query: NULL, an integer or a text. Values from outside always
// travel this way, never spliced into the SQL text.
using SQLiteValue = std::variant<std::nullptr_t, int64_t, std::wstring>;

class SQLiteDB {
 public:
  // How long one step waits for another connection's lock before it counts as busy.
  static constexpr int kDefaultBusyTimeoutMs = 1000;

  SQLiteDB() = default;
  virtual ~SQLiteDB();
  SQLiteDB(const SQLiteDB&) = delete;
  SQLiteDB& operator=(const SQLiteDB&) = delete;

  // Opens (creating it when missing) after closing any open database. A file that is not a
  // database is refused here and left untouched; its error stays readable.
  bool Open(const std::wstring& path);
  // False when nothing is open or the database refuses to close (it then stays open).
  bool Close();
  bool IsOpen() const { return database_ != nullptr; }
  // The last error of the open database, or of the last failed Open; 0 / empty otherwise.
  int GetErrorCode() const;
  std::wstring GetErrorMessage() const;

  // Runs the first statement of `query` (further ones are ignored) with `parameters` bound to
  // its "?" in order. False without a callback, for a query that does not prepare (callback
  // untouched), and for a failed step (callback's error fields set, OnError called).
  bool Execute(const std::wstring& query, SQLiteCallback* callback,
               const std::vector<SQLiteValue>& parameters = {});

  void SetBusyTimeout(int milliseconds);

 private:
  sqlite3* database_ = nullptr;
  int busyTimeoutMs_ = kDefaultBusyTimeoutMs;
  int openErrorCode_ = 0;
  std::wstring openErrorMessage_;
};

}  // namespace Telvar
