// CVandrel: the generator made over the rule set of its sheet, the texts
// of single cells, and the statements, each made by its form's writer under
// the options the fields give.
#include "generator/CVandrel.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/alloc.h"
#include "common/messages.h"
#include "datasheet/DataSheet.h"
#include "generator/flat_statement.h"
#include "generator/real_text.h"
#include "generator/statement_pieces.h"
#include "generator/tree_statement.h"

using vandrel::Status;

namespace {

void copy_limited(char* field, const char* text) {
  std::snprintf(field, 1024, "%s", text != nullptr ? text : "");
}

}  // namespace

// The rule set reads the sheet here, and the body then points the public fields into it, so those
// pointers stay good only as long as rules_ does. Since rules_ is declared after the fields, they
// can be filled only in the body, once it exists.
CVandrel::CVandrel(DataSheet* sheet_in, const char* target, const char* result, const char* style_in,
                   CellTexts texts)
    : sheet(sheet_in),
      rule_texts(nullptr),
      key_column(vandrel::RuleSet::kKeyColumn),
      variable_column(vandrel::RuleSet::kVariableColumn),
      category_column(vandrel::RuleSet::kValueColumn),
      lower_column(vandrel::RuleSet::kLowerColumn),
      upper_column(vandrel::RuleSet::kUpperColumn),
      first_output_column(vandrel::RuleSet::kFirstOutputColumn),
      rules_(std::make_unique<vandrel::RuleSet>(
          sheet_in, texts == CellTexts::kOnDemand ? vandrel::RuleSet::Texts::kOnDemand : vandrel::RuleSet::Texts::kKept)) {
  copy_limited(text_fill, "");
  copy_limited(real_fill, "0.0");
  copy_limited(int_fill, "0");
  copy_limited(target_table, target);
  copy_limited(result_table, result);
  cell_buffer[0] = '\0';
  // The fields show the rule set's lists.
  const vandrel::RuleSet& r = *rules_;
  cells = r.cell_table();
  // A table without columns shows null here, so callers must look at column_count before reading a
  // name.
  column_names = r.column_count() > 0 ? r.column_names() : nullptr;
  row_count = r.row_count();
  column_count = r.column_count();
  output_count = column_count;
  output_columns = const_cast<int32_t*>(r.output_column_list());
  output_types = const_cast<int32_t*>(r.output_type_list());
  rule_count = r.rule_count();
  rule_first = const_cast<int32_t*>(r.rule_firsts());
  rule_last = const_cast<int32_t*>(r.rule_lasts());
  // A null style becomes "MS", while a null target or result becomes the empty text. The style is
  // kept as text and resolved anew for each statement.
  copy_limited(style, style_in != nullptr ? style_in : "MS");
}

// Defined here because the header only forward-declares FlatStatementWriter, and unique_ptr needs
// the complete type to delete it. flat_ is declared after rules_ and options_, so it is destroyed
// before the objects it was built from.
CVandrel::~CVandrel() = default;

// Dropping the length is sound because each branch of cell_text_view leaves a NUL after the text.
const char* CVandrel::cell_text(int32_t row, int32_t column) { return cell_text_view(row, column).data(); }

std::string_view CVandrel::cell_text_view(int32_t row, int32_t column) {
  cell_buffer[0] = '\0';
  // The limits come from the sheet itself, and this check must precede the read of pColumnTypes,
  // which is indexed by column.
  if (sheet == nullptr || row < 0 || column < 0 || row >= sheet->nRows || column >= sheet->nColumns)
    return std::string_view(cell_buffer, 0);
  int32_t type = sheet->pColumnTypes[column];
  size_t length = 0;
  if (type == kRealColumn) {
    double value = 0;
    sheet->get_real(row, column, &value);
    length = vandrel::format_real(value, cell_buffer, sizeof cell_buffer);
  } else if (type == kIntegerColumn) {
    // to_chars writes no terminator, so its range stops one byte short of the buffer and the NUL
    // is put at the returned end. A value of -12 gives three characters, a NUL at index 3 and
    // length 3.
    int value = 0;
    sheet->get_int(row, column, &value);
    // The text of "%ld".
    char* end = std::to_chars(cell_buffer, cell_buffer + sizeof cell_buffer - 1, static_cast<long>(value)).ptr;
    *end = '\0';
    length = static_cast<size_t>(end - cell_buffer);
  } else {
    int index = 0;
    // A category cell holds an index into its column's dictionary, so the integer is read first
    // and then looked up as text.
    sheet->get_int(row, column, &index);
    char category_buffer[1024];
    const char* text = sheet->get_category_text(column, index, category_buffer);
    const int n = std::snprintf(cell_buffer, sizeof cell_buffer, "%s", text != nullptr ? text : "");
    // snprintf returns the length it wanted to write, not what fitted. A longer text is therefore
    // counted as 40959 bytes, the buffer less its NUL, and a negative result counts as empty.
    length = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof cell_buffer - 1);
  }
  return std::string_view(cell_buffer, length);
}

