// Scoring time of a model's statement against the flat per-tree form, in
// SQLite (embedded), on the PostgreSQL and MariaDB servers that
// bench/model_scoring.sh starts, and in DuckDB (node with the engine's
// package, tests/dbcheck/duckdb). The models and rows come from
// bench/model_scoring.py. Not a test: it prints a table of figures, and
// says where a statement's predictions differ from the other form's or the
// library's own.
//
// The flat form is what scoring tools commonly write: per tree one CASE
// with a WHEN per leaf, the AND of every condition on the leaf's path; the
// trees summed (pairwise, as ours, so that every engine takes the
// expression), then the link. Its conditions are the exact ones ours uses
// (the float32 boundary of an XGBoost split), so that both forms give the
// same predictions; the rows hold no NULLs, so it leaves missing values out.
//
// Environment: BENCH_DATA (the folder model_scoring.py wrote), BENCH_WORK (a
// folder of our own), PG_PORT, MARIADB_PORT (absent: left out), DUCKDB_DIR
// (tests/dbcheck/duckdb with its packages) and DUCKDB_SCRIPT
// (bench/model_scoring_duckdb.js), else DuckDB is left out; BENCH_ROWS
// (rows scored, default all in rows.csv), BENCH_FLAT_ROWS (rows the flat
// form is timed on, default 20000; its time on all rows is then carried
// from them; the 2,000-tree model is run on these rows too), BENCH_MODELS (e.g. "xgb,forest"; default all), BENCH_DATABASES
// (e.g. "SQLite,PostgreSQL"; default all).
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "generator/dialect.h"
#include "platform/env.h"
#include "generator/model_statement.h"
#include "generator/sql_text.h"
#include "model/model_file.h"
#include "tests/dbcheck/databases.h"
#include "tests/dbcheck/engine_process.h"

using namespace vandrel;
using namespace vandrel::testing;
namespace fs = std::filesystem;

namespace {

using vandrel::bench::env_int;
using vandrel::bench::seconds_since;

bool chosen(const char* variable, const std::string& name) {
  const char* only = std::getenv(variable);
  return only == nullptr || *only == '\0' || std::string(only).find(name) != std::string::npos;
}

std::string number(double value) {
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  return std::string(buffer, result.ptr);
}

std::string pairwise(const std::vector<std::string>& terms, size_t a, size_t b) {
  if (b - a == 1) return terms[a];
  const size_t middle = a + (b - a) / 2;
  return "(" + pairwise(terms, a, middle) + " + " + pairwise(terms, middle, b) + ")";
}

// The flat per-tree form.
class FlatWriter {
 public:
  FlatWriter(const model::TreeModel& model, const sql::Dialect& dialect) : model_(model), dialect_(dialect) {}

  // One CASE: a WHEN per leaf, `leaf` giving its value.
  template <typename Leaf>
  std::string tree(const model::Tree& tree, const Leaf& leaf) {
    std::string out = "CASE";
    std::vector<std::string> path;
    walk(tree, 0, leaf, &path, &out);
    return out + " END";
  }

  std::string statement(std::string_view target, std::vector<std::string>* names) {
    std::vector<std::string> columns;
    if (model_.combination == model::Combination::kSum) {
      // Binary logistic: the probability of the positive class.
      std::vector<std::string> terms;
      for (const model::Tree& t : model_.trees) {
        terms.push_back(tree(t, [&](const model::Tree&, const model::Node& n) { return number(t.weight * n.value); }));
      }
      const std::string m = number(model_.outputs[0].intercept) + " + " + pairwise(terms, 0, terms.size());
      columns.push_back("1 / (1 + EXP(-(" + m + ")))");
      names->push_back("Prob_" + model_.classes[model_.positive_class]);
    } else {
      // Averaged class distributions: per class a sum of the trees.
      for (size_t k = 0; k < model_.classes.size(); ++k) {
        std::vector<std::string> terms;
        for (const model::Tree& t : model_.trees) {
          terms.push_back(tree(t, [&](const model::Tree& tr, const model::Node& n) {
            return number(tr.probabilities[static_cast<size_t>(n.distribution) + k]);
          }));
        }
        columns.push_back(pairwise(terms, 0, terms.size()) + " / " + number(static_cast<double>(terms.size())));
        names->push_back("Prob_" + model_.classes[k]);
      }
    }
    std::string out = "SELECT id";
    for (size_t k = 0; k < columns.size(); ++k) {
      out.append("\n  , ").append(columns[k]).append(" AS ");
      sql::append_identifier(&out, (*names)[k], dialect_);
    }
    return out.append("\nFROM ").append(target);
  }

