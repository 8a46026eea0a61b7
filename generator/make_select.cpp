// The statement: the OR list of a category group, the WHEN ... THEN template
// of each rule, and the SELECT with one CASE expression per output column.
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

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
      vandrel::sql::append_identifier(condition, cells[r][variable_column], dialect);
      condition->append(" = '");
      vandrel::sql::append_literal_body(condition, cells[r][category_column], dialect);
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
  const char* lower = cells[row][lower_column];
  const char* upper = cells[row][upper_column];
  // A bound is written bare into the statement, so it must be a number: a
  // NaN bound has no meaning, and a text bound could change the statement.
  for (int32_t column : {lower_column, upper_column}) {
    const char* bound = cells[row][column];
    if (!vandrel::sql::is_number_literal(bound)) {
      const char* name = sheet->ppColumnNames != nullptr && sheet->ppColumnNames[column] != nullptr
                             ? sheet->ppColumnNames[column]
                             : column_names[column];
      char buffer[4096];
      std::snprintf(buffer, sizeof buffer, msg::kMsgGenBoundNotNumber, row + 1, name, bound);
      error_ = buffer;
      return false;
    }
  }
  Dialect dialect = vandrel::sql::dialect_of(style);
  std::string_view variable = cells[row][variable_column];
  out->push_back('(');
  vandrel::sql::append_identifier(out, variable, dialect);
  out->append(" > ").append(lower).append(" and ");
  vandrel::sql::append_identifier(out, variable, dialect);
  out->append(" <= ").append(upper).push_back(')');
  return true;
}

int32_t CVandrel::make_rule_case(int32_t rule, char** text) {
  if (text == nullptr) return -1;
  *text = nullptr;
  if (rule < 0 || rule >= rule_count || cells == nullptr || column_count <= upper_column) return -1;
  try {
    std::string tmpl;
    int32_t last = rule_last[rule];
    for (int32_t a = rule_first[rule]; a <= last;) {
      tmpl.append(tmpl.empty() ? "when " : " and ");
      int32_t b = a;
      if (cells[a][category_column][0] != '\0') {
        // A category group: every directly following row of the rule that
        // names the same variable joins it, whatever its category value.
        while (b < last && std::strcmp(cells[b + 1][variable_column], cells[a][variable_column]) == 0) ++b;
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
    std::string literal;
    for (int32_t i = 0; i < rule_count; ++i) {
      std::string_view value = cells[rule_first[i]][column];
      put("      ");
      put(std::string_view(rule_texts[i], rule_text_lengths_[i] - kPlaceholder.size()));
      if (type == kRealColumn || type == kIntegerColumn) {
        // A real output that is infinite or NaN has no SQL literal.
        put(" then  ");
        put(type == kRealColumn && vandrel::is_non_finite_text(value) ? "NULL" : value);
        put(" \n");
      } else {
        put(" then '");
        literal.clear();
        vandrel::sql::append_literal_body(&literal, value, dialect);
        put(literal);
        put("'\n");
      }
    }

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

int32_t CVandrel::make_select(char** statement) {
  if (statement == nullptr) return -1;
  *statement = nullptr;
  error_.clear();
  if (column_count < 5) {
    error_ = format_message(msg::kMsgGenTooFewColumns, column_count);
    return -1;
  }
  if (cells == nullptr || rule_count == 0) {
    error_ = msg::kMsgGenNoRule;
    return -1;
  }
  try {
    release_rule_texts();
    rule_text_slots_.assign(rule_count, nullptr);
    rule_texts = rule_text_slots_.data();
    rule_text_lengths_.assign(rule_count, 0);
    for (int32_t k = 0; k < rule_count; ++k) {
      int32_t rc = make_rule_case(k, &rule_texts[k]);
      if (rc != 0) {
        if (rc == -2 || error_.empty()) error_ = msg::kMsgGenMemory;
        return rc;
      }
      rule_text_lengths_[k] = std::strlen(rule_texts[k]);
    }

    // Two passes over the same lines: the first measures, the second writes
    // into one block of exactly that size.
    size_t length = 0;
    emit_statement([&](std::string_view text) { length += text.size(); });
    char* block = static_cast<char*>(vandrel::try_alloc(length + 1));
    if (block == nullptr) {
      error_ = msg::kMsgGenMemory;
      return -2;
    }
    size_t at = 0;
    try {
      emit_statement([&](std::string_view text) {
        if (at + text.size() > length) throw std::logic_error("statement longer than measured");
        std::memcpy(block + at, text.data(), text.size());
        at += text.size();
      });
    } catch (...) {
      vandrel::free_buffer(block);
      throw;
    }
    block[at] = '\0';
    *statement = block;
    return 0;
  } catch (const std::bad_alloc&) {
    error_ = msg::kMsgGenMemory;
    return -2;
  } catch (...) {
    error_ = msg::kMsgGenMemory;
    return -1;
  }
}
