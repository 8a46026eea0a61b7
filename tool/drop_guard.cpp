#include "tool/drop_guard.h"

namespace vandrel {

std::string make_drop_guard(std::string_view result_table) {
  std::string guard = "IF OBJECT_ID (N'";
  for (char c : result_table) {
    if (c == '\'') guard += '\'';
    guard += c;
  }
  guard += "', N'U') IS NOT NULL DROP TABLE ";
  guard += result_table;
  guard += ';';
  return guard;
}

}  // namespace vandrel
