#include "tests/dbcheck/model_cases.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "generator/model_statement.h"
#include "generator/sql_text.h"
#include "model/model_file.h"
#include "platform/env.h"
#include "tests/model/python_cases.h"

namespace vandrel::testing {
namespace {

constexpr char kId[] = "id";

// The rows as a table: the row's number in "id", then the model's
// features (NULL for NaN).
DataTable table_of(const model::TreeModel& model, const std::vector<ScoredRow>& rows) {
  DataTable data;
  data.columns.push_back({kId, false});
  for (const model::Feature& f : model.features) data.columns.push_back({f.name, false});
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<Value> row = {static_cast<double>(r)};
    for (double v : rows[r].row) row.push_back(std::isnan(v) ? Value() : Value(v));
    data.rows.push_back(std::move(row));
  }
  return data;
}

// The result's rows put back in the order of their ids (the first
// column), each row's other cells as doubles (NULL as NaN); false when the
// ids are not each row's once.
bool by_id(const std::vector<std::vector<Cell>>& rows, size_t count, std::vector<std::vector<double>>* out) {
  out->assign(count, {});
  if (rows.size() != count) return false;
  for (const auto& row : rows) {
    if (row.empty() || !row[0]) return false;
    const double id = std::strtod(row[0]->c_str(), nullptr);
    if (!(id >= 0 && id < static_cast<double>(count)) || !(*out)[static_cast<size_t>(id)].empty()) return false;
    std::vector<double>& values = (*out)[static_cast<size_t>(id)];
    for (size_t c = 1; c < row.size(); ++c) values.push_back(row[c] ? std::strtod(row[c]->c_str(), nullptr) : NAN);
  }
  return true;
}

// The model with every tree an output slot of its own whose leaves give
// their node's number: its Prob_<k> columns are the leaves that the rows
// reach in tree k.
model::TreeModel leaf_numbers(const model::TreeModel& model) {
  model::TreeModel out = model;
  out.task = model::Task::kClassification;
  out.combination = model::Combination::kSum;
  out.link = model::Link::kIdentity;
  out.classes.clear();
  out.outputs.assign(model.trees.size(), {});
  for (size_t t = 0; t < out.trees.size(); ++t) {
    model::Tree& tree = out.trees[t];
    out.classes.push_back("t" + std::to_string(t));
    tree.output = static_cast<int32_t>(t);
    tree.weight = 1;
    for (size_t n = 0; n < tree.nodes.size(); ++n) tree.nodes[n].value = static_cast<double>(n);
  }
  return out;
}

bool check_leaves(Database* db, const std::string& label, const model::TreeModel& model,
                  const std::vector<ScoredRow>& rows, const std::string& target, const std::string& result,
                  ModelTally* tally) {
  const sql::StatementStyle style = sql::resolve_style(db->style());
  sql::ModelStatementOptions options;
  options.delivery = sql::ModelStatementOptions::Delivery::kSelect;
  options.kept_columns.emplace_back();
  sql::append_identifier(&options.kept_columns.back(), kId, *style.dialect);
  const std::string statement = sql::make_model_statement(leaf_numbers(model), target, result, style, options);
  std::vector<std::vector<Cell>> cells;
  std::vector<std::vector<double>> got;
  std::string error;
  if (!db->run(result, statement, &cells, &error) || !by_id(cells, rows.size(), &got)) {
    std::printf("FAIL %s (leaves) on %s: %s\n", label.c_str(), db->name(),
                error.empty() ? "not one result row per data row" : error.substr(0, 2000).c_str());
    return false;
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    // The predicted "class" first, then one leaf per tree.
    for (size_t t = 0; t < rows[r].leaves.size(); ++t) {
      if (got[r].size() != rows[r].leaves.size() + 1 || got[r][t + 1] != rows[r].leaves[t]) {
        std::printf("FAIL %s on %s: row %zu reaches leaf %g of tree %zu, XGBoost's pred_leaf %g\n", label.c_str(),
                    db->name(), r, t + 1 < got[r].size() ? got[r][t + 1] : NAN, t, rows[r].leaves[t]);
        return false;
      }
    }
    tally->leaves += static_cast<long>(rows[r].leaves.size());
  }
  return true;
}

bool check_case(Database* db, const ModelScorer& score, const ScoringCase& c, const std::string& target,
                const std::string& result, ModelTally* tally) {
  const PythonCases& cases = python_cases(c.script);
  if (cases.skipped) {
    tally->skipped = std::string(c.script) + ": python3 with its libraries is missing";
    return true;
  }
  const std::string label = std::string("model ") + c.file;
  if (!cases.failure.empty()) {
    std::printf("FAIL %s: %s\n", label.c_str(), cases.failure.c_str());
    return false;
  }
  const std::string path = cases.folder + "/" + c.file + c.extension;
  model::TreeModel model;
  if (const Status status = model::read_model_file(Env::Default(), path.c_str(), &model); !status.ok()) {
    std::printf("FAIL %s: %s", label.c_str(), status.text().c_str());
    return false;
  }
  const std::vector<ScoredRow> rows = scored_rows(cases, c.file);
  std::vector<std::vector<Cell>> cells;
  if (!score(db, label, path, table_of(model, rows), &cells)) return false;
  std::vector<std::vector<double>> got;
  if (!by_id(cells, rows.size(), &got)) {
    std::printf("FAIL %s on %s: %zu result rows for %zu data rows, or ids not kept\n", label.c_str(), db->name(),
                cells.size(), rows.size());
    return false;
  }
  std::string first;
  if (const int differing = differing_rows(c.predicted, rows, got, &first); differing > 0) {
    std::printf("FAIL %s on %s: %d rows differ from the library's predict; %s (the model is %s)\n", label.c_str(),
                db->name(), differing, first.c_str(), path.c_str());
    return false;
  }
  ++tally->models;
  tally->rows += static_cast<long>(rows.size());
  return rows.empty() || rows[0].leaves.empty() || check_leaves(db, label, model, rows, target, result, tally);
}

}  // namespace

bool check_model_cases(Database* db, const ModelScorer& score, const std::string& target,
                       const std::string& result, ModelTally* tally) {
  bool ok = true;
#ifdef VANDREL_HAVE_JSON
  for (const ScoringCase& c : kXgboostCases) ok = check_case(db, score, c, target, result, tally) && ok;
#else
  tally->skipped = "XGBoost models are not read by this build";
#endif
#ifdef VANDREL_HAVE_PMML
  for (const ScoringCase& c : kPmmlCases) ok = check_case(db, score, c, target, result, tally) && ok;
#else
  tally->skipped = "PMML models are not read by this build";
#endif
  return ok;
}

}  // namespace vandrel::testing