 private:
  std::string column(const model::Node& node) const {
    std::string out;
    sql::append_identifier(&out, model_.features[static_cast<size_t>(node.feature)].name, dialect_);
    return out;
  }

  // The conditions that send a present value to yes and to no.
  std::pair<std::string, std::string> split(const model::Node& node) const {
    const std::string x = column(node);
    using model::Comparison;
    switch (node.comparison) {
      case Comparison::kFloat32Less: {
        const std::string b = number(sql::float32_lower_bound(node.threshold));
        return {x + " < " + b, x + " >= " + b};
      }
      case Comparison::kLessOrEqual: return {x + " <= " + number(node.threshold), x + " > " + number(node.threshold)};
      case Comparison::kLess: return {x + " < " + number(node.threshold), x + " >= " + number(node.threshold)};
      case Comparison::kGreater: return {x + " > " + number(node.threshold), x + " <= " + number(node.threshold)};
      default: break;
    }
    std::fprintf(stderr, "the flat form takes no such split\n");
    std::exit(1);
  }

  template <typename Leaf>
  void walk(const model::Tree& tree, int32_t index, const Leaf& leaf, std::vector<std::string>* path,
            std::string* out) {
    if (index == model::kNoNode) return;
    const model::Node& node = tree.nodes[static_cast<size_t>(index)];
    if (node.leaf) {
      out->append(" WHEN ");
      for (size_t i = 0; i < path->size(); ++i) out->append(i > 0 ? " AND " : "").append((*path)[i]);
      out->append(" THEN ").append(leaf(tree, node));
      return;
    }
    const auto [yes, no] = split(node);
    path->push_back(yes);
    walk(tree, node.yes, leaf, path, out);
    path->back() = no;
    walk(tree, node.no, leaf, path, out);
    path->pop_back();
  }

  const model::TreeModel& model_;
  const sql::Dialect& dialect_;
};

struct Rows {
  DataTable table;
  std::vector<std::vector<double>> expected;  // per model, per row
};

DataTable read_rows(const std::string& path, size_t limit) {
  DataTable out;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::stringstream head(line);
  for (std::string name; std::getline(head, name, ',');) out.columns.push_back({name, false});
  while (out.rows.size() < limit && std::getline(in, line)) {
    std::vector<Value> row;
    const char* p = line.data();
    const char* end = p + line.size();
    while (p < end) {
      double v = 0;
      auto r = std::from_chars(p, end, v);
      row.emplace_back(v);
      p = r.ptr + 1;
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

std::vector<std::vector<double>> read_expected(const std::string& path) {
  std::vector<std::vector<double>> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::stringstream s(line);
    std::vector<double> row;
    for (double v; s >> v;) row.push_back(v);
    out.push_back(std::move(row));
  }
  return out;
}

struct Statement {
  std::string sql;
  double generation = 0;
};

struct Timed {
  double seconds = -1;
  double cpu = -1;  // the engine's own CPU seconds
  std::vector<std::vector<Cell>> rows;  // id first
};

// A database the bench drives: the three reached from here, or DuckDB,
// whose statements node runs in one process per model.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual std::string name() const = 0;
  virtual std::string style() const = 0;
  // Runs CREATE TABLE scored AS statement: the seconds, and the rows.
  virtual std::vector<Timed> run(const std::vector<std::string>& statements) = 0;
};

// User and system seconds of process `pid` so far (Linux).
double process_cpu(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::stringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::atof(field.c_str());
  }
  return ticks / 100.0;
}

class Direct : public Engine {
 public:
  explicit Direct(std::unique_ptr<Database> db) : db_(std::move(db)) {
    std::string error;
    if (name() == "PostgreSQL") {
      std::vector<std::vector<Cell>> rows;
      db_->execute("DROP TABLE IF EXISTS bench_pid", &error);
      db_->execute("CREATE TABLE bench_pid AS SELECT pg_backend_pid() AS pid", &error);
      if (db_->read("bench_pid", &rows, &error) && !rows.empty() && rows[0][0]) server_pid_ = *rows[0][0];
    } else if (name() == "MariaDB") {
      if (const char* pid = std::getenv("MARIADB_PID")) server_pid_ = pid;
    }
  }
  // The CPU seconds that scoring takes: ours for SQLite, the server
  // process's (PostgreSQL: this connection's backend) for the others.
  double cpu() const {
    if (name() == "SQLite") return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    return server_pid_.empty() ? -1 : process_cpu(server_pid_);
  }
  std::string name() const override { return db_->name(); }
  std::string style() const override { return db_->style(); }

