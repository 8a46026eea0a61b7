// The statement: the OR list of a category group, the WHEN ... THEN template
// of each rule, and the SELECT with one CASE expression per output column.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/messages.h"
#include "datasheet/DataSheet.h"
#include "generator/CVandrel.h"
#include "generator/real_text.h"
#include "generator/sql_text.h"

using vandrel::sql::Dialect;

namespace {

// The placeholder at the end of every template; the value of an output
// column goes in its place.
constexpr std::string_view kPlaceholder = " then %c%s%c";

std::string format_message(const char* format, int number) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, format, number);
  return buffer;
}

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
  if (condition == nullptr || cells == nullptr || first_row < 0 || last_row >= row_count || first_row > last_row ||
      category_column >= column_count)
    return -1;
  try {
    Dialect dialect = vandrel::sql::dialect_of(style);
    condition->push_back('(');
    for (int32_t r = first_row; r <= last_row; ++r) {
      if (r > first_row) condition->append(" or ");
      vandrel::sql::append_identifier(condition, cell(r, variable_column), dialect);
      condition->append(" = '");
      vandrel::sql::append_literal_body(condition, cell(r, category_column), dialect);
      condition->push_back('\'');
    }
    condition->push_back(')');
    return 0;
  } catch (const std::bad_alloc&) {
    return -2;
  } catch (...) {
    return -1;
  }
}

bool CVandrel::append_range(std::string* out, int32_t row) {
  const std::string_view lower = cell(row, lower_column);
  const std::string_view upper = cell(row, upper_column);
  // A bound is written bare into the statement, so it must be a number: a
  // NaN bound has no meaning, and a text bound could change the statement.
  for (int32_t column : {lower_column, upper_column}) {
    const std::string_view bound = cell(row, column);
    if (!vandrel::sql::is_number_literal(bound)) {
      const char* name = sheet->ppColumnNames != nullptr && sheet->ppColumnNames[column] != nullptr
                             ? sheet->ppColumnNames[column]
                             : column_names[column];
      char buffer[4096];
      std::snprintf(buffer, sizeof buffer, msg::kMsgGenBoundNotNumber, row + 1, name, cells[row][column]);
      error_ = buffer;
      return false;
    }
  }
  Dialect dialect = vandrel::sql::dialect_of(style);
  std::string_view variable = cell(row, variable_column);
  out->push_back('(');
  vandrel::sql::append_identifier(out, variable, dialect);
  out->append(" > ").append(lower).append(" and ");
  vandrel::sql::append_identifier(out, variable, dialect);
  out->append(" <= ").append(upper).push_back(')');
  return true;
}

int32_t CVandrel::make_rule_case(int32_t rule, char** text, size_t* length) {
  if (text == nullptr) return -1;
  *text = nullptr;
  if (rule < 0 || rule >= rule_count || cells == nullptr || column_count <= upper_column) return -1;
  try {
    std::string tmpl;
    int32_t last = rule_last[rule];
    for (int32_t a = rule_first[rule]; a <= last;) {
      tmpl.append(tmpl.empty() ? "when " : " and ");
      int32_t b = a;
      if (!cell(a, category_column).empty()) {
        // A category group: every directly following row of the rule that
        // names the same variable joins it, whatever its category value.
        while (b < last && cell(b + 1, variable_column) == cell(a, variable_column)) ++b;
        int32_t rc = make_in_list(a, b, &tmpl);
        if (rc != 0) return rc;
      } else if (!append_range(&tmpl, a)) {
        return -1;
      }
      a = b + 1;
    }
    tmpl.append(kPlaceholder);
    char* block = static_cast<char*>(vandrel::try_alloc(tmpl.size() + 1));
    if (block == nullptr) return -2;
    std::memcpy(block, tmpl.c_str(), tmpl.size() + 1);
    *text = block;
    if (length != nullptr) *length = tmpl.size();
    return 0;
  } catch (const std::bad_alloc&) {
    return -2;
  } catch (...) {
    return -1;
  }
}

