// Generated rule tables, their FROM-only statement run on SQLite over a data
// table, every predicted cell checked against the rules evaluated directly.
#include <sqlite3.h>

#include <cmath>
#include <cstdio>

#include "generator/CVandrel.h"
#include "tests/generator/generator_fixture.h"
#include "tests/support/tree_tables.h"

namespace vandrel::testing {
namespace {

std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

class Database {
 public:
  Database() { EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
  ~Database() { sqlite3_close(db_); }
  sqlite3* get() { return db_; }

  void exec(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << "\n"
                                                                                   << sql;
  }

  void load(const DataTable& data, const char* table) {
    std::string create = std::string("CREATE TABLE ") + table + " (";
    std::string insert = std::string("INSERT INTO ") + table + " VALUES (";
    for (size_t c = 0; c < data.columns.size(); ++c) {
      create += (c ? ", " : "") + quoted(data.columns[c].name) + (data.columns[c].text ? " TEXT" : " REAL");
      insert += c ? ", ?" : "?";
    }
    exec(create + ")");
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, (insert + ")").c_str(), -1, &stmt, nullptr), SQLITE_OK);
    for (const auto& row : data.rows) {
      for (size_t c = 0; c < row.size(); ++c) {
        int at = static_cast<int>(c) + 1;
        if (std::holds_alternative<std::string>(row[c])) {
          const std::string& s = std::get<std::string>(row[c]);
          sqlite3_bind_text(stmt, at, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        } else if (std::holds_alternative<double>(row[c])) {
          sqlite3_bind_double(stmt, at, std::get<double>(row[c]));
        } else {
          sqlite3_bind_null(stmt, at);
        }
      }
      ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
  }

 private:
  sqlite3* db_ = nullptr;
};

Value column_value(sqlite3_stmt* stmt, int column, int32_t type) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
      return std::monostate();
    case SQLITE_TEXT:
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                         sqlite3_column_bytes(stmt, column));
    case SQLITE_INTEGER:
      if (type == kIntegerColumn) return static_cast<int32_t>(sqlite3_column_int64(stmt, column));
      return static_cast<double>(sqlite3_column_int64(stmt, column));
    default:
      if (type == kIntegerColumn) return static_cast<int32_t>(sqlite3_column_double(stmt, column));
      return sqlite3_column_double(stmt, column);
  }
}

class SqliteAgreement : public GeneratorTest {
 protected:
  // Makes the statement of `scenario` (the flat form, or the tree form with
  // `max_depth`), runs it on SQLite and checks every predicted cell; false
  // after reporting the first differing row. With `kept`, the data has one
  // more column of that name, the row's number, kept first in the result.
  bool agrees(const Scenario& scenario, const char* style, const Fills& fills, bool tree, int max_depth = 0,
              const char* kept = nullptr) {
    build(scenario.rules, style);
    DataTable data = scenario.data;
    if (kept != nullptr) {
      generator_->kept_columns = {kept};
      data.columns.push_back({kept, false});
      for (size_t r = 0; r < data.rows.size(); ++r) data.rows[r].push_back(static_cast<double>(r));
    }
    const int first_output = kept != nullptr ? 1 : 0;
    std::snprintf(generator_->text_fill, 1024, "%s", fills.text.c_str());
    std::snprintf(generator_->real_fill, 1024, "%.17g", fills.real);
    std::snprintf(generator_->int_fill, 1024, "%d", fills.integer);
    Made made;
    if (tree) {
      char* statement = nullptr;
      made.rc = generator_->make_tree_select(&statement, max_depth);
      if (statement != nullptr) made.sql = statement;
      vandrel::free_buffer(statement);
      made.error = generator_->error_message();
    } else {
      made = select();
    }
    EXPECT_EQ(made.rc, 0) << made.error;
    if (made.rc != 0) return false;

    Database db;
    db.load(data, "IrisIn");
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db.get(), made.sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db.get()) << "\n" << made.sql;
    if (stmt == nullptr) return false;
    size_t outputs = scenario.rules.columns.size() - 5;
    EXPECT_EQ(static_cast<size_t>(sqlite3_column_count(stmt)), first_output + outputs);