  bool load(const DataTable& rows, size_t few, std::string* error) {
    constexpr size_t kChunk = 10000;
    for (size_t from = 0; from < rows.rows.size(); from += kChunk) {
      DataTable part{rows.columns, {}};
      part.rows.assign(rows.rows.begin() + static_cast<std::ptrdiff_t>(from),
                       rows.rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.rows.size(), from + kChunk)));
      if (from == 0) {
        if (!db_->load("bench_rows", part, error)) return false;
        continue;
      }
      if (!db_->load("bench_part", part, error) ||
          !db_->execute("INSERT INTO bench_rows SELECT * FROM bench_part", error)) {
        return false;
      }
    }
    for (const char* t : {"bench_few", "bench_empty"}) db_->execute(std::string("DROP TABLE IF EXISTS ") + t, error);
    return db_->execute("CREATE TABLE bench_few AS SELECT * FROM bench_rows WHERE id < " + std::to_string(few), error) &&
           db_->execute("CREATE TABLE bench_empty AS SELECT * FROM bench_rows WHERE id < 0", error);
  }

  std::vector<Timed> run(const std::vector<std::string>& statements) override {
    std::vector<Timed> out;
    for (const std::string& sql : statements) {
      Timed t;
      std::string error;
      db_->execute("DROP TABLE IF EXISTS scored", &error);
      const double cpu0 = cpu();
      const auto t0 = std::chrono::steady_clock::now();
      if (!db_->execute("CREATE TABLE scored AS " + sql, &error)) {
        std::fprintf(stderr, "%s: %s\n", db_->name(), error.substr(0, 300).c_str());
      } else {
        t.seconds = seconds_since(t0);
        if (cpu0 >= 0) t.cpu = cpu() - cpu0;
        db_->read("scored", &t.rows, &error);
      }
      out.push_back(std::move(t));
    }
    return out;
  }

  Database& db() { return *db_; }

 private:
  std::unique_ptr<Database> db_;
  std::string server_pid_;
};

class Duck : public Engine {
 public:
  Duck(std::string script, std::string folder, std::string work, std::string csv, size_t rows, size_t few)
      : script_(std::move(script)), folder_(std::move(folder)), work_(std::move(work)), csv_(std::move(csv)), rows_(rows), few_(few) {}
  std::string name() const override { return "DuckDB"; }
  std::string style() const override { return "DUCKDB"; }

  std::vector<Timed> run(const std::vector<std::string>& statements) override {
    std::vector<std::string> args = {"node", script_, folder_, csv_,
                                     std::to_string(rows_), std::to_string(few_)};
    for (size_t i = 0; i < statements.size(); ++i) {
      const std::string file = work_ + "/duckdb_" + std::to_string(i) + ".sql";
      std::ofstream(file, std::ios::binary) << statements[i];
      args.push_back(file);
    }
    std::string output, error;
    std::vector<Timed> out(statements.size());
    if (!run_program(args, "", &output, &error)) {
      std::fprintf(stderr, "DuckDB: %s\n", error.substr(0, 300).c_str());
      return out;
    }
    std::stringstream lines(output);
    for (size_t i = 0; i < statements.size(); ++i) {
      lines >> out[i].seconds >> out[i].cpu;
      std::ifstream in(args[6 + i] + ".out");
      std::stringstream text;
      text << in.rdbuf();
      out[i].rows = parse_tab_separated(text.str());
    }
    return out;
  }

 private:
  std::string script_, folder_, work_, csv_;
  size_t rows_, few_;
};

double cell_number(const Cell& c) { return c ? std::strtod(c->c_str(), nullptr) : NAN; }

