// The statement that scores a tree model (model/tree_model.h) on every row
// of a target table: each tree a nested CASE that returns its leaf's value,
// the trees' values summed in runs of 32, the runs pairwise (the
// expression's depth grows with the logarithm of the number of trees), the
// link applied in SQL.
//
// Every split decides as the model does on every double: XGBoost's
// float32(x) < t is written x < b, where b is the smallest double whose
// float32 rounding (to nearest, ties to even) is not below t; a NULL goes
// to the node's missing child. The output columns: regression, the value
// (named as the model's target, else "prediction"); classification, the
// predicted class (likewise named) and one Prob_<class> per class. Where the
// link reads the margins more than once, they are computed once per row in
// a derived table kept apart by the database's fence. The numbers the
// statement computes with are doubles on every engine (Dialect::double_cast),
// and EXP is never given an argument whose result overflows or underflows.
#pragma once

#include <string>
#include <string_view>

#include "generator/dialect.h"
#include <string>
#include <vector>

#include "model/tree_model.h"

namespace vandrel::sql {

struct ModelStatementOptions {
  // Most CASE expressions nested; 0 (or more than the database's cap): the
  // cap. Below it a tree goes on as one flat CASE of its leaves' paths.
  int max_depth = 0;
  // For the tests only: XGBoost's splits written x < t on the plain
  // threshold, which differs from the model between the float32 rounding
  // boundary and t; the tests show that their comparison sees it.
  bool plain_float32_thresholds = false;
  // How the result is delivered, as the rule tables' statement does it:
  // the style's own form (INTO for "MS", a bare SELECT otherwise), the
  // SELECT inside the database's creation of the result table, or the
  // bare SELECT alone in every style.
  enum class Delivery { kStyled, kCreate, kSelect };
  Delivery delivery = Delivery::kStyled;
  // Columns of the target carried into the result first, each as the
  // statement writes it (an identifier of the style), under its own name.
  std::vector<std::string> kept_columns;
};

// The names of the statement's result columns, in order after the kept
// ones (the predicted value or class, then Prob_<class> per class), and of
// the working columns of its derived tables; a kept column must be none of
// them.
std::vector<std::string> model_statement_columns(const model::TreeModel& model);

// Two result columns of the statement, after the kept ones, that the
// databases take for the same column (same_name_ignoring_case): class
// labels that differ only in letter case (Prob_a, Prob_A), or the predicted
// column beside a Prob_<class>. True, with their names, when there are.
bool clashing_outputs(const model::TreeModel& model, std::string* first, std::string* second);

// The smallest double b with float32(b) >= t, for a float32 value t: every
// double x has float32(x) < t exactly when x < b.
double float32_lower_bound(double t);

// The SELECT over `target` (both names written as given: the caller writes
// them as the style needs): with INTO `result` in the INTO form, else
// ending with the database's statement end, inside the creation of
// `result` with Delivery::kCreate.
std::string make_model_statement(const model::TreeModel& model, std::string_view target,
                                 std::string_view result, const StatementStyle& style,
                                 const ModelStatementOptions& options = {});

}  // namespace vandrel::sql
