// CVandrel: the generator made over the rule set of its sheet, and the
// texts of single cells. The statement itself is made in make_select.cpp.
#include "generator/CVandrel.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "datasheet/DataSheet.h"
#include "generator/real_text.h"

namespace {

void copy_limited(char* field, const char* text) {
  std::snprintf(field, 1024, "%s", text != nullptr ? text : "");
}

}  // namespace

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
  column_names = r.column_count() > 0 ? r.column_names() : nullptr;
  row_count = r.row_count();
  column_count = r.column_count();
  output_count = column_count;
  output_columns = const_cast<int32_t*>(r.output_column_list());
  output_types = const_cast<int32_t*>(r.output_type_list());
  rule_count = r.rule_count();
  rule_first = const_cast<int32_t*>(r.rule_firsts());
  rule_last = const_cast<int32_t*>(r.rule_lasts());
  copy_limited(style, style_in != nullptr ? style_in : "MS");
  take_style();
}

CVandrel::~CVandrel() { release_rule_texts(); }

const char* CVandrel::cell_text(int32_t row, int32_t column) { return cell_text_view(row, column).data(); }

std::string_view CVandrel::cell_text_view(int32_t row, int32_t column) {
  cell_buffer[0] = '\0';
  if (sheet == nullptr || row < 0 || column < 0 || row >= sheet->nRows || column >= sheet->nColumns)
    return std::string_view(cell_buffer, 0);
  int32_t type = sheet->pColumnTypes[column];
  size_t length = 0;
  if (type == kRealColumn) {
    double value = 0;
    sheet->get_real(row, column, &value);
    length = vandrel::format_real(value, cell_buffer, sizeof cell_buffer);
  } else if (type == kIntegerColumn) {
    int value = 0;
    sheet->get_int(row, column, &value);
    // The text of "%ld".
    char* end = std::to_chars(cell_buffer, cell_buffer + sizeof cell_buffer - 1, static_cast<long>(value)).ptr;
    *end = '\0';
    length = static_cast<size_t>(end - cell_buffer);
  } else {
    int index = 0;
    sheet->get_int(row, column, &index);
    char category_buffer[1024];
    const char* text = sheet->get_category_text(column, index, category_buffer);
    const int n = std::snprintf(cell_buffer, sizeof cell_buffer, "%s", text != nullptr ? text : "");
    length = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof cell_buffer - 1);
  }
  return std::string_view(cell_buffer, length);
}

void CVandrel::replace_infinity(char* text) {
  if (const char* replacement = vandrel::RuleSet::infinity_replacement(text)) std::strcpy(text, replacement);
}

char* CVandrel::store_rule_text(std::string_view text) {
  if (rule_text_arena_ == nullptr) rule_text_arena_ = std::make_unique<vandrel::TextArena>();
  return rule_text_arena_->store(text);
}

void CVandrel::release_rule_texts() {
  rule_text_slots_.clear();
  rule_text_arena_.reset();
  rule_texts = nullptr;
}