// Largest difference between probability columns `a_from`.. of `a` and
// `b_from`.. of `b` (rows matched by id), over `count` columns; the number
// of rows whose predictions could not be compared counts as infinity.
double largest_difference(const std::vector<std::vector<Cell>>& a, size_t a_from,
                          const std::vector<std::vector<double>>& b, size_t b_from, size_t count) {
  double worst = 0;
  for (const auto& row : a) {
    const size_t id = static_cast<size_t>(cell_number(row[0]));
    if (id >= b.size() || row.size() < a_from + count || b[id].size() < b_from + count) return INFINITY;
    for (size_t k = 0; k < count; ++k) {
      const double d = std::fabs(cell_number(row[a_from + k]) - b[id][b_from + k]);
      if (!(d <= worst)) worst = std::isnan(d) ? INFINITY : d;
    }
  }
  return worst;
}

std::vector<std::vector<double>> as_numbers(const std::vector<std::vector<Cell>>& rows, size_t size) {
  std::vector<std::vector<double>> out(size);
  for (const auto& row : rows) {
    const size_t id = static_cast<size_t>(cell_number(row[0]));
    if (id >= size) continue;
    for (size_t c = 1; c < row.size(); ++c) out[id].push_back(cell_number(row[c]));
  }
  return out;
}

struct ModelCase {
  std::string name;   // file stem
  std::string label;  // for the table
  bool with_flat;
  size_t rows;
};

std::string figure(double v, const char* format = "%.2f") {
  if (v < 0) return "failed";
  char buf[32];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

}  // namespace

