// The pieces both statement forms are written from, and the checks before
// a statement.
#include "generator/statement_pieces.h"

#include <cstdio>
#include <new>
#include <stdexcept>

#include "common/format_text.h"
#include "common/messages.h"
#include "datasheet/DataSheet.h"
#include "generator/real_text.h"
#include "generator/sql_text.h"

namespace vandrel {

StatementPieces::StatementPieces(const RuleSet& rules, const StatementOptions& options)
    : rules_(rules), options_(options) {}

Status StatementPieces::check_statement() {
  warnings_.clear();
  const int32_t column_count = rules_.column_count();
  if (column_count < 5) return Status::Refused(format_text(msg::kMsgGenTooFewColumns, column_count));
  if (Status layout = check_layout(); !layout.ok()) return layout;
  if (!rules_.has_cells() || rules_.rule_count() == 0) return Status::Refused(msg::kMsgGenNoRule);
  if (Status names = check_names(); !names.ok()) return names;
  figures_ = StatementFigures();
  written_terms_ = 0;
  // The literals count in the figures as they are made: made again for
  // each statement.
  quoted_outputs_.clear();
  return Status();
}

Status StatementPieces::check_rules() {
  if (Status checked = check_statement(); !checked.ok()) return checked;
  // Every refusal a template can give, and every warning, comes from a
  // check of the rows: of the rows the survey noted, or of every row.
  if (rules_.surveyed()) {
    for (int32_t row : rules_.attention_rows()) {
      if (Status range = append_range(nullptr, row, Walk::kCheck); !range.ok()) return range;
    }
    return Status();
  }
  for (int32_t k = 0; k < rules_.rule_count(); ++k) {
    if (Status walked = walk_rule(k, nullptr, Walk::kCheck); !walked.ok()) return walked;
  }
  return Status();
}

Status StatementPieces::check_layout() const {
  // No column types: refused as having no rule.
  if (rules_.column_type(RuleSet::kKeyColumn) == 0) return Status();
  if (rules_.layout_fits()) return Status();
  return Status::Refused(msg::kMsgGenLayout);
}

Status StatementPieces::check_names() const {
  std::vector<std::string_view> names;
  for (int32_t n = 0; n < rules_.output_count(); ++n) names.push_back(rules_.output_name(n));
  for (size_t a = 0; a < names.size(); ++a) {
    const int32_t column = rules_.output_column(static_cast<int32_t>(a));
    if (names[a].empty()) return Status::Refused(format_text(msg::kMsgGenEmptyColumnName, column + 1));
    for (size_t b = 0; b < a; ++b) {
      if (sql::same_name_ignoring_case(names[b], names[a])) {
        // Named as the rule table spells them.
        const char* first = rules_.spelled_name(rules_.output_column(static_cast<int32_t>(b)));
        const char* second = rules_.spelled_name(column);
        return Status::Refused(format_text(msg::kMsgGenClashingColumns, first, second));
      }
    }
  }
  // A kept column takes a name of its own in the result.
  std::vector<std::string_view> taken = {"vandrel_leaf"};
  taken.insert(taken.end(), names.begin(), names.end());
  if (const auto clash = sql::find_kept_clash(taken, options_.kept_columns)) {
    return Status::Refused(format_text(msg::kMsgGenKeptClash, std::string(clash->kept).c_str(),
                                       std::string(clash->other).c_str()));
  }
  // Only rows of a rule are written.
  if (rules_.surveyed()) {
    if (rules_.first_unnamed_row() < 0) return Status();
    return Status::Refused(format_text(msg::kMsgGenEmptyVariable, rules_.first_unnamed_row() + 1));
  }
  for (int32_t k = 0; k < rules_.rule_count(); ++k) {
    for (int32_t r = rules_.first_row(k); r <= rules_.last_row(k); ++r) {
      if (rules_.variable(r).empty()) return Status::Refused(format_text(msg::kMsgGenEmptyVariable, r + 1));
    }
  }
  return Status();
}

Status StatementPieces::walk_rule(int32_t rule, std::string* out, Walk walk) {
  if (rule < 0 || rule >= rules_.rule_count() || !rules_.has_cells() ||
      rules_.column_count() <= RuleSet::kUpperColumn)
    return Status::Refused("");
  try {
    const bool text = walk != Walk::kCheck;
    const size_t start = text ? out->size() : 0;
    const int32_t last = rules_.last_row(rule);
    for (int32_t a = rules_.first_row(rule); a <= last;) {
      if (text) out->append(out->size() == start ? std::string_view("when ") : std::string_view(" and "));
      const RuleSet::Condition c = rules_.condition_at(a, last);
      if (c.category) {
        if (text) append_in_list(c.first, c.last, out);
      } else if (Status range = append_range(out, a, walk); !range.ok()) {
        return range;
      }
      a = c.last + 1;
    }
    if (text) out->append(kPlaceholder);
    return Status();
  } catch (const std::bad_alloc&) {
    return Status::NoMemory(msg::kMsgGenMemory);
  } catch (const std::exception& e) {
    return Status::Refused(format_text(msg::kMsgGenFailed, e.what()));
  }
}

void StatementPieces::append_in_list(int32_t first_row, int32_t last_row, std::string* out) {
  append_in_list_of(last_row - first_row + 1, [first_row](int32_t i) { return first_row + i; }, out);
}

void StatementPieces::append_in_list(const int32_t* rows, int32_t count, std::string* out) {
  append_in_list_of(count, [rows](int32_t i) { return rows[i]; }, out);
}

template <typename RowAt>
void StatementPieces::append_in_list_of(int32_t count, const RowAt& row_at, std::string* out) {
  // A copy: a number's text read from the sheet does not outlive the loop.
  const std::string first_variable(rules_.variable(row_at(0)));
  bool one_variable = true;
  for (int32_t i = 1; i < count && one_variable; ++i) one_variable = rules_.variable(row_at(i)) == first_variable;
  out->push_back('(');
  if (static_cast<size_t>(count) <= sql::kInListThreshold || !one_variable) {
    for (int32_t i = 0; i < count; ++i) {
      const int32_t r = row_at(i);
      if (i > 0) out->append(" or ");
      append_variable(out, r);
      out->append(" = '");
      append_literal(out, rules_.value(r));
      out->push_back('\'');
    }
    written_terms_ += 2 * static_cast<uint64_t>(count);
  } else {
    // A long group as IN lists of at most the dialect's number of values,
    // joined by "or".
    const size_t limit = dialect().in_list_limit;
    size_t in_piece = 0;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t r = row_at(i);
      if (in_piece == 0) {
        if (i > 0) out->append(" or ");
        append_variable(out, r);
        out->append(" IN ('");
        ++written_terms_;
      } else {
        out->append(", '");
      }
      append_literal(out, rules_.value(r));
      out->push_back('\'');
      ++written_terms_;
      if (++in_piece == limit || i == count - 1) {
        out->push_back(')');
        in_piece = 0;
      }
    }
  }
  out->push_back(')');
}

