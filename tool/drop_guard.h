// The statement written before the SELECT: drops the result table when it
// exists, so that the SELECT ... INTO can be run again.
#pragma once

#include <string>
#include <string_view>

namespace vandrel {

// "IF OBJECT_ID (N'<name>', N'U') IS NOT NULL DROP TABLE <name>;" where the
// name inside the quoted literal has each apostrophe written twice.
std::string make_drop_guard(std::string_view result_table);

}  // namespace vandrel
