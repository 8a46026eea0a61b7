// StatementPieces: the text both statement forms are made of (a rule's
// conditions, the category lists, the CASE heads and tails, output values
// and fills, kept columns, the opening and closing clauses, names), written
// from a rule set under a statement's options. It also makes the checks
// that come before a statement, and gathers what the written text adds to
// the figures and the warnings of a rule that can never match.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "generator/rule_set.h"
#include "generator/statement_figures.h"
#include "generator/statement_options.h"

namespace vandrel {

class StatementPieces {
 public:
  // The end of every rule's template ("when <conditions> then %c%s%c"): the
  // value of an output column goes in its place.
  static constexpr std::string_view kPlaceholder = " then %c%s%c";

  // Both are borrowed and must outlive the pieces.
  StatementPieces(const RuleSet& rules, const StatementOptions& options);

  const RuleSet& rules() const { return rules_; }
  const StatementOptions& options() const { return options_; }
  const sql::Dialect& dialect() const { return options_.dialect(); }

  // The checks of a statement before anything is written: a table that
  // cannot give one (fewer than five columns, condition columns not laid
  // out as they are read, no rule, names that are empty or clash) is
  // refused. Begins the figures and warnings afresh.
  Status check_statement();
  // check_statement and every refusal and warning a rule's conditions can
  // give, without writing them.
  Status check_rules();

  // How a walk over a rule's rows serves: kWhole checks, warns and writes
  // the template; kCheck only checks and warns (out unused); kText only
  // writes (the rows were checked before).
  enum class Walk { kWhole, kCheck, kText };
  // Appends rule `rule`'s template, kPlaceholder at its end. A rule it
  // cannot write is refused; memory that cannot be had is no memory.
  Status walk_rule(int32_t rule, std::string* out, Walk walk);

  // Appends the condition of the category rows first_row..last_row
  // (inclusive), or of `count` rows given by number: the parenthesised OR
  // list of equalities, or, for more than sql::kInListThreshold rows naming
  // one variable, IN lists of at most the dialect's number of values joined
  // by "or". Throws bad_alloc when memory cannot be had.
  void append_in_list(int32_t first_row, int32_t last_row, std::string* out);
  void append_in_list(const int32_t* rows, int32_t count, std::string* out);
  // Appends the condition of a range row; refused when a bound is not a
  // number. An open side whose replacement does not lie beyond the other,
  // finite bound is left out; a finite lower bound not below the upper one
  // adds a warning.
  Status append_range(std::string* out, int32_t row, Walk walk = Walk::kWhole);
  // One side of a range row: "name > lower" or "name <= upper", as
  // `bound_column` is the lower or the upper bound column.
  void append_comparison(std::string* out, int32_t row, int32_t bound_column);

  // The value of output column `column` (of type `type`) for the rule whose
  // first row is `row`, and a value given as text: a number as it is (a
  // real that is infinite or NaN as NULL), a category as a literal.
  void append_output_value(std::string* out, int32_t row, int32_t column, int32_t type);
  void append_output_value(std::string* out, std::string_view value, int32_t type);
  // The value of an output column of type `type` for a row that meets no
  // rule.
  void append_fill(std::string* out, int32_t type);
  // The head of output column n's CASE; its ELSE, END and alias.
  void append_case_head(std::string* out, int32_t n, std::string_view name);
  void append_case_tail(std::string* out, int32_t type, std::string_view name);
  // The kept columns, one a line, as the SELECT list begins; with
  // `inline_list`, each followed by ", " on the line being written. A
  // `source` names the table each is taken from.
  void append_kept(std::string* out, bool inline_list, std::string_view source = {});
  // What comes before "SELECT": the creation of the result table, where
  // the delivery and the style ask for it.
  void append_opening(std::string* out);
  // The closing clause reading from `source`.
  void append_closing(std::string* out, std::string_view source);
  // A name of the user's as the statement writes it.
  void append_name(std::string* out, std::string_view name) const;
  // The target or result table as the statement writes it.
  std::string table_name(std::string_view name) const;

  // The figures the written text gathered: the longest literal so far.
  StatementFigures& figures() { return figures_; }
  // A literal of `length` bytes counted as if it were written.
  void note_literal(size_t length) {
    if (length > figures_.longest_literal) figures_.longest_literal = length;
  }
  // Identifiers and constants written into conditions since the count was
  // begun.
  uint64_t written_terms() const { return written_terms_; }
  void begin_terms() { written_terms_ = 0; }
  // What was noticed but written anyway: Shift-JIS lines.
  const std::string& warnings() const { return warnings_; }

 private:
  template <typename RowAt>
  void append_in_list_of(int32_t count, const RowAt& row_at, std::string* out);
  void append_variable(std::string* out, int32_t row);
  void append_literal(std::string* out, std::string_view text);
  void append_comparison(std::string* out, int32_t row, int32_t bound_column, std::string_view bound);
  Status check_bounds(int32_t row, std::string_view lower, std::string_view upper) const;
  Status check_names() const;
  Status check_layout() const;

  const RuleSet& rules_;
  const StatementOptions& options_;
  StatementFigures figures_;
  uint64_t written_terms_ = 0;
  std::string warnings_;
  // Without a cell table: the identifier of each variable index as
  // append_variable last made it (empty: not made yet), in quoted_dialect_
  // and with quoted_all_ as quote_names.
  std::vector<std::string> quoted_variables_;
  const sql::Dialect* quoted_dialect_ = nullptr;
  bool quoted_all_ = false;
  // The literal of each category output's dictionary texts, per column
  // (empty: not made yet); made again for each statement.
  std::vector<std::vector<std::string>> quoted_outputs_;
};

// Runs `body`: a failed allocation is no memory, any other exception a
// refusal that says what it was.
Status run_guarded(const std::function<Status()>& body);

// A failure met while a statement is handed over piece by piece, thrown
// out of the writer to run_guarded.
struct StatementFailure {
  Status status;
};

}  // namespace vandrel
