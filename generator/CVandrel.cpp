// CVandrel: construction of the rule model (cell texts, rules, output
// columns) and its release. The statement itself is made in make_select.cpp.
#include "generator/CVandrel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/alloc.h"
#include "common/coding.h"
#include "common/working_buffer.h"
#include "datasheet/DataSheet.h"
#include "generator/real_text.h"

namespace {

void copy_limited(char* field, const char* text) {
  std::snprintf(field, 1024, "%s", text != nullptr ? text : "");
}

}  // namespace

// Cell texts and names live in large blocks, one bump allocation per text:
// a table of a million cells costs a handful of allocations, not a million.
class CVandrel::Arena {
 public:
  char* store(std::string_view text) {
    size_t need = text.size() + 1;
    if (need > left_) {
      size_t block = need > kBlockSize ? need : kBlockSize;
      // Not zeroed: every byte is written before it is read. A large block
      // comes on large pages (try_alloc).
      std::unique_ptr<char, vandrel::FreeBuffer> fresh(vandrel::BufferAllocator<char>().allocate(block));
      blocks_.push_back(std::move(fresh));
      next_ = blocks_.back().get();
      left_ = block;
    }
    char* at = next_;
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\0';
    next_ += need;
    left_ -= need;
    return at;
  }

 private:
  static constexpr size_t kBlockSize = static_cast<size_t>(vandrel::working_buffer(int64_t{4} << 20));
  std::vector<std::unique_ptr<char, vandrel::FreeBuffer>> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

CVandrel::CVandrel(DataSheet* sheet_in, const char* target, const char* result, const char* style_in,
                   CellTexts texts)
    : sheet(sheet_in),
      cells(nullptr),
      column_names(nullptr),
      row_count(0),
      column_count(0),
      output_count(0),
      output_columns(nullptr),
      output_types(nullptr),
      rule_first(nullptr),
      rule_last(nullptr),
      rule_count(0),
      rule_texts(nullptr),
      key_column(0),
      variable_column(1),
      category_column(2),
      lower_column(3),
      upper_column(4),
      first_output_column(5),
      arena_(std::make_unique<Arena>()),
      texts_on_demand_(texts == CellTexts::kOnDemand) {
  copy_limited(text_fill, "");
  copy_limited(real_fill, "0.0");
  copy_limited(int_fill, "0");
  copy_limited(target_table, target);
  copy_limited(result_table, result);
  cell_buffer[0] = '\0';
  if (sheet != nullptr) {
    row_count = sheet->nRows > 0 ? sheet->nRows : 0;
    column_count = sheet->nColumns > 0 ? sheet->nColumns : 0;
    take_whole_table_layout();
  }
  if (texts_on_demand_) {
    build_category_texts();
  } else {
    build_cells();
  }
  build_column_names();
  group_rules();
  build_output_lists();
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

void CVandrel::replace_dots(char* text) {
  for (; *text != '\0'; ++text)
    if (*text == '.') *text = '_';
}

const char* CVandrel::infinity_replacement(std::string_view text) {
  if (text.find("-1.#INF00") != std::string_view::npos) return vandrel::kNegativeOpenSideText;
  if (text.find("1.#INF00") != std::string_view::npos) return vandrel::kPositiveOpenSideText;
  return nullptr;
}

void CVandrel::replace_infinity(char* text) {
  if (const char* replacement = infinity_replacement(text)) std::strcpy(text, replacement);
}

template <typename CategoryText>
std::string_view CVandrel::make_cell_text(int32_t row, int32_t column, char* scratch, const CategoryText& category,
                                          char* infinity) const {
  const bool bound = column == lower_column || column == upper_column;
  const int32_t type = sheet->pColumnTypes[column];
  std::string_view text;
  if (infinity != nullptr) *infinity = 0;
  if (type == kRealColumn) {
    const double value = sheet_real(row, column);
    if (bound && std::isinf(value)) {
      // Its text holds an infinity: the replacement straight away.
      if (infinity != nullptr) *infinity = value < 0 ? '-' : '+';
      return value < 0 ? vandrel::kNegativeOpenSideText : vandrel::kPositiveOpenSideText;
    }
    if (bound) {
      // A bound must keep its exact value: "%lf" keeps only six decimals.
      text = std::string_view(scratch, vandrel::format_real_bound(value, scratch, kNumberTextSize));
    } else if (column >= first_output_column) {
      // A predicted value keeps "%lf" unless six decimals lose it.
      text = std::string_view(scratch, vandrel::format_real_output(value, scratch, kNumberTextSize));
    } else {
      text = std::string_view(scratch, vandrel::format_real(value, scratch, kNumberTextSize));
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
  if (bound && type != kRealColumn && type != kIntegerColumn) {
    if (const char* replacement = infinity_replacement(text)) {
      text = replacement;
      if (infinity != nullptr) *infinity = replacement[0] == '-' ? '-' : '+';
    }
  }
  if (column == variable_column && type != kCategoryColumn && text.data() == scratch) {
    replace_dots(scratch);
  }
  return text;
}

void CVandrel::note_open_side(int32_t row, int32_t column, char infinity) {
  // Only -infinity below and +infinity above leave a side open; the other
  // two are bounds that no value passes.
  const bool negative = infinity == '-';
  if (open_sides_.empty()) open_sides_.assign(static_cast<size_t>(row_count), 0);
  open_sides_[row] |= column == lower_column ? kInfiniteLower : kInfiniteUpper;
  if (negative == (column == lower_column)) open_sides_[row] |= negative ? kOpenBelow : kOpenAbove;
}

void CVandrel::build_cells() {
  if (row_count == 0 || column_count == 0) return;
  const size_t slots = static_cast<size_t>(row_count) * static_cast<size_t>(column_count);
  cell_slots_.reset(vandrel::BufferAllocator<char*>().allocate(slots));
  cell_length_slots_.reset(vandrel::BufferAllocator<uint32_t>().allocate(slots));
  row_slots_.resize(row_count);
  // Straight from the dictionary: a category text is not capped by a
  // buffer of the generator's.
  char category_buffer[1024];
  const auto category = [&](int32_t column, int index) {
    const char* t = sheet->get_category_text(column, index, category_buffer);
    return t != nullptr ? std::string_view(t) : std::string_view();
  };
  open_sides_.clear();
  for (int32_t i = 0; i < row_count; ++i) {
    char** row = cell_slots_.get() + static_cast<size_t>(i) * column_count;
    uint32_t* lengths = cell_length_slots_.get() + static_cast<size_t>(i) * column_count;
    row_slots_[i] = row;
    for (int32_t j = 0; j < column_count; ++j) {
      char infinity = 0;
      const std::string_view text = make_cell_text(i, j, cell_buffer, category, &infinity);
      if (infinity != 0) note_open_side(i, j, infinity);
      row[j] = arena_->store(text);
      lengths[j] = static_cast<uint32_t>(text.size());
      if (j == variable_column && text.data() != cell_buffer) replace_dots(row[j]);
    }
  }
  cells = row_slots_.data();
}

void CVandrel::build_category_texts() {
  if (row_count == 0 || column_count == 0) return;
  category_texts_.resize(static_cast<size_t>(column_count));
  category_column_.assign(static_cast<size_t>(column_count), 0);
  for (int32_t j = 0; j < column_count; ++j) category_column_[static_cast<size_t>(j)] = sheet->pColumnTypes[j] == kCategoryColumn;
  char category_buffer[1024];
  for (int32_t j = 0; j < column_count; ++j) {
    const int32_t type = sheet->pColumnTypes[j];
    if (type == kRealColumn || type == kIntegerColumn) continue;
    const int32_t count =
        sheet->pCategoryCounts != nullptr && sheet->pCategoryCounts[j] > 0 ? sheet->pCategoryCounts[j] : 0;
    std::vector<std::string_view>& texts = category_texts_[static_cast<size_t>(j)];
    texts.reserve(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
      const char* t = sheet->get_category_text(j, k, category_buffer);
      char* kept = arena_->store(t != nullptr ? std::string_view(t) : std::string_view());
      if (j == variable_column) replace_dots(kept);
      texts.emplace_back(kept, t != nullptr ? std::strlen(t) : 0);
    }
  }
}

void CVandrel::note_infinite_bounds(int32_t row) {
  for (int32_t j : {lower_column, upper_column}) {
    if (j >= column_count) continue;
    char infinity = 0;
    if (sheet->pColumnTypes[j] == kRealColumn) {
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

void CVandrel::take_whole_table_layout() {
  if (sheet == nullptr || sheet->pRowBlock == nullptr || sheet->bWholeTable == 0 || sheet->nBlockFirstRow != 0 ||
      sheet->pColumnOffsets == nullptr || sheet->nRows <= 0 || sheet->nColumns <= 0 ||
      sheet->nBlockRows < sheet->nRows || sheet->nRowWidth <= 0) {
    return;
  }
  block_slot_ = &sheet->pRowBlock;
  whole_rows_ = sheet->pRowBlock;
  whole_row_count_ = static_cast<uint32_t>(sheet->nRows);
  whole_row_width_ = static_cast<size_t>(sheet->nRowWidth);
  cell_offsets_.assign(sheet->pColumnOffsets, sheet->pColumnOffsets + sheet->nColumns);
  cell_room_.resize(cell_offsets_.size());
  for (size_t j = 0; j < cell_offsets_.size(); ++j) cell_room_[j] = sheet->nRowWidth - cell_offsets_[j];
}

int32_t CVandrel::paged_int(int32_t row, int32_t column) const {
  int value = 0;
  sheet->get_int(row, column, &value);
  return value;
}

double CVandrel::paged_real(int32_t row, int32_t column) const {
  double value = 0;
  sheet->get_real(row, column, &value);
  return value;
}

void CVandrel::prefetch_cell(int32_t row, int32_t column) const {
  if (cells != nullptr) return;
  const char* at = whole_table_cell(row, column, 1);
#if defined(__GNUC__)
  if (at != nullptr) __builtin_prefetch(at);
#else
  (void)at;
#endif
}

std::string_view CVandrel::cell_from_sheet(int32_t row, int32_t column) const {
  char* scratch = number_texts_[next_number_text_];
  next_number_text_ = (next_number_text_ + 1) % kNumberTexts;
  return make_cell_text(row, column, scratch, [this](int32_t c, int index) { return category_text(c, index); },
                        nullptr);
}

void CVandrel::build_column_names() {
  if (column_count == 0) return;
  name_slots_.resize(column_count);
  for (int32_t j = 0; j < column_count; ++j) {
    const char* name = sheet->ppColumnNames != nullptr ? sheet->ppColumnNames[j] : nullptr;
    name_slots_[j] = arena_->store(name != nullptr ? name : "");
    replace_dots(name_slots_[j]);
  }
  column_names = name_slots_.data();
}

void CVandrel::group_rules() {
  // With cells read from the sheet, the same pass notes which bounds are
  // infinite (the conditions depend on it), once.
  const bool sides = texts_on_demand_ && row_count > 0 && column_count > 0;
  if (!has_cells() || key_column >= column_count) {
    for (int32_t i = 0; sides && i < row_count; ++i) note_infinite_bounds(i);
    return;
  }
  // Integer keys have the same text exactly when they are the same number:
  // they are compared without being written out.
  const bool integer_keys = cells == nullptr && sheet->pColumnTypes[key_column] == kIntegerColumn;
  std::string_view previous = "";
  int32_t previous_number = 0;
  // Room for a rule per row, made once: grown step by step, the lists
  // would be copied and fresh pages filled at every step.
  rule_first_slots_.reserve(static_cast<size_t>(row_count));
  rule_last_slots_.reserve(static_cast<size_t>(row_count));
  // With the cells read from the sheet, this pass also notes the few rows
  // that a statement's checks must visit, so that they do not walk the
  // whole table again.
  const bool survey = cells == nullptr && layout_fits();
  int32_t group_start = -1;
  for (int32_t i = 0; i < row_count; ++i) {
    if (sides) note_infinite_bounds(i);
    bool same = false;
    if (integer_keys) {
      const int32_t number = sheet_int(i, key_column);
      same = i > 0 && number == previous_number;
      previous_number = number;
    } else {
      const std::string_view key = cell(i, key_column);
      same = i > 0 && key == previous;
      previous = key;
    }
    // The first row starts a rule whatever its key, an empty one included.
    if (!same) {
      if (!rule_first_slots_.empty()) rule_last_slots_.push_back(i - 1);
      rule_first_slots_.push_back(i);
      group_start = -1;
    }
    if (survey) survey_row(i, &group_start);
  }
  if (!rule_first_slots_.empty()) rule_last_slots_.push_back(row_count - 1);
  if (survey) surveyed_columns_ = survey_columns();
  rule_count = static_cast<int32_t>(rule_first_slots_.size());
  rule_first = rule_first_slots_.data();
  rule_last = rule_last_slots_.data();
}

void CVandrel::build_output_lists() {
  output_count = column_count;
  output_column_slots_.assign(static_cast<size_t>(column_count) + 1, -1);
  output_type_slots_.assign(static_cast<size_t>(column_count) + 1, -1);
  size_t slot = 0;
  for (int32_t j = first_output_column; j < column_count; ++j, ++slot) {
    output_column_slots_[slot] = j + 1;
    output_type_slots_[slot] = sheet->pColumnTypes[j];
  }
  output_columns = output_column_slots_.data();
  output_types = output_type_slots_.data();
}

char* CVandrel::store_rule_text(std::string_view text) {
  if (rule_text_arena_ == nullptr) rule_text_arena_ = std::make_unique<Arena>();
  return rule_text_arena_->store(text);
}

void CVandrel::release_rule_texts() {
  rule_text_slots_.clear();
  rule_text_arena_.reset();
  rule_texts = nullptr;
}

void CVandrel::survey_row(int32_t row, int32_t* group_start) {
  // The rows as walk_rule groups them: a row with a category value opens
  // a group, which the directly following rows of the rule on the same
  // variable join; any other row is a range row.
  const std::string_view variable = cell(row, variable_column);
  if (variable.empty() && first_unnamed_row_ < 0) first_unnamed_row_ = row;
  if (*group_start >= 0 && variable == cell(*group_start, variable_column)) return;
  *group_start = -1;
  if (!cell(row, category_column).empty()) {
    *group_start = row;
    return;
  }
  double low = 0;
  double high = 0;
  if (!bound_value(row, lower_column, &low) || !bound_value(row, upper_column, &high) || !(low < high))
    attention_rows_.push_back(row);
}

bool CVandrel::surveyed() const { return surveyed_columns_ && *surveyed_columns_ == survey_columns(); }
