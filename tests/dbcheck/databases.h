// The databases the statements are run on: SQLite (embedded), PostgreSQL
// and MariaDB servers reached on 127.0.0.1. Texts travel as Shift-JIS bytes
// both ways (a UTF8 PostgreSQL database with client encoding SJIS; MariaDB
// columns in cp932 with a byte-exact collation over a cp932 connection);
// the Japanese values' check has the clients speak UTF-8 (use_utf8).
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
  // Runs one statement that returns no rows.
  virtual bool execute(const std::string& sql, std::string* error) = 0;
  // Runs "CREATE TABLE <result> AS " + statement and reads the result table
  // back in the order of the target's rows (where the engine keeps it).
  virtual bool run(const std::string& result, const std::string& statement, std::vector<std::vector<Cell>>* rows,
                   std::string* error) {
    return execute("DROP TABLE IF EXISTS " + result, error) &&
           execute("CREATE TABLE " + result + " AS " + statement, error) && read(result, rows, error);
  }
  // Whether the SQL file runs whole in the engine's own client here; an
  // engine that does not gets the bare statement of its style, run by run().
  virtual bool runs_files() const { return true; }
  // Runs the SQL file whole in the database's own client (its output in
  // `log`), then reads the result table it left, as run() does.
  virtual bool run_file(const std::string& sql_file, const std::string& result, const std::string& log,
                        std::vector<std::vector<Cell>>* rows, std::string* error);
  // Reads `result` back in the order of the target's rows.
  virtual bool read(const std::string& result, std::vector<std::vector<Cell>>* rows, std::string* error) {
    (void)result;
    (void)rows;
    *error = std::string(name()) + " reads no result table here";
    return false;
  }
  // The client's command line; the file is its standard input.
  virtual std::vector<std::string> client() const { return {}; }
  // False where the result's rows come back in no set order (rows read
  // from several shards): they are then matched to the target's rows by
  // their values.
  virtual bool keeps_row_order() const { return true; }
  // Of the random rule and tree tables, the engine takes every n-th: an
  // engine whose every statement costs a process or a server round of its
  // own takes fewer, the sample and the special tables all the same.
  virtual int table_stride() const { return 1; }
  // With `on`, text columns are loaded as columns of UTF-8 (utf8mb4 on
  // MariaDB; PostgreSQL's database is UTF-8 already) and the SQL file is
  // run by a client that speaks UTF-8, as a user's would: the file's own
  // first line must tell the client its texts are Shift-JIS. Off: the
  // Shift-JIS columns and clients of every other check.
  void use_utf8(bool on) { utf8_ = on; }

 protected:
  bool utf8_ = false;
};

// SQLite in the database file `path` (made when missing).
std::unique_ptr<Database> open_sqlite(const std::string& path, std::string* error);
std::unique_ptr<Database> open_postgres(int port, std::string* error);
std::unique_ptr<Database> open_mariadb(int port, std::string* error);
// `folder`: tests/dbcheck/duckdb, its packages installed (npm ci).
std::unique_ptr<Database> open_duckdb(const std::string& folder, std::string* error);
std::unique_ptr<Database> open_clickhouse(int port, std::string* error);

}  // namespace vandrel::testing
