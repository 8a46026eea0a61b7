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
#include "tests/model/python_cases.h"

namespace {

using namespace vandrel;
using namespace vandrel::model;

// What the training library's predict gives per row.
enum class Predicted { kValue, kProbabilityOfOne, kProbabilities, kClass };

struct ScoringCase {
  const char* script;
  const char* file;  // the case's name and the model file's extension
  const char* extension;
  Predicted predicted;
};

void PrintTo(const ScoringCase& c, std::ostream* os) { *os << c.file; }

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

// Rows whose outputs differ from the library's: probabilities and values
// beyond 1e-5, classes unless the library's top two are within 1e-5.
int differing_rows(Predicted predicted, const std::vector<vandrel::testing::ScoredRow>& rows,
                   const std::vector<std::vector<double>>& got, std::string* first) {
  int differing = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::vector<double>& want = rows[r].expected;
    const std::vector<double>& out = got[r];
    std::vector<double> probabilities;
    bool same = true;
    switch (predicted) {
      case Predicted::kValue: same = std::fabs(out[0] - want[0]) <= 1e-5; break;
      case Predicted::kClass: same = out[0] == want[0]; break;
      case Predicted::kProbabilityOfOne: probabilities = {1 - want[0], want[0]}; break;
      case Predicted::kProbabilities: probabilities = want; break;
    }
    if (!probabilities.empty()) {
      for (size_t k = 0; k < probabilities.size(); ++k) {
        same = same && std::fabs(out[1 + k] - probabilities[k]) <= 1e-5;
      }
      std::vector<double> sorted = probabilities;
      std::sort(sorted.rbegin(), sorted.rend());
      const auto top = std::max_element(probabilities.begin(), probabilities.end()) - probabilities.begin();
      same = same && (out[0] == static_cast<double>(top) || sorted[0] - sorted[1] < 1e-5);
    }
    if (!same && differing++ == 0) {
      *first = "row " + std::to_string(r) + ": got";
      for (double v : out) *first += " " + std::to_string(v);
    }
  }
  return differing;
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
    const int count = differing_rows(GetParam().predicted, rows_, got, &first);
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

const ScoringCase kXgboostCases[] = {
    {"xgboost_cases.py", "regression", ".json", Predicted::kValue},
    {"xgboost_cases.py", "binary", ".json", Predicted::kProbabilityOfOne},
    {"xgboost_cases.py", "logitraw", ".json", Predicted::kValue},
    {"xgboost_cases.py", "reg_logistic", ".json", Predicted::kValue},
    {"xgboost_cases.py", "softprob", ".json", Predicted::kProbabilities},
    {"xgboost_cases.py", "softmax", ".json", Predicted::kClass},
    {"xgboost_cases.py", "dart", ".json", Predicted::kProbabilityOfOne},
    {"xgboost_cases.py", "forest", ".json", Predicted::kValue},
};
const ScoringCase kPmmlCases[] = {
    {"sklearn_cases.py", "random_forest_classifier", ".pmml", Predicted::kProbabilities},
    {"sklearn_cases.py", "random_forest_regressor", ".pmml", Predicted::kValue},
    {"sklearn_cases.py", "extra_trees_regressor", ".pmml", Predicted::kValue},
    {"sklearn_cases.py", "boosted_binary", ".pmml", Predicted::kProbabilities},
    {"sklearn_cases.py", "boosted_multiclass", ".pmml", Predicted::kProbabilities},
};
std::string case_name(const ::testing::TestParamInfo<ScoringCase>& info) { return info.param.file; }

INSTANTIATE_TEST_SUITE_P(Xgboost, ModelStatement, ::testing::ValuesIn(kXgboostCases), case_name);
#ifdef VANDREL_HAVE_PMML
INSTANTIATE_TEST_SUITE_P(Pmml, ModelStatement, ::testing::ValuesIn(kPmmlCases), case_name);
#endif
INSTANTIATE_TEST_SUITE_P(Xgboost, XgboostStatement, ::testing::ValuesIn(kXgboostCases), case_name);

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
