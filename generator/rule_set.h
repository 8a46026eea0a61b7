// RuleSet: the rules of a rule table, read once from its DataSheet and not
// changed afterwards. It groups the rows into rules and each rule's rows
// into conditions, and gives their parts as text (as a statement writes
// them) and their bounds as numbers (as the sheet holds them).
//
// Rule table layout (0-based column positions): 0 rule key (consecutive rows
// with the same key text form one rule), 1 variable name, 2 category value
// (empty: the row is a range condition), 3 exclusive lower bound, 4 inclusive
// upper bound, 5 and later the output columns, whose value for a rule is the
// cell of the rule's first row.
//
// A condition of a rule is a category group (a row with a category value and
// the directly following rows of the rule that name the same variable,
// whatever their category value) or a range row.
//
// Every writer of statements and the tree recovery read the rules through
// here; the sheet must outlive the rule set, and with Texts::kOnDemand its
// cells must not change while the rule set lives.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "common/alloc.h"
#include "common/coding.h"
#include "generator/text_arena.h"

class DataSheet;

namespace vandrel {

class RuleSet {
 public:
  // Whether the text of every cell is kept in a cell table (kKept), or
  // made from the sheet each time it is asked for (kOnDemand: only the
  // category dictionaries' texts are kept, so that a large table is not
  // held a second time as text). Both give the same texts.
  enum class Texts { kKept, kOnDemand };

  static constexpr int32_t kKeyColumn = 0;
  static constexpr int32_t kVariableColumn = 1;
  static constexpr int32_t kValueColumn = 2;
  static constexpr int32_t kLowerColumn = 3;
  static constexpr int32_t kUpperColumn = 4;
  static constexpr int32_t kFirstOutputColumn = 5;

  // Rows first..last of a rule, inclusive: a category group, or a range
  // row (first == last, category false).
  struct Condition {
    int32_t first;
    int32_t last;
    bool category;
  };

  // Which bounds of a row were infinite (see open_sides).
  static constexpr uint8_t kOpenBelow = 1;      // lower bound -infinity
  static constexpr uint8_t kOpenAbove = 2;      // upper bound +infinity
  static constexpr uint8_t kInfiniteLower = 4;  // either infinity
  static constexpr uint8_t kInfiniteUpper = 8;

  // A null sheet gives a rule set without rows or columns.
  RuleSet(DataSheet* sheet, Texts texts);
  ~RuleSet();
  RuleSet(const RuleSet&) = delete;
  RuleSet& operator=(const RuleSet&) = delete;

  int32_t row_count() const { return row_count_; }
  int32_t column_count() const { return column_count_; }

  // The rules, in table order.
  int32_t rule_count() const { return static_cast<int32_t>(rule_first_.size()); }
  int32_t first_row(int32_t rule) const { return rule_first_[static_cast<size_t>(rule)]; }
  int32_t last_row(int32_t rule) const { return rule_last_[static_cast<size_t>(rule)]; }
  std::string_view key(int32_t rule) const { return cell(first_row(rule), kKeyColumn); }
  // The rule that row `row` belongs to.
  int32_t rule_of(int32_t row) const;

  // The condition that begins at `row` of a rule whose last row is
  // `last`; the next one begins past its last row.
  Condition condition_at(int32_t row, int32_t last) const {
    int32_t end = row;
    const bool category = !cell(row, kValueColumn).empty();
    // Both names read afresh at each step: a number's text made on demand
    // does not outlive a few more reads.
    while (category && end < last && cell(end + 1, kVariableColumn) == cell(row, kVariableColumn)) ++end;
    return {row, end, category};
  }
  // Every condition of rule `rule`, in table order.
  std::vector<Condition> conditions(int32_t rule) const;

  // The text of a cell: every "." of a variable name is "_", an infinite
  // bound is the open side's text, a real is written with "%lf" (a bound
  // with as many digits as its value needs, an output with as many as six
  // decimals lose), an integer with "%ld", a category is its dictionary
  // text. "" where there are no cells. NUL-terminated. Without a cell
  // table a number's text lives only until a few more cells are read; a
  // category's lives as long as the rule set.
  std::string_view cell(int32_t row, int32_t column) const {
    if (cells_ == nullptr) {
      if (!has_cells()) return "";
      if (static_cast<size_t>(column) < category_column_.size() && category_column_[static_cast<size_t>(column)]) {
        return category_text(column, sheet_int(row, column));
      }
      return cell_from_sheet(row, column);
    }
    return std::string_view(cells_[row][column],
                            cell_lengths_.get()[static_cast<size_t>(row) * static_cast<size_t>(column_count_) +
                                                static_cast<size_t>(column)]);
  }
  std::string_view variable(int32_t row) const { return cell(row, kVariableColumn); }
  std::string_view value(int32_t row) const { return cell(row, kValueColumn); }
  // The number a bound stands for: the sheet's value (an infinity as the
  // open side, -kOpenSide or kOpenSide); for a bound kept as text, the
  // number its text writes. False for a NaN and a text that is not a
  // number.
  bool bound(int32_t row, int32_t column, double* value) const;
  // Which bounds of row `row` were infinite (kOpenBelow...); 0 when none.
  uint8_t open_sides(int32_t row) const {
    return open_sides_.empty() ? uint8_t{0} : open_sides_[static_cast<size_t>(row)];
  }

