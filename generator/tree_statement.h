// TreeStatementWriter: the tree form of the statement. The rule that a row
// meets is found once, by nested CASE expressions that follow the tree the
// rules describe (at most the options' max_depth levels; 0 or more than
// the database's cap: the cap), and every output column picks its value by
// that rule's number. Same result columns, fills and closing clause, same
// checks and warnings as the flat form; a table without an output column
// gets the flat form.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/status.h"
#include "generator/rule_set.h"
#include "generator/statement_figures.h"
#include "generator/statement_options.h"

namespace vandrel {

class StatementPieces;

class TreeStatementWriter {
 public:
  using Put = std::function<void(std::string_view)>;

  // Both are borrowed and must outlive the writer.
  TreeStatementWriter(const RuleSet& rules, const StatementOptions& options) : rules_(rules), options_(options) {}

  // The statement handed to `put` in pieces as it is made, so that it is
  // never held whole; a piece lives only during its call. On a refusal
  // nothing has been handed over; on no memory possibly a beginning.
  Status write(const Put& put);

  // The figures of the statement written; what was noticed but written
  // anyway (Shift-JIS lines).
  const StatementFigures& figures() const { return figures_; }
  const std::string& warnings() const { return warnings_; }

 private:
  // The statement written once the rules passed the checks.
  Status write_checked(StatementPieces& pieces, const Put& put) const;

  const RuleSet& rules_;
  const StatementOptions& options_;
  StatementFigures figures_;
  std::string warnings_;
};

}  // namespace vandrel
