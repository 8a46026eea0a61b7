// StatementOptions: everything a statement writer needs to know besides the
// rules: the database and form, where the predictions go, the fills of a
// row that meets no rule, the kept columns and how names are written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "generator/dialect.h"

namespace vandrel {

// What the statement does with the predictions. kStyled: the INTO form
// stores them in the result table with INTO, every other form only selects
// them. kCreate: every form makes the result table, the INTO form with INTO,
// the others with their database's creation around the SELECT
// (sql::Dialect::creation_*). kSelect: the bare SELECT, without INTO.
enum class ResultDelivery { kStyled, kCreate, kSelect };

struct StatementOptions {
  // The style word resolved (sql::resolve_style).
  sql::StatementStyle style = sql::resolve_style(nullptr);
  ResultDelivery delivery = ResultDelivery::kStyled;
  std::string target_table;  // FROM
  std::string result_table;  // INTO, or the table made
  // The ELSE of category, real and integer output columns.
  std::string text_fill;
  std::string real_fill = "0.0";
  std::string int_fill = "0";
  // Columns of the target table copied into the result beside the
  // predictions, first, under their own names.
  std::vector<std::string> kept_columns;
  // Every name of the user's delimited exactly as written, instead of only
  // where the database needs it.
  bool quote_names = false;
  // The tree form's outputs found another way than the database's record
  // says (for measuring the ways against each other).
  std::optional<sql::TreeOutputs> tree_outputs;
  // The tree form's CASE nesting: 0 or more than the database's cap is the
  // cap.
  int max_depth = 0;

  const sql::Dialect& dialect() const { return *style.dialect; }
  // Whether the statement stores the predictions with INTO.
  bool writes_into() const { return style.into_form && delivery != ResultDelivery::kSelect; }
  // Whether the creation of the result table surrounds the SELECT.
  bool writes_creation() const { return !style.into_form && delivery == ResultDelivery::kCreate; }
};

}  // namespace vandrel
