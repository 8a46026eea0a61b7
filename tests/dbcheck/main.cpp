// Runs the statements of the vandrel program on real databases and checks
// every predicted cell against the rules evaluated directly; checks the MS
// form byte for byte. Driven by tests/scripts/vandrel_db_test.sh, which
// starts the servers.
//
// Environment: VANDREL (the program), DBCHECK_WORK (a folder of our own),
// VANDREL_SOURCE_DIR (for the iris sample), PG_PORT, MARIADB_PORT and
// CLICKHOUSE_PORT (a server on 127.0.0.1; absent: that database is not
// checked), DUCKDB_FOLDER (tests/dbcheck/duckdb with its packages
// installed; absent: DuckDB is not checked), DBCHECK_TABLES
// (how many random rule tables, default 30), KVT (the kvt program, which
// imports random PMML trees; absent: they are not checked) and
// DBCHECK_TREES (how many, default 12). DuckDB and ClickHouse, a process
// or a server round per statement, take every third random table. The
// models that tests/model's Python scripts train are scored on every
// database (tests/dbcheck/model_cases.h).
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "datasheet/DataSheet.h"
#include "generator/sql_text.h"
#include "platform/system_text.h"
#include "tests/dbcheck/databases.h"
#include "tests/dbcheck/iris_sample.h"
#include "tests/dbcheck/model_cases.h"
#include "tests/dbcheck/ms_statement.h"
#include "tests/dbcheck/pmml_trees.h"
#include "tests/support/rule_tables.h"
#include "tests/support/tree_tables.h"

extern char** environ;