  // Column names with every "." replaced by "_" ("" for a column outside).
  std::string_view column_name(int32_t column) const {
    return column >= 0 && column < column_count_ ? std::string_view(name_slots_[static_cast<size_t>(column)])
                                                 : std::string_view();
  }

  // A column's name as the rule table spells it (its "." kept); the
  // column_name where the sheet has none. NUL-terminated.
  const char* spelled_name(int32_t column) const;
  // A column's type as the sheet holds it (kRealColumn...); 0 for a column
  // outside the sheet.
  int32_t column_type(int32_t column) const;

  // The output columns, in table order.
  int32_t output_count() const { return static_cast<int32_t>(outputs_.size()); }
  int32_t output_column(int32_t n) const { return outputs_[static_cast<size_t>(n)]; }
  int32_t output_type(int32_t n) const { return output_types_[static_cast<size_t>(n)]; }
  std::string_view output_name(int32_t n) const { return column_name(output_column(n)); }
  std::string_view output_text(int32_t rule, int32_t n) const { return cell(first_row(rule), output_column(n)); }

  // Whether the condition columns hold what a statement reads (variable
  // and category names, numeric bounds).
  bool layout_fits() const;
  // Whether there are cells to read.
  bool has_cells() const { return cells_ != nullptr || (on_demand_ && row_count_ > 0 && column_count_ > 0); }
  // Without a cell table and with a layout that fits, the rows were
  // surveyed as they were grouped: the first row without a variable name
  // (-1: none) and, in table order, the range rows whose bounds are not a
  // lower below an upper (a NaN, or a range that may never match), the
  // only rows whose check can refuse or warn.
  bool surveyed() const { return surveyed_; }
  int32_t first_unnamed_row() const { return first_unnamed_row_; }
  const std::vector<int32_t, BufferAllocator<int32_t>>& attention_rows() const { return attention_rows_; }

  // Without a cell table: the dictionary index of a category cell, and
  // how many texts the column's dictionary holds (0 for a numeric column).
  int32_t category_index(int32_t row, int32_t column) const { return sheet_int(row, column); }
  size_t category_count(int32_t column) const {
    return static_cast<size_t>(column) < category_texts_.size() ? category_texts_[static_cast<size_t>(column)].size()
                                                                : 0;
  }
  // Asks the processor to fetch a cell's bytes from memory, when it is
  // read from a sheet that holds the whole table; nothing else.
  void prefetch(int32_t row, int32_t column) const;

  // The lists as the generator's fields show them: the cell table (null
  // with kOnDemand or without rows), the column names, the first and last
  // row of each rule, and the outputs' 1-based columns and types, each
  // list ended by -1.
  char*** cell_table() const { return cells_; }
  char** column_names() const { return const_cast<char**>(name_slots_.data()); }
  const int32_t* rule_firsts() const { return rule_first_.data(); }
  const int32_t* rule_lasts() const { return rule_last_.data(); }
  const int32_t* output_column_list() const { return output_column_list_.data(); }
  const int32_t* output_type_list() const { return output_type_list_.data(); }

  // Every "." becomes "_" (a "." is never the trail byte of a Shift-JIS
  // character).
  static void replace_dots(char* text);
  // The open side's text for a text that holds "-1.#INF00" or "1.#INF00";
  // null for any other.
  static const char* infinity_replacement(std::string_view text);

