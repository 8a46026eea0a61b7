#include "generator/rule_set.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datasheet/DataSheet.h"
#include "generator/open_side.h"
#include "generator/real_text.h"
#include "generator/sql_text.h"

namespace vandrel {

RuleSet::RuleSet(DataSheet* sheet, Texts texts)
    : sheet_(sheet), on_demand_(texts == Texts::kOnDemand), arena_(std::make_unique<TextArena>()) {
  if (sheet_ != nullptr) {
    row_count_ = sheet_->nRows > 0 ? sheet_->nRows : 0;
    column_count_ = sheet_->nColumns > 0 ? sheet_->nColumns : 0;
    take_whole_table_layout();
  }
  if (on_demand_) {
    build_category_texts();
  } else {
    build_cells();
  }
  build_column_names();
  group_rules();
  build_outputs();
}

RuleSet::~RuleSet() = default;

void RuleSet::replace_dots(char* text) {
  for (; *text != '\0'; ++text)
    if (*text == '.') *text = '_';
}

const char* RuleSet::infinity_replacement(std::string_view text) {
  if (text.find("-1.#INF00") != std::string_view::npos) return kNegativeOpenSideText;
  if (text.find("1.#INF00") != std::string_view::npos) return kPositiveOpenSideText;
  return nullptr;
}

int32_t RuleSet::rule_of(int32_t row) const {
  return static_cast<int32_t>(std::upper_bound(rule_first_.begin(), rule_first_.end(), row) - rule_first_.begin()) -
         1;
}

std::vector<RuleSet::Condition> RuleSet::conditions(int32_t rule) const {
  std::vector<Condition> out;
  const int32_t last = last_row(rule);
  for (int32_t a = first_row(rule); a <= last; a = out.back().last + 1) out.push_back(condition_at(a, last));
  return out;
}

namespace {

// The number a bound kept as text writes; false for a text that is not a
// number.
bool number_of_text(std::string_view text, double* value) {
  if (!sql::is_number_literal(text)) return false;
  *value = std::strtod(std::string(text).c_str(), nullptr);
  return true;
}

}  // namespace

bool RuleSet::bound(int32_t row, int32_t column, double* value) const {
  if (cells_ == nullptr) return sheet_bound(row, column, value);
  if (kept_bounds_.empty()) return false;
  *value = kept_bounds_[2 * static_cast<size_t>(row) + (column == kUpperColumn ? 1 : 0)];
  return !std::isnan(*value);
}

bool RuleSet::sheet_bound(int32_t row, int32_t column, double* value) const {
  const int32_t type = sheet_->pColumnTypes[column];
  if (type == kIntegerColumn) {
    *value = sheet_int(row, column);
    return true;
  }
  if (type == kRealColumn) {
    *value = sheet_real(row, column);
    if (std::isnan(*value)) return false;
    if (std::isinf(*value)) *value = *value < 0 ? -kOpenSide : kOpenSide;
    return true;
  }
  // An infinity's text was replaced by the open side's.
  return number_of_text(cell(row, column), value);
}

template <typename CategoryText>
std::string_view RuleSet::make_cell_text(int32_t row, int32_t column, char* scratch, const CategoryText& category,
                                         char* infinity) const {
  const bool is_bound = column == kLowerColumn || column == kUpperColumn;
  const int32_t type = sheet_->pColumnTypes[column];
  std::string_view text;
  if (infinity != nullptr) *infinity = 0;
  if (type == kRealColumn) {
    const double value = sheet_real(row, column);
    if (is_bound && std::isinf(value)) {
      // Its text holds an infinity: the replacement straight away.
      if (infinity != nullptr) *infinity = value < 0 ? '-' : '+';
      return value < 0 ? kNegativeOpenSideText : kPositiveOpenSideText;
    }
    if (is_bound) {
      // A bound must keep its exact value: "%lf" keeps only six decimals.
      text = std::string_view(scratch, format_real_bound(value, scratch, kNumberTextSize));
    } else if (column >= kFirstOutputColumn) {
      // A predicted value keeps "%lf" unless six decimals lose it.
      text = std::string_view(scratch, format_real_output(value, scratch, kNumberTextSize));
    } else {
      text = std::string_view(scratch, format_real(value, scratch, kNumberTextSize));
    }
  } else if (type == kIntegerColumn) {
    const int value = sheet_int(row, column);
    // The text of "%ld".
    char* end = std::to_chars(scratch, scratch + kNumberTextSize - 1, static_cast<long>(value)).ptr;
    *end = '\0';
    text = std::string_view(scratch, static_cast<size_t>(end - scratch));
  } else {
    text = category(column, sheet_int(row, column));
  }
  // A number's text holds no infinity (an infinite real was replaced
  // above); a text bound is looked through.
  if (is_bound && type != kRealColumn && type != kIntegerColumn) {
    if (const char* replacement = infinity_replacement(text)) {
      text = replacement;
      if (infinity != nullptr) *infinity = replacement[0] == '-' ? '-' : '+';
    }
  }
  if (column == kVariableColumn && type != kCategoryColumn && text.data() == scratch) replace_dots(scratch);
  return text;
}

void RuleSet::note_open_side(int32_t row, int32_t column, char infinity) {
  // Only -infinity below and +infinity above leave a side open; the other
  // two are bounds that no value passes.
  const bool negative = infinity == '-';
  if (open_sides_.empty()) open_sides_.assign(static_cast<size_t>(row_count_), 0);
  open_sides_[row] |= column == kLowerColumn ? kInfiniteLower : kInfiniteUpper;
  if (negative == (column == kLowerColumn)) open_sides_[row] |= negative ? kOpenBelow : kOpenAbove;
}

void RuleSet::build_cells() {
  if (row_count_ == 0 || column_count_ == 0) return;
  const size_t slots = static_cast<size_t>(row_count_) * static_cast<size_t>(column_count_);
  cell_slots_.reset(BufferAllocator<char*>().allocate(slots));
  cell_lengths_.reset(BufferAllocator<uint32_t>().allocate(slots));
  row_slots_.resize(row_count_);
  // Straight from the dictionary: a category text is not capped by a
  // buffer of the rule set's.
  char category_buffer[1024];
  const auto category = [&](int32_t column, int index) {
    const char* t = sheet_->get_category_text(column, index, category_buffer);
    return t != nullptr ? std::string_view(t) : std::string_view();
  };
  char* scratch = number_texts_[0];
  const bool bounds = column_count_ > kUpperColumn;
  if (bounds) kept_bounds_.assign(2 * static_cast<size_t>(row_count_), 0.0);
  for (int32_t i = 0; i < row_count_; ++i) {
    char** row = cell_slots_.get() + static_cast<size_t>(i) * column_count_;
    uint32_t* lengths = cell_lengths_.get() + static_cast<size_t>(i) * column_count_;
    row_slots_[i] = row;
    for (int32_t j = 0; j < column_count_; ++j) {
      char infinity = 0;
      const std::string_view text = make_cell_text(i, j, scratch, category, &infinity);
      if (infinity != 0) note_open_side(i, j, infinity);
      row[j] = arena_->store(text);
      lengths[j] = static_cast<uint32_t>(text.size());
      if (j == kVariableColumn && text.data() != scratch) replace_dots(row[j]);
    }
    if (bounds) keep_bounds(i, row, lengths);
  }
  cells_ = row_slots_.data();
}

void RuleSet::keep_bounds(int32_t row, char* const* texts, const uint32_t* lengths) {
  for (int32_t j : {kLowerColumn, kUpperColumn}) {
    const int32_t type = sheet_->pColumnTypes[j];
    double value = 0;
    const bool number = type == kRealColumn || type == kIntegerColumn
                            ? sheet_bound(row, j, &value)
                            : number_of_text(std::string_view(texts[j], lengths[j]), &value);
    kept_bounds_[2 * static_cast<size_t>(row) + (j == kUpperColumn ? 1 : 0)] = number ? value : std::nan("");
  }
}

void RuleSet::build_category_texts() {
  if (row_count_ == 0 || column_count_ == 0) return;
  category_texts_.resize(static_cast<size_t>(column_count_));
  category_column_.assign(static_cast<size_t>(column_count_), 0);
  char category_buffer[1024];
  for (int32_t j = 0; j < column_count_; ++j) {
    const int32_t type = sheet_->pColumnTypes[j];
    // A bound kept as text is looked through for an infinity: not a
    // dictionary text as it stands.
    category_column_[static_cast<size_t>(j)] = type == kCategoryColumn && j != kLowerColumn && j != kUpperColumn;
    if (type == kRealColumn || type == kIntegerColumn) continue;
    const int32_t count =
        sheet_->pCategoryCounts != nullptr && sheet_->pCategoryCounts[j] > 0 ? sheet_->pCategoryCounts[j] : 0;
    std::vector<std::string_view>& texts = category_texts_[static_cast<size_t>(j)];
    texts.reserve(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
      const char* t = sheet_->get_category_text(j, k, category_buffer);
      char* kept = arena_->store(t != nullptr ? std::string_view(t) : std::string_view());
      if (j == kVariableColumn) replace_dots(kept);
      texts.emplace_back(kept, t != nullptr ? std::strlen(t) : 0);
    }
  }
}

void RuleSet::note_infinite_bounds(int32_t row) {
  for (int32_t j : {kLowerColumn, kUpperColumn}) {
    if (j >= column_count_) continue;
    char infinity = 0;
    if (sheet_->pColumnTypes[j] == kRealColumn) {
      // A real's text is an infinity's exactly when the value is one.
      const double value = sheet_real(row, j);
      if (std::isinf(value)) infinity = value < 0 ? '-' : '+';
    } else {
      char scratch[kNumberTextSize];
      make_cell_text(row, j, scratch, [this](int32_t column, int index) { return category_text(column, index); },
                     &infinity);
    }
    if (infinity != 0) note_open_side(row, j, infinity);
  }
}

void RuleSet::take_whole_table_layout() {
  const DataSheet* s = sheet_;
  if (s->pRowBlock == nullptr || s->bWholeTable == 0 || s->nBlockFirstRow != 0 || s->pColumnOffsets == nullptr ||
      s->nRows <= 0 || s->nColumns <= 0 || s->nBlockRows < s->nRows || s->nRowWidth <= 0) {
    return;
  }
  block_slot_ = &sheet_->pRowBlock;
  whole_rows_ = s->pRowBlock;
  whole_row_count_ = static_cast<uint32_t>(s->nRows);
  whole_row_width_ = static_cast<size_t>(s->nRowWidth);
  cell_offsets_.assign(s->pColumnOffsets, s->pColumnOffsets + s->nColumns);
  cell_room_.resize(cell_offsets_.size());
  for (size_t j = 0; j < cell_offsets_.size(); ++j) cell_room_[j] = s->nRowWidth - cell_offsets_[j];
}

int32_t RuleSet::paged_int(int32_t row, int32_t column) const {
  int value = 0;
  sheet_->get_int(row, column, &value);
  return value;
}

double RuleSet::paged_real(int32_t row, int32_t column) const {
  double value = 0;
  sheet_->get_real(row, column, &value);
  return value;
}

void RuleSet::prefetch(int32_t row, int32_t column) const {
  if (cells_ != nullptr) return;
  const char* at = whole_table_cell(row, column, 1);
#if defined(__GNUC__)
  if (at != nullptr) __builtin_prefetch(at);
#else
  (void)at;
#endif
}

std::string_view RuleSet::cell_from_sheet(int32_t row, int32_t column) const {
  char* scratch = number_texts_[next_number_text_];
  next_number_text_ = (next_number_text_ + 1) % kNumberTexts;
  return make_cell_text(row, column, scratch, [this](int32_t c, int index) { return category_text(c, index); },
                        nullptr);
}

void RuleSet::build_column_names() {
  name_slots_.resize(static_cast<size_t>(column_count_));
  for (int32_t j = 0; j < column_count_; ++j) {
    const char* name = sheet_->ppColumnNames != nullptr ? sheet_->ppColumnNames[j] : nullptr;
    name_slots_[j] = arena_->store(name != nullptr ? name : "");
    replace_dots(name_slots_[j]);
  }
}

void RuleSet::build_outputs() {
  output_column_list_.assign(static_cast<size_t>(column_count_) + 1, -1);
  output_type_list_.assign(static_cast<size_t>(column_count_) + 1, -1);
  for (int32_t j = kFirstOutputColumn; j < column_count_; ++j) {
    const size_t slot = outputs_.size();
    outputs_.push_back(j);
    output_types_.push_back(sheet_->pColumnTypes[j]);
    output_column_list_[slot] = j + 1;
    output_type_list_[slot] = sheet_->pColumnTypes[j];
  }
}

void RuleSet::group_rules() {
  // With cells read from the sheet, the same pass notes which bounds are
  // infinite (the conditions depend on it), once.
  const bool sides = on_demand_ && row_count_ > 0 && column_count_ > 0;
  if (!has_cells() || kKeyColumn >= column_count_) {
    for (int32_t i = 0; sides && i < row_count_; ++i) note_infinite_bounds(i);
    return;
  }
  // Integer keys have the same text exactly when they are the same number:
  // they are compared without being written out.
  const bool integer_keys = cells_ == nullptr && sheet_->pColumnTypes[kKeyColumn] == kIntegerColumn;
  std::string_view previous = "";
  int32_t previous_number = 0;
  // Room for a rule per row, made once: grown step by step, the lists
  // would be copied and fresh pages filled at every step.
  rule_first_.reserve(static_cast<size_t>(row_count_));
  rule_last_.reserve(static_cast<size_t>(row_count_));
  // With the cells read from the sheet, each rule's rows are surveyed as
  // soon as the rule is complete, while they are at hand, so that the
  // statement's checks need not walk the whole table again.
  surveyed_ = cells_ == nullptr && layout_fits();
  for (int32_t i = 0; i < row_count_; ++i) {
    if (sides) note_infinite_bounds(i);
    bool same = false;
    if (integer_keys) {
      const int32_t number = sheet_int(i, kKeyColumn);
      same = i > 0 && number == previous_number;
      previous_number = number;
    } else {
      const std::string_view key = cell(i, kKeyColumn);
      same = i > 0 && key == previous;
      previous = key;
    }
    // The first row starts a rule whatever its key, an empty one included.
    if (same) continue;
    if (!rule_first_.empty()) {
      rule_last_.push_back(i - 1);
      if (surveyed_) survey_rule(rule_first_.back(), i - 1);
      // The survey read cells: the key is read again.
      if (!integer_keys) previous = cell(i, kKeyColumn);
    }
    rule_first_.push_back(i);
  }
  if (!rule_first_.empty()) {
    rule_last_.push_back(row_count_ - 1);
    if (surveyed_) survey_rule(rule_first_.back(), row_count_ - 1);
  }
}

void RuleSet::survey_rule(int32_t first, int32_t last) {
  for (int32_t a = first; a <= last;) {
    const Condition c = condition_at(a, last);
    a = c.last + 1;
    // The rows of a group name the variable of its first row.
    if (first_unnamed_row_ < 0 && variable(c.first).empty()) first_unnamed_row_ = c.first;
    if (c.category) continue;
    double low = 0;
    double high = 0;
    if (!bound(c.first, kLowerColumn, &low) || !bound(c.first, kUpperColumn, &high) || !(low < high))
      attention_rows_.push_back(c.first);
  }
}

const char* RuleSet::spelled_name(int32_t column) const {
  const char* given = sheet_ != nullptr && sheet_->ppColumnNames != nullptr && column >= 0 && column < column_count_
                          ? sheet_->ppColumnNames[column]
                          : nullptr;
  return given != nullptr ? given : column_name(column).data();
}

int32_t RuleSet::column_type(int32_t column) const {
  if (sheet_ == nullptr || sheet_->pColumnTypes == nullptr || column < 0 || column >= column_count_) return 0;
  return sheet_->pColumnTypes[column];
}

bool RuleSet::layout_fits() const {
  const int32_t* types = sheet_ != nullptr ? sheet_->pColumnTypes : nullptr;
  if (types == nullptr || column_count_ <= kUpperColumn) return false;
  auto numeric = [](int32_t type) { return type == kRealColumn || type == kIntegerColumn; };
  return types[kVariableColumn] == kCategoryColumn && types[kValueColumn] == kCategoryColumn &&
         numeric(types[kLowerColumn]) && numeric(types[kUpperColumn]);
}

}  // namespace vandrel
