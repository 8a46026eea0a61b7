// The statement written for a tree model, run on SQLite: every row of the
// readers' probe cases (values on, one float32 step around and at the
// double midpoints of every threshold; NULLs) scores as the training
// library's own predict does, at the databases' CASE nesting cap and with
// the trees continued flat below a smaller one. The same comparison fails
// when XGBoost's splits are written on the plain threshold.
#include "generator/model_statement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/model_file.h"
#include "platform/env.h"
#include "tests/model/model_eval.h"
#include "tests/model/python_cases.h"

namespace {

using namespace vandrel;
using namespace vandrel::model;
using vandrel::testing::kPmmlCases;
using vandrel::testing::kXgboostCases;
using vandrel::testing::ScoringCase;

// The rows of `cases` in table `t` of an in-memory database, the statement
// run over it, each row's outputs as doubles (NULL as NaN).
std::vector<std::vector<double>> run_on_sqlite(const TreeModel& model, const std::vector<vandrel::testing::ScoredRow>& rows,
                                               const std::string& statement, std::string* error) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  std::string create = "CREATE TABLE t (";
  std::string insert = "INSERT INTO t VALUES (";
  for (size_t f = 0; f < model.features.size(); ++f) {
    create += (f ? ", \"" : "\"") + model.features[f].name + "\" REAL";
    insert += f ? ", ?" : "?";
  }
  sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &stmt, nullptr);
  for (const auto& scored : rows) {
    for (size_t f = 0; f < scored.row.size(); ++f) {
      const int at = static_cast<int>(f) + 1;
      std::isnan(scored.row[f]) ? sqlite3_bind_null(stmt, at) : sqlite3_bind_double(stmt, at, scored.row[f]);
    }
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  std::vector<std::vector<double>> out;
  if (sqlite3_prepare_v2(db, statement.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<double>& row = out.emplace_back();
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        row.push_back(sqlite3_column_type(stmt, c) == SQLITE_NULL ? NAN : sqlite3_column_double(stmt, c));
      }
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

class ModelStatement : public ::testing::TestWithParam<ScoringCase> {
 protected:
  void SetUp() override {
    const auto& cases = vandrel::testing::python_cases(GetParam().script);
    if (cases.skipped) GTEST_SKIP() << GetParam().script << ": python3 with its libraries is missing";
    ASSERT_EQ(cases.failure, "");
    const std::string path = cases.folder + "/" + GetParam().file + GetParam().extension;
    const Status status = read_model_file(Env::Default(), path.c_str(), &model_);
    ASSERT_TRUE(status.ok()) << status.text();
    rows_ = vandrel::testing::scored_rows(cases, GetParam().file);
    ASSERT_GT(rows_.size(), 100u);
  }

  // Rows the statement scores otherwise than the library.
  int differing(const sql::ModelStatementOptions& options) {
    const std::string statement =
        sql::make_model_statement(model_, "t", "r", sql::resolve_style("SQLITE"), options);
    std::string error;
    const auto got = run_on_sqlite(model_, rows_, statement, &error);
    EXPECT_EQ(error, "") << statement.substr(0, 4000);
    EXPECT_EQ(got.size(), rows_.size());
    if (got.size() != rows_.size()) return -1;
    std::string first;
    const int count = vandrel::testing::differing_rows(GetParam().predicted, rows_, got, &first);
    if (count > 0 && !options.plain_float32_thresholds) ADD_FAILURE() << first;
    return count;
  }

  TreeModel model_;
  std::vector<vandrel::testing::ScoredRow> rows_;
};

TEST_P(ModelStatement, ScoresEveryRowAsTheLibrary) {
  EXPECT_EQ(differing({}), 0);
  // Two CASE levels, then the trees' paths flat.
  EXPECT_EQ(differing({.max_depth = 2}), 0);
  EXPECT_EQ(differing({.max_depth = 1}), 0);
}

// XGBoost's models only: PMML's splits have no float32 boundary.
class XgboostStatement : public ModelStatement {};

TEST_P(XgboostStatement, PlainThresholdsAreSeenToDiffer) {
  EXPECT_GT(differing({.plain_float32_thresholds = true}), 0);
}

std::string case_name(const ::testing::TestParamInfo<ScoringCase>& info) { return info.param.file; }

INSTANTIATE_TEST_SUITE_P(Xgboost, ModelStatement, ::testing::ValuesIn(kXgboostCases), case_name);
#ifdef VANDREL_HAVE_PMML
INSTANTIATE_TEST_SUITE_P(Pmml, ModelStatement, ::testing::ValuesIn(kPmmlCases), case_name);
#endif
INSTANTIATE_TEST_SUITE_P(Xgboost, XgboostStatement, ::testing::ValuesIn(kXgboostCases), case_name);

// A regression of `trees` trees, each a chain of `depth` splits on x
// (x <= d goes on down, a NULL gives no prediction), leaf values 1, 2, ...
TreeModel chains(int trees, int depth) {
  TreeModel model;
  model.source = Source::kPmml;
  model.features = {{"x"}};
  model.outputs = {{}};
  for (int t = 0; t < trees; ++t) {
    Tree& tree = model.trees.emplace_back();
    for (int d = 0; d < depth; ++d) {
      Node split;
      split.feature = 0;
      split.comparison = Comparison::kLessOrEqual;
      split.threshold = depth - d;
      split.yes = 2 * d + 2;  // the next split, or the last leaf
      split.no = 2 * d + 1;
      split.missing = kNoNode;
      Node leaf;
      leaf.leaf = true;
      leaf.value = d + 1 + t % 3;
      tree.nodes.push_back(split);
      tree.nodes.push_back(leaf);
    }
    Node last;
    last.leaf = true;
    last.value = 0.5;
    tree.nodes.push_back(last);
  }
  return model;
}

// Many trees, each nested to the CASE cap and flat below: SQLite 3.40's
// parser, whose stack is fixed, takes the statement, and every row scores
// as the model does.
TEST(ModelStatementShape, ManyDeepTreesParseOnSqlite) {
  for (const int trees : {300, 2000}) {
    const TreeModel model = chains(trees, 14);
    std::vector<vandrel::testing::ScoredRow> rows;
    for (const double x : {-1.0, 0.5, 3.0, 7.5, 14.0, 20.0, std::nan("")}) {
      vandrel::testing::ScoredRow& row = rows.emplace_back();
      row.row = {x};
      row.expected = vandrel::testing::predict(model, row.row);
    }
    std::string error;
    const auto got = run_on_sqlite(model, rows, sql::make_model_statement(model, "t", "r", sql::resolve_style("SQLITE")),
                                   &error);
    ASSERT_EQ(error, "") << trees;
    ASSERT_EQ(got.size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      if (rows[r].expected.empty()) {
        EXPECT_TRUE(std::isnan(got[r][0])) << r;
      } else {
        EXPECT_EQ(got[r][0], rows[r].expected[0]) << r;
      }
    }
  }
}

// The trees are added left to right in runs of 32, the runs pairwise.
TEST(ModelStatementShape, SumsInRunsThenPairs) {
  TreeModel model = chains(0, 0);
  const auto statement = [&](int trees) {
    model.trees.assign(static_cast<size_t>(trees), Tree{{Node{.leaf = true, .value = 1}}});
    return sql::make_model_statement(model, "t", "r", sql::resolve_style("SQLITE"),
                                     {.delivery = sql::ModelStatementOptions::Delivery::kSelect});
  };
  EXPECT_EQ(statement(1), "SELECT\n      1e+00 AS prediction\nFROM t;\n");
  EXPECT_EQ(statement(3), "SELECT\n      (1e+00 + 1e+00 + 1e+00) AS prediction\nFROM t;\n");
  std::string run;
  for (int i = 0; i < 32; ++i) run += i ? " + 1e+00" : "1e+00";
  EXPECT_EQ(statement(32), "SELECT\n      (" + run + ") AS prediction\nFROM t;\n");
  EXPECT_EQ(statement(33), "SELECT\n      (" + run + " + (1e+00)) AS prediction\nFROM t;\n");
  EXPECT_EQ(statement(100), "SELECT\n      (" + run + " + (" + run + ") + (" + run + " + (1e+00 + 1e+00 + 1e+00 + 1e+00)))" +
                                " AS prediction\nFROM t;\n");
}

// The boundary: every double below it rounds to a float32 below t, and it
// (with every double above) to t or more.
TEST(Float32LowerBound, IsTheFirstDoubleThatRoundsToTOrMore) {
  const float cases[] = {1.0f, std::nextafter(1.0f, 2.0f), -1.0f, std::nextafter(-1.0f, 0.0f), 0.0f, -0.0f,
                         FLT_TRUE_MIN, -FLT_TRUE_MIN, FLT_MIN, 0.1f, -3.7e-3f, 123456.789f, FLT_MAX, -FLT_MAX,
                         std::numeric_limits<float>::infinity()};
  for (const float t : cases) {
    const double b = sql::float32_lower_bound(t);
    EXPECT_GE(static_cast<float>(b), t) << t;
    EXPECT_LT(static_cast<float>(std::nextafter(b, -INFINITY)), t) << t;
  }
  // An even float32 takes its midpoint; an odd one leaves it below.
  EXPECT_EQ(sql::float32_lower_bound(1.0), 1.0 - 0x1p-25);
  EXPECT_EQ(sql::float32_lower_bound(1.0 + 0x1p-23), std::nextafter(1.0 + 0x1p-24, 2.0));
  EXPECT_EQ(sql::float32_lower_bound(-INFINITY), -INFINITY);
}

}  // namespace

namespace {

// A one-tree model over x: float32(x) < 0.5 (NULL too) gives -1.5, else 2.5;
// `labels` empty: a regression, one label: a binary logistic model (the
// class of the positive side first), three: softmax over three copies.
TreeModel small_model(std::vector<std::string> labels) {
  TreeModel model;
  model.features = {{"x"}};
  Tree tree;
  Node root;
  root.feature = 0;
  root.threshold = 0.5;
  root.yes = root.missing = 1;
  root.no = 2;
  Node low, high;
  low.leaf = high.leaf = true;
  low.value = -1.5;
  high.value = 2.5;
  tree.nodes = {root, low, high};
  model.trees = {tree};
  model.outputs = {{}};
  if (labels.empty()) return model;
  model.task = Task::kClassification;
  model.classes = labels;
  model.link = labels.size() == 2 ? Link::kLogistic : Link::kSoftmax;
  if (labels.size() > 2) {
    model.outputs.assign(labels.size(), {});
    for (size_t k = 1; k < labels.size(); ++k) {
      model.trees.push_back(tree);
      model.trees.back().output = static_cast<int32_t>(k);
    }
    model.outputs[2].intercept = 1e3;
  }
  return model;
}

// The statements byte for byte: numbers the statement computes with are
// doubles on every engine (PostgreSQL casts them: its numbers are NUMERIC
// otherwise); EXP never underflows nor overflows; class labels are numbers
// only when all are whole numbers that come back as written.
TEST(ModelStatementText, NumbersLinksAndLabelsPerEngine) {
  struct Case {
    const char* name;
    std::vector<std::string> labels;
    const char* style;
    const char* statement;
  } cases[] = {
      {"logistic, SQLite", {"0", "1"}, "SQLITE",
           "SELECT\n"
           "      CASE WHEN m0 > 0 THEN 1 WHEN m0 IS NOT NULL THEN 0 END AS prediction\n"
           "  , CASE WHEN (-m0) >= 7e+02 THEN 1e+00 WHEN (-m0) >= 0 THEN 1 / (1 + EXP(-(-m0))) WHEN (-m0) <= -7e+02 THEN 0e+00 ELSE EXP((-m0)) / (1 + EXP((-m0))) END AS Prob_0\n"
           "  , CASE WHEN m0 >= 7e+02 THEN 1e+00 WHEN m0 >= 0 THEN 1 / (1 + EXP(-m0)) WHEN m0 <= -7e+02 THEN 0e+00 ELSE EXP(m0) / (1 + EXP(m0)) END AS Prob_1\n"
           "FROM (SELECT CASE WHEN x >= 4.999999850988388e-01 THEN 2.5e+00 ELSE -1.5e+00 END AS m0\n"
           "FROM t LIMIT 9223372036854775807 OFFSET 0) vandrel_margins;\n"},
      {"logistic, PostgreSQL", {"0", "1"}, "POSTGRESQL",
           "SELECT\n"
           "      CASE WHEN m0 > 0 THEN 1 WHEN m0 IS NOT NULL THEN 0 END AS prediction\n"
           "  , CASE WHEN (-m0) >= 7e+02 THEN 1e+00::float8 WHEN (-m0) >= 0 THEN 1 / (1 + EXP(-(-m0))) WHEN (-m0) <= -7e+02 THEN 0e+00::float8 ELSE EXP((-m0)) / (1 + EXP((-m0))) END AS Prob_0\n"
           "  , CASE WHEN m0 >= 7e+02 THEN 1e+00::float8 WHEN m0 >= 0 THEN 1 / (1 + EXP(-m0)) WHEN m0 <= -7e+02 THEN 0e+00::float8 ELSE EXP(m0) / (1 + EXP(m0)) END AS Prob_1\n"
           "FROM (SELECT CASE WHEN x >= 4.999999850988388e-01 THEN 2.5e+00::float8 ELSE -1.5e+00::float8 END AS m0\n"
           "FROM t LIMIT 9223372036854775807 OFFSET 0) vandrel_margins\n"},
      {"softmax, labels of text", {"a", "1", "-0"}, "POSTGRESQL",
           "SELECT\n"
           "      CASE WHEN e0 IS NULL THEN NULL WHEN e0 >= e1 AND e0 >= e2 THEN 'a' WHEN e1 >= e2 THEN '1' ELSE '-0' END AS prediction\n"
           "  , e0 / (e0 + e1 + e2) AS Prob_a\n"
           "  , e1 / (e0 + e1 + e2) AS Prob_1\n"
           "  , e2 / (e0 + e1 + e2) AS \"Prob_-0\"\n"
           "FROM (SELECT CASE WHEN m0 - mx0 < -7e+02 THEN 0e+00::float8 ELSE EXP(m0 - mx0) END AS e0, CASE WHEN m1 - mx0 < -7e+02 THEN 0e+00::float8 ELSE EXP(m1 - mx0) END AS e1, CASE WHEN m2 - mx0 < -7e+02 THEN 0e+00::float8 ELSE EXP(m2 - mx0) END AS e2\n"
           "FROM (SELECT m0, m1, m2, CASE WHEN m0 IS NULL THEN NULL WHEN m0 >= m1 AND m0 >= m2 THEN m0 WHEN m1 >= m2 THEN m1 ELSE m2 END AS mx0\n"
           "FROM (SELECT CASE WHEN x >= 4.999999850988388e-01 THEN 2.5e+00::float8 ELSE -1.5e+00::float8 END AS m0, CASE WHEN x >= 4.999999850988388e-01 THEN 2.5e+00::float8 ELSE -1.5e+00::float8 END AS m1, 1e+03::float8 + CASE WHEN x >= 4.999999850988388e-01 THEN 2.5e+00::float8 ELSE -1.5e+00::float8 END AS m2\n"
           "FROM t LIMIT 9223372036854775807 OFFSET 0) vandrel_margins LIMIT 9223372036854775807 OFFSET 0) vandrel_maximum LIMIT 9223372036854775807 OFFSET 0) vandrel_exponents\n"},
      {"softmax, whole numbers", {"-3", "10", "7"}, "MYSQL",
           "SELECT\n"
           "      CASE WHEN e0 IS NULL THEN NULL WHEN e0 >= e1 AND e0 >= e2 THEN -3 WHEN e1 >= e2 THEN 10 ELSE 7 END AS prediction\n"
           "  , e0 / (e0 + e1 + e2) AS `Prob_-3`\n"
           "  , e1 / (e0 + e1 + e2) AS Prob_10\n"
           "  , e2 / (e0 + e1 + e2) AS Prob_7\n"
           "FROM (SELECT CASE WHEN m0 - mx0 < -7e+02 THEN 0e+00 ELSE EXP(m0 - mx0) END AS e0, CASE WHEN m1 - mx0 < -7e+02 THEN 0e+00 ELSE EXP(m1 - mx0) END AS e1, CASE WHEN m2 - mx0 < -7e+02 THEN 0e+00 ELSE EXP(m2 - mx0) END AS e2\n"
           "FROM (SELECT m0, m1, m2, CASE WHEN m0 IS NULL THEN NULL WHEN m0 >= m1 AND m0 >= m2 THEN m0 WHEN m1 >= m2 THEN m1 ELSE m2 END AS mx0\n"
           "FROM (SELECT CASE WHEN x >= 4.999999850988388e-01 THEN 2.5e+00 ELSE -1.5e+00 END AS m0, CASE WHEN x >= 4.999999850988388e-01 THEN 2.5e+00 ELSE -1.5e+00 END AS m1, 1e+03 + CASE WHEN x >= 4.999999850988388e-01 THEN 2.5e+00 ELSE -1.5e+00 END AS m2\n"
           "FROM t LIMIT 18446744073709551615) vandrel_margins LIMIT 18446744073709551615) vandrel_maximum LIMIT 18446744073709551615) vandrel_exponents\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql::ModelStatementOptions options;
    options.delivery = sql::ModelStatementOptions::Delivery::kSelect;
    EXPECT_EQ(sql::make_model_statement(small_model(c.labels), "t", "r", sql::resolve_style(c.style), options),
              c.statement);
  }
}

}  // namespace