int main() {
  const char* data = std::getenv("BENCH_DATA");
  const char* work = std::getenv("BENCH_WORK");
  if (data == nullptr || work == nullptr) {
    std::fprintf(stderr, "BENCH_DATA and BENCH_WORK must name folders\n");
    return 2;
  }
  const std::string csv = std::string(data) + "/rows.csv";
  const DataTable rows = read_rows(csv, static_cast<size_t>(env_int("BENCH_ROWS", 1 << 30)));
  const size_t n = rows.rows.size();
  const size_t few = std::min(n, static_cast<size_t>(env_int("BENCH_FLAT_ROWS", 20000)));

  std::vector<std::unique_ptr<Engine>> engines;
  std::string error;
  auto add_direct = [&](std::unique_ptr<Database> db) {
    if (db == nullptr) {
      std::fprintf(stderr, "cannot open a database: %s\n", error.c_str());
      std::exit(1);
    }
    if (!chosen("BENCH_DATABASES", db->name())) return;
    if (std::string(db->name()) == "PostgreSQL") db->execute("SET jit = off", &error);
    auto engine = std::make_unique<Direct>(std::move(db));
    if (!engine->load(rows, few, &error)) {
      std::fprintf(stderr, "%s: load: %s\n", engine->name().c_str(), error.substr(0, 300).c_str());
      std::exit(1);
    }
    engines.push_back(std::move(engine));
  };
  add_direct(open_sqlite(std::string(work) + "/bench.sqlite", &error));
  if (const char* port = std::getenv("PG_PORT")) add_direct(open_postgres(std::atoi(port), &error));
  if (const char* port = std::getenv("MARIADB_PORT")) add_direct(open_mariadb(std::atoi(port), &error));
  const char* duck = std::getenv("DUCKDB_DIR");
  const char* script = std::getenv("DUCKDB_SCRIPT");
  if (duck != nullptr && script != nullptr && chosen("BENCH_DATABASES", "DuckDB")) {
    engines.push_back(std::make_unique<Duck>(script, duck, work, csv, n, few));
  }

  std::printf("| model | database | form | rows | generation s | size bytes | scoring s (CPU s) | CPU s on %zu rows | "
              "flat / Vandrel, CPU | largest difference |\n",
              n);
  std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|---|\n");
  const ModelCase cases[] = {
      {"xgb", "XGBoost 500 x depth 6", true, n},
      {"forest", "forest 300 x 100 leaves", true, n},
      {"large", "XGBoost 2,000 x depth 8", false, few},
  };
  for (const ModelCase& c : cases) {
    if (!chosen("BENCH_MODELS", c.name)) continue;
    const std::string ext = c.name == "forest" ? ".pmml" : ".json";
    const auto expected = read_expected(std::string(data) + "/" + c.name + ".expected");
    for (auto& engine : engines) {
      const sql::StatementStyle style = sql::resolve_style(engine->style().c_str());
      // Ours: the file read and the statement made, as the tool does.
      Statement ours_all, ours_few, flat_few, flat_empty;
      model::TreeModel model;
      {
        const auto t0 = std::chrono::steady_clock::now();
        model::TreeModel m;
        const Status read = model::read_model_file(Env::Default(), (std::string(data) + "/" + c.name + ext).c_str(), &m);
        if (!read.ok()) {
          std::fprintf(stderr, "%s\n", read.text().c_str());
          return 1;
        }
        sql::ModelStatementOptions options;
        options.delivery = sql::ModelStatementOptions::Delivery::kSelect;
        options.kept_columns = {"id"};
        const std::string target = c.rows == n ? "bench_rows" : "bench_few";
        ours_all.sql = sql::make_model_statement(m, target, "scored", style, options);
        ours_all.generation = seconds_since(t0);
        ours_few.sql = sql::make_model_statement(m, "bench_few", "scored", style, options);
        model = std::move(m);
      }
      std::vector<std::string> flat_names;
      if (c.with_flat) {
        const auto t0 = std::chrono::steady_clock::now();
        FlatWriter flat(model, *style.dialect);
        flat_few.sql = flat.statement(few == n ? "bench_rows" : "bench_few", &flat_names);
        flat_few.generation = seconds_since(t0);
        flat_empty.sql = FlatWriter(model, *style.dialect).statement("bench_empty", &flat_names);
        flat_names.resize(flat_names.size() / 2);
      }
      std::vector<std::string> statements = {ours_all.sql};
      if (c.with_flat) statements.insert(statements.end(), {ours_few.sql, flat_few.sql, flat_empty.sql});
      std::vector<Timed> t = engine->run(statements);

      // Ours against the library: the probabilities after id and class.
      const size_t classes = model.classes.size();
      const bool positive_only = expected.empty() ? false : expected[0].size() == 1;
      const double ours_vs_library =
          positive_only ? largest_difference(t[0].rows, 2 + model.positive_class, expected, 0, 1)
                        : largest_difference(t[0].rows, 2, expected, 0, classes);
      const std::string eng = engine->name();
      const auto both = [](const Timed& t) { return figure(t.seconds) + " (" + figure(t.cpu) + ")"; };
      std::printf("| %s | %s | Vandrel | %zu | %.3f | %zu | %s | %s | | %.1e against the library |\n",
                  c.label.c_str(), eng.c_str(), c.rows, ours_all.generation, ours_all.sql.size(), both(t[0]).c_str(),
                  c.rows == n ? figure(t[0].cpu).c_str() : "", ours_vs_library);
      if (c.with_flat) {
        // The flat form against ours, on the rows both scored.
        const auto ours = as_numbers(t[0].rows, n);
        const double flat_vs_ours = largest_difference(t[2].rows, 1, ours, positive_only ? 1 + model.positive_class : 1,
                                                       flat_names.size());
        // Its CPU time beyond preparing the statement, carried to all the rows.
        double estimate = t[2].cpu;
        if (few < n && t[2].cpu > 0 && t[3].cpu >= 0) {
          estimate = t[3].cpu + (t[2].cpu - t[3].cpu) * static_cast<double>(n) / static_cast<double>(few);
        }
        if (few < n) {
          std::printf("| %s | %s | Vandrel | %zu | | | %s | | | |\n", c.label.c_str(), eng.c_str(), few,
                      both(t[1]).c_str());
        }
        char ratio[96] = "";
        if (t[0].cpu > 0 && estimate > 0) {
          std::snprintf(ratio, sizeof ratio, "%.1fx%s", estimate / t[0].cpu, few < n ? " (carried)" : "");
        }
        char same[64] = "";
        if (few < n && t[1].cpu > 0 && t[2].cpu > 0) {
          std::snprintf(same, sizeof same, "; %.1fx on %zu rows", t[2].cpu / t[1].cpu, few);
        }
        std::printf("| %s | %s | flat | %zu | %.3f | %zu | %s | %s%s | %s%s | %.1e against Vandrel's |\n",
                    c.label.c_str(), eng.c_str(), few, flat_few.generation, flat_few.sql.size(), both(t[2]).c_str(),
                    figure(estimate).c_str(), few < n ? " (carried)" : "", ratio, same, flat_vs_ours);
      }
      std::fflush(stdout);
    }
  }
  return 0;
}