 private:
  // Where the `width` bytes of a cell lie in the sheet's row block when it
  // holds the whole table; null otherwise. The layout is taken once, and
  // the block is checked to be the one it was then.
  const char* whole_table_cell(int32_t row, int32_t column, int32_t width) const {
    if (whole_rows_ == nullptr || *block_slot_ != whole_rows_ || static_cast<uint32_t>(row) >= whole_row_count_ ||
        static_cast<uint32_t>(column) >= static_cast<uint32_t>(cell_room_.size()) ||
        width > cell_room_[static_cast<size_t>(column)]) {
      return nullptr;
    }
    return whole_rows_ + static_cast<size_t>(row) * whole_row_width_ +
           static_cast<size_t>(cell_offsets_[static_cast<size_t>(column)]);
  }
  int32_t sheet_int(int32_t row, int32_t column) const {
    if (const char* at = whole_table_cell(row, column, 4)) return decode_int32(at);
    return paged_int(row, column);
  }
  double sheet_real(int32_t row, int32_t column) const {
    if (const char* at = whole_table_cell(row, column, 8)) return decode_double(at);
    return paged_real(row, column);
  }
  // bound() read from the sheet.
  bool sheet_bound(int32_t row, int32_t column, double* value) const;
  // Keeps the values of row `row`'s bounds, whose texts were just made.
  void keep_bounds(int32_t row, char* const* texts, const uint32_t* lengths);
  int32_t paged_int(int32_t row, int32_t column) const;
  double paged_real(int32_t row, int32_t column) const;
  std::string_view category_text(int32_t column, int index) const {
    if (column < 0 || static_cast<size_t>(column) >= category_texts_.size()) return "";
    const std::vector<std::string_view>& texts = category_texts_[static_cast<size_t>(column)];
    return index >= 0 && static_cast<size_t>(index) < texts.size() ? texts[static_cast<size_t>(index)]
                                                                    : std::string_view("");
  }
  std::string_view cell_from_sheet(int32_t row, int32_t column) const;
  // A cell's text made in `scratch` (kNumberTextSize bytes) or taken from
  // `category`; `infinity`, when given, receives '+' or '-' for a bound
  // whose infinity was replaced, else 0.
  template <typename CategoryText>
  std::string_view make_cell_text(int32_t row, int32_t column, char* scratch, const CategoryText& category,
                                  char* infinity) const;
  void take_whole_table_layout();
  void build_cells();
  void build_category_texts();
  void build_column_names();
  void build_outputs();
  void group_rules();
  void note_open_side(int32_t row, int32_t column, char infinity);
  void note_infinite_bounds(int32_t row);
  // The survey of one rule's rows (see surveyed()).
  void survey_rule(int32_t first, int32_t last);

  DataSheet* sheet_;
  int32_t row_count_ = 0;
  int32_t column_count_ = 0;
  bool on_demand_ = false;
  // The sheet's row block and its layout, when it holds the whole table.
  char* const* block_slot_ = nullptr;
  const char* whole_rows_ = nullptr;
  uint32_t whole_row_count_ = 0;
  size_t whole_row_width_ = 0;
  std::vector<int32_t> cell_offsets_;
  std::vector<int32_t> cell_room_;
  std::unique_ptr<TextArena> arena_;  // every cell text and column name
  // cells_[row][column] and each text's length: row_count * column_count,
  // row by row.
  char*** cells_ = nullptr;
  std::unique_ptr<char*, FreeBuffer> cell_slots_;
  std::unique_ptr<uint32_t, FreeBuffer> cell_lengths_;
  std::vector<char**> row_slots_;
  // With a cell table: each row's lower and upper bound as bound() gives
  // it (NaN: not a number).
  std::vector<double, BufferAllocator<double>> kept_bounds_;
  // kOnDemand: per column the text of each category index, and whether it
  // is a category column; a number's text is made in the next of the
  // number_texts_ in turn.
  std::vector<std::vector<std::string_view>> category_texts_;
  std::vector<uint8_t> category_column_;
  static constexpr size_t kNumberTexts = 8;
  static constexpr size_t kNumberTextSize = 512;
  mutable char number_texts_[kNumberTexts][kNumberTextSize];
  mutable size_t next_number_text_ = 0;
  std::vector<char*> name_slots_;
  // A list per rule or per row can take megabytes: large pages.
  std::vector<int32_t, BufferAllocator<int32_t>> rule_first_;
  std::vector<int32_t, BufferAllocator<int32_t>> rule_last_;
  std::vector<int32_t> outputs_;  // 0-based columns
  std::vector<int32_t> output_types_;
  std::vector<int32_t> output_column_list_;
  std::vector<int32_t> output_type_list_;
  std::vector<uint8_t, BufferAllocator<uint8_t>> open_sides_;
  bool surveyed_ = false;
  int32_t first_unnamed_row_ = -1;
  std::vector<int32_t, BufferAllocator<int32_t>> attention_rows_;
};

}  // namespace vandrel
