// In-database scoring time of the statement forms: seeded tree-shaped rule
// tables (numeric and category splits, five output columns) over generated
// rows, on SQLite (embedded), on the PostgreSQL, MariaDB and ClickHouse
// servers that bench/tree_form_scoring.sh starts (ClickHouse through a
// Distributed table over two shards) and on DuckDB run by node. For each
// table and form: generation time and size of the statement, time to
// prepare it (the statement run on an empty table) and time to score the
// rows (CREATE TABLE ... AS the statement). The tree form is timed with its
// outputs found each way the engine takes (a CASE search over the rule
// numbers; a join to their values in the engine's spelling, not on
// ClickHouse, which runs it as a cross product; on DuckDB and ClickHouse
// an array of each output's values indexed by the rule number), whichever
// the style's record chooses. Not a test:
// it prints tables of figures.
//
// Environment: BENCH_WORK (a folder of our own); PG_PORT, MARIADB_PORT,
// CLICKHOUSE_PORT, DUCKDB_FOLDER (absent: that database is left out);
// BENCH_ROWS (default 200000); BENCH_FLAT_ROWS (rows the flat form is
// scored on, carried to all rows by its time per row: default 10000 at 500
// leaves, 2000 at 5,000 leaves); BENCH_LEAVES (500 or 5000: only that
// table); BENCH_DATABASES (names of the databases to run, e.g.
// "SQLite,PostgreSQL"; default all); BENCH_PREPARE (a list of leaf counts,
// e.g. "10000,20000": only the preparation time of the tree form's
// statements of those sizes on SQLite and PostgreSQL; the CASE search way
// only up to BENCH_PREPARE_SEARCH_MAX leaves, default 50000).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "common/alloc.h"
#include "generator/CVandrel.h"
#include "tests/dbcheck/databases.h"
#include "tests/support/rule_tables.h"
#include "tests/support/tree_tables.h"

using namespace vandrel::testing;
namespace fs = std::filesystem;
using vandrel::sql::TreeOutputs;

