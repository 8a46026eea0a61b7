/*
 * Checks a statement's measured figures against the dialect's size limits and words a warning for
 * each one passed. figure_of picks the number a limit is about; size_warnings compares it and
 * formats the text.
 */
#include "tool/size_warnings.h"

#include "common/format_text.h"

namespace vandrel {

namespace {

uint64_t figure_of(const StatementFigures& figures, sql::StatementFigure figure, uint64_t file_bytes) {
  switch (figure) {
    case sql::StatementFigure::kCaseTerms:
      return figures.case_terms;
    case sql::StatementFigure::kCaseArguments:
      return figures.case_arguments;
    case sql::StatementFigure::kLongestLiteral:
      return figures.longest_literal;
    case sql::StatementFigure::kStatementBytes:
      return figures.bytes;
    case sql::StatementFigure::kFileBytes:
      break;
  }
  // The file's size is not among the statement's figures, so it comes from the caller.
  return file_bytes;
}

}  // namespace

std::vector<std::string> size_warnings(const StatementFigures& figures, const sql::Dialect& dialect,
                                       uint64_t file_bytes, bool tree_form) {
  std::vector<std::string> warnings;
  for (const sql::SizeLimit& limit : dialect.size_limits) {
    const uint64_t figure = figure_of(figures, limit.figure, file_bytes);
    // A figure equal to its limit gives no warning: at a limit of 10, 11 is the first to warn.
    if (figure > limit.limit) {
      const char* warning = tree_form ? limit.tree_warning : limit.warning;
      warnings.push_back(format_text(warning, std::to_string(figure).c_str()));
    }
  }
  return warnings;
}

}  // namespace vandrel
