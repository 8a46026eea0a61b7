// The tree form of the statement. A derived table finds, for every row, the
// number of the rule it meets (rule k is k + 1, no rule is rule_count + 1)
// with nested CASE expressions that follow the recovered tree; each output
// column then picks its value from that number, by a shallow CASE search
// over the numbers or, where the engine finds it faster, from a join to a
// table of one row per number or from an array of the column's values. A row costs the tree's depth once plus a few
// comparisons or one lookup per output column, and every condition is
// written once.
//
// Inside a branch, a comparison that the splits above already decide for
// every row reaching it is left out: the rows on the "then" side of
// "x <= t" have x <= t; those past it have x > t unless x is NULL, so there
// a lower bound is left out only while another comparison on x remains
// (which a NULL fails, as the full condition would). A category group is
// left out where an "is one of" split above admits only its values. The
// open sides (-1e15, 1e15) are always written: the rules apply them to the
// values beyond.
#include "generator/tree_statement.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datasheet/DataSheet.h"
#include "generator/flat_statement.h"
#include "generator/open_side.h"
#include "generator/rule_tree.h"
#include "generator/sql_text.h"
#include "generator/statement_pieces.h"

namespace vandrel {
namespace {

constexpr std::string_view kLeafColumn = "vandrel_leaf";
constexpr std::string_view kRowsAlias = "vandrel_rows";
constexpr std::string_view kValuesAlias = "vandrel_values";
// Children of each CASE of the output columns' search over rule numbers.
constexpr int32_t kSearchFanOut = 8;

// What the splits above a branch tell about one variable, for the rows that
// reach it.
struct Known {
  double lower = -HUGE_VAL;  // x > lower, unless x is NULL
  double upper = HUGE_VAL;   // x <= upper
  bool not_null = false;
  const tree::Node* values = nullptr;  // x is one of its values
};
using Context = std::map<std::string_view, Known>;

bool is_open(double bound) { return std::fabs(bound) >= kOpenSide; }

std::string indent_of(int level) { return std::string(6 + 2 * static_cast<size_t>(level - 1), ' '); }

// What of one condition of a rule a context leaves to write.
struct Part {
  std::string_view variable;
  bool lower = true;  // range: each side written; group: written
  bool upper = true;
};

// The statement is handed over in pieces of about this size.
constexpr size_t kPiece = size_t{1} << 16;

// The tree form's text, in its steps: the conditions a branch leaves to
// test, the WHEN chain of the rule-finding CASE, and the output columns'
// values found from the rule number.
class TreeStatementText {
 public:
  using Condition = RuleSet::Condition;
  using Node = tree::Node;

  TreeStatementText(StatementPieces& pieces, const std::function<void(std::string_view)>& put)
      : pieces_(pieces), rules_(pieces.rules()), options_(pieces.options()), put_(put),
        dialect_(pieces.dialect()) {
    sql::append_identifier(&leaf_column_, kLeafColumn, dialect_);
    no_rule_ = std::to_string(rules_.rule_count() + 1);
    outputs_ = rules_.output_count();
    how_ = options_.tree_outputs.value_or(dialect_.tree_outputs);
    // The INTO form keeps its search.
    if (options_.style.into_form) how_ = sql::TreeOutputs::kCaseSearch;
  }

  void write();

 private:
  std::vector<Part> parts_of(const std::vector<Condition>& conditions, const Context& context) const;
  bool decided(int32_t k, const Context& context) const;
  std::string residual(int32_t k, const Context& context);
  void chain(const Node* node, Context context, int level);
  void split(const Node& n, Context* context, int level);
  void search(int32_t n, int32_t type, int32_t a, int32_t b, int64_t size, std::string* text);
  void write_searches(int cap);
  void write_joined_columns();
  void write_values_join(std::string* text);
  void append_value(int32_t number, int32_t n, std::string* text);
  std::string values_column(int32_t n) const { return "column" + std::to_string(n + 2); }
  void flush(bool always) {
    if (text_.empty() || (!always && text_.size() < kPiece)) return;
    put_(text_);
    text_.clear();
  }