namespace {

using vandrel::bench::env_int;
using vandrel::bench::seconds_since;

// The ways a statement is written.
enum class Form { kFlat, kTreeSearch, kTreeJoin, kTreeArray };
const char* form_name(Form form) {
  return form == Form::kFlat         ? "flat"
         : form == Form::kTreeSearch ? "tree, outputs by CASE search"
         : form == Form::kTreeJoin   ? "tree, outputs by join"
                                     : "tree, outputs from arrays";
}

struct Statement {
  std::string sql;
  double generation = 0;  // seconds
};

Statement make_statement(const RuleTable& rules, const char* target, const char* style, Form form) {
  std::unique_ptr<DataSheet> sheet = make_sheet(rules);
  Statement out;
  auto t0 = std::chrono::steady_clock::now();
  auto g = std::make_unique<CVandrel>(sheet.get(), target, "scored", style);
  g->delivery = CVandrel::ResultDelivery::kSelect;
  if (form != Form::kFlat)
    g->set_tree_outputs(form == Form::kTreeSearch ? TreeOutputs::kCaseSearch
                        : form == Form::kTreeJoin   ? TreeOutputs::kValuesJoin
                                                    : TreeOutputs::kArrayIndex);
  char* text = nullptr;
  int rc = form == Form::kFlat ? g->make_select(&text) : g->make_tree_select(&text, 0);
  out.generation = seconds_since(t0);
  if (rc != 0 || text == nullptr) {
    std::fprintf(stderr, "statement failed: %d %s\n", rc, g->error_message());
    std::exit(1);
  }
  out.sql = text;
  vandrel::free_buffer(text);
  // The bare statement, without the end the SQL file gives it.
  while (!out.sql.empty() && (out.sql.back() == '\n' || out.sql.back() == ';')) out.sql.pop_back();
  return out;
}

bool is_duckdb(Database* db) { return std::string(db->name()) == "DuckDB"; }

// Seconds to run CREATE TABLE scored AS statement, or -1. DuckDB runs each
// statement in a new database with the rows loaded again: node times each
// statement there, and its time is that of the CREATE TABLE.
double timed_run(Database* db, const std::string& sql) {
  std::string error;
  if (is_duckdb(db)) {
    const fs::path times = fs::path(std::getenv("BENCH_WORK")) / "duckdb_times";
    setenv("VANDREL_DUCKDB_TIMES", times.c_str(), 1);
    std::vector<std::vector<Cell>> rows;
    const bool ran = db->run("scored", sql, &rows, &error);
    unsetenv("VANDREL_DUCKDB_TIMES");
    if (!ran) {
      std::fprintf(stderr, "%s: %s\n", db->name(), error.substr(0, 400).c_str());
      return -1;
    }
    // DROP, CREATE TABLE, SELECT: the last three statements.
    std::vector<double> seconds;
    std::ifstream in(times);
    for (double s; in >> s;) seconds.push_back(s);
    return seconds.size() >= 2 ? seconds[seconds.size() - 2] : -1;
  }
  db->execute("DROP TABLE IF EXISTS scored", &error);
  auto t0 = std::chrono::steady_clock::now();
  std::string create = "CREATE TABLE scored";
  if (std::string(db->style()) == "CLICKHOUSE")
    create = std::string(vandrel::sql::dialects::kClickhouse.guard_prelude) + create + " ENGINE = Log";
  if (!db->execute(create + " AS " + sql, &error)) {
    std::fprintf(stderr, "%s: %s\n", db->name(), error.substr(0, 400).c_str());
    return -1;
  }
  double s = seconds_since(t0);
  db->execute("DROP TABLE IF EXISTS scored", &error);
  return s;
}

TreeTableOptions table_options(int leaves, int rows) {
  TreeTableOptions options;
  options.seed = static_cast<uint32_t>(leaves);
  options.leaves = leaves;
  options.data_rows = rows;
  options.numeric_variables = 12;
  options.category_variables = 2;
  options.awkward_names = false;
  return options;
}

bool wanted(Database* db) {
  const char* only = std::getenv("BENCH_DATABASES");
  if (only == nullptr || *only == '\0') return true;
  // A name in the list is the start of the database's name.
  std::stringstream list(only);
  for (std::string item; std::getline(list, item, ',');)
    if (!item.empty() && std::string(db->name()).rfind(item, 0) == 0) return true;
  return false;
}

// The preparation time of the tree form's statements of each size.
void prepare_table(std::vector<std::unique_ptr<Database>>& dbs, const char* sizes) {
  std::printf("| leaves | database | outputs | size bytes | generation s | prepare s |\n|---|---|---|---|---|---|\n");
  std::stringstream list(sizes);
  for (std::string item; std::getline(list, item, ',');) {
    const int leaves = std::atoi(item.c_str());
    Scenario s = make_tree_scenario(table_options(leaves, 0));
    for (auto& db : dbs) {
      const std::string name = db->name();
      if ((name != "SQLite" && name != "PostgreSQL") || !wanted(db.get())) continue;
      std::string error;
      if (!db->load("bench_empty", s.data, &error)) {
        std::fprintf(stderr, "%s: load: %s\n", db->name(), error.c_str());
        continue;
      }
      for (Form form : {Form::kTreeSearch, Form::kTreeJoin}) {
        // The CASE search's preparation grows faster than its size.
        if (form == Form::kTreeSearch && leaves > env_int("BENCH_PREPARE_SEARCH_MAX", 50000)) continue;
        Statement st = make_statement(s.rules, "bench_empty", db->style(), form);
        const double prepare = timed_run(db.get(), st.sql);
        std::printf("| %d | %s | %s | %zu | %.2f | %.2f |\n", leaves, db->name(),
                    form == Form::kTreeSearch ? "CASE search" : "join", st.sql.size(), st.generation, prepare);
        std::fflush(stdout);
      }
    }
  }
}

// Flat, and the tree form both ways, on one database. DuckDB holds only the
// table loaded last.
void score_table(Database* db, const Scenario& s, const DataTable& empty, const DataTable& few, int leaves) {
  const int rows = static_cast<int>(s.data.rows.size());
  const int flat_rows = static_cast<int>(few.rows.size());
  std::string error;
  auto load = [&](const char* table, const DataTable& data) {
    if (is_duckdb(db) && !db->load(table, data, &error)) std::fprintf(stderr, "load: %s\n", error.c_str());
  };
  const char* style = db->style();
  const std::string engine = style;
  for (Form form : {Form::kTreeSearch, Form::kTreeJoin, Form::kTreeArray, Form::kFlat}) {
    if (form == Form::kTreeJoin && engine == "CLICKHOUSE") continue;
    if (form == Form::kTreeArray && engine != "CLICKHOUSE" && engine != "DUCKDB") continue;
    const bool flat = form == Form::kFlat;
    const int scored_rows = flat ? flat_rows : rows;
    Statement on_rows = make_statement(s.rules, flat ? "bench_few" : "bench_rows", style, form);
    Statement on_empty = make_statement(s.rules, "bench_empty", style, form);
    load("bench_empty", empty);
    const double prepare = timed_run(db, on_empty.sql);
    if (flat) {
      load("bench_few", few);
    } else {
      load("bench_rows", s.data);
    }
    const double scoring = timed_run(db, on_rows.sql);
    std::printf("| %d | %s | %s | %d | %.3f | %zu | %.3f | %.3f |", leaves, db->name(), form_name(form), scored_rows,
                on_rows.generation, on_rows.sql.size(), prepare, scoring);
    if (flat && scoring > 0) {
      // The time per row beyond preparation, carried to all the rows.
      const double estimate = prepare + (scoring - prepare) * rows / static_cast<double>(flat_rows);
      std::printf(" %.1f estimated for %d rows |", estimate, rows);
    } else {
      std::printf(" |");
    }
    std::printf("\n");
    std::fflush(stdout);
  }
}

}  // namespace