namespace vandrel::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kTarget[] = "scored_rows";
constexpr char kResult[] = "predicted";
// The deepest CASE nesting the tree form may write.
constexpr int kTreeDepthCap = 10;
// Fills given on the command line, and the values they stand for.
const MsFills kFillTexts = {"n/a 'x'", "-1.5", "-7"};
const Fills kFills = {"n/a 'x'", -1.5, -7};

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs the vandrel program; its console output goes to `log`.
int run_vandrel(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool cell_matches(const Value& expected, const Cell& got) {
  if (std::holds_alternative<std::monostate>(expected)) return !got.has_value();
  if (!got.has_value()) return false;
  if (const auto* s = std::get_if<std::string>(&expected)) return *s == *got;
  char* end = nullptr;
  if (const auto* n = std::get_if<int32_t>(&expected)) {
    long long v = std::strtoll(got->c_str(), &end, 10);
    return *end == '\0' && !got->empty() && v == *n;
  }
  // Real outputs are written with six decimals, or exactly where six
  // decimals are more than one part in a million away.
  const double x = std::get<double>(expected);
  char six[512];
  std::snprintf(six, sizeof six, "%lf", x);
  const double written = std::strtod(six, nullptr);
  double v = std::strtod(got->c_str(), &end);
  if (*end != '\0' || got->empty()) return false;
  if (std::fabs(written - x) <= std::fabs(x) * 1e-6) return v == written;
  // SQLite gives a real as text with 15 significant digits.
  return std::fabs(v - x) <= std::fabs(x) * 1e-14;
}

// A kept cell holds the data's value: a text as it is, a number as its
// text reads back (to the last digit or two of a double).
bool kept_matches(const Value& data, const Cell& got) {
  if (std::holds_alternative<std::monostate>(data)) return !got.has_value();
  if (!got.has_value()) return false;
  if (const auto* s = std::get_if<std::string>(&data)) return *s == *got;
  const double x = std::holds_alternative<double>(data) ? std::get<double>(data) : std::get<int32_t>(data);
  char* end = nullptr;
  const double v = std::strtod(got->c_str(), &end);
  return *end == '\0' && std::fabs(v - x) <= std::fabs(x) * 1e-14;
}

// `rows` put in the order of `expected`: each expected row takes the first
// unused row whose every cell matches; the rows that match none follow in
// the order they came, in the places of the expected rows left without one.
// Puts rows that came back in no set order in the order of the target's
// rows: row r takes the first unused row that `matches(r, row)`; rows that
// match none are put at the places left, for the check to report.
std::vector<std::vector<Cell>> align_rows(std::vector<std::vector<Cell>> rows, size_t expected_rows,
                                          const std::function<bool(size_t, const std::vector<Cell>&)>& matches) {
  std::vector<bool> used(rows.size(), false);
  std::vector<std::vector<Cell>> aligned(rows.size());
  std::vector<size_t> unmatched;
  for (size_t r = 0; r < expected_rows && r < rows.size(); ++r) {
    size_t g = 0;
    while (g < rows.size() && (used[g] || !matches(r, rows[g]))) ++g;
    if (g < rows.size()) {
      used[g] = true;
      aligned[r] = std::move(rows[g]);
    } else {
      unmatched.push_back(r);
    }
  }
  size_t next = 0;
  for (size_t g = 0; g < rows.size(); ++g)
    if (!used[g] && next < unmatched.size()) aligned[unmatched[next++]] = std::move(rows[g]);
  return aligned;
}

// The guard that each style's file begins with: the result's name is bare.
std::string guard_of(const std::string& style) {
  const std::string result = kResult;
  if (style == "MS") return "IF OBJECT_ID (N'" + result + "', N'U') IS NOT NULL DROP TABLE " + result + ";";
  if (style == "ORACLE")
    return "BEGIN\n  EXECUTE IMMEDIATE 'DROP TABLE " + result +
           "';\nEXCEPTION\n  WHEN OTHERS THEN\n    IF SQLCODE != -942 THEN\n      RAISE;\n    END IF;\nEND;\n/";
  if (style == "POSTGRESQL") return "SET jit = off;\nDROP TABLE IF EXISTS " + result + ";";
  if (style == "CLICKHOUSE") {
    return "SET max_query_size = 1073741824;\nSET max_ast_elements = 1000000000;\n"
           "SET max_expanded_ast_elements = 1000000000;\nDROP TABLE IF EXISTS " + result + ";";
  }
  return "DROP TABLE IF EXISTS " + result + ";";
}

// The line a Shift-JIS file of `style` that holds other than ASCII begins
// with, before its guard.
std::string head_of(const std::string& style, const std::string& file, bool utf8) {
  const bool ascii = std::none_of(file.begin(), file.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (utf8 || ascii) return "";
  if (style == "POSTGRESQL") return "SET client_encoding TO 'SJIS';\n";
  if (style == "MYSQL") return "charset cp932;\n";
  return "";
}

// Japanese category values (Shift-JIS in the rule table), trail bytes 0x5C
// and half-width katakana among them, as conditions and as outputs, with
// data rows of every value, an unknown one and NULLs.
Scenario japanese_values() {
  const auto sjis = [](const char* utf8) {
    std::string out;
    size_t refused_at = 0;
    vandrel::utf8_to_cp932(utf8, &out, &refused_at);
    return out;
  };
  Scenario s;
  RuleTable& t = s.rules;
  t.columns = {{"rule", kIntegerColumn}, {"variable", kCategoryColumn}, {"category", kCategoryColumn},
               {"lower", kRealColumn},   {"upper", kRealColumn},       {"verdict", kCategoryColumn},
               {"score", kRealColumn}};
  const std::string tokyo = sjis("東京"), osaka = sjis("大阪"), noto = sjis("能登"), kana = sjis("ﾄｳｷｮｳ");
  const std::string young = sjis("若い都会"), table = sjis("表示ソ"), half = sjis("ｶﾀｶﾅ"), old = sjis("熟年");
  t.rows = {{Value(int32_t{1}), "region", tokyo, 0.0, 0.0, young, 1.5},
            {Value(int32_t{1}), "region", osaka, 0.0, 0.0, young, 1.5},
            {Value(int32_t{1}), "age", std::string(), 0.0, 30.0, young, 1.5},
            {Value(int32_t{2}), "region", noto, 0.0, 0.0, table, 2.5},
            {Value(int32_t{3}), "region", kana, 0.0, 0.0, half, 3.5},
            {Value(int32_t{4}), "age", std::string(), 30.0, 1.0 / 0.0, old, 4.5}};
  s.data.columns = {{"region", true}, {"age", false}};
  const Value regions[] = {tokyo, osaka, noto, kana, sjis("京都"), std::monostate()};
  for (int r = 0; r < 36; ++r) {
    const Value age = r % 7 == 6 ? Value(std::monostate()) : Value(static_cast<double>(r * 3 % 60));
    s.data.rows.push_back({regions[r % 6], age});
  }
  return s;
}

// `value` with its text in UTF-8 (a number or NULL as it is).
Value in_utf8(const Value& value) {
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr) return value;
  std::string out;
  size_t refused_at = 0;
  vandrel::cp932_to_utf8(*text, &out, &refused_at);
  return out;
}

// Rules on long category groups (1,500 and 20,000 values, written as IN
// lists) and on names that are reserved words of one database or another,
// with a data table of values inside and outside the groups, and NULLs.
Scenario long_groups_and_reserved_names() {
  std::mt19937 rng(15);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  Scenario s;
  RuleTable& t = s.rules;
  t.columns = {{"rule", kIntegerColumn}, {"variable", kCategoryColumn}, {"category", kCategoryColumn},
               {"lower", kRealColumn},   {"upper", kRealColumn},       {"Select", kCategoryColumn},
               {"Key", kRealColumn},     {"User", kIntegerColumn},     {"Table", kCategoryColumn}};
  int32_t rule = 0;
  auto add_rule = [&](std::vector<std::vector<Value>> conditions) {
    ++rule;
    const std::string label = "r" + std::to_string(rule);
    for (auto& row : conditions) {
      row.insert(row.begin(), Value(rule));
      row.push_back(label);
      row.push_back(rule + 0.5);
      row.push_back(Value(static_cast<int32_t>(rule * 10)));
      row.push_back("t'" + label);
      t.rows.push_back(std::move(row));
    }
  };
  auto group = [](const std::string& variable, const std::string& prefix, int from, int to) {
    std::vector<std::vector<Value>> rows;
    for (int i = from; i < to; ++i) rows.push_back({variable, prefix + std::to_string(i), 0.0, 0.0});
    return rows;
  };
  auto with = [](std::vector<std::vector<Value>> rows, const std::string& variable, double lower, double upper) {
    rows.push_back({variable, std::string(), lower, upper});
    return rows;
  };
  add_rule(with(group("Group", "g", 0, 1500), "Level", 0, 10));
  add_rule(with(group("Order", "o", 0, 20000), "Rank", 5, 1.0 / 0.0));
  add_rule(with(group("Values", "", 0, 3), "Rows", -1.0 / 0.0, 2));
  add_rule(with(group("Date", "d", 0, 12), "Range", 1, 9));
  add_rule(with(group("Group", "g", 1500, 3000), "Index", 0, 12));
  add_rule({{std::string("Check"), std::string(), 3.0, 7.0}});

  const char* texts[] = {"Group", "Order", "Values", "Date"};
  const char* numbers[] = {"Level", "Rank", "Rows", "Range", "Index", "Check"};
  for (const char* n : texts) s.data.columns.push_back({n, true});
  for (const char* n : numbers) s.data.columns.push_back({n, false});
  const int spans[] = {3500, 25000, 5, 16};
  const char* prefixes[] = {"g", "o", "", "d"};
  for (int r = 0; r < 400; ++r) {
    std::vector<Value> row;
    for (int c = 0; c < 4; ++c) {
      if (pick(20) == 0) row.emplace_back(std::monostate());
      else row.emplace_back(prefixes[c] + std::to_string(pick(spans[c])));
    }
    for (int c = 0; c < 6; ++c) {
      if (pick(20) == 0) row.emplace_back(std::monostate());
      else row.emplace_back(static_cast<double>(pick(32) - 8) / 2);
    }
    s.data.rows.push_back(std::move(row));
  }
  return s;
}

struct Tally {
  int tables = 0;
  int tree_tables = 0;
  long rows = 0;
  long cells = 0;
};

class Check {
 public:
  Check(std::string vandrel, fs::path work) : vandrel_(std::move(vandrel)), work_(std::move(work)) {
    fs::create_directories(work_ / "user");  // vandrel makes its scratch folder
  }

  // The SQL file of `style`.
  fs::path sql_path(const char* style) const { return work_ / (std::string(style) + ".sql"); }

  // Converts `rules` in `style`; the statement after the guard, or "" on
  // failure (reported).
  // `options`: such as "--form=tree"; with "--select-only" the file holds
  // the bare statement.
  std::string convert(const std::string& label, const fs::path& kvt, const char* style,
                      std::string* file, const std::vector<std::string>& options = {}) {
    const fs::path sql = sql_path(style);
    const fs::path log = work_ / "vandrel.out";
    std::vector<std::string> args = {vandrel_, kTarget, kvt.string(), kResult, sql.string(),
                                     (work_ / "user").string(), kFillTexts.text, kFillTexts.real,
                                     kFillTexts.integer, style};
    args.insert(args.begin() + 1, options.begin(), options.end());
    int status = run_vandrel(args, log.string());
    if (status != 0) {
      std::printf("FAIL %s: vandrel %s exited with %d:\n%s\n", label.c_str(), style, status,
                  readable(read_all(log.string())).c_str());
      return "";
    }
    *file = read_all(sql.string());
    const bool bare = std::find(options.begin(), options.end(), "--select-only") != options.end();
    const bool utf8 = std::find(options.begin(), options.end(), "--sql-encoding=utf-8") != options.end();
    const std::string guard = bare ? "" : head_of(style, *file, utf8) + guard_of(style) + "\n\n";
    if (file->compare(0, guard.size(), guard) != 0 || file->size() < guard.size() + 2 ||
        file->compare(file->size() - 2, 2, "\n\n") != 0) {
      std::printf("FAIL %s: %s file does not hold guard and statement\n", label.c_str(), style);
      return "";
    }
    return file->substr(guard.size(), file->size() - guard.size() - 2);
  }

  bool check_ms(const std::string& label, const fs::path& kvt, const RuleTable& rules) {
    std::string file;
    std::string statement = convert(label, kvt, "MS", &file);
    if (statement.empty()) return false;
    const std::string expected = expected_ms_statement(rules, kTarget, kResult, kFillTexts);
    ++ms_.tables;
    if (statement == expected) {
      ms_.rows += static_cast<long>(std::count(expected.begin(), expected.end(), '\n'));
      ms_.cells += static_cast<long>(expected.size());
      return true;
    }
    size_t at = 0;
    while (at < statement.size() && at < expected.size() && statement[at] == expected[at]) ++at;
    size_t line_start = expected.rfind('\n', at == 0 ? 0 : at - 1);
    line_start = line_start == std::string::npos ? 0 : line_start + 1;
    auto line_of = [&](const std::string& s) {
      size_t end = s.find('\n', line_start);
      return readable(s.substr(line_start, end == std::string::npos ? std::string::npos : end - line_start));
    };
    std::printf("FAIL %s: MS form differs at byte %zu\n  expected: %s\n  written:  %s\n", label.c_str(),
                at, line_of(expected).c_str(), line_of(statement).c_str());
    return false;
  }

  // `style`: the style to convert in, when not the database's own.
  bool check_db(Database* db, Tally* tally, const std::string& label, const fs::path& kvt,
                const RuleTable& rules, const DataTable& data, const char* style = nullptr, bool tree = false) {
    std::vector<std::string> names;
    for (size_t c = 5; c < rules.columns.size(); ++c) names.push_back(rules.columns[c].name);
    std::vector<std::vector<Value>> expected;
    for (size_t r = 0; r < data.rows.size(); ++r) expected.push_back(predict(rules, data, r, kFills));
    return check_predictions(
        db, tally, label, kvt, names, expected, data,
        [&](size_t r) { return describe_rule(rules, first_matching_rule(rules, data, r)); }, style, tree);
  }

  // Runs the statement of `kvt` (the tree form when `tree`) on `db` and
  // compares every predicted cell with `expected` (per data row, one value
  // per output column); `explain` tells, for a message, why a row expects
  // what it does.
  bool check_predictions(Database* db, Tally* tally, const std::string& label, const fs::path& kvt,
                         const std::vector<std::string>& output_names,
                         const std::vector<std::vector<Value>>& expected_rows, const DataTable& data,
                         const std::function<std::string(size_t)>& explain,
                         const char* style = nullptr, bool tree = false,
                         const std::vector<std::string>& more_options = {}) {
    std::string file, error;
    // The file runs whole in the database's own client; a style that is not
    // the database's own gives its bare statement, which is run here.
    const bool own_style = style == nullptr || std::string(style) == db->style();
    const bool own = own_style && db->runs_files();
    const char* written = own_style ? db->style() : style;
    std::vector<std::string> options;
    if (tree) options.push_back("--form=tree");
    if (!own) options.push_back("--select-only");
    options.insert(options.end(), more_options.begin(), more_options.end());
    // The file keeps the first data column that no output column is named
    // as, to join the predictions back by.
    int kept = -1;
    for (size_t c = 0; c < data.columns.size() && kept < 0 && own; ++c) {
      bool clash = false;
      for (const std::string& name : output_names) clash = clash || vandrel::sql::same_name_ignoring_case(name, data.columns[c].name);
      if (!clash) kept = static_cast<int>(c);
    }
    if (kept >= 0) options.push_back("--keep=" + data.columns[kept].name);
    const size_t first_output = kept >= 0 ? 1 : 0;
    std::string statement = convert(label, kvt, written, &file, options);
    if (statement.empty()) return false;
    if (tree && case_nesting(statement) > kTreeDepthCap) {
      std::printf("FAIL %s on %s: the tree form nests %d CASE levels\n", label.c_str(), db->name(),
                  case_nesting(statement));
      return false;
    }
    const char* form = tree ? " (tree form)" : "";
    std::vector<std::vector<Cell>> rows;
    const bool ran = db->load(kTarget, data, &error) &&
                     (own ? db->run_file(sql_path(written).string(), kResult, (work_ / "client.out").string(),
                                         &rows, &error)
                          : db->run(kResult, statement, &rows, &error));
    if (!ran) {
      std::printf("FAIL %s%s on %s: %s\n", label.c_str(), form, db->name(), readable(error).c_str());
      return false;
    }
    const size_t outputs = output_names.size();
    if (rows.size() != data.rows.size()) {
      std::printf("FAIL %s on %s: %zu result rows for %zu data rows\n", label.c_str(), db->name(),
                  rows.size(), data.rows.size());
      return false;
    }
    // A row is the kept cell (when one is kept) and the predicted cells.
    auto kept_cell_matches = [&](size_t r, const std::vector<Cell>& row) {
      return kept < 0 || kept_matches(data.rows[r][static_cast<size_t>(kept)], row[0]);
    };
    if (!db->keeps_row_order()) {
      rows = align_rows(std::move(rows), expected_rows.size(), [&](size_t r, const std::vector<Cell>& row) {
        bool same = row.size() == first_output + outputs && kept_cell_matches(r, row);
        for (size_t c = 0; same && c < outputs; ++c) same = cell_matches(expected_rows[r][c], row[first_output + c]);
        return same;
      });
    }
    for (size_t r = 0; r < rows.size(); ++r) {
      const std::vector<Value>& expected = expected_rows[r];
      bool same = rows[r].size() == first_output + outputs;
      if (same && !kept_cell_matches(r, rows[r])) {
        std::printf("FAIL %s%s on %s: kept column %s of row %zu is %s\n", label.c_str(), form, db->name(),
                    data.columns[kept].name.c_str(), r + 1, rows[r][0] ? readable(*rows[r][0]).c_str() : "NULL");
        return false;
      }
      for (size_t c = 0; same && c < outputs; ++c) same = cell_matches(expected[c], rows[r][first_output + c]);
      if (!same) {
        std::printf("FAIL %s%s on %s: first differing row\n  %s\n", label.c_str(), form, db->name(),
                    describe_data_row(data, r).c_str());
        for (size_t c = 0; c < outputs; ++c) {
          const size_t at = first_output + c;
          std::string got = at < rows[r].size() && rows[r][at] ? "'" + readable(*rows[r][at]) + "'" : "NULL";
          std::printf("  %s: expected %s, got %s\n", readable(output_names[c]).c_str(),
                      describe(expected[c]).c_str(), got.c_str());
        }
        std::printf("  %s\n", explain(r).c_str());
        return false;
      }
    }
    ++(tree ? tally->tree_tables : tally->tables);
    tally->rows += static_cast<long>(rows.size());
    tally->cells += static_cast<long>(rows.size() * outputs);
    return true;
  }

  // Scores `data` on `db` with the statement of the model file, the data's
  // first column kept: the file run whole in the database's own client, or
  // the bare statement where the database runs no files.
  bool score_model(Database* db, const std::string& label, const fs::path& model, const DataTable& data,
                   std::vector<std::vector<Cell>>* rows) {
    const bool own = db->runs_files();
    std::vector<std::string> options = {"--keep=" + data.columns[0].name};
    if (!own) options.push_back("--select-only");
    std::string file, error;
    const std::string statement = convert(label, model, db->style(), &file, options);
    if (statement.empty()) return false;
    const bool ran = db->load(kTarget, data, &error) &&
                     (own ? db->run_file(sql_path(db->style()).string(), kResult, (work_ / "client.out").string(),
                                         rows, &error)
                          : db->run(kResult, statement, rows, &error));
    if (!ran) std::printf("FAIL %s on %s: %s\n", label.c_str(), db->name(), readable(error).c_str());
    return ran;
  }

  Tally ms_;

 private:
  std::string vandrel_;
  fs::path work_;
};

int run() {
  const std::string vandrel = env_or("VANDREL", "");
  const fs::path work = env_or("DBCHECK_WORK", "");
  if (vandrel.empty() || work.empty()) {
    std::printf("VANDREL and DBCHECK_WORK must be set\n");
    return 2;
  }
  // The names given to vandrel are Shift-JIS bytes, whatever the locale
  // says of the command line.
  setenv("VANDREL_CONSOLE", "cp932", 1);
  // Rule tables are made in sheets of our own, with their own scratch root.
  fs::create_directories(work / "sheets/temp/ds");
  setenv("ROOTDIR", (work / "sheets").c_str(), 1);

  struct Target {
    std::unique_ptr<Database> db;
    Tally tally;
  };
  std::vector<Target> targets;
  std::string error;
  auto add = [&](std::unique_ptr<Database> db, const char* what) {
    if (db == nullptr) {
      std::printf("FAIL cannot use %s: %s\n", what, error.c_str());
      return false;
    }
    targets.push_back({std::move(db), {}});
    return true;
  };
  bool ok = add(open_sqlite((work / "check.db").string(), &error), "SQLite");
  if (const char* port = std::getenv("PG_PORT")) ok = add(open_postgres(std::atoi(port), &error), "PostgreSQL") && ok;
  if (const char* port = std::getenv("MARIADB_PORT")) ok = add(open_mariadb(std::atoi(port), &error), "MariaDB") && ok;
  if (const char* folder = std::getenv("DUCKDB_FOLDER")) ok = add(open_duckdb(folder, &error), "DuckDB") && ok;
  if (const char* port = std::getenv("CLICKHOUSE_PORT")) {
    ok = add(open_clickhouse(std::atoi(port), &error), "ClickHouse") && ok;
  }
  if (!ok) return 1;

  Check check(vandrel, work);
  auto save = [&](const std::string& label, const RuleTable& rules, fs::path* kvt) {
    *kvt = work / "rules.kvt";
    std::unique_ptr<DataSheet> sheet = make_sheet(rules);
    if (sheet == nullptr || !sheet->save_file(kvt->c_str())) {
      std::printf("FAIL %s: the rule table cannot be saved\n", label.c_str());
      return false;
    }
    return true;
  };
  // `kvt`: the table file to convert; empty: `rules` saved by the engine.
  // `seed`: a random table's, which an engine takes by its stride; 0: every
  // engine takes it.
  auto check_all = [&](const std::string& label, fs::path kvt, const RuleTable& rules,
                       const DataTable& data, int seed = 0) {
    if (kvt.empty() && !save(label, rules, &kvt)) return false;
    bool good = check.check_ms(label, kvt, rules);
    for (Target& t : targets) {
      if (seed % t.db->table_stride() != 0) continue;
      good = check.check_db(t.db.get(), &t.tally, label, kvt, rules, data) && good;
      good = check.check_db(t.db.get(), &t.tally, label, kvt, rules, data, nullptr, true) && good;
    }
    return good;
  };

  const std::string source = env_or("VANDREL_SOURCE_DIR", ".");
  IrisSample iris;
  if (!load_iris_sample(source, &iris, &error)) {
    std::printf("FAIL iris sample: %s\n", error.c_str());
    ok = false;
  } else {
    ok = check_all("iris sample", iris.kvt_path, iris.rules, iris.data) && ok;
  }

  const int tables = std::atoi(env_or("DBCHECK_TABLES", "30").c_str());
  for (int seed = 1; seed <= tables; ++seed) {
    RuleTableOptions options;
    options.seed = static_cast<uint32_t>(seed);
    options.rules = seed % 10 == 0 ? 1 : 5 + (seed * 7) % 60;
    options.data_rows = 200;
    Scenario s = make_scenario(options);
    ok = check_all("rule table seed " + std::to_string(seed), "", s.rules, s.data, seed) && ok;
  }

  // PMML trees: imported by kvt, scored by the statement, compared with the
  // tree's own walk.
  const std::string kvt_program = env_or("KVT", "");
  const int trees = kvt_program.empty() ? 0 : std::atoi(env_or("DBCHECK_TREES", "12").c_str());
  int trees_checked = 0;
  for (int seed = 1; seed <= trees; ++seed) {
    const std::string label = "PMML tree seed " + std::to_string(seed);
    PmmlScenario s = make_pmml_scenario(static_cast<uint32_t>(seed), 200, kFills);
    const fs::path pmml = work / "tree.pmml";
    const fs::path kvt = work / "tree.kvt";
    std::ofstream(pmml, std::ios::binary) << s.pmml;
    if (run_vandrel({kvt_program, "import-pmml", pmml.string(), kvt.string()}, (work / "kvt.out").string()) != 0) {
      std::printf("FAIL %s: kvt import-pmml refused it (the document is in %s)\n", label.c_str(), pmml.c_str());
      ok = false;
      break;
    }
    bool good = true;
    for (Target& t : targets) {
      good = check.check_predictions(t.db.get(), &t.tally, label, kvt, s.output_names, s.expected, s.data,
                                     [&](size_t r) { return "tree walk: " + s.paths[r]; }) &&
             good;
    }
    if (!good) {
      std::printf("  (the document is in %s)\n", pmml.c_str());
      ok = false;
      break;
    }
    ++trees_checked;
  }
  if (trees > 0) std::printf("PMML trees: %d imported and checked on every database\n", trees_checked);
  {
    // Not compared with the MS form: the expected MS text knows neither IN
    // lists nor reserved words. The ORACLE form, in IN lists of at most
    // 1,000 values joined by OR, runs on SQLite.
    const std::string label = "long groups and reserved names";
    Scenario s = long_groups_and_reserved_names();
    fs::path kvt;
    if (!save(label, s.rules, &kvt)) {
      ok = false;
    } else {
      for (Target& t : targets) {
        ok = check.check_db(t.db.get(), &t.tally, label, kvt, s.rules, s.data) && ok;
        ok = check.check_db(t.db.get(), &t.tally, label, kvt, s.rules, s.data, nullptr, true) && ok;
      }
      ok = check.check_db(targets[0].db.get(), &targets[0].tally, label + " (ORACLE form)", kvt, s.rules, s.data,
                          "ORACLE") &&
           ok;
    }
  }
  {
    // Japanese values reach databases that keep UTF-8 intact: PostgreSQL
    // and MariaDB (utf8mb4 columns) read the Shift-JIS file through
    // clients that speak UTF-8, told by the file's first line; SQLite
    // holds the data in UTF-8 and is given the file in UTF-8.
    const std::string label = "Japanese values";
    Scenario s = japanese_values();
    fs::path kvt;
    if (!save(label, s.rules, &kvt)) {
      ok = false;
    } else {
      std::vector<std::string> names = {"verdict", "score"};
      std::vector<std::vector<Value>> expected;
      for (size_t r = 0; r < s.data.rows.size(); ++r) expected.push_back(predict(s.rules, s.data, r, kFills));
      DataTable utf8_data = s.data;
      std::vector<std::vector<Value>> utf8_expected = expected;
      for (auto& row : utf8_data.rows) for (Value& v : row) v = in_utf8(v);
      for (auto& row : utf8_expected) for (Value& v : row) v = in_utf8(v);
      const auto explain = [&](size_t r) { return describe_rule(s.rules, first_matching_rule(s.rules, s.data, r)); };
      for (Target& t : targets) {
        const std::string name = t.db->name();
        const bool sqlite = name == "SQLite";
        if (!sqlite && name != "PostgreSQL" && name != "MariaDB") continue;
        t.db->use_utf8(true);
        for (bool tree : {false, true}) {
          ok = check.check_predictions(t.db.get(), &t.tally, label, kvt, names, sqlite ? utf8_expected : expected,
                                       sqlite ? utf8_data : s.data, explain, nullptr, tree,
                                       sqlite ? std::vector<std::string>{"--sql-encoding=utf-8"}
                                              : std::vector<std::string>{}) &&
               ok;
        }
        t.db->use_utf8(false);
      }
    }
  }
  // Tables that come from a tree: numeric and category splits, gaps,
  // NULLs, unknown categories, values beyond the open sides.
  const int tree_tables = std::atoi(env_or("DBCHECK_TREES", "12").c_str());
  for (int seed = 1; seed <= tree_tables; ++seed) {
    TreeTableOptions options;
    options.seed = static_cast<uint32_t>(seed);
    options.leaves = 1 + (seed * 53) % 300;
    options.category_splits = seed % 3 == 0 ? 0.6 : 0.25;
    options.data_rows = 300;
    Scenario s = make_tree_scenario(options);
    ok = check_all("tree table seed " + std::to_string(seed), "", s.rules, s.data, seed) && ok;
  }

  // Models trained in Python, against the library's own predictions.
  const ModelScorer score = [&](Database* db, const std::string& label, const std::string& model,
                                const DataTable& data, std::vector<std::vector<Cell>>* rows) {
    return check.score_model(db, label, model, data, rows);
  };
  for (const Target& t : targets) {
    ModelTally models;
    ok = check_model_cases(t.db.get(), score, kTarget, kResult, &models) && ok;
    std::printf("%s: %d models scored as their libraries predict, %ld rows, %ld tree leaves compared%s%s\n",
                t.db->name(), models.models, models.rows, models.leaves, models.skipped.empty() ? "" : "; skipped: ",
                models.skipped.c_str());
  }

  for (const Target& t : targets) {
    std::printf("%s: %d tables in the flat form, %d in the tree form, %ld rows, %ld predicted cells checked\n",
                t.db->name(), t.tally.tables, t.tally.tree_tables, t.tally.rows, t.tally.cells);
  }
  std::printf("MS form: %d statements compared byte for byte (%ld lines, %ld bytes)\n", check.ms_.tables,
              check.ms_.rows, check.ms_.cells);
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace vandrel::testing

int main() { return vandrel::testing::run(); }
