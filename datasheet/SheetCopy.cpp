// DataSheet::copy_from: a sheet defined as another and filled with its rows,
// category cells as texts interned in this sheet's own dictionaries.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/coding.h"
#include "datasheet/DataSheet.h"
#include "platform/env.h"

namespace {

// Copied rows of a source that holds the whole table go back to the system
// in steps of this size.
constexpr size_t kGiveBackStep = size_t{1} << 20;
// Category texts pass through a buffer of this size.
constexpr size_t kCategoryBufferSize = 1024;

bool holds_whole_table(const DataSheet& sheet) {
  return sheet.bWholeTable != 0 && sheet.pRowBlock != nullptr && sheet.nBlockFirstRow == 0 &&
         sheet.nBlockRows >= sheet.nRows;
}

// One copy. A text is interned in the target the first time a row carries
// it, in the order the rows are copied; each source index remembers the
// target index its text got, so a text is looked up only once.
class SheetCopy {
 public:
  SheetCopy(DataSheet* source, DataSheet* target)
      : source_(*source), target_(*target), indices_(static_cast<size_t>(source->nColumns), 0),
        mapped_(static_cast<size_t>(source->nColumns), 0) {
    interned_.resize(static_cast<size_t>(source_.nColumns));
    for (int j = 0; j < source_.nColumns; ++j) {
      if (source_.pColumnTypes[j] != kCategoryColumn) continue;
      category_columns_.push_back(j);
      if (source_.pCategoryCounts != nullptr) {
        interned_[j].assign(static_cast<size_t>(std::max(source_.pCategoryCounts[j], 0)), -1);
      }
    }
  }

  bool run() {
    // Where both sheets hold the whole table in the same layout, the target
    // takes the source's rows themselves, and only category cells whose
    // index changes are written: the table is neither held twice nor copied.
    char* block = source_.pRowBlock;
    in_place_ = target_.take_rows(&source_);
    // Otherwise a row once copied is not read again: where the source holds
    // the whole table, the memory of the copied rows goes back every few
    // megabytes.
    give_back_ = !in_place_ && holds_whole_table(source_);
    if (!in_place_) row_.resize(static_cast<size_t>(source_.nRowWidth));
    const size_t width = static_cast<size_t>(source_.nRowWidth);
    for (int i = 0; i < source_.nRows; ++i) {
      char* stored = in_place_ ? block + static_cast<size_t>(i) * width : nullptr;
      if (stored != nullptr && keeps_every_index(stored)) continue;
      read_indices(i, stored);
      if (in_place_) {
        rewrite_indices(stored);
      } else if (!append_row(i)) {
        return false;
      }
      if (!intern_unseen(i)) return false;
      if (give_back_) give_back((static_cast<size_t>(i) + 1) * width);
    }
    return true;
  }

 private:
  // Most rows keep every index (their texts were interned in the order the
  // source has them): such a row is left as it is.
  bool keeps_every_index(const char* stored) const {
    for (int j : category_columns_) {
      const int index = vandrel::decode_int32(stored + source_.pColumnOffsets[j]);
      const std::vector<int32_t>& known = interned_[j];
      if (index < 0 || static_cast<size_t>(index) >= known.size() || known[index] != index) return false;
    }
    return true;
  }

  // The source index of each category cell of row i, the target index it
  // maps to (-1 when its text is interned after the row is added), and the
  // columns whose text is still unseen.
  void read_indices(int i, const char* stored) {
    unseen_.clear();
    for (int j : category_columns_) {
      int index = 0;
      if (stored != nullptr) {
        index = vandrel::decode_int32(stored + source_.pColumnOffsets[j]);
      } else {
        source_.get_int(i, j, &index);
      }
      const std::vector<int32_t>& known = interned_[j];
      indices_[j] = index;
      mapped_[j] = index >= 0 && static_cast<size_t>(index) < known.size() ? known[index] : -1;
      if (mapped_[j] < 0) unseen_.push_back(j);
    }
  }

  // An unseen text's index is written when it is interned.
  void rewrite_indices(char* stored) const {
    for (int j : category_columns_) {
      if (mapped_[j] >= 0 && mapped_[j] != indices_[j]) {
        vandrel::encode_int32(stored + source_.pColumnOffsets[j], mapped_[j]);
      }
    }
  }

  bool append_row(int i) {
    for (int j = 0; j < source_.nColumns; ++j) {
      char* cell = row_.data() + target_.pColumnOffsets[j];
      if (source_.pColumnTypes[j] == kCategoryColumn) {
        // An unseen text is set afterwards; the bytes must still be defined.
        vandrel::encode_int32(cell, mapped_[j] >= 0 ? mapped_[j] : 0);
      } else if (source_.pColumnTypes[j] == kRealColumn) {
        double value = 0;
        source_.get_real(i, j, &value);
        vandrel::encode_double(cell, value);
      } else {
        int value = 0;
        source_.get_int(i, j, &value);
        vandrel::encode_int32(cell, value);
      }
    }
    return target_.add_row(row_.data()) != 0;
  }

  bool intern_unseen(int i) {
    char text[kCategoryBufferSize];
    for (int j : unseen_) {
      const char* category = source_.get_category_text(j, indices_[j], text);
      const int interned_as = target_.set_category(i, j, category);
      if (interned_as < 0) return false;
      if (indices_[j] >= 0 && static_cast<size_t>(indices_[j]) < interned_[j].size()) {
        interned_[j][indices_[j]] = interned_as;
      }
    }
    return true;
  }

  void give_back(size_t copied) {
    if (copied - given_back_ < kGiveBackStep) return;
    source_.env()->DiscardBuffer(source_.pRowBlock + given_back_, copied - given_back_);
    given_back_ = copied;
  }

  DataSheet& source_;
  DataSheet& target_;
  std::vector<int> category_columns_;
  std::vector<std::vector<int32_t>> interned_;
  std::vector<int32_t> indices_;
  std::vector<int32_t> mapped_;
  std::vector<int> unseen_;
  std::vector<char> row_;
  bool in_place_ = false;
  bool give_back_ = false;
  size_t given_back_ = 0;
};

}  // namespace

bool DataSheet::copy_from(DataSheet* source) {
  if (source == nullptr || source == this ||
      !create_columns(source->nColumns, source->ppColumnNames, source->pColumnTypes, source->nRows)) {
    return false;
  }
  init_categories();
  return SheetCopy(source, this).run();
}
