// The statements written before the SELECT: they drop the result table when
// it exists, in the language of the style's database, so that the file can
// be run again.
#pragma once

#include <string>
#include <string_view>

#include "generator/sql_text.h"

namespace vandrel {

// "IF OBJECT_ID (N'<name>', N'U') IS NOT NULL DROP TABLE <name>;" where the
// name inside the quoted literal has each apostrophe written twice.
std::string make_drop_guard(std::string_view result_table);

// The guard of the dialect, without a final line feed:
//   MS          the guard above;
//   MYSQL       DROP TABLE IF EXISTS `<name>`;
//   ORACLE      a PL/SQL block that drops "<name>" and ignores only
//               ORA-00942 (no such table), ended by a "/" line;
//   POSTGRESQL  SET jit = off; on its own line, then
//               DROP TABLE IF EXISTS "<name>";
//   others      DROP TABLE IF EXISTS "<name>";
// The name is always delimited (closing delimiter doubled).
std::string make_drop_guard(std::string_view result_table, sql::Dialect dialect);

}  // namespace vandrel
