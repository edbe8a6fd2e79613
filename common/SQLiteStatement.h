// The statement handed to a row callback: column readers by zero-based position. Without a
// statement they answer 0, false or empty text.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3_stmt;

namespace Telvar {

class SQLiteStatement {
 public:
  explicit SQLiteStatement(sqlite3_stmt* statement = nullptr) : statement_(statement) {}

  int64_t GetInt64(int column) const;
  int GetInt(int column) const;
  // Any non-zero integer, also one beyond 32 bits.
  bool GetBool(int column) const { return GetInt64(column) != 0; }
  // Empty for NULL.
  std::wstring GetText(int column) const;

 private:
  sqlite3_stmt* statement_;  // not owned
};

}  // namespace Telvar