int main() {
  const char* work = std::getenv("BENCH_WORK");
  if (work == nullptr) {
    std::fprintf(stderr, "BENCH_WORK must name a folder\n");
    return 2;
  }
  fs::create_directories(fs::path(work) / "temp/ds");
  setenv("ROOTDIR", work, 1);
  const int rows = env_int("BENCH_ROWS", 200000);

  std::vector<std::unique_ptr<Database>> dbs;
  std::string error;
  auto add = [&](std::unique_ptr<Database> db) {
    if (db == nullptr) {
      std::fprintf(stderr, "cannot open a database: %s\n", error.c_str());
      std::exit(1);
    }
    dbs.push_back(std::move(db));
  };
  fs::remove(fs::path(work) / "bench.db");
  add(open_sqlite((fs::path(work) / "bench.db").string(), &error));
  if (const char* port = std::getenv("PG_PORT")) add(open_postgres(std::atoi(port), &error));
  if (const char* port = std::getenv("MARIADB_PORT")) add(open_mariadb(std::atoi(port), &error));
  if (const char* folder = std::getenv("DUCKDB_FOLDER")) add(open_duckdb(folder, &error));
  if (const char* port = std::getenv("CLICKHOUSE_PORT")) add(open_clickhouse(std::atoi(port), &error));
  for (auto& db : dbs)
    if (std::string(db->name()) == "PostgreSQL") db->execute("SET jit = off", &error);

  if (const char* sizes = std::getenv("BENCH_PREPARE"); sizes != nullptr && *sizes != '\0') {
    prepare_table(dbs, sizes);
    return 0;
  }
  std::printf("| leaves | database | form | rows | generation s | size bytes | prepare s | scoring s | flat, all rows |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (int leaves : {500, 5000}) {
    if (env_int("BENCH_LEAVES", leaves) != leaves) continue;
    Scenario s = make_tree_scenario(table_options(leaves, rows));
    const int flat_rows = std::min(rows, env_int("BENCH_FLAT_ROWS", leaves >= 5000 ? 2000 : 10000));
    DataTable empty = s.data;
    empty.rows.clear();
    DataTable few = s.data;
    few.rows.resize(static_cast<size_t>(flat_rows));
    for (auto& db : dbs) {
      if (!wanted(db.get())) continue;
      if (!db->load("bench_rows", s.data, &error) || !db->load("bench_empty", empty, &error) ||
          !db->load("bench_few", few, &error)) {
        std::fprintf(stderr, "%s: load: %s\n", db->name(), error.substr(0, 400).c_str());
        return 1;
      }
      score_table(db.get(), s, empty, few, leaves);
    }
  }
  return 0;
}