void StatementPieces::append_variable(std::string* out, int32_t row) {
  constexpr int32_t kVariable = RuleSet::kVariableColumn;
  if (rules_.cell_table() != nullptr || rules_.column_type(kVariable) != kCategoryColumn) {
    sql::append_name(out, rules_.variable(row), dialect(), options_.quote_names);
    return;
  }
  const int index = rules_.category_index(row, kVariable);
  const size_t known = rules_.category_count(kVariable);
  if (index < 0 || static_cast<size_t>(index) >= known) {
    sql::append_name(out, rules_.variable(row), dialect(), options_.quote_names);
    return;
  }
  // Each name is made once per dialect and then copied.
  if (quoted_dialect_ != &dialect() || quoted_all_ != options_.quote_names || quoted_variables_.size() != known) {
    quoted_variables_.assign(known, std::string());
    quoted_dialect_ = &dialect();
    quoted_all_ = options_.quote_names;
  }
  std::string& quoted = quoted_variables_[static_cast<size_t>(index)];
  // (An identifier made empty is made again next time: nothing changes.)
  if (quoted.empty()) sql::append_name(&quoted, rules_.variable(row), dialect(), options_.quote_names);
  out->append(quoted);
}

void StatementPieces::append_literal(std::string* out, std::string_view text) {
  note_literal(text.size());
  sql::append_literal_body(out, text, dialect());
}

