#include "tests/dbcheck/databases.h"

#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>
#include <variant>

#include "generator/sql_text.h"
#include "tests/dbcheck/clients.h"

namespace vandrel::testing {
namespace {

// Exact text of a number: reads back as the same double.
std::string number_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// A DOUBLE literal (an exponent makes it one) that reads back exactly.
std::string scientific_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17e", v);
  return buf;
}

std::string quoted(const std::string& name, char open, char close) {
  std::string out(1, open);
  for (char c : name) {
    out += c;
    if (c == close) out += c;
  }
  return out + close;
}

class Sqlite : public Database {
 public:
  Sqlite(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  ~Sqlite() override { sqlite3_close(db_); }
  const char* name() const override { return "SQLite"; }
  const char* style() const override { return "SQLITE"; }

  bool execute(const std::string& sql, std::string* error) override { return exec(sql, error); }
  bool exec(const std::string& sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    *error = std::string(message ? message : "?") + "\n" + sql;
    sqlite3_free(message);
    return false;
  }

  bool load(const std::string& table, const DataTable& data, std::string* error) override {
    std::string create = "CREATE TABLE " + table + " (";
    std::string insert = "INSERT INTO " + table + " VALUES (";
    for (size_t c = 0; c < data.columns.size(); ++c) {
      create += (c ? ", " : "") + quoted(data.columns[c].name, '"', '"') +
                (data.columns[c].text ? " TEXT" : " REAL");
      insert += c ? ", ?" : "?";
    }
    if (!exec("DROP TABLE IF EXISTS " + table, error) || !exec(create + ")", error)) return false;
    exec("BEGIN", error);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, (insert + ")").c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      *error = sqlite3_errmsg(db_);
      return false;
    }
    for (const auto& row : data.rows) {
      sqlite3_reset(stmt);
      for (size_t c = 0; c < row.size(); ++c) {
        int at = static_cast<int>(c) + 1;
        if (const auto* s = std::get_if<std::string>(&row[c])) {
          sqlite3_bind_text(stmt, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        } else if (const auto* d = std::get_if<double>(&row[c])) {
          sqlite3_bind_double(stmt, at, *d);
        } else {
          sqlite3_bind_null(stmt, at);
        }
      }
      if (sqlite3_step(stmt) != SQLITE_DONE) {
        *error = sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        return false;
      }
    }
    sqlite3_finalize(stmt);
    return exec("COMMIT", error);
  }

  std::vector<std::string> client() const override { return {"sqlite3", "-bail", path_}; }

  bool read(const std::string& result, std::vector<std::vector<Cell>>* rows, std::string* error) override {
    sqlite3_stmt* stmt = nullptr;
    std::string select = "SELECT * FROM " + result + " ORDER BY rowid";
    if (sqlite3_prepare_v2(db_, select.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      *error = sqlite3_errmsg(db_);
      return false;
    }
    rows->clear();
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<Cell> row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
          row.emplace_back();
        } else {
          const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          row.emplace_back(std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, c))));
        }
      }
      rows->push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return true;
  }

 private:
  sqlite3* db_;
  std::string path_;
};

class Postgres : public Database {
 public:
  Postgres(PGconn* conn, int port) : conn_(conn), port_(port) {}
  ~Postgres() override { PQfinish(conn_); }
  const char* name() const override { return "PostgreSQL"; }
  const char* style() const override { return "POSTGRESQL"; }

