// Generated rule tables, their FROM-only statement run on SQLite over a data
// table, every predicted cell checked against the rules evaluated directly.
#include <sqlite3.h>

#include <cmath>
#include <cstdio>

#include "generator/CVandrel.h"
#include "tests/generator/generator_fixture.h"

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

TEST_F(GeneratorTest, StatementsAgreeWithTheRulesOnSqlite) {
  const char* styles[] = {"ORACLE", "SQLITE"};
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RuleTableOptions options;
    options.seed = seed;
    options.rules = 10 + static_cast<int>(seed % 4) * 15;
    // SQLite reads a backslash literally, like every style but MYSQL.
    Scenario scenario = make_scenario(options);

    Fills fills;
    fills.text = seed % 2 ? "N/A 'x' \\" : "";
    fills.real = seed % 3 ? -1.5 : 0.0;
    fills.integer = static_cast<int32_t>(seed % 5) - 2;
    build(scenario.rules, styles[seed % 2]);
    std::snprintf(generator_->text_fill, 1024, "%s", fills.text.c_str());
    std::snprintf(generator_->real_fill, 1024, "%.17g", fills.real);
    std::snprintf(generator_->int_fill, 1024, "%d", fills.integer);
    Made made = select();
    ASSERT_EQ(made.rc, 0) << made.error;

    Database db;
    db.load(scenario.data, "IrisIn");
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), made.sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db.get()) << "\n" << made.sql;
    size_t outputs = scenario.rules.columns.size() - 5;
    ASSERT_EQ(static_cast<size_t>(sqlite3_column_count(stmt)), outputs);

    size_t row = 0;
    bool reported = false;
    for (; sqlite3_step(stmt) == SQLITE_ROW; ++row) {
      ASSERT_LT(row, scenario.data.rows.size());
      std::vector<Value> expected = predict(scenario.rules, scenario.data, row, fills);
      for (size_t c = 0; c < outputs && !reported; ++c) {
        Value got = column_value(stmt, static_cast<int>(c), scenario.rules.columns[5 + c].type);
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
    EXPECT_EQ(row, scenario.data.rows.size());
    if (reported) break;
  }
}

}  // namespace
}  // namespace vandrel::testing
