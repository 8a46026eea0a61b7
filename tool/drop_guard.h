// The statements written before the SELECT: they drop the result table when
// it exists, in the language of the style's database, so that the file can
// be run again.
#pragma once

#include <string>
#include <string_view>

#include "generator/dialect.h"
#include "generator/sql_text.h"

namespace vandrel {

// "IF OBJECT_ID (N'<name>', N'U') IS NOT NULL DROP TABLE <name>;" where the
// name inside the quoted literal has each apostrophe written twice.
std::string make_drop_guard(std::string_view result_table);

// The guard of the database, without a final line feed: its prelude line
// (POSTGRESQL: SET jit = off;), then by its kind
//   kObjectId    the guard above (MS);
//   kPlsqlBlock  a PL/SQL block that drops "<name>" and ignores only
//                ORA-00942 (no such table), ended by a "/" line (ORACLE);
//   kIfExists    DROP TABLE IF EXISTS <name> (the others).
// `result_table` is the name as the statement writes it
// (sql::written_table_name), so that the guard drops the table the
// statement makes.
std::string make_drop_guard(std::string_view result_table, const sql::Dialect& dialect);

}  // namespace vandrel