  bool execute(const std::string& sql, std::string* error) override { return exec(sql, error); }
  bool exec(const std::string& sql, std::string* error, PGresult** kept = nullptr) {
    PGresult* r = PQexec(conn_, sql.c_str());
    ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      *error = std::string(PQresultErrorMessage(r)) + sql.substr(0, 2000);
      PQclear(r);
      return false;
    }
    if (kept) *kept = r;
    else PQclear(r);
    return true;
  }

  std::string literal(const std::string& text) {
    char* escaped = PQescapeLiteral(conn_, text.data(), text.size());
    std::string out = escaped ? escaped : "NULL";
    PQfreemem(escaped);
    return out;
  }

  bool load(const std::string& table, const DataTable& data, std::string* error) override {
    std::string create = "CREATE TABLE " + table + " (";
    for (size_t c = 0; c < data.columns.size(); ++c) {
      // The column the statement's name finds: a bare name folds to lower
      // case on PostgreSQL (and a reserved word is written folded); any
      // other delimited name is taken as it is spelled.
      std::string written;
      vandrel::sql::append_identifier(&written, data.columns[c].name, vandrel::sql::dialects::kPostgresql);
      std::string name;
      if (written[0] == '"') {
        for (size_t i = 1; i + 1 < written.size(); ++i) {
          name += written[i];
          if (written[i] == '"') ++i;
        }
      } else {
        name = written;
        for (char& ch : name)
          if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      }
      create += (c ? ", " : "") + quoted(name, '"', '"') +
                (data.columns[c].text ? " TEXT" : " DOUBLE PRECISION");
    }
    std::string insert = "INSERT INTO " + table + " VALUES ";
    for (size_t r = 0; r < data.rows.size(); ++r) {
      insert += r ? ", (" : "(";
      for (size_t c = 0; c < data.rows[r].size(); ++c) {
        const Value& v = data.rows[r][c];
        insert += c ? ", " : "";
        if (const auto* s = std::get_if<std::string>(&v)) insert += literal(*s);
        else if (const auto* d = std::get_if<double>(&v)) insert += "'" + number_text(*d) + "'::float8";
        else insert += "NULL";
      }
      insert += ")";
    }
    return exec("DROP TABLE IF EXISTS " + table, error) && exec(create + ")", error) &&
           (data.rows.empty() || exec(insert, error));
  }

  // The file holds Shift-JIS texts (its first line says so to a client
  // that speaks UTF-8).
  std::vector<std::string> client() const override {
    return {"env", utf8_ ? "PGCLIENTENCODING=UTF8" : "PGCLIENTENCODING=SJIS", "psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1",
            "-p", std::to_string(port_), "-U", "postgres", "-d", "postgres"};
  }

  bool read(const std::string& result, std::vector<std::vector<Cell>>* rows, std::string* error) override {
    PGresult* r = nullptr;
    if (!exec("SELECT * FROM " + result + " ORDER BY ctid", error, &r)) return false;
    rows->clear();
    for (int i = 0; i < PQntuples(r); ++i) {
      std::vector<Cell> row;
      for (int c = 0; c < PQnfields(r); ++c) {
        if (PQgetisnull(r, i, c)) row.emplace_back();
        else row.emplace_back(std::string(PQgetvalue(r, i, c), static_cast<size_t>(PQgetlength(r, i, c))));
      }
      rows->push_back(std::move(row));
    }
    PQclear(r);
    return true;
  }

 private:
  PGconn* conn_;
  int port_;
};

class Mariadb : public Database {
 public:
  Mariadb(MYSQL* db, int port) : db_(db), port_(port) {}
  ~Mariadb() override { mysql_close(db_); }
  const char* name() const override { return "MariaDB"; }
  const char* style() const override { return "MYSQL"; }

  bool execute(const std::string& sql, std::string* error) override { return exec(sql, error); }
  bool exec(const std::string& sql, std::string* error) {
    if (mysql_real_query(db_, sql.data(), sql.size()) == 0) {
      if (MYSQL_RES* r = mysql_store_result(db_)) mysql_free_result(r);
      return true;
    }
    *error = std::string(mysql_error(db_)) + "\n" + sql.substr(0, 2000);
    return false;
  }

  std::string literal(const std::string& text) {
    std::string out(text.size() * 2 + 1, '\0');
    unsigned long n = mysql_real_escape_string(db_, out.data(), text.data(), text.size());
    return "'" + out.substr(0, n) + "'";
  }

  bool load(const std::string& table, const DataTable& data, std::string* error) override {
    std::string create = "CREATE TABLE " + table + " (";
    for (size_t c = 0; c < data.columns.size(); ++c) {
      create += (c ? ", " : "") + quoted(data.columns[c].name, '`', '`') +
                (!data.columns[c].text ? " DOUBLE"
                 : utf8_               ? " VARCHAR(200) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin"
                                       : " VARCHAR(200) CHARACTER SET cp932 COLLATE cp932_nopad_bin");
    }
    if (!exec("DROP TABLE IF EXISTS " + table, error) || !exec(create + ") ENGINE=InnoDB", error)) return false;
    // In statements of a few thousand rows, well within the server's
    // packet size.
    constexpr size_t kRowsPerInsert = 2000;
    for (size_t from = 0; from < data.rows.size(); from += kRowsPerInsert) {
      std::string insert = "INSERT INTO " + table + " VALUES ";
      for (size_t r = from; r < data.rows.size() && r < from + kRowsPerInsert; ++r) {
        insert += r > from ? ", (" : "(";
        for (size_t c = 0; c < data.rows[r].size(); ++c) {
          const Value& v = data.rows[r][c];
          insert += c ? ", " : "";
          if (const auto* s = std::get_if<std::string>(&v)) insert += literal(*s);
          else if (const auto* d = std::get_if<double>(&v)) insert += scientific_text(*d);
          else insert += "NULL";
        }
        insert += ")";
      }
      if (!exec(insert, error)) return false;
    }
    return true;
  }