  StatementPieces& pieces_;  // the pieces both statement forms share
  const RuleSet& rules_;
  const StatementOptions& options_;
  const std::function<void(std::string_view)>& put_;
  const sql::Dialect& dialect_;
  std::string leaf_column_;
  std::string no_rule_;
  int32_t outputs_ = 0;
  sql::TreeOutputs how_;
  int32_t fan_out_ = kSearchFanOut;
  std::string text_;
};

}  // namespace


// What of each condition of a rule the context leaves to write.
std::vector<Part> TreeStatementText::parts_of(const std::vector<Condition>& conditions,
                                                const Context& context) const {
  std::vector<Part> parts(conditions.size());
  for (size_t i = 0; i < conditions.size(); ++i) {
    const Condition& c = conditions[i];
    Part& p = parts[i];
    p.variable = rules_.variable(c.first);
    auto it = context.find(p.variable);
    if (it == context.end()) continue;
    const Known& known = it->second;
    if (c.category) {
      if (known.values == nullptr) continue;
      bool inside = true;
      for (int32_t v : known.values->value_rows) {
        bool found = false;
        for (int32_t r = c.first; r <= c.last && !found; ++r)
          found = rules_.value(r) == rules_.value(v);
        inside = inside && found;
      }
      p.lower = p.upper = !inside;
      continue;
    }
    // The bounds were checked to be numbers.
    double lower = 0;
    double upper = 0;
    rules_.bound(c.first, RuleSet::kLowerColumn, &lower);
    rules_.bound(c.first, RuleSet::kUpperColumn, &upper);
    p.lower = is_open(lower) || known.lower < lower;
    p.upper = is_open(upper) || known.upper > upper;
  }
  // A NULL passes the "else" side of a split: where nothing above rules
  // NULL out, keep one comparison on the variable so that it still fails.
  for (size_t i = 0; i < conditions.size(); ++i) {
    auto it = context.find(parts[i].variable);
    if (it == context.end() || it->second.not_null) continue;
    bool any_kept = false;
    for (size_t j = 0; j < conditions.size(); ++j)
      if (parts[j].variable == parts[i].variable) any_kept = any_kept || parts[j].lower || parts[j].upper;
    if (!any_kept) parts[i].lower = true;
  }
  return parts;
}

// Whether the context decides every condition of rule k.
bool TreeStatementText::decided(int32_t k, const Context& context) const {
  for (const Part& p : parts_of(rules_.conditions(k), context))
    if (p.lower || p.upper) return false;
  return true;
}

// The conditions of rule k that the context does not decide, joined by
// " and "; empty when it decides them all.
std::string TreeStatementText::residual(int32_t k, const Context& context) {
  const std::vector<Condition> conditions = rules_.conditions(k);
  const std::vector<Part> parts = parts_of(conditions, context);
  std::string text;
  for (size_t i = 0; i < conditions.size(); ++i) {
    const Condition& c = conditions[i];
    const Part& p = parts[i];
    if (!p.lower && !p.upper) continue;
    if (!text.empty()) text.append(" and ");
    if (c.category) {
      pieces_.append_in_list(c.first, c.last, &text);
    } else if (p.lower && p.upper) {
      // Checked, with its warnings, before the statement began.
      pieces_.append_range(&text, c.first, StatementPieces::Walk::kText);
    } else {
      pieces_.append_comparison(&text, c.first, p.lower ? RuleSet::kLowerColumn : RuleSet::kUpperColumn);
    }
  }
  return text;
}

// The WHEN chain of `node` and the nodes past its splits, at `level`,
// appended to the text and handed over as it grows.
void TreeStatementText::chain(const Node* node, Context context, int level) {
  const std::string indent = "\n" + indent_of(level);
  for (const Node* n = node; n != nullptr; n = n->else_side.get()) {
    flush(false);
    if (n->kind != Node::Kind::kRules) {
      split(*n, &context, level);
      continue;
    }
    for (int32_t k : n->rules) {
      flush(false);
      std::string condition = residual(k, context);
      if (condition.empty()) {
        text_.append(indent).append("ELSE ").append(std::to_string(k + 1));
        return;
      }
      text_.append(indent).append("WHEN ").append(condition).append(" THEN ").append(std::to_string(k + 1));
    }
    text_.append(indent).append("ELSE ").append(no_rule_);
    return;
  }
}

// One split's WHEN, its "then" side after it; `context` becomes what the
// rows past it know.
void TreeStatementText::split(const Node& n, Context* context, int level) {
  const std::string_view variable = rules_.variable(n.variable_row);
  Context then_context = *context;
  Known& then_known = then_context[variable];
  then_known.not_null = true;
  text_.append("\n").append(indent_of(level)).append("WHEN ");
  if (n.kind == Node::Kind::kNumeric) {
    pieces_.append_comparison(&text_, n.threshold_row, RuleSet::kUpperColumn);
    then_known.upper = std::min(then_known.upper, n.threshold);
    Known& else_known = (*context)[variable];
    else_known.lower = std::max(else_known.lower, n.threshold);
  } else {
    pieces_.append_in_list(n.value_rows.data(), static_cast<int32_t>(n.value_rows.size()), &text_);
    then_known.values = &n;
  }
  text_.append(" THEN ");
  // A branch whose chain is a bare ELSE (its first rule needs nothing the
  // splits above have not decided) is just its rule number.
  const Node* branch = n.then_side.get();
  if (branch->kind == Node::Kind::kRules && decided(branch->rules[0], then_context)) {
    text_.append(std::to_string(branch->rules[0] + 1));
  } else {
    text_.append("CASE");
    chain(branch, std::move(then_context), level + 1);
    text_.append("\n").append(indent_of(level + 1)).append("END");
  }
}

// Output n's values for rule numbers a..b, in children of `size` numbers
// each.
void TreeStatementText::search(int32_t n, int32_t type, int32_t a, int32_t b, int64_t size, std::string* text) {
  if (a == b) {
    pieces_.append_output_value(text, rules_.output_text(a - 1, n), type);
    return;
  }
  if (b - a + 1 <= size) {
    search(n, type, a, b, size / fan_out_, text);
    return;
  }
  // Rule numbers one by one: "CASE leaf WHEN n", or "WHEN leaf = n" where
  // the engine's simple CASE cannot be trusted with the values.
  const bool searched = size == 1 && !dialect_.simple_case;
  text->append("CASE");
  if (size == 1 && !searched) text->append(" ").append(leaf_column_);
  for (int64_t from = a; from <= b; from += size) {
    const int32_t to = static_cast<int32_t>(std::min<int64_t>(b, from + size - 1));
    if (to == b) {
      text->append(" ELSE ");
    } else if (size == 1) {
      text->append(" WHEN ");
      if (searched) text->append(leaf_column_).append(" = ");
      text->append(std::to_string(from)).append(" THEN ");
    } else {
      text->append(" WHEN ").append(leaf_column_).append(" <= ").append(std::to_string(to)).append(" THEN ");
    }
    search(n, type, static_cast<int32_t>(from), to, size / fan_out_, text);
  }
  text->append(" END");
}

// Each output column as a search over rule numbers 1..rule_count: CASE
// levels of up to kSearchFanOut children, as few levels as the cap allows.
void TreeStatementText::write_searches(int cap) {
  const int32_t rule_count = rules_.rule_count();
  auto levels_for = [&](int32_t f) {
    int levels = 1;
    for (int64_t span = f; span < rule_count; span *= f) ++levels;
    return levels;
  };
  while (levels_for(fan_out_) > cap) ++fan_out_;
  int64_t top_chunk = 1;
  for (int i = 1; i < levels_for(fan_out_); ++i) top_chunk *= fan_out_;
  for (int32_t n = 0; n < outputs_; ++n) {
    const int32_t type = rules_.output_type(n);
    pieces_.append_case_head(&text_, n, rules_.output_name(n));
    for (int64_t from = 1; from <= rule_count; from += top_chunk) {
      const int32_t to = static_cast<int32_t>(std::min<int64_t>(rule_count, from + top_chunk - 1));
      text_.append("      WHEN ").append(leaf_column_).append(" <= ").append(std::to_string(to)).append(" THEN ");
      search(n, type, static_cast<int32_t>(from), to, top_chunk / fan_out_, &text_);
      text_.push_back('\n');
      flush(false);
    }
    pieces_.append_case_tail(&text_, type, rules_.output_name(n));
  }
}

// Each output column as the joined row's value, or as its values' array
// indexed by the rule number.
void TreeStatementText::write_joined_columns() {
  for (int32_t n = 0; n < outputs_; ++n) {
    text_.append(n == 0 && options_.kept_columns.empty() ? "      " : "  , ");
    if (how_ == sql::TreeOutputs::kArrayIndex) {
      for (int32_t number = 1; number <= rules_.rule_count() + 1; ++number) {
        text_.append(number == 1 ? "[" : ", ");
        append_value(number, n, &text_);
        flush(false);
      }
      const std::string_view function = dialect_.array_index_function;
      if (function.empty()) {
        text_.append("][").append(leaf_column_).append("]");
      } else {
        text_.append("][").append(function).append("(").append(leaf_column_).append(")]");
      }
    } else {
      sql::append_identifier(&text_, kValuesAlias, dialect_);
      text_.append(".").append(values_column(n));
    }
    text_.append(" AS ");
    pieces_.append_name(&text_, rules_.output_name(n));
    text_.append("\n");
  }
  text_.append("\n");
}

// Output n's value for rule `number`; past the last rule, its fill.
void TreeStatementText::append_value(int32_t number, int32_t n, std::string* text) {
  const int32_t type = rules_.output_type(n);
  if (number > rules_.rule_count()) {
    pieces_.append_fill(text, type);
  } else {
    pieces_.append_output_value(text, rules_.first_row(number - 1), rules_.output_column(n), type);
  }
}

// The join to the rule numbers' values: one row per number (the number,
// then each output's value; the last one the fills of no rule), matched to
// the derived table's rows, which stay the outer side.
void TreeStatementText::write_values_join(std::string* text) {
  using sql::ValuesTable;
  const ValuesTable spelling = dialect_.values_table;
  text->append(spelling == ValuesTable::kUnionOfSelects ? "\nCROSS JOIN (" : "\nCROSS JOIN (VALUES");
  for (int32_t number = 1; number <= rules_.rule_count() + 1; ++number) {
    if (spelling != ValuesTable::kUnionOfSelects) {
      text->append(number == 1 ? "\n  (" : ",\n  (").append(std::to_string(number));
    } else {
      text->append(number == 1 ? "\n  SELECT " : "\n  UNION ALL SELECT ").append(std::to_string(number));
      // The first SELECT names the columns.
      if (number == 1) text->append(" AS column1");
    }
    for (int32_t n = 0; n < outputs_; ++n) {
      text->append(", ");
      append_value(number, n, text);
      if (number == 1 && spelling == ValuesTable::kUnionOfSelects) text->append(" AS ").append(values_column(n));
    }
    if (spelling != ValuesTable::kUnionOfSelects) text->append(")");
    flush(false);
  }
  text->append(") ");
  sql::append_identifier(text, kValuesAlias, dialect_);
  if (spelling == ValuesTable::kColumnList) {
    text->append("(column1");
    for (int32_t n = 0; n < outputs_; ++n) text->append(", ").append(values_column(n));
    text->append(")");
  }
  text->append("\nWHERE ");
  sql::append_identifier(text, kValuesAlias, dialect_);
  text->append(".column1 = ");
  sql::append_identifier(text, kRowsAlias, dialect_);
  text->append(".").append(leaf_column_);
}

void TreeStatementText::write() {
  const int cap = tree::depth_cap(options_.max_depth, dialect_);
  std::unique_ptr<Node> root = tree::recover(rules_, cap);
  const bool joined = how_ == sql::TreeOutputs::kValuesJoin;
  const bool looked_up = how_ != sql::TreeOutputs::kCaseSearch;

  pieces_.append_opening(&text_);
  text_.append("SELECT\n");
  // Joined, the values' columns are named column1, column2...: a kept
  // column of such a name is taken from the scored rows by name.
  std::string rows_alias;
  if (joined) sql::append_identifier(&rows_alias, kRowsAlias, dialect_);
  pieces_.append_kept(&text_, false, rows_alias);
  if (looked_up) {
    write_joined_columns();
  } else {
    write_searches(cap);
  }
  // The closing clause around the derived table (the target's rows, each
  // with its rule number), whose CASE is handed over as it is written.
  std::string closing;
  pieces_.append_closing(&closing, "");
  const size_t source_at = closing.rfind("FROM ") + 5;
  text_.append(closing, 0, source_at).append("(SELECT ");
  // The derived table carries the kept columns through.
  pieces_.append_kept(&text_, true);
  text_.append("CASE");
  chain(root.get(), Context(), 1);
  text_.append("\n  END AS ").append(leaf_column_).append("\nFROM ").append(pieces_.table_name(options_.target_table));
  // Kept apart from the query around it, so that the CASE is not written
  // in place of every mention of the rule number and run once per mention.
  text_.append(dialect_.derived_table_fence).append(") ");
  sql::append_identifier(&text_, kRowsAlias, dialect_);
  if (joined) write_values_join(&text_);
  text_.append(closing, source_at, std::string::npos);
  flush(true);
}

Status TreeStatementWriter::write(const Put& put) {
  StatementPieces pieces(rules_, options_);
  // The checks and warnings of the rules, without the flat form's
  // templates.
  Status status = run_guarded([&] { return pieces.check_rules(); });
  if (status.ok() && rules_.output_count() < 1) {
    // Without an output column there is nothing to pick: the flat form.
    FlatStatementWriter flat(rules_, options_);
    status = flat.write(put);
    figures_ = flat.figures();
    warnings_ = flat.warnings();
    return status;
  }
  if (status.ok()) status = run_guarded([&] { return write_checked(pieces, put); });
  figures_ = pieces.figures();
  warnings_ = pieces.warnings();
  return status;
}

Status TreeStatementWriter::write_checked(StatementPieces& pieces, const Put& put) const {
  // The longest literal counts the rules' category values as the flat
  // form's templates would.
  for (int32_t k = 0; k < rules_.rule_count(); ++k) {
    for (int32_t r = rules_.first_row(k); r <= rules_.last_row(k); ++r) pieces.note_literal(rules_.value(r).size());
  }
  // The figures of the size warnings, counted over the whole rule-finding
  // CASE: never fewer than any one nested CASE holds.
  pieces.begin_terms();
  StatementFigures& figures = pieces.figures();
  figures.bytes = 0;
  const auto counted = [&](std::string_view piece) {
    figures.bytes += piece.size();
    put(piece);
  };
  TreeStatementText(pieces, counted).write();
  const uint64_t rule_count = static_cast<uint64_t>(rules_.rule_count());
  figures.case_terms = pieces.written_terms() + rule_count + 1;
  figures.case_arguments = 2 * rule_count + 1;
  return Status();
}

}  // namespace vandrel