Status StatementPieces::check_bounds(int32_t row, std::string_view lower, std::string_view upper) const {
  // A bound is written bare into the statement, so it must be a number: a
  // NaN bound has no meaning, and a text bound could change the statement.
  for (int32_t column : {RuleSet::kLowerColumn, RuleSet::kUpperColumn}) {
    const std::string_view text = column == RuleSet::kLowerColumn ? lower : upper;
    if (!sql::is_number_literal(text)) {
      return Status::Refused(
          format_text(msg::kMsgGenBoundNotNumber, row + 1, rules_.spelled_name(column), text.data()));
    }
  }
  return Status();
}

Status StatementPieces::append_range(std::string* out, int32_t row, Walk walk) {
  // A bound's value is the one its text gives back (a real's text keeps
  // it exactly): a walk that only checks makes no text unless a bound is
  // not a number, which the check then refuses.
  double low = 0;
  double high = 0;
  const bool values = rules_.bound(row, RuleSet::kLowerColumn, &low) && rules_.bound(row, RuleSet::kUpperColumn, &high);
  std::string_view lower_text;
  std::string_view upper_text;
  if (!values || walk != Walk::kCheck) {
    lower_text = rules_.cell(row, RuleSet::kLowerColumn);
    upper_text = rules_.cell(row, RuleSet::kUpperColumn);
    if (walk != Walk::kText) {
      if (Status checked = check_bounds(row, lower_text, upper_text); !checked.ok()) return checked;
    }
  }
  // The replacement of an open side is a number like any other: a finite
  // bound at or beyond it would make the condition impossible, so the open
  // side is then left out.
  const uint8_t open = rules_.open_sides(row);
  bool write_lower = true;
  bool write_upper = true;
  if ((open & RuleSet::kOpenAbove) != 0 && (open & RuleSet::kInfiniteLower) == 0 && low >= high) write_upper = false;
  if ((open & RuleSet::kOpenBelow) != 0 && (open & RuleSet::kInfiniteUpper) == 0 && high <= low) write_lower = false;
  if (walk != Walk::kText && (open & (RuleSet::kOpenBelow | RuleSet::kOpenAbove)) == 0 && low >= high) {
    const int32_t rule = rules_.rule_of(row);
    if (lower_text.data() == nullptr) {
      lower_text = rules_.cell(row, RuleSet::kLowerColumn);
      upper_text = rules_.cell(row, RuleSet::kUpperColumn);
    }
    char buffer[4096];
    std::snprintf(buffer, sizeof buffer, msg::kMsgGenNeverMatches, rules_.key(rule).data(), row + 1,
                  lower_text.data(), upper_text.data());
    warnings_ += buffer;
  }
  if (walk == Walk::kCheck) return Status();
  out->push_back('(');
  if (write_lower) append_comparison(out, row, RuleSet::kLowerColumn, lower_text);
  if (write_lower && write_upper) out->append(" and ");
  if (write_upper) append_comparison(out, row, RuleSet::kUpperColumn, upper_text);
  out->push_back(')');
  return Status();
}

void StatementPieces::append_comparison(std::string* out, int32_t row, int32_t bound_column) {
  append_comparison(out, row, bound_column, rules_.cell(row, bound_column));
}

void StatementPieces::append_comparison(std::string* out, int32_t row, int32_t bound_column,
                                        std::string_view bound) {
  append_variable(out, row);
  out->append(bound_column == RuleSet::kLowerColumn ? std::string_view(" > ") : std::string_view(" <= "));
  sql::append_number(out, bound, dialect());
  written_terms_ += 2;
}

