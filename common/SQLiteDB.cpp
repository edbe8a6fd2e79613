/*
 * Opens a SQLite file and runs single statements, delivering rows and the outcome to a callback.
 * Execute prepares the statement, binds the values, then steps until it is done, fails or stays
 * busy too long; the callback's fields are set before its completion or error method runs. The
 * connection pointer is set only after a fully successful Open, so a failed one leaves its error
 * in separate fields. Callbacks run while the statement is still alive, so closing the database
 * from inside one is refused.
 */
#include "common/SQLiteDB.h"

#include <sqlite3.h>

#include <cwctype>

#include "platform/core/Paths.h"
#include "platform/core/Text.h"

namespace Telvar {
namespace {

// Further tries of a step that found the database busy; each try itself waits up to the busy
// time-out, so the whole wait stays bounded.
constexpr int kBusyRetries = 3;

// Finalizes on every way out of Execute; a statement left over would make sqlite3_close refuse.
// Finalizing null does nothing.
struct StatementFinalizer {
  sqlite3_stmt* statement = nullptr;
  ~StatementFinalizer() { sqlite3_finalize(statement); }
};

std::wstring MessageOf(sqlite3* database) {
  return Platform::Utf8ToWide(sqlite3_errmsg(database));
}

void ReportError(SQLiteCallback& callback, int code, std::wstring text) {
  callback.errorCode = code;
  callback.errorText = std::move(text);
  callback.succeeded = 0;
  callback.OnError();
}

int BindAll(sqlite3_stmt* statement, const std::vector<SQLiteValue>& parameters) {
  // SQLite would treat a missing value as NULL without complaint, so the counts are compared
  // first.
  if (sqlite3_bind_parameter_count(statement) != static_cast<int>(parameters.size()))
    return SQLITE_RANGE;
  for (size_t i = 0; i < parameters.size(); ++i) {
    // SQLite numbers parameters from 1, the vector from 0.
    const int index = static_cast<int>(i) + 1;
    const SQLiteValue& value = parameters[i];
    int result = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(value)) {
      result = sqlite3_bind_null(statement, index);
    } else if (const auto* number = std::get_if<int64_t>(&value)) {
      result = sqlite3_bind_int64(statement, index, *number);
    } else {
      const std::string text = Platform::WideToUtf8(std::get<std::wstring>(value));
      // SQLITE_TRANSIENT makes SQLite take its own copy, needed because `text` is gone before the
      // statement runs. An empty text is bound as '' and not as NULL.
      result = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT);
    }
    if (result != SQLITE_OK) return result;
  }
  return SQLITE_OK;
}

}  // namespace

SQLiteDB::~SQLiteDB() { Close(); }

bool SQLiteDB::Open(const std::wstring& path) {
  if (IsOpen()) Close();
  openErrorCode_ = 0;
  openErrorMessage_.clear();
  sqlite3* database = nullptr;
  int result = sqlite3_open_v2(Platform::NativePath(path).c_str(), &database,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (result == SQLITE_OK) {
    // Set before the schema is read, so that this first read already waits for another
    // connection's lock.
    sqlite3_busy_timeout(database, busyTimeoutMs_);
    // SQLite reads the file lazily; reading the schema now turns a damaged or foreign file
    // into an error at open, before anything could be written to it.
    result = sqlite3_exec(database, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  }
  if (result != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the error and must be closed. Code
    // and message are read first, since closing destroys them.
    openErrorCode_ = database ? sqlite3_errcode(database) : result;
    openErrorMessage_ = database ? MessageOf(database) : Platform::Utf8ToWide(sqlite3_errstr(result));
    sqlite3_close(database);
    return false;
  }
  database_ = database;
  return true;
}

bool SQLiteDB::Close() {
  if (!database_) return false;
  // On refusal the pointer is kept, so the connection stays usable and can be closed later.
  if (sqlite3_close(database_) != SQLITE_OK) return false;
  database_ = nullptr;
  return true;
}

int SQLiteDB::GetErrorCode() const {
  return database_ ? sqlite3_errcode(database_) : openErrorCode_;
}

std::wstring SQLiteDB::GetErrorMessage() const {
  return database_ ? MessageOf(database_) : openErrorMessage_;
}

void SQLiteDB::SetBusyTimeout(int milliseconds) {
  busyTimeoutMs_ = milliseconds;
  if (database_) sqlite3_busy_timeout(database_, milliseconds);
}

bool SQLiteDB::Execute(const std::wstring& query, SQLiteCallback* callback,
                       const std::vector<SQLiteValue>& parameters) {
  if (!callback || !database_) return false;
  size_t start = 0;
  while (start < query.size() && std::iswspace(static_cast<wint_t>(query[start]))) ++start;
  if (start == query.size()) return false;
  const std::string sql = Platform::WideToUtf8(std::wstring_view(query).substr(start));
  StatementFinalizer prepared;
  const char* tail = nullptr;
  // A query holding only a comment prepares without error but gives no statement, hence the second
  // test.
  if (sqlite3_prepare_v2(database_, sql.c_str(), static_cast<int>(sql.size()), &prepared.statement,
                         &tail) != SQLITE_OK ||
      !prepared.statement)
    return false;
  if (int result = BindAll(prepared.statement, parameters); result != SQLITE_OK) {
    // A wrong count is found before SQLite is asked, so the connection has no message for it.
    ReportError(*callback, result,
                result == SQLITE_RANGE ? L"the number of values does not match the query"
                                       : MessageOf(database_));
    return false;
  }
  int busyTries = 0;
  for (;;) {
    const int result = sqlite3_step(prepared.statement);
    if (result == SQLITE_ROW) {
      busyTries = 0;
      // The wrapper borrows the running statement, so OnRow must copy out the columns it wants
      // before it returns.
      callback->OnRow(SQLiteStatement(prepared.statement));
      continue;
    }
    if (result == SQLITE_DONE) {
      // Clears what an earlier run left, so one callback object can serve several queries.
      callback->errorCode = 0;
      callback->errorText.clear();
      callback->succeeded = 1;
      callback->OnComplete();
      return true;
    }
    if (result == SQLITE_BUSY) {
      // Three retries after the first try make four steps; at the default 1000 ms that is about
      // four seconds at most. Each row received starts the count anew.
      if (++busyTries <= kBusyRetries) {
        continue;
      }
      callback->errorCode = SQLITE_BUSY;
      callback->succeeded = 0;
      callback->OnError();
      return false;
    }
    ReportError(*callback, sqlite3_errcode(database_), MessageOf(database_));
    return false;
  }
}

}  // namespace Telvar
