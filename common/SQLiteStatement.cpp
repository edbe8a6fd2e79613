/*
 * Reads columns of the current row through SQLite, which converts a value stored as another type.
 */
#include "common/SQLiteStatement.h"

#include <sqlite3.h>

#include "platform/core/Text.h"

namespace Telvar {

int64_t SQLiteStatement::GetInt64(int column) const {
  return statement_ ? sqlite3_column_int64(statement_, column) : 0;
}

int SQLiteStatement::GetInt(int column) const {
  return statement_ ? sqlite3_column_int(statement_, column) : 0;
}

std::wstring SQLiteStatement::GetText(int column) const {
  if (!statement_) return {};
  const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement_, column));
  if (!text) return {};
  // Asked only after the UTF-16 text was fetched, so it measures that form; 6 bytes give 3 units.
  const int bytes = sqlite3_column_bytes16(statement_, column);
  return Platform::Utf16ToWide(std::u16string_view(text, static_cast<size_t>(bytes) / 2));
}

}  // namespace Telvar