  std::vector<std::string> client() const override {
    return {"mariadb", "-h", "127.0.0.1", "-P", std::to_string(port_), "-u", "root",
            utf8_ ? "--default-character-set=utf8mb4" : "--default-character-set=cp932", "vandrel_check"};
  }

  bool read(const std::string& result, std::vector<std::vector<Cell>>* rows, std::string* error) override {
    const std::string select = "SELECT * FROM " + result;
    if (mysql_real_query(db_, select.data(), select.size()) != 0) {
      *error = mysql_error(db_);
      return false;
    }
    MYSQL_RES* r = mysql_store_result(db_);
    if (r == nullptr) {
      *error = mysql_error(db_);
      return false;
    }
    rows->clear();
    const unsigned fields = mysql_num_fields(r);
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
      unsigned long* lengths = mysql_fetch_lengths(r);
      std::vector<Cell> cells;
      for (unsigned c = 0; c < fields; ++c) {
        if (row[c] == nullptr) cells.emplace_back();
        else cells.emplace_back(std::string(row[c], lengths[c]));
      }
      rows->push_back(std::move(cells));
    }
    mysql_free_result(r);
    return true;
  }

 private:
  MYSQL* db_;
  int port_;
};

}  // namespace

bool Database::run_file(const std::string& sql_file, const std::string& result, const std::string& log,
                        std::vector<std::vector<Cell>>* rows, std::string* error) {
  const int status = run_program(client(), sql_file, log);
  if (status != 0) {
    std::ifstream in(log, std::ios::binary);
    std::ostringstream said;
    said << in.rdbuf();
    *error = client()[0] + " exited with " + std::to_string(status) + " on " + sql_file + ":\n" +
             said.str().substr(0, 2000);
    return false;
  }
  return read(result, rows, error);
}

std::unique_ptr<Database> open_sqlite(const std::string& path, std::string* error) {
  sqlite3* db = nullptr;
  std::remove(path.c_str());
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    *error = db ? sqlite3_errmsg(db) : "no memory";
    sqlite3_close(db);
    return nullptr;
  }
  return std::make_unique<Sqlite>(db, path);
}

std::unique_ptr<Database> open_postgres(int port, std::string* error) {
  const std::string info =
      "host=127.0.0.1 port=" + std::to_string(port) + " user=postgres dbname=postgres connect_timeout=10";
  PGconn* conn = PQconnectdb(info.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    *error = PQerrorMessage(conn);
    PQfinish(conn);
    return nullptr;
  }
  if (PQsetClientEncoding(conn, "SJIS") != 0) {
    *error = "client encoding SJIS refused";
    PQfinish(conn);
    return nullptr;
  }
  auto db = std::make_unique<Postgres>(conn, port);
  // Backslashes in literals are plain characters, as the standard says.
  if (!db->exec("SET standard_conforming_strings = on", error) ||
      !db->exec("SET client_min_messages = warning", error)) {
    return nullptr;
  }
  return db;
}

std::unique_ptr<Database> open_mariadb(int port, std::string* error) {
  MYSQL* db = mysql_init(nullptr);
  mysql_options(db, MYSQL_SET_CHARSET_NAME, "cp932");
  if (mysql_real_connect(db, "127.0.0.1", "root", nullptr, nullptr, static_cast<unsigned>(port),
                         nullptr, 0) == nullptr) {
    *error = mysql_error(db);
    mysql_close(db);
    return nullptr;
  }
  auto maria = std::make_unique<Mariadb>(db, port);
  if (!maria->exec("CREATE DATABASE IF NOT EXISTS vandrel_check", error) ||
      !maria->exec("USE vandrel_check", error) ||
      // The server's defaults: backslashes escape inside string literals.
      !maria->exec("SET SESSION sql_mode = DEFAULT", error)) {
    return nullptr;
  }
  return maria;
}

}  // namespace vandrel::testing
