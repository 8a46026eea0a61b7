// Any bytes as a rule table file: when it loads, the generator makes its
// statement in each style. Either the statement is refused with a reason
// and nothing, or it is made whole: the statement handed over in pieces is
// the same bytes as the one made in one block, it starts with SELECT and
// ends with its line feed, and the generic form is one complete statement
// that SQLite accepts against a target table with every input variable as
// a column.
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "common/alloc.h"
#include "datasheet/DataSheet.h"
#include "fuzz/fuzz_support.h"
#include "generator/CVandrel.h"
#include "generator/sql_text.h"
#include "tests/support/keeping_sink.h"

namespace {

using namespace vandrel::fuzz;

constexpr const char* kStyles[] = {"MS", "ORACLE", "MYSQL", "ms"};

// Names that SQLite reads otherwise than the statement's databases do: a
// bare name that is an SQLite keyword (a known limit of the bare
// identifiers). Such statements are not checked on SQLite.
bool names_read_otherwise(const CVandrel& generator) {
  auto keyword = [](std::string_view name) {
    return sqlite3_keyword_check(name.data(), static_cast<int>(name.size())) != 0;
  };
  for (int32_t r = 0; r < generator.row_count; ++r) {
    if (keyword(generator.cells[r][generator.variable_column])) return true;
  }
  for (int32_t c = 0; c < generator.column_count; ++c) {
    if (keyword(generator.column_names[c])) return true;
  }
  return false;
}

// The target table "T" with one column for each variable name (SQLite
// folds ASCII case in column names, so names that differ only in case are
// one column).
std::string create_target(const CVandrel& generator) {
  std::set<std::string> seen;
  std::string sql = "CREATE TABLE T(";
  for (int32_t r = 0; r < generator.row_count; ++r) {
    std::string name = generator.cells[r][generator.variable_column];
    std::string folded = name;
    for (char& c : folded) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (!seen.insert(folded).second) continue;
    if (seen.size() > 1) sql += ", ";
    sql += '"';
    for (char c : name) {
      if (c == '"') sql += '"';
      sql += c;
    }
    sql += '"';
  }
  if (seen.empty()) sql += "unused";
  return sql + ")";
}

void check_on_sqlite(const CVandrel& generator, const std::string& statement) {
  if (names_read_otherwise(generator)) return;
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) fail("cannot open SQLite");
  const std::string create = create_target(generator);
  char* error = nullptr;
  if (sqlite3_exec(db, create.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string why = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    // Names SQLite cannot hold as columns (duplicates under its own
    // folding of non-ASCII case) leave the statement unchecked.
    if (why.find("duplicate column") != std::string::npos) return;
    fail("cannot create the target table", why + "\n" + create);
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, statement.c_str(), static_cast<int>(statement.size()), &stmt, &tail);
  const std::string why = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  if (rc != SQLITE_OK) fail("SQLite refuses the statement", why + "\n" + statement);
  for (; tail != nullptr && *tail != '\0'; ++tail) {
    if (*tail != ' ' && *tail != '\n') fail("more than one statement", statement);
  }
}

void check_style(DataSheet* sheet, const char* style) {
  CVandrel generator(sheet, "T", "R", style);
  char* made = nullptr;
  const int32_t rc = generator.make_select(&made);
  std::unique_ptr<char, void (*)(void*)> whole(made, vandrel::free_buffer);
  const std::string reason = generator.error_message();

  std::string pieces;
  const int32_t streamed = generator.write_select([&](std::string_view piece) { pieces.append(piece); });
  if (streamed != rc) fail("the two forms disagree on the result", std::to_string(rc) + " " + std::to_string(streamed));
  // As the tool makes it: cells read on demand, and each rule's conditions
  // put again by the sink for every CASE expression after the first.
  CVandrel lean(sheet, "T", "R", style, CVandrel::CellTexts::kOnDemand);
  vandrel::testing::KeepingSink sink;
  const int32_t sunk = lean.write_select(sink);
  if (sink.outside) fail("put again outside what was put");
  if (sunk != rc) fail("the sink's result differs", std::to_string(rc) + " " + std::to_string(sunk));
  if (rc != 0) {
    if (whole != nullptr) fail("a refused statement was handed over");
    if (reason.empty() || reason.back() != '\n') fail("refused without a reason line", reason);
    if (rc == -1 && !pieces.empty()) fail("a refused statement was begun", pieces);
    if (rc == -1 && !sink.text.empty()) fail("a refused statement was begun in the sink", sink.text);
    return;
  }
  if (whole == nullptr) fail("no statement");
  const std::string statement(whole.get());
  if (statement != pieces) fail("the statement in pieces differs", statement + "---\n" + pieces);
  if (statement != sink.text) fail("the statement through the sink differs", statement + "---\n" + sink.text);
  if (statement.rfind("SELECT", 0) != 0 || statement.back() != '\n') fail("not a whole statement", statement);
  if (vandrel::sql::dialect_of(style) == vandrel::sql::dialects::kStandard && style[0] == 'O') {
    check_on_sqlite(generator, statement);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = scratch_path("rules.kvt");
  write_file(path, data, size);
  {
    // A small row budget: a rule table worth fuzzing is a few kilobytes.
    DataSheet sheet(1);
    if (sheet.load_file(path.c_str())) {
      for (const char* style : kStyles) check_style(&sheet, style);
    }
  }
  if (scratch_file_count() != 0) fail("scratch file left behind");
  return 0;
}