void CVandrel::replace_infinity(char* text) {
  if (const char* replacement = vandrel::RuleSet::infinity_replacement(text)) std::strcpy(text, replacement);
}

// Refills the one options_ object in place, so the returned reference shows the next statement's
// options after another call. A caller that gives no depth sets max_depth back to 0, so a tree
// statement's limit does not carry over.
const vandrel::StatementOptions& CVandrel::take_options(int max_depth) {
  vandrel::StatementOptions& o = options_;
  o.style = vandrel::sql::resolve_style(style);
  o.delivery = delivery;
  o.target_table = target_table;
  o.result_table = result_table;
  o.text_fill = text_fill;
  o.real_fill = real_fill;
  o.int_fill = int_fill;
  o.kept_columns = kept_columns;
  o.quote_names = quote_names;
  o.tree_outputs = tree_outputs_;
  o.max_depth = max_depth;
  return o;
}

// Call take_options first: the writer is built from options_ once and then reused for later
// statements.
vandrel::FlatStatementWriter& CVandrel::flat() {
  if (flat_ == nullptr) flat_ = std::make_unique<vandrel::FlatStatementWriter>(*rules_, options_);
  return *flat_;
}

int32_t CVandrel::result_of(const Status& status) {
  status_ = status;
  if (status.ok()) return 0;
  return status.IsNoMemory() ? -2 : -1;
}

int32_t CVandrel::make_in_list(int32_t first_row, int32_t last_row, std::string* condition) {
  // An empty or reversed range is refused before the loop; rows 3 to 5 become the list 3, 4, 5.
  if (first_row < 0 || last_row >= row_count || first_row > last_row) return -1;
  try {
    std::vector<int32_t> rows;
    for (int32_t r = first_row; r <= last_row; ++r) rows.push_back(r);
    return make_in_list(rows.data(), static_cast<int32_t>(rows.size()), condition);
  } catch (const std::bad_alloc&) {
    return -2;
  }
}

int32_t CVandrel::make_in_list(const int32_t* rows, int32_t count, std::string* condition) {
  if (condition == nullptr || !rules_->has_cells() || rows == nullptr || count < 1 ||
      vandrel::RuleSet::kValueColumn >= column_count)
    return -1;
  // Every row number is checked before anything is appended, so a bad one leaves the condition as
  // it was.
  for (int32_t i = 0; i < count; ++i)
    if (rows[i] < 0 || rows[i] >= row_count) return -1;
  try {
    vandrel::StatementPieces(*rules_, take_options()).append_in_list(rows, count, condition);
    return 0;
  } catch (const std::bad_alloc&) {
    return -2;
  } catch (...) {
    return -1;
  }
}

int32_t CVandrel::make_rule_case(int32_t rule, char** text, size_t* length) {
  if (text == nullptr) return -1;
  *text = nullptr;
  try {
    std::string tmpl;
    vandrel::StatementPieces pieces(*rules_, take_options());
    const int32_t rc = result_of(pieces.walk_rule(rule, &tmpl, vandrel::StatementPieces::Walk::kWhole));
    // Warnings add up over successive rules, even for a refused one, until a whole statement
    // replaces them.
    warnings_ += pieces.warnings();
    if (rc != 0) return rc;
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

int32_t CVandrel::make_select(char** statement) {
  if (statement == nullptr) return -1;
  take_options();
  const Status status = flat().make(statement);
  // Taken again after every run, whatever its result, so that the field follows the writer's
  // current templates.
  rule_texts = flat_->templates();
  return result_of(status, *flat_);
}

int32_t CVandrel::write_select(const std::function<void(std::string_view)>& put) {
  take_options();
  const Status status = flat().write(put);
  rule_texts = flat_->templates();
  return result_of(status, *flat_);
}

int32_t CVandrel::write_select(StatementSink& sink) {
  take_options();
  const Status status = flat().write(sink);
  rule_texts = flat_->templates();
  return result_of(status, *flat_);
}

int32_t CVandrel::write_tree_select(const std::function<void(std::string_view)>& put, int max_depth) {
  vandrel::TreeStatementWriter writer(*rules_, take_options(max_depth));
  const Status status = writer.write(put);
  // The tree form leaves no templates to show, so those of an earlier flat statement are taken out
  // of view.
  rule_texts = nullptr;
  return result_of(status, writer);
}

int32_t CVandrel::make_tree_select(char** statement, int max_depth) {
  if (statement == nullptr) return -1;
  *statement = nullptr;
  std::string text;
  const int32_t rc = write_tree_select([&](std::string_view piece) { text.append(piece); }, max_depth);
  // write_tree_select has already stored the status, figures and warnings, so only the number is
  // passed on and the statement stays null.
  if (rc != 0) return rc;
  return result_of(vandrel::run_guarded([&] {
    char* block = static_cast<char*>(vandrel::try_alloc(text.size() + 1));
    // Thrown so that a failed allocation takes the same way out of the guarded block as any other
    // lack of memory.
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block, text.c_str(), text.size() + 1);
    *statement = block;
    return Status();
  }));
}
