// ClickHouse, a server on 127.0.0.1 reached with clickhouse-client. The
// target table is a Distributed table over the two shards of the server's
// cluster "vandrel_shards" (databases shard1 and shard2 of the same
// server), every other row in each; the result comes back in no set order.
// Texts are bytes to ClickHouse: Shift-JIS both ways.
#include <cfloat>
#include <cmath>
#include <variant>

#include "generator/dialect.h"
#include "generator/sql_text.h"
#include "tests/dbcheck/databases.h"
#include "tests/dbcheck/engine_process.h"

namespace vandrel::testing {
namespace {

const sql::Dialect& kDialect = sql::dialects::kClickhouse;

std::string name_of(const std::string& name) {
  std::string out;
  sql::append_delimited_identifier(&out, name, kDialect);
  return out;
}

class Clickhouse : public Database {
 public:
  explicit Clickhouse(int port) : port_(std::to_string(port)) {}
  const char* name() const override { return "ClickHouse (two shards)"; }
  const char* style() const override { return "CLICKHOUSE"; }
  bool keeps_row_order() const override { return false; }
  int table_stride() const override { return 3; }

  std::vector<std::string> client() const override {
    return {"clickhouse-client", "--host", "127.0.0.1", "--port", port_, "--multiquery"};
  }

  bool execute(const std::string& sql, std::string* error) override {
    std::string output;
    return query(sql, &output, error);
  }

  bool load(const std::string& table, const DataTable& data, std::string* error) override {
    std::string columns;
    for (size_t c = 0; c < data.columns.size(); ++c) {
      columns += (c ? ", " : "") + name_of(data.columns[c].name) +
                 (data.columns[c].text ? " Nullable(String)" : " Nullable(Float64)");
    }
    std::string sql;
    for (const char* db : {"default", "shard1", "shard2"}) sql += "DROP TABLE IF EXISTS " + std::string(db) + "." + table + ";\n";
    for (const char* db : {"shard1", "shard2"})
      sql += "CREATE TABLE " + std::string(db) + "." + table + " (" + columns + ") ENGINE = Log;\n";
    sql += "CREATE TABLE default." + table + " (" + columns + ") ENGINE = Distributed(vandrel_shards, '', " + table +
           ");\n";
    for (int shard = 0; shard < 2; ++shard) {
      std::string values;
      for (size_t r = static_cast<size_t>(shard); r < data.rows.size(); r += 2) {
        values += values.empty() ? "(" : ", (";
        for (size_t c = 0; c < data.rows[r].size(); ++c) {
          const Value& v = data.rows[r][c];
          values += c ? ", " : "";
          if (const auto* s = std::get_if<std::string>(&v)) {
            values += "'";
            sql::append_literal_body(&values, *s, kDialect);
            values += "'";
          } else if (const auto* x = std::get_if<double>(&v)) {
            // A bare number in VALUES goes through the server's fast text
            // reader, which misses the last bit of one value in ten; in
            // parentheses it is an expression, read exactly.
            // Its parser refuses a subnormal number: that is a whole number
            // times the smallest normal one, over 2^52, each step exact.
            char buf[96];
            if (*x != 0 && std::fabs(*x) < DBL_MIN) {
              std::snprintf(buf, sizeof buf, "(%.0f * 2.2250738585072014e-308 / 4503599627370496)", std::ldexp(*x, 1074));
            } else {
              std::snprintf(buf, sizeof buf, "(%.17e)", *x);
            }
            values += buf;
          } else {
            values += "NULL";
          }
        }
        values += ")";
      }
      if (!values.empty()) sql += "INSERT INTO shard" + std::to_string(shard + 1) + "." + table + " VALUES " + values + ";\n";
    }
    return execute(sql, error);
  }

  // The guard's settings come first, as in the SQL file.
  bool run(const std::string& result, const std::string& statement, std::vector<std::vector<Cell>>* rows,
           std::string* error) override {
    std::string output;
    if (!query(std::string(kDialect.guard_prelude) + "DROP TABLE IF EXISTS " + result + ";\nCREATE TABLE " +
                   result + " ENGINE = Log AS " + statement + "\n;\nSELECT * FROM " + result + " FORMAT TabSeparated;\n",
               &output, error)) {
      return false;
    }
    *rows = parse_tab_separated(output);
    return true;
  }

  bool read(const std::string& result, std::vector<std::vector<Cell>>* rows, std::string* error) override {
    std::string output;
    if (!query("SELECT * FROM " + result + " FORMAT TabSeparated;\n", &output, error)) return false;
    *rows = parse_tab_separated(output);
    return true;
  }

 private:
  bool query(const std::string& sql, std::string* output, std::string* error) {
    if (run_program(client(), sql, output, error)) {
      return true;
    }
    *error += "\n" + sql.substr(0, 2000);
    return false;
  }

  std::string port_;
};

}  // namespace

std::unique_ptr<Database> open_clickhouse(int port, std::string* error) {
  auto db = std::make_unique<Clickhouse>(port);
  if (!db->execute("CREATE DATABASE IF NOT EXISTS shard1;\nCREATE DATABASE IF NOT EXISTS shard2;\n", error)) {
    return nullptr;
  }
  return db;
}

}  // namespace vandrel::testing
