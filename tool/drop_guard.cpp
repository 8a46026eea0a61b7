/*
 * Builds the text that drops the result table. The dialect form starts from the dialect's prelude
 * and adds one of three shapes by guard kind, handing the OBJECT_ID shape to the one-argument
 * form.
 */
#include "tool/drop_guard.h"

namespace vandrel {

std::string make_drop_guard(std::string_view result_table) {
  std::string guard = "IF OBJECT_ID (N'";
  for (char c : result_table) {
    // Only the quoted copy doubles apostrophes; the DROP below takes the name as it came.
    if (c == '\'') guard += '\'';
    guard += c;
  }
  guard += "', N'U') IS NOT NULL DROP TABLE ";
  guard += result_table;
  guard += ';';
  return guard;
}

std::string make_drop_guard(std::string_view result_table, const sql::Dialect& dialect) {
  std::string guard(dialect.guard_prelude);
  switch (dialect.drop_guard) {
    case sql::DropGuardKind::kObjectId:
      return guard + make_drop_guard(result_table);
    case sql::DropGuardKind::kPlsqlBlock: {
      // The DROP runs as dynamic SQL inside a literal.
      std::string drop = "DROP TABLE ";
      drop.append(result_table);
      guard += "BEGIN\n  EXECUTE IMMEDIATE '";
      // The name lands inside a quoted literal here, so it cannot be appended raw.
      sql::append_literal_body(&guard, drop, dialect);
      guard +=
          "';\nEXCEPTION\n  WHEN OTHERS THEN\n    IF SQLCODE != -942 THEN\n      RAISE;\n    END IF;\nEND;\n/";
      return guard;
    }
    case sql::DropGuardKind::kIfExists:
      break;
  }
  guard += "DROP TABLE IF EXISTS ";
  guard += result_table;
  guard += ';';
  return guard;
}

}  // namespace vandrel
