// In-database scoring time of the two statement forms: seeded tree-shaped
// rule tables (numeric and category splits, five output columns) over
// generated rows, on SQLite (embedded) and on the PostgreSQL and MariaDB
// servers that bench/tree_form_scoring.sh starts. For each table and form:
// generation time and size of the statement, time to prepare it (the
// statement run on an empty table) and time to score the rows (CREATE TABLE
// ... AS the statement). Not a test: it prints a table of figures.
//
// Environment: BENCH_WORK (a folder of our own), PG_PORT and MARIADB_PORT
// (absent: that database is left out), BENCH_ROWS (default 200000),
// BENCH_FLAT_ROWS_LARGE (rows for the flat form at 5,000 leaves, default
// 10000: the flat form takes minutes there; the tree form is then also
// timed on those rows so that the two compare on equal work), BENCH_LEAVES
// (500 or 5000: only that table), BENCH_DATABASES (names of the databases
// to run, e.g. "SQLite,PostgreSQL"; default all).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "generator/CVandrel.h"
#include "tests/dbcheck/databases.h"
#include "tests/support/rule_tables.h"
#include "tests/support/tree_tables.h"

using namespace vandrel::testing;
namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

struct Statement {
  std::string sql;
  double generation = 0;  // seconds
};

// Both forms of `rules` for `target` in `style`.
Statement make_statement(const RuleTable& rules, const char* target, const char* style, bool tree) {
  std::unique_ptr<DataSheet> sheet = make_sheet(rules);
  Statement out;
  auto t0 = std::chrono::steady_clock::now();
  auto g = std::make_unique<CVandrel>(sheet.get(), target, "scored", style);
  char* text = nullptr;
  int rc = tree ? g->make_tree_select(&text, 0) : g->make_select(&text);
  out.generation = seconds_since(t0);
  if (rc != 0 || text == nullptr) {
    std::fprintf(stderr, "statement failed: %d %s\n", rc, g->error_message());
    std::exit(1);
  }
  out.sql = text;
  vandrel::free_buffer(text);
  return out;
}

// Seconds to run CREATE TABLE scored AS statement, or -1.
double timed_run(Database* db, const std::string& sql) {
  std::string error;
  db->execute("DROP TABLE IF EXISTS scored", &error);
  auto t0 = std::chrono::steady_clock::now();
  if (!db->execute("CREATE TABLE scored AS " + sql, &error)) {
    std::fprintf(stderr, "%s: %s\n", db->name(), error.substr(0, 400).c_str());
    return -1;
  }
  double s = seconds_since(t0);
  db->execute("DROP TABLE IF EXISTS scored", &error);
  return s;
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
  const int large_flat_rows = env_int("BENCH_FLAT_ROWS_LARGE", 10000);

  std::vector<std::unique_ptr<Database>> dbs;
  std::string error;
  dbs.push_back(open_sqlite(&error));
  if (const char* port = std::getenv("PG_PORT")) dbs.push_back(open_postgres(std::atoi(port), &error));
  if (const char* port = std::getenv("MARIADB_PORT")) dbs.push_back(open_mariadb(std::atoi(port), &error));
  for (auto& db : dbs) {
    if (db == nullptr) {
      std::fprintf(stderr, "cannot open a database: %s\n", error.c_str());
      return 1;
    }
  }
  for (auto& db : dbs)
    if (std::string(db->name()) == "PostgreSQL") db->execute("SET jit = off", &error);

  std::printf("| leaves | database | rows | form | generation s | size bytes | prepare s | scoring s | speed-up |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (int leaves : {500, 5000}) {
    if (env_int("BENCH_LEAVES", leaves) != leaves) continue;
    TreeTableOptions options;
    options.seed = static_cast<uint32_t>(leaves);
    options.leaves = leaves;
    options.data_rows = rows;
    options.numeric_variables = 12;
    options.category_variables = 2;
    options.awkward_names = false;
    Scenario s = make_tree_scenario(options);
    DataTable empty = s.data;
    empty.rows.clear();
    DataTable few = s.data;
    few.rows.resize(std::min<size_t>(few.rows.size(), static_cast<size_t>(large_flat_rows)));

    for (auto& db : dbs) {
      const char* only = std::getenv("BENCH_DATABASES");
      if (only != nullptr && *only != '\0' && std::string(only).find(db->name()) == std::string::npos) continue;
      const char* style = db->style();
      const bool large = leaves >= 5000;
      if (!db->load("bench_rows", s.data, &error) || !db->load("bench_empty", empty, &error) ||
          (large && !db->load("bench_few", few, &error))) {
        std::fprintf(stderr, "%s: load: %s\n", db->name(), error.substr(0, 400).c_str());
        return 1;
      }
      double tree_time = 0;
      double tree_rows_time = 0;  // the tree form on all the rows
      for (bool tree : {true, false}) {
        Statement on_rows = make_statement(s.rules, large && !tree ? "bench_few" : "bench_rows", style, tree);
        Statement on_empty = make_statement(s.rules, "bench_empty", style, tree);
        const double prepare = timed_run(db.get(), on_empty.sql);
        const double scoring = timed_run(db.get(), on_rows.sql);
        const int scored_rows = large && !tree ? static_cast<int>(few.rows.size()) : rows;
        std::string speedup = "";
        if (tree) {
          tree_time = scoring;
          if (large) {
            // The tree form also on the flat form's rows.
            Statement tree_few = make_statement(s.rules, "bench_few", style, true);
            tree_time = timed_run(db.get(), tree_few.sql);
            std::printf("| %d | %s | %zu | tree | %.3f | %zu | %.3f | %.3f | |\n", leaves, db->name(), few.rows.size(),
                        tree_few.generation, tree_few.sql.size(), prepare, tree_time);
          }
        } else if (tree_time > 0 && scoring > 0) {
          char buf[32];
          std::snprintf(buf, sizeof buf, "%.1fx", scoring / tree_time);
          speedup = buf;
        }
        std::printf("| %d | %s | %d | %s | %.3f | %zu | %.3f | %.3f | %s |\n", leaves, db->name(), scored_rows,
                    tree ? "tree" : "flat", on_rows.generation, on_rows.sql.size(), prepare, scoring,
                    speedup.c_str());
        if (tree && large) tree_rows_time = scoring;
        if (!tree && large && scoring > 0 && tree_rows_time > 0) {
          // The flat form's time per row beyond its preparation, carried to
          // all the rows, against the tree form measured on all of them.
          const double estimate = prepare + (scoring - prepare) * rows / static_cast<double>(few.rows.size());
          std::printf("| %d | %s | %d | flat, estimated from the row above | | | | %.1f | %.1fx |\n", leaves,
                      db->name(), rows, estimate, estimate / tree_rows_time);
        }
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