    size_t row = 0;
    bool reported = false;
    for (; sqlite3_step(stmt) == SQLITE_ROW && !reported; ++row) {
      if (row >= scenario.data.rows.size()) break;
      std::vector<Value> expected = predict(scenario.rules, scenario.data, row, fills);
      if (kept != nullptr && column_value(stmt, 0, kRealColumn) != Value(static_cast<double>(row))) {
        ADD_FAILURE() << "kept column " << kept << " of row " << row << " is " << describe(column_value(stmt, 0, kRealColumn));
        reported = true;
      }
      for (size_t c = 0; c < outputs && !reported; ++c) {
        Value got = column_value(stmt, first_output + static_cast<int>(c), scenario.rules.columns[5 + c].type);
        if (got != expected[c]) {
          ADD_FAILURE() << "first differing row, output " << c << ": got " << describe(got) << ", expected "
                        << describe(expected[c]) << "\n"
                        << describe_data_row(scenario.data, row) << "\n"
                        << describe_rule(scenario.rules, first_matching_rule(scenario.rules, scenario.data, row))
                        << "\n"
                        << made.sql;
          reported = true;
        }
      }
    }
    sqlite3_finalize(stmt);
    if (!reported) {
      EXPECT_EQ(row, scenario.data.rows.size());
    }
    return !reported && row == scenario.data.rows.size();
  }
};

Fills fills_for(uint32_t seed) {
  Fills fills;
  fills.text = seed % 2 ? "N/A 'x' \\" : "";
  fills.real = seed % 3 ? -1.5 : 0.0;
  fills.integer = static_cast<int32_t>(seed % 5) - 2;
  return fills;
}

TEST_F(SqliteAgreement, StatementsAgreeWithTheRulesOnSqlite) {
  const char* styles[] = {"ORACLE", "SQLITE"};
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RuleTableOptions options;
    options.seed = seed;
    options.rules = 10 + static_cast<int>(seed % 4) * 15;
    // SQLite reads a backslash literally, like every style but MYSQL.
    Scenario scenario = make_scenario(options);
    if (!agrees(scenario, styles[seed % 2], fills_for(seed), false)) break;
  }
}

// Both forms on the same rows: tree-shaped tables (numeric and category
// splits, gaps, NULLs, unknown and empty categories, values beyond the open
// sides) under several depth caps, and tables that are no tree (overlapping
// rules).
TEST_F(SqliteAgreement, TreeFormAgreesWithTheRulesOnSqlite) {
  // ORACLE's row limiting clause is Oracle's own, and SQLite cannot read
  // a "]" doubled inside MS delimiters; it reads these two.
  const char* styles[] = {"SQLITE", "POSTGRESQL"};
  const int caps[] = {0, 1, 2, 3, 5};
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("tree seed " + std::to_string(seed));
    TreeTableOptions options;
    options.seed = seed;
    options.leaves = 1 + static_cast<int>((seed * 37) % 150);
    options.category_splits = seed % 3 == 0 ? 0.7 : 0.3;
    Scenario scenario = make_tree_scenario(options);
    // A kept column named as a column of the joined values is the scored
    // row's own.
    const char* kept = seed % 4 == 0 ? "column1" : seed % 4 == 1 ? "row id" : nullptr;
    if (!agrees(scenario, styles[seed % 2], fills_for(seed), true, caps[seed % 5], kept)) break;
  }
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE("overlapping seed " + std::to_string(seed));
    RuleTableOptions options;
    options.seed = seed;
    options.rules = 5 + static_cast<int>(seed * 5);
    if (!agrees(make_scenario(options), styles[seed % 2], fills_for(seed), true, caps[seed % 5])) break;
  }
}

}  // namespace
}  // namespace vandrel::testing
