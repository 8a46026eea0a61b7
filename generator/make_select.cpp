// The statement: the OR list of a category group, the WHEN ... THEN template
// of each rule, and the SELECT with one CASE expression per output column.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/format_text.h"
#include "common/messages.h"
#include "datasheet/DataSheet.h"
#include "generator/CVandrel.h"
#include "generator/real_text.h"
#include "generator/sql_text.h"

using vandrel::Status;
using vandrel::sql::Dialect;

namespace {

// A failure met while a statement is handed over piece by piece, carried
// out of the writer to run_guarded.
struct StatementFailure {
  Status status;
};

// The placeholder at the end of every template; the value of an output
// column goes in its place.
constexpr std::string_view kPlaceholder = " then %c%s%c";

// How many rules ahead of the line being written its value's cell is asked
// for.
constexpr int32_t kRowsAhead = 16;

// Bytes of a rule's line besides its template, reckoned ahead: indent,
// " then " and a short value. A longer value grows the block.
constexpr size_t kLineEstimate = 24;
// The SELECT line, CASE and ELSE lines and the closing.
constexpr size_t kFixedEstimate = 8192;

// The statement's bytes in one block from vandrel::try_alloc, grown with
// try_realloc by half again when full (a large block moves without being
// copied); bad_alloc when memory cannot be had.
class StatementBlock {
 public:
  StatementBlock() = default;
  StatementBlock(const StatementBlock&) = delete;
  StatementBlock& operator=(const StatementBlock&) = delete;
  ~StatementBlock() { vandrel::free_buffer(data_); }

  void reserve(size_t capacity) {
    if (capacity > capacity_) resize(capacity);
  }
  void append(std::string_view text) {
    if (text.size() > capacity_ - size_) resize(std::max(size_ + text.size(), capacity_ + capacity_ / 2));
    std::memcpy(data_ + size_, text.data(), text.size());
    size_ += text.size();
  }
  // The NUL-terminated text in a block of exactly its length plus one,
  // handed to the caller.
  char* release_exact() {
    resize(size_);
    data_[size_] = '\0';
    char* text = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return text;
  }

