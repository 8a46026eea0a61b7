// The databases the statements are run on: SQLite (embedded), PostgreSQL
// and MariaDB servers reached on 127.0.0.1. Texts travel as Shift-JIS bytes
// both ways (a UTF8 PostgreSQL database with client encoding SJIS; MariaDB
// columns in cp932 with a byte-exact collation over a cp932 connection).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/rule_tables.h"

namespace vandrel::testing {

// One cell of a result: its text, or nothing for NULL.
using Cell = std::optional<std::string>;

class Database {
 public:
  virtual ~Database() = default;
  virtual const char* name() const = 0;
  // The style word that vandrel is given for this database.
  virtual const char* style() const = 0;
  // Replaces `table` with a table of the data.
  virtual bool load(const std::string& table, const DataTable& data, std::string* error) = 0;
  // Runs "CREATE TABLE <result> AS " + statement and reads the result table
  // back in the order of the target's rows.
  // Runs one statement that returns no rows.
  virtual bool execute(const std::string& sql, std::string* error) = 0;
  virtual bool run(const std::string& result, const std::string& statement,
                   std::vector<std::vector<Cell>>* rows, std::string* error) = 0;
  // False where the result's rows come back in no set order (rows read
  // from several shards): they are then matched to the target's rows by
  // their values.
  virtual bool keeps_row_order() const { return true; }
  // Of the random rule and tree tables, the engine takes every n-th: an
  // engine whose every statement costs a process or a server round of its
  // own takes fewer, the sample and the special tables all the same.
  virtual int table_stride() const { return 1; }
};

std::unique_ptr<Database> open_sqlite(std::string* error);
std::unique_ptr<Database> open_postgres(int port, std::string* error);
std::unique_ptr<Database> open_mariadb(int port, std::string* error);
// `folder`: tests/dbcheck/duckdb, its packages installed (npm ci).
std::unique_ptr<Database> open_duckdb(const std::string& folder, std::string* error);
std::unique_ptr<Database> open_clickhouse(int port, std::string* error);

}  // namespace vandrel::testing