template <typename Put>
void CVandrel::emit_statement(Put&& put) {
  Dialect dialect = vandrel::sql::dialect_of(style);
  bool ms = dialect == Dialect::kMs;
  int32_t outputs = 0;
  while (outputs < output_count && output_columns[outputs] > 0 && output_columns[outputs] <= column_count) ++outputs;

  // The end of every rule's line in every output column (the value and
  // the line feed), rendered first in one pass over the rules: each rule's
  // row is fetched from memory once for all columns, not once per CASE.
  std::vector<std::string> endings(static_cast<size_t>(outputs));
  std::vector<std::vector<uint32_t>> ending_ends(static_cast<size_t>(outputs));
  for (int32_t n = 0; n < outputs; ++n) ending_ends[n].reserve(static_cast<size_t>(rule_count));
  for (int32_t i = 0; i < rule_count; ++i) {
    const int32_t row = rule_first[i];
    for (int32_t n = 0; n < outputs; ++n) {
      std::string& out = endings[n];
      std::string_view value = cell(row, output_columns[n] - 1);
      int32_t type = output_types[n];
      if (type == kRealColumn || type == kIntegerColumn) {
        // A real output that is infinite or NaN has no SQL literal.
        out.append("  ");
        out.append(type == kRealColumn && vandrel::is_non_finite_text(value) ? "NULL" : value);
        out.append(" \n");
      } else {
        out.append(" '");
        vandrel::sql::append_literal_body(&out, value, dialect);
        out.append("'\n");
      }
      if (out.size() > UINT32_MAX) throw std::bad_alloc();
      ending_ends[n].push_back(static_cast<uint32_t>(out.size()));
    }
  }

  put(outputs > 0 ? "SELECT\n" : "SELECT *\n");
  std::string line;
  for (int32_t n = 0; n < outputs; ++n) {
    int32_t column = output_columns[n] - 1;
    int32_t type = output_types[n];
    std::string_view name = column_names[column];

    line.assign(n == 0 ? "      " : "  , ");
    if (ms) {
      vandrel::sql::append_identifier(&line, name, dialect);
      line.append(" = CASE\n");
    } else {
      line.append("CASE\n");
    }
    put(line);

    // One line per rule, handed over in pieces: the template is neither
    // measured nor copied again for every output column.
    std::string_view ending = endings[n];
    uint32_t from = 0;
    for (int32_t i = 0; i < rule_count; ++i) {
      const uint32_t to = ending_ends[n][i];
      put("      ");
      put(std::string_view(rule_texts[i], rule_text_lengths_[i] - kPlaceholder.size()));
      put(" then");
      put(ending.substr(from, to - from));
      from = to;
    }
    // Each column's endings are let go once written.
    std::string().swap(endings[n]);
    std::vector<uint32_t>().swap(ending_ends[n]);

    line.assign("      ELSE ");
    if (type == kRealColumn) {
      line.append(real_fill);
    } else if (type == kIntegerColumn) {
      line.append(int_fill);
    } else {
      line.push_back('\'');
      vandrel::sql::append_literal_body(&line, text_fill, dialect);
      line.push_back('\'');
    }
    line.append("\n  END");
    if (!ms) {
      line.append(" AS ");
      vandrel::sql::append_identifier(&line, name, dialect);
    }
    line.append("\n\n");
    put(line);
  }

  if (ms) {
    line.assign("INTO ").append(result_table).append("\n\nFROM ").append(target_table).append(";\n");
  } else {
    line.assign("FROM ").append(target_table).append("\n");
  }
  put(line);
}

int32_t CVandrel::prepare_select(bool reuse) {
  error_.clear();
  if (reuse && templates_ready_ && templates_style_ == style) return 0;
  templates_ready_ = false;
  if (column_count < 5) {
    error_ = format_message(msg::kMsgGenTooFewColumns, column_count);
    return -1;
  }
  if (cells == nullptr || rule_count == 0) {
    error_ = msg::kMsgGenNoRule;
    return -1;
  }
  release_rule_texts();
  rule_text_slots_.assign(rule_count, nullptr);
  rule_texts = rule_text_slots_.data();
  rule_text_lengths_.assign(rule_count, 0);
  for (int32_t k = 0; k < rule_count; ++k) {
    int32_t rc = make_rule_case(k, &rule_texts[k], &rule_text_lengths_[k]);
    if (rc != 0) {
      if (rc == -2 || error_.empty()) error_ = msg::kMsgGenMemory;
      return rc;
    }
  }
  templates_style_ = style;
  templates_ready_ = true;
  return 0;
}

int32_t CVandrel::make_select(char** statement) {
  if (statement == nullptr) return -1;
  *statement = nullptr;
  try {
    const int32_t rc = prepare_select(false);
    if (rc != 0) return rc;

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
    emit_statement([&](std::string_view text) { block.append(text); });
    *statement = block.release_exact();
    return 0;
  } catch (const std::bad_alloc&) {
    error_ = msg::kMsgGenMemory;
    return -2;
  } catch (...) {
    error_ = msg::kMsgGenMemory;
    return -1;
  }
}

int32_t CVandrel::write_select(const std::function<void(std::string_view)>& put) {
  try {
    const int32_t rc = prepare_select(true);
    if (rc != 0) return rc;
    emit_statement(put);
    return 0;
  } catch (const std::bad_alloc&) {
    error_ = msg::kMsgGenMemory;
    return -2;
  } catch (...) {
    error_ = msg::kMsgGenMemory;
    return -1;
  }
}