 private:
  // Room for `capacity` bytes and the NUL.
  void resize(size_t capacity) {
    void* grown = data_ == nullptr ? vandrel::try_alloc(capacity + 1) : vandrel::try_realloc(data_, capacity + 1);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
  }

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace

int32_t CVandrel::make_in_list(int32_t first_row, int32_t last_row, std::string* condition) {
  if (condition == nullptr || !has_cells() || first_row < 0 || last_row >= row_count || first_row > last_row ||
      category_column >= column_count)
    return -1;
  try {
    std::vector<int32_t> rows;
    for (int32_t r = first_row; r <= last_row; ++r) rows.push_back(r);
    return make_in_list(rows.data(), static_cast<int32_t>(rows.size()), condition);
  } catch (const std::bad_alloc&) {
    return -2;
  }
}

int32_t CVandrel::make_in_list(const int32_t* rows, int32_t count, std::string* condition) {
  if (condition == nullptr || !has_cells() || rows == nullptr || count < 1 || category_column >= column_count)
    return -1;
  for (int32_t i = 0; i < count; ++i)
    if (rows[i] < 0 || rows[i] >= row_count) return -1;
  try {
    const Dialect& dialect = this->dialect();
    // A copy: a number's text read from the sheet does not outlive the loop.
    const std::string first_variable(cell(rows[0], variable_column));
    bool one_variable = true;
    for (int32_t i = 1; i < count && one_variable; ++i) one_variable = cell(rows[i], variable_column) == first_variable;
    condition->push_back('(');
    if (static_cast<size_t>(count) <= vandrel::sql::kInListThreshold || !one_variable) {
      for (int32_t i = 0; i < count; ++i) {
        const int32_t r = rows[i];
        if (i > 0) condition->append(" or ");
        append_variable(condition, r, dialect);
        condition->append(" = '");
        append_literal(condition, cell(r, category_column), dialect);
        condition->push_back('\'');
      }
      written_terms_ += 2 * static_cast<uint64_t>(count);
    } else {
      // A long group as IN lists of at most the dialect's number of values,
      // joined by "or".
      const size_t limit = dialect.in_list_limit;
      size_t in_piece = 0;
      for (int32_t i = 0; i < count; ++i) {
        const int32_t r = rows[i];
        if (in_piece == 0) {
          if (i > 0) condition->append(" or ");
          append_variable(condition, r, dialect);
          condition->append(" IN ('");
          ++written_terms_;
        } else {
          condition->append(", '");
        }
        append_literal(condition, cell(r, category_column), dialect);
        condition->push_back('\'');
        ++written_terms_;
        if (++in_piece == limit || i == count - 1) {
          condition->push_back(')');
          in_piece = 0;
        }
      }
    }
    condition->push_back(')');
    return 0;
  } catch (const std::bad_alloc&) {
    return -2;
  } catch (...) {
    return -1;
  }
}

void CVandrel::append_variable(std::string* out, int32_t row, const Dialect& dialect) {
  if (cells != nullptr || sheet->pColumnTypes[variable_column] != kCategoryColumn) {
    vandrel::sql::append_name(out, cell(row, variable_column), dialect, quote_names);
    return;
  }
  const int index = rules_->category_index(row, variable_column);
  const size_t known = rules_->category_count(variable_column);
  if (index < 0 || static_cast<size_t>(index) >= known) {
    vandrel::sql::append_name(out, cell(row, variable_column), dialect, quote_names);
    return;
  }
  if (quoted_dialect_ != &dialect || quoted_all_ != quote_names || quoted_variables_.size() != known) {
    quoted_variables_.assign(known, std::string());
    quoted_dialect_ = &dialect;
    quoted_all_ = quote_names;
  }
  std::string& quoted = quoted_variables_[static_cast<size_t>(index)];
  // (An identifier made empty is made again next time: nothing changes.)
  if (quoted.empty()) vandrel::sql::append_name(&quoted, cell(row, variable_column), dialect, quote_names);
  out->append(quoted);
}

void CVandrel::append_literal(std::string* out, std::string_view text, const Dialect& dialect) {
  if (text.size() > figures_.longest_literal) figures_.longest_literal = text.size();
  vandrel::sql::append_literal_body(out, text, dialect);
}

Status CVandrel::check_bounds(int32_t row, std::string_view lower, std::string_view upper) {
  // A bound is written bare into the statement, so it must be a number: a
  // NaN bound has no meaning, and a text bound could change the statement.
  for (int32_t column : {lower_column, upper_column}) {
    const std::string_view text = column == lower_column ? lower : upper;
    if (!vandrel::sql::is_number_literal(text)) {
      const char* bound = text.data();
      const char* name = sheet->ppColumnNames != nullptr && sheet->ppColumnNames[column] != nullptr
                             ? sheet->ppColumnNames[column]
                             : column_names[column];
      return Status::Refused(vandrel::format_text(msg::kMsgGenBoundNotNumber, row + 1, name, bound));
    }
  }
  return Status();
}

Status CVandrel::append_range(std::string* out, int32_t row, Walk walk) {
  // A bound's value is the one its text gives back (a real's text keeps
  // it exactly): a walk that only checks makes no text unless a bound is
  // not a number, which the check then refuses.
  double low = 0;
  double high = 0;
  const bool values = rules_->bound(row, lower_column, &low) && rules_->bound(row, upper_column, &high);
  std::string_view lower_text;
  std::string_view upper_text;
  if (!values || walk != Walk::kCheck) {
    lower_text = cell(row, lower_column);
    upper_text = cell(row, upper_column);
    if (walk != Walk::kText) {
      if (Status checked = check_bounds(row, lower_text, upper_text); !checked.ok()) return checked;
    }
  }
  // The replacement of an open side is a number like any other: a finite
  // bound at or beyond it would make the condition impossible, so the open
  // side is then left out.
  using vandrel::RuleSet;
  const uint8_t open = rules_->open_sides(row);
  bool write_lower = true;
  bool write_upper = true;
  if ((open & RuleSet::kOpenAbove) != 0 && (open & RuleSet::kInfiniteLower) == 0 && low >= high) write_upper = false;
  if ((open & RuleSet::kOpenBelow) != 0 && (open & RuleSet::kInfiniteUpper) == 0 && high <= low) write_lower = false;
  if (walk != Walk::kText && (open & (RuleSet::kOpenBelow | RuleSet::kOpenAbove)) == 0 && low >= high) {
    const int32_t rule = rules_->rule_of(row);
    if (lower_text.data() == nullptr) {
      lower_text = cell(row, lower_column);
      upper_text = cell(row, upper_column);
    }
    const char* lower = lower_text.data();
    const char* upper = upper_text.data();
    char buffer[4096];
    std::snprintf(buffer, sizeof buffer, msg::kMsgGenNeverMatches, rules_->key(rule).data(),
                  row + 1, lower, upper);
    warnings_ += buffer;
  }
  if (walk == Walk::kCheck) return Status();
  out->push_back('(');
  if (write_lower) append_comparison(out, row, lower_column, lower_text);
  if (write_lower && write_upper) out->append(" and ");
  if (write_upper) append_comparison(out, row, upper_column, upper_text);
  out->push_back(')');
  return Status();
}

void CVandrel::append_comparison(std::string* out, int32_t row, int32_t bound_column, std::string_view bound) {
  append_variable(out, row, dialect());
  out->append(bound_column == lower_column ? std::string_view(" > ") : std::string_view(" <= "));
  vandrel::sql::append_number(out, bound, dialect());
  written_terms_ += 2;
}

int32_t CVandrel::make_rule_case(int32_t rule, char** text, size_t* length) {
  if (text == nullptr) return -1;
  *text = nullptr;
  try {
    std::string tmpl;
    if (const int32_t rc = append_rule_case(rule, &tmpl); rc != 0) return rc;
    char* block = static_cast<char*>(vandrel::try_alloc(tmpl.size() + 1));
    if (block == nullptr) return -2;
    std::memcpy(block, tmpl.c_str(), tmpl.size() + 1);
    *text = block;
    if (length != nullptr) *length = tmpl.size();
    return 0;
  } catch (const std::bad_alloc&) {
    return -2;
  }
}

int32_t CVandrel::append_rule_case(int32_t rule, std::string* out) {
  return result_of(walk_rule(rule, out, Walk::kWhole));
}

Status CVandrel::walk_rule(int32_t rule, std::string* out, Walk walk) {
  if (rule < 0 || rule >= rule_count || !has_cells() || column_count <= upper_column) return Status::Refused("");
  try {
    const bool text = walk != Walk::kCheck;
    const size_t start = text ? out->size() : 0;
    const int32_t last = rules_->last_row(rule);
    for (int32_t a = rules_->first_row(rule); a <= last;) {
      if (text) out->append(out->size() == start ? std::string_view("when ") : std::string_view(" and "));
      const vandrel::RuleSet::Condition c = rules_->condition_at(a, last);
      if (c.category) {
        if (text) {
          const int32_t rc = make_in_list(c.first, c.last, out);
          if (rc == -2) return Status::NoMemory(msg::kMsgGenMemory);
          if (rc != 0) return Status::Refused("");
        }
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
    return Status::Refused(vandrel::format_text(msg::kMsgGenFailed, e.what()));
  }
}

Status CVandrel::check_layout() {
  const int32_t* types = sheet != nullptr ? sheet->pColumnTypes : nullptr;
  if (types == nullptr) return Status();  // no columns: refused as having no rule
  if (rules_->layout_fits()) return Status();
  return Status::Refused(msg::kMsgGenLayout);
}

template <typename Put, typename PutTemplate>
void CVandrel::emit_statement(Put&& put, PutTemplate&& put_template) {
  const Dialect& dialect = this->dialect();
  int32_t outputs = 0;
  while (outputs < output_count && output_columns[outputs] > 0 && output_columns[outputs] <= column_count) ++outputs;

  std::string line;
  append_opening(&line);
  line.append(outputs > 0 ? "SELECT\n" : "SELECT *\n");
  if (outputs > 0) append_kept(&line, false);
  put(line);
  for (int32_t n = 0; n < outputs; ++n) {
    int32_t column = output_columns[n] - 1;
    int32_t type = output_types[n];
    std::string_view name = column_names[column];
    const bool number = type == kRealColumn || type == kIntegerColumn;

    // Each rule's line begins with its indent, handed over with what comes
    // before it (the CASE head, the line before).
    constexpr std::string_view kIndent = "      ";
    line.clear();
    append_case_head(&line, n, name);
    if (rule_count > 0) line.append(kIndent);
    put(line);

    // One line per rule, handed over in pieces: the template is neither
    // measured nor copied again for every output column, and the value is
    // rendered as its line is written, so nothing of the size of a column
    // is held.
    for (int32_t i = 0; i < rule_count; ++i) {
      // The rules' rows lie far apart in the sheet: each one is asked for
      // a few rules ahead, so that reading it does not wait on memory.
      if (i + kRowsAhead < rule_count) rules_->prefetch(rule_first[i + kRowsAhead], column);
      put_template(n, i);
      line.assign(number ? std::string_view(" then  ") : std::string_view(" then "));
      append_output_value(&line, rule_first[i], column, type, dialect);
      line.append(number ? std::string_view(" \n") : std::string_view("\n"));
      if (i + 1 < rule_count) line.append(kIndent);
      put(line);
    }

    line.clear();
    append_case_tail(&line, type, name);
    put(line);
  }

  line.clear();
  append_closing(&line, table_name(target_table));
  put(line);
}

void CVandrel::append_output_value(std::string* out, int32_t row, int32_t column, int32_t type,
                                   const vandrel::sql::Dialect& dialect) {
  if (type == kCategoryColumn && cells == nullptr && sheet->pColumnTypes[column] == kCategoryColumn) {
    // A category's literal is made once per dictionary text and column.
    const int index = rules_->category_index(row, column);
    const size_t known = rules_->category_count(column);
    if (index >= 0 && static_cast<size_t>(index) < known) {
      if (quoted_outputs_.empty()) quoted_outputs_.resize(static_cast<size_t>(column_count));
      std::vector<std::string>& literals = quoted_outputs_[static_cast<size_t>(column)];
      if (literals.size() != known) literals.assign(known, std::string());
      std::string& literal = literals[static_cast<size_t>(index)];
      if (literal.empty()) append_output_value(&literal, cell(row, column), type, dialect);
      out->append(literal);
      return;
    }
  }
  append_output_value(out, cell(row, column), type, dialect);
}

void CVandrel::append_output_value(std::string* out, std::string_view value, int32_t type,
                                   const vandrel::sql::Dialect& dialect) {
  if (type == kRealColumn || type == kIntegerColumn) {
    // A real output that is infinite or NaN has no SQL literal.
    out->append(type == kRealColumn && vandrel::is_non_finite_text(value) ? "NULL" : value);
  } else {
    out->push_back('\'');
    append_literal(out, value, dialect);
    out->push_back('\'');
  }
}

void CVandrel::append_kept(std::string* out, bool inline_list, std::string_view source) {
  for (size_t k = 0; k < kept_columns.size(); ++k) {
    if (!inline_list) out->append(k == 0 ? "      " : "  , ");
    if (!source.empty()) out->append(source).append(".");
    append_name(out, kept_columns[k]);
    out->append(inline_list ? ", " : "\n");
  }
}

void CVandrel::append_case_head(std::string* out, int32_t n, std::string_view name) {
  out->append(n == 0 && kept_columns.empty() ? "      " : "  , ");
  // The "name = CASE" aliases and the INTO clause: the style "MS" exactly.
  if (statement_style_.into_form) {
    append_name(out, name);
    out->append(" = CASE\n");
  } else {
    out->append("CASE\n");
  }
}

void CVandrel::append_fill(std::string* out, int32_t type) {
  if (type == kRealColumn) {
    out->append(real_fill);
  } else if (type == kIntegerColumn) {
    out->append(int_fill);
  } else {
    out->push_back('\'');
    append_literal(out, text_fill, dialect());
    out->push_back('\'');
  }
}

void CVandrel::append_case_tail(std::string* out, int32_t type, std::string_view name) {
  out->append("      ELSE ");
  append_fill(out, type);
  out->append("\n  END");
  if (!statement_style_.into_form) {
    out->append(" AS ");
    append_name(out, name);
  }
  out->append("\n\n");
}

void CVandrel::append_opening(std::string* out) {
  if (!writes_creation()) return;
  const Dialect& dialect = this->dialect();
  out->append(dialect.creation_head);
  out->append(table_name(result_table));
  out->append(dialect.creation_body);
}

void CVandrel::append_closing(std::string* out, std::string_view source) {
  if (writes_into()) {
    out->append("INTO ").append(table_name(result_table)).append("\n\nFROM ").append(source).append(";\n");
  } else if (statement_style_.into_form) {
    out->append("FROM ").append(source).append(";\n");
  } else {
    out->append("FROM ").append(source);
    if (writes_creation()) out->append(dialect().creation_tail);
    out->append(dialect().statement_end);
  }
}

Status CVandrel::check_names() {
  std::vector<int32_t> outputs;
  for (int32_t n = 0; n < output_count && output_columns[n] > 0 && output_columns[n] <= column_count; ++n)
    outputs.push_back(output_columns[n] - 1);
  for (size_t a = 0; a < outputs.size(); ++a) {
    const char* name = column_names[outputs[a]];
    if (*name == '\0') {
      return Status::Refused(vandrel::format_text(msg::kMsgGenEmptyColumnName, outputs[a] + 1));
    }
    for (size_t b = 0; b < a; ++b) {
      if (vandrel::sql::same_name_ignoring_case(column_names[outputs[b]], name)) {
        // Named as the rule table spells them.
        auto spelled = [&](int32_t column) {
          const char* given = sheet->ppColumnNames != nullptr ? sheet->ppColumnNames[column] : nullptr;
          return given != nullptr ? given : column_names[column];
        };
        const char* first = spelled(outputs[b]);
        const char* second = spelled(outputs[a]);
        return Status::Refused(vandrel::format_text(msg::kMsgGenClashingColumns, first, second));
      }
    }
  }
  // A kept column takes a name of its own in the result.
  std::vector<std::string_view> taken = {"vandrel_leaf"};
  for (int32_t column : outputs) taken.push_back(column_names[column]);
  if (const auto clash = vandrel::sql::find_kept_clash(taken, kept_columns)) {
    return Status::Refused(vandrel::format_text(msg::kMsgGenKeptClash, std::string(clash->kept).c_str(),
                                                std::string(clash->other).c_str()));
  }
  // Only rows of a rule are written.
  if (rules_->surveyed()) {
    if (rules_->first_unnamed_row() < 0) return Status();
    return Status::Refused(vandrel::format_text(msg::kMsgGenEmptyVariable, rules_->first_unnamed_row() + 1));
  }
  for (int32_t k = 0; k < rule_count; ++k) {
    for (int32_t r = rule_first[k]; r <= rule_last[k]; ++r) {
      if (cell(r, variable_column).empty()) {
        return Status::Refused(vandrel::format_text(msg::kMsgGenEmptyVariable, r + 1));
      }
    }
  }
  return Status();
}

std::string_view CVandrel::kept_template(int32_t i) const {
  return std::string_view(rule_texts[i], rule_text_lengths_[i] - kPlaceholder.size());
}

Status CVandrel::check_select() {
  take_style();
  error_.clear();
  templates_ready_ = false;
  warnings_.clear();
  if (column_count < 5) return Status::Refused(vandrel::format_text(msg::kMsgGenTooFewColumns, column_count));
  if (Status layout = check_layout(); !layout.ok()) return layout;
  if (!has_cells() || rule_count == 0) return Status::Refused(msg::kMsgGenNoRule);
  if (Status names = check_names(); !names.ok()) return names;
  figures_ = StatementFigures();
  written_terms_ = 0;
  // The literals count in the figures as they are made: made again for
  // each statement (in its style).
  quoted_outputs_.clear();
  return Status();
}

Status CVandrel::prepare_select(bool reuse) {
  if (reuse && templates_ready_ && templates_style_ == style) {
    error_.clear();
    return Status();
  }
  if (Status checked = check_select(); !checked.ok()) return checked;
  try {
    release_rule_texts();
    rule_text_slots_.assign(rule_count, nullptr);
    rule_texts = rule_text_slots_.data();
    rule_text_lengths_.assign(rule_count, 0);
    // Each template is made in one reused text and kept in large blocks:
    // no allocation of its own per rule.
    std::string tmpl;
    for (int32_t k = 0; k < rule_count; ++k) {
      tmpl.clear();
      if (Status walked = walk_rule(k, &tmpl, Walk::kWhole); !walked.ok()) return walked;
      rule_texts[k] = store_rule_text(tmpl);
      rule_text_lengths_[k] = tmpl.size();
    }
  } catch (const std::bad_alloc&) {
    return Status::NoMemory(msg::kMsgGenMemory);
  }
  templates_style_ = style;
  templates_ready_ = true;
  return Status();
}

void CVandrel::count_case_figures() {
  // Every CASE expression has the same branches: the identifiers and
  // constants of all templates, a THEN value per rule and the ELSE value.
  if (output_count > 0 && output_columns[0] > 0) {
    figures_.case_terms = written_terms_ + static_cast<uint64_t>(rule_count) + 1;
    figures_.case_arguments = 2 * static_cast<uint64_t>(rule_count) + 1;
  }
}

int32_t CVandrel::result_of(const Status& status) {
  if (status.ok()) {
    error_.clear();
    return 0;
  }
  error_ = status.text();
  return status.IsNoMemory() ? -2 : -1;
}

int32_t CVandrel::run_guarded(const std::function<Status()>& body) {
  try {
    return result_of(body());
  } catch (const StatementFailure& failure) {
    return result_of(failure.status);
  } catch (const std::bad_alloc&) {
    return result_of(Status::NoMemory(msg::kMsgGenMemory));
  } catch (const std::exception& e) {
    // Any other failure says what it was, not that memory ran out.
    return result_of(Status::Refused(vandrel::format_text(msg::kMsgGenFailed, e.what())));
  } catch (...) {
    return result_of(Status::Refused(vandrel::format_text(msg::kMsgGenFailed, "?")));
  }
}

int32_t CVandrel::make_select(char** statement) {
  if (statement == nullptr) return -1;
  *statement = nullptr;
  return run_guarded([&] {
    if (Status prepared = prepare_select(false); !prepared.ok()) return prepared;
    // One pass over the cells (each cell text is fetched from memory once,
    // which is what a large table costs most), into a block sized from the
    // templates and grown when the values need more; the block is then cut
    // to the statement's exact length.
    size_t templates = 0;
    for (int32_t k = 0; k < rule_count; ++k) templates += rule_text_lengths_[k] - kPlaceholder.size();
    size_t outputs = 0;
    while (outputs < static_cast<size_t>(output_count) && output_columns[outputs] > 0) ++outputs;
    StatementBlock block;
    block.reserve((templates + static_cast<size_t>(rule_count) * kLineEstimate) * outputs + kFixedEstimate);
    emit_statement(
        [&](std::string_view text) {
          block.append(text);
          figures_.bytes += text.size();
        },
        [&](int32_t, int32_t i) {
          const std::string_view text = kept_template(i);
          block.append(text);
          figures_.bytes += text.size();
        });
    count_case_figures();
    *statement = block.release_exact();
    return Status();
  });
}

int32_t CVandrel::write_select(const std::function<void(std::string_view)>& put) {
  return run_guarded([&] { return write_flat(put); });
}

Status CVandrel::write_flat(const std::function<void(std::string_view)>& put) {
  if (Status prepared = prepare_select(true); !prepared.ok()) return prepared;
  figures_.bytes = 0;
  emit_statement(
      [&](std::string_view text) {
        put(text);
        figures_.bytes += text.size();
      },
      [&](int32_t, int32_t i) {
        const std::string_view text = kept_template(i);
        put(text);
        figures_.bytes += text.size();
      });
  count_case_figures();
  return Status();
}

Status CVandrel::check_rules() {
  if (Status checked = check_select(); !checked.ok()) return checked;
  release_rule_texts();
  // Every refusal a template can give, and every warning, comes from a
  // check of the rows before anything is handed over: of the rows the
  // survey noted, or of every row.
  if (rules_->surveyed()) {
    for (int32_t row : rules_->attention_rows()) {
      if (Status range = append_range(nullptr, row, Walk::kCheck); !range.ok()) return range;
    }
  } else {
    for (int32_t k = 0; k < rule_count; ++k) {
      if (Status walked = walk_rule(k, nullptr, Walk::kCheck); !walked.ok()) return walked;
    }
  }
  return Status();
}

int32_t CVandrel::write_select(StatementSink& sink) {
  return run_guarded([&] {
    if (Status checked = check_rules(); !checked.ok()) return checked;
    // Where each rule's template lies in the sink, and its length.
    struct Span {
      uint64_t from;
      uint64_t to;
      size_t length;
    };
    std::vector<Span, vandrel::BufferAllocator<Span>> spans(static_cast<size_t>(rule_count));
    std::string tmpl;
    figures_.bytes = 0;
    emit_statement(
        [&](std::string_view text) {
          sink.put(text);
          figures_.bytes += text.size();
        },
        [&](int32_t n, int32_t i) {
          Span& span = spans[static_cast<size_t>(i)];
          if (n == 0) {
            tmpl.clear();
            if (Status walked = walk_rule(i, &tmpl, Walk::kText); !walked.ok()) throw StatementFailure{walked};
            span.length = tmpl.size() - kPlaceholder.size();
            span.from = sink.position();
            sink.put(std::string_view(tmpl.data(), span.length));
            span.to = sink.position();
          } else {
            sink.put_again(span.from, span.to);
          }
          figures_.bytes += span.length;
        });
    count_case_figures();
    return Status();
  });
}
