// DuckDB, run by node with the engine's npm package (tests/dbcheck/duckdb):
// each statement is run with the data it reads in a new in-memory
// database. DuckDB takes UTF-8 only: the Shift-JIS statement and data are
// handed to it in UTF-8, and its texts come back in Shift-JIS.
#include <fstream>
#include <sstream>
#include <variant>

#include "generator/dialect.h"
#include "generator/sql_text.h"
#include "tests/dbcheck/databases.h"
#include "tests/dbcheck/engine_process.h"

namespace vandrel::testing {
namespace {

class Duckdb : public Database {
 public:
  explicit Duckdb(std::string script) : script_(std::move(script)) {}
  const char* name() const override { return "DuckDB"; }
  const char* style() const override { return "DUCKDB"; }
  int table_stride() const override { return 3; }

  bool execute(const std::string& sql, std::string* error) override {
    std::string output;
    return query(sql, &output, error);
  }

  // Kept until the statement runs: the database lives for one run.
  bool load(const std::string& table, const DataTable& data, std::string* error) override {
    const sql::Dialect& d = sql::dialects::kDuckdb;
    std::string sql = "DROP TABLE IF EXISTS " + table + ";\nCREATE TABLE " + table + " (";
    for (size_t c = 0; c < data.columns.size(); ++c) {
      sql += c ? ", " : "";
      sql::append_delimited_identifier(&sql, data.columns[c].name, d);
      sql += data.columns[c].text ? " VARCHAR" : " DOUBLE";
    }
    sql += ");\n";
    for (size_t r = 0; r < data.rows.size(); ++r) {
      sql += r % 1000 == 0 ? (r ? ";\nINSERT INTO " : "INSERT INTO ") + table + " VALUES (" : ", (";
      for (size_t c = 0; c < data.rows[r].size(); ++c) {
        const Value& v = data.rows[r][c];
        sql += c ? ", " : "";
        if (const auto* s = std::get_if<std::string>(&v)) {
          sql += "'";
          sql::append_literal_body(&sql, *s, d);
          sql += "'";
        } else if (const auto* x = std::get_if<double>(&v)) {
          char buf[64];
          std::snprintf(buf, sizeof buf, "%.17e", *x);
          sql += std::string(buf) + "::DOUBLE";
        } else {
          sql += "NULL";
        }
      }
      sql += ")";
    }
    if (!data.rows.empty()) sql += ";\n";
    loaded_ = sql;
    (void)error;
    return true;
  }

  bool run(const std::string& result, const std::string& statement, std::vector<std::vector<Cell>>* rows,
           std::string* error) override {
    return run_script("DROP TABLE IF EXISTS " + result + ";\nCREATE TABLE " + result + " AS " + statement + "\n;\n",
                      result, rows, error);
  }

  // The file runs whole after the data's loading, in the same database.
  bool run_file(const std::string& sql_file, const std::string& result, const std::string& log,
                std::vector<std::vector<Cell>>* rows, std::string* error) override {
    (void)log;
    std::ifstream in(sql_file, std::ios::binary);
    std::ostringstream file;
    file << in.rdbuf();
    if (!in.is_open()) {
      *error = "cannot read " + sql_file;
      return false;
    }
    return run_script(file.str(), result, rows, error);
  }

 private:
  bool run_script(const std::string& script, const std::string& result, std::vector<std::vector<Cell>>* rows,
                  std::string* error) {
    std::string output;
    if (!query(loaded_ + script + "SELECT * FROM " + result + ";\n", &output, error)) return false;
    // Unescaped first: a Shift-JIS trail byte may be a backslash.
    *rows = parse_tab_separated(output);
    for (auto& row : *rows) {
      for (Cell& cell : row) {
        std::string cp932;
        if (cell && !utf8_to_cp932(*cell, &cp932)) {
          *error = "DuckDB gave a text that has no Shift-JIS form";
          return false;
        }
        if (cell) *cell = cp932;
      }
    }
    return true;
  }

  bool query(const std::string& sql, std::string* output, std::string* error) {
    std::string utf8;
    if (!cp932_to_utf8(sql, &utf8)) {
      *error = "the script has bytes that are not Shift-JIS";
      return false;
    }
    if (run_program({"node", script_}, utf8, output, error)) return true;
    *error += "\n" + sql.substr(0, 2000);
    return false;
  }

  std::string script_;
  std::string loaded_;
};

}  // namespace

std::unique_ptr<Database> open_duckdb(const std::string& folder, std::string* error) {
  auto db = std::make_unique<Duckdb>(folder + "/run_sql.js");
  if (!db->execute("SELECT 1", error)) return nullptr;
  return db;
}

}  // namespace vandrel::testing
