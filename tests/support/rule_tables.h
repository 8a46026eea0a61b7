// Rule tables for tests: a plain in-memory description, its DataSheet, a
// seeded random generator of awkward rule tables with a matching data table,
// and a direct evaluator of the rules over one data row (the first rule
// whose conditions all hold gives the predictions, else the fills).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "datasheet/DataSheet.h"

namespace vandrel::testing {

// A cell. In a rule table: std::string for a category column, int32_t for an
// integer column, double for a real column. In a data table or a prediction:
// std::monostate is NULL, std::string a text, double a number (integer
// predictions are int32_t).
using Value = std::variant<std::monostate, std::string, int32_t, double>;

struct TableColumn {
  std::string name;
  int32_t type;  // kCategoryColumn, kIntegerColumn or kRealColumn
};

// Columns 0 to 4: key, variable, category value, lower bound, upper bound;
// then the output columns.
struct RuleTable {
  std::vector<TableColumn> columns;
  std::vector<std::vector<Value>> rows;
};

// The rule table as a DataSheet (made with create_columns, init_categories,
// add_row and set_category). Needs ROOTDIR to point at a scratch root (see
// ScratchTest). Null when the sheet refuses the table.
std::unique_ptr<DataSheet> make_sheet(const RuleTable& table);

// A table of the target database. Column names are as the statement writes
// them (dots of the rule table already turned into "_").
struct DataColumn {
  std::string name;
  bool text;  // TEXT column (category variables), else a REAL column
};
struct DataTable {
  std::vector<DataColumn> columns;
  std::vector<std::vector<Value>> rows;  // monostate, std::string or double
};

struct RuleTableOptions {
  uint32_t seed = 1;
  int rules = 40;
  int data_rows = 300;
  // Shift-JIS bytes in names and texts (double-byte characters and
  // single-byte katakana).
  bool shift_jis = true;
  // Backslashes in texts.
  bool backslashes = true;
};

struct Scenario {
  RuleTable rules;
  DataTable data;
};

// A random rule table (category groups, groups joined by rows with an
// empty category value, ranges with finite and infinite bounds, outputs of
// every type including infinite and NaN reals, names that need delimiting,
// texts with apostrophes and "%") and a data table whose values sit on,
// just beside and away from the bounds, with some NULLs. Names are distinct
// without regard to ASCII case; no text ends in a blank.
Scenario make_scenario(const RuleTableOptions& options);

struct Fills {
  std::string text;
  double real = 0.0;
  int32_t integer = 0;
};

// The rules evaluated directly on data row `row`: the index of the first
// rule (runs of rows with equal keys) whose conditions all hold, or -1.
int first_matching_rule(const RuleTable& rules, const DataTable& data, size_t row);

// The predictions for data row `row`, one per output column: the matching
// rule's first-row values (an infinite or NaN real gives NULL), else the
// fills.
std::vector<Value> predict(const RuleTable& rules, const DataTable& data, size_t row, const Fills& fills);

// Readable forms for failure messages (bytes >= 0x80 and control bytes
// as \xNN).
std::string readable(const std::string& s);
std::string describe(const Value& value);
std::string describe_data_row(const DataTable& data, size_t row);
std::string describe_rule(const RuleTable& rules, int rule);

// Name of the database column that a rule-table variable stands for.
std::string column_name_of_variable(const std::string& variable);

}  // namespace vandrel::testing
