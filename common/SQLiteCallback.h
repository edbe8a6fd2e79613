// The result sink of one query: rows, completion and errors. Callers derive from it to
// collect rows and read the outcome from its fields.
#pragma once

#include <string>

namespace Telvar {

class SQLiteStatement;

class SQLiteCallback {
 public:
  virtual ~SQLiteCallback() = default;
  // Called for each row; the answer does not stop the query.
  virtual bool OnRow(const SQLiteStatement& statement) {
    (void)statement;
    return true;
  }
  virtual void OnComplete() {}
  virtual void OnError() {}

  int succeeded = 0;
  std::wstring errorText;
  int errorCode = 0;
};

}  // namespace Telvar
