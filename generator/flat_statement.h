// FlatStatementWriter: the flat form of the statement, one CASE expression
// per output column with one WHEN branch per rule (its template, "when
// <conditions> then %c%s%c" without the placeholder, followed by the rule's
// value) and an ELSE branch with the fill.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "generator/rule_set.h"
#include "generator/statement_figures.h"
#include "generator/statement_options.h"
#include "generator/statement_pieces.h"
#include "generator/statement_sink.h"
#include "generator/text_arena.h"

namespace vandrel {

class FlatStatementWriter {
 public:
  using Put = std::function<void(std::string_view)>;

  // Both are borrowed and must outlive the writer; the options may change
  // between statements.
  FlatStatementWriter(const RuleSet& rules, const StatementOptions& options);

  // The whole statement in a new NUL-terminated block allocated with
  // vandrel::try_alloc (*statement null on failure), every template made
  // afresh and kept.
  Status make(char** statement);
  // The statement handed to `put` in pieces in order, so that it is never
  // held whole; a piece lives only during its call. Keeps every template;
  // a later call under the same database and delimiting uses them again.
  // On a refusal nothing has been handed over; on no memory possibly a
  // beginning.
  Status write(const Put& put);
  // The statement handed to a sink that can put again what it was given:
  // each template is made as the first CASE expression is written and put
  // again by the sink for every later one, so that none is kept. Every
  // refusal comes before anything is handed over.
  Status write(StatementSink& sink);
  // Appends rule `rule`'s template (placeholder included), checked and
  // warned of.
  Status append_template(int32_t rule, std::string* out) {
    return pieces_.walk_rule(rule, out, StatementPieces::Walk::kWhole);
  }

  // The figures of the last statement written.
  const StatementFigures& figures() const { return figures_; }
  // What was noticed but written anyway: Shift-JIS lines.
  const std::string& warnings() const { return pieces_.warnings(); }
  // Rule k's kept template, NUL-terminated; null when none are kept.
  char** templates() { return slots_.empty() ? nullptr : slots_.data(); }

 private:
  // The checks and every template, kept; with `reuse`, templates already
  // made under the same database and delimiting are kept as they are.
  Status prepare(bool reuse);
  void release_templates();
  // Rule i's kept template without its placeholder.
  std::string_view kept_template(int32_t i) const {
    return std::string_view(slots_[static_cast<size_t>(i)], lengths_[static_cast<size_t>(i)] - kPlaceholderSize);
  }
  // Writes the whole statement, line by line, to `put` (std::string_view);
  // `put_template(n, i)` puts the template of rule i, without its
  // placeholder, in the CASE expression of output n.
  template <typename PutText, typename PutTemplate>
  void emit(PutText&& put, PutTemplate&& put_template);
  // The figures of every CASE expression, from what the templates hold.
  void count_case_figures();

  static constexpr size_t kPlaceholderSize = StatementPieces::kPlaceholder.size();
  const RuleSet& rules_;
  const StatementOptions& options_;
  StatementPieces pieces_;
  StatementFigures& figures_;  // the pieces' figures
  std::vector<char*> slots_;
  std::vector<size_t> lengths_;
  std::unique_ptr<TextArena> arena_;  // the templates' texts
  bool templates_ready_ = false;
  const sql::Dialect* templates_dialect_ = nullptr;  // what they were made under
  bool templates_quoted_ = false;
};

}  // namespace vandrel