void StatementPieces::append_output_value(std::string* out, int32_t row, int32_t column, int32_t type) {
  if (type == kCategoryColumn && rules_.cell_table() == nullptr && rules_.column_type(column) == kCategoryColumn) {
    // A category's literal is made once per dictionary text and column.
    const int index = rules_.category_index(row, column);
    const size_t known = rules_.category_count(column);
    if (index >= 0 && static_cast<size_t>(index) < known) {
      if (quoted_outputs_.empty()) quoted_outputs_.resize(static_cast<size_t>(rules_.column_count()));
      std::vector<std::string>& literals = quoted_outputs_[static_cast<size_t>(column)];
      if (literals.size() != known) literals.assign(known, std::string());
      std::string& literal = literals[static_cast<size_t>(index)];
      if (literal.empty()) append_output_value(&literal, rules_.cell(row, column), type);
      out->append(literal);
      return;
    }
  }
  append_output_value(out, rules_.cell(row, column), type);
}

void StatementPieces::append_output_value(std::string* out, std::string_view value, int32_t type) {
  if (type == kRealColumn || type == kIntegerColumn) {
    // A real output that is infinite or NaN has no SQL literal.
    out->append(type == kRealColumn && is_non_finite_text(value) ? "NULL" : value);
  } else {
    out->push_back('\'');
    append_literal(out, value);
    out->push_back('\'');
  }
}

void StatementPieces::append_fill(std::string* out, int32_t type) {
  if (type == kRealColumn) {
    out->append(options_.real_fill);
  } else if (type == kIntegerColumn) {
    out->append(options_.int_fill);
  } else {
    out->push_back('\'');
    append_literal(out, options_.text_fill);
    out->push_back('\'');
  }
}

void StatementPieces::append_kept(std::string* out, bool inline_list, std::string_view source) {
  const std::vector<std::string>& kept = options_.kept_columns;
  for (size_t k = 0; k < kept.size(); ++k) {
    if (!inline_list) out->append(k == 0 ? "      " : "  , ");
    if (!source.empty()) out->append(source).append(".");
    append_name(out, kept[k]);
    out->append(inline_list ? ", " : "\n");
  }
}

void StatementPieces::append_case_head(std::string* out, int32_t n, std::string_view name) {
  out->append(n == 0 && options_.kept_columns.empty() ? "      " : "  , ");
  // The "name = CASE" aliases and the INTO clause: the INTO form's.
  if (options_.style.into_form) {
    append_name(out, name);
    out->append(" = CASE\n");
  } else {
    out->append("CASE\n");
  }
}

void StatementPieces::append_case_tail(std::string* out, int32_t type, std::string_view name) {
  out->append("      ELSE ");
  append_fill(out, type);
  out->append("\n  END");
  if (!options_.style.into_form) {
    out->append(" AS ");
    append_name(out, name);
  }
  out->append("\n\n");
}

void StatementPieces::append_opening(std::string* out) {
  if (!options_.writes_creation()) return;
  out->append(dialect().creation_head);
  out->append(table_name(options_.result_table));
  out->append(dialect().creation_body);
}

void StatementPieces::append_closing(std::string* out, std::string_view source) {
  if (options_.writes_into()) {
    out->append("INTO ").append(table_name(options_.result_table)).append("\n\nFROM ").append(source).append(";\n");
  } else if (options_.style.into_form) {
    out->append("FROM ").append(source).append(";\n");
  } else {
    out->append("FROM ").append(source);
    if (options_.writes_creation()) out->append(dialect().creation_tail);
    out->append(dialect().statement_end);
  }
}

void StatementPieces::append_name(std::string* out, std::string_view name) const {
  sql::append_name(out, name, dialect(), options_.quote_names);
}

std::string StatementPieces::table_name(std::string_view name) const {
  return sql::written_table_name(name, options_.style, options_.quote_names);
}

Status run_guarded(const std::function<Status()>& body) {
  try {
    return body();
  } catch (const StatementFailure& failure) {
    return failure.status;
  } catch (const std::bad_alloc&) {
    return Status::NoMemory(msg::kMsgGenMemory);
  } catch (const std::exception& e) {
    // Any other failure says what it was, not that memory ran out.
    return Status::Refused(format_text(msg::kMsgGenFailed, e.what()));
  } catch (...) {
    return Status::Refused(format_text(msg::kMsgGenFailed, "?"));
  }
}

}  // namespace vandrel
