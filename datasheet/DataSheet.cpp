// DataSheet: construction, column layout, the row block and its paging.
#include "datasheet/DataSheet.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/alloc.h"
#include "common/coding.h"
#include "common/messages.h"
#include "common/working_buffer.h"
#include "scratch/VMEM.h"
#include "scratch/debug_log.h"
#include "scratch/fatal.h"

namespace {

constexpr int64_t kMaxBudget = 1999000000;
// Constructor arguments below this count as megabytes, from it on as bytes.
constexpr int kBytesFrom = 1000000;
constexpr int32_t kInitialPoolCapacity = static_cast<int32_t>(vandrel::working_buffer(2000000));
constexpr char kLogNewCountMax[] = "DataSheet::DataSheet::newDataSheetCntMax";

}  // namespace

DataSheet::DataSheet(int memory) : DataSheet(memory, vandrel::EngineOptions::FromProcess()) {}

DataSheet::DataSheet(int memory, const vandrel::EngineOptions& options) : engine_(options) {
  if (!bDebugMsgPathRead) init_debug_log(env());
  ++nDataSheetCnt;
  if (nDataSheetCntMax < nDataSheetCnt) {
    nDataSheetCntMax = nDataSheetCnt;
    if (pDebugMsgPath != nullptr) write_log_value(env(), kLogNewCountMax, nDataSheetCnt);
  }

  // Fields that reset_fields leaves alone start from zero.
  nRowWidth = 0;
  nBlockRows = 0;
  nBlockRowsUsed = 0;
  nBlockFirstRow = 0;
  bBlockDirty = 0;
  bWholeTable = 0;
  nHashSize = 0;
  nHashEntries = 0;
  nPoolUsed = 0;

  nPoolCapacity = kInitialPoolCapacity;
  nMemBudget = budget_bytes(memory);
  reset_fields();
}

DataSheet::~DataSheet() {
  --nDataSheetCnt;
  clear();
}

int DataSheet::budget_bytes(int memory) {
  if (memory < 0) return 0;
  int64_t bytes = memory < kBytesFrom ? static_cast<int64_t>(memory) * 1000000 : memory;
  return static_cast<int>(std::min(bytes, kMaxBudget));
}

void DataSheet::reset_fields() {
  nRows = 0;
  nColumns = 0;
  pRowBlock = nullptr;
  pVmem = nullptr;
  pColumnTypes = nullptr;
  ppColumnNames = nullptr;
  pColumnOffsets = nullptr;
  pHashSlots = nullptr;
  pCategoryCounts = nullptr;
  pTextBuffer = nullptr;
  ppTextPositions = nullptr;
  pTextPositionCaps = nullptr;
  pTextPool = nullptr;
}

// Frees everything the sheet owns. The pointers are set to none as well, so
// that a second clear (or a clear before reset_fields) frees nothing twice;
// counts and sizes are left for reset_fields.
void DataSheet::clear() {
  vandrel::free_buffer(pRowBlock);
  pRowBlock = nullptr;
  vandrel::free_buffer(pColumnTypes);
  pColumnTypes = nullptr;
  free_dictionaries();
  free_names();
  vandrel::free_buffer(pColumnOffsets);
  pColumnOffsets = nullptr;
  delete pVmem;  // closes and removes the .bdt and .hash files
  pVmem = nullptr;
}

void DataSheet::free_names() {
  if (ppColumnNames != nullptr) {
    for (int32_t c = 0; c < nColumns; ++c) vandrel::free_buffer(ppColumnNames[c]);
  }
  vandrel::free_buffer(ppColumnNames);
  ppColumnNames = nullptr;
}

bool DataSheet::set_column_layout(const int32_t* selection, const int32_t* types, int n) {
  if (n < 0 || (n > 0 && types == nullptr)) return false;
  auto taken = [&](int i) { return selection == nullptr || selection[i] == 1; };

  // Width in 64 bits: a layout whose row width does not fit is refused.
  int64_t width = 0;
  int32_t count = 0;
  for (int i = 0; i < n; ++i) {
    if (!taken(i)) continue;
    ++count;
    width += cell_width(types[i]);
  }
  if (width > std::numeric_limits<int32_t>::max()) return false;

  auto* new_types = vandrel::try_alloc_array<int32_t>(count);
  auto* new_names = vandrel::try_alloc_array<char*>(count);
  auto* new_offsets = vandrel::try_alloc_array<int32_t>(count);
  if (new_types == nullptr || new_names == nullptr || new_offsets == nullptr) {
    vandrel::free_buffer(new_types);
    vandrel::free_buffer(new_names);
    vandrel::free_buffer(new_offsets);
    return false;
  }

  // A layout replaces any earlier one.
  free_names();
  vandrel::free_buffer(pColumnTypes);
  vandrel::free_buffer(pColumnOffsets);

  nColumns = count;
  nRowWidth = static_cast<int32_t>(width);
  nBlockFirstRow = 0;
  pColumnTypes = new_types;
  ppColumnNames = new_names;
  pColumnOffsets = new_offsets;

  int32_t c = 0;
  int32_t offset = 0;
  for (int i = 0; i < n; ++i) {
    if (!taken(i)) continue;
    pColumnTypes[c] = types[i];
    ppColumnNames[c] = nullptr;
    pColumnOffsets[c] = offset;
    offset += cell_width(types[i]);
    ++c;
  }
  return true;
}

bool DataSheet::create_columns(int n, const char* const* names, const int32_t* types, int rows) {
  // A negative row count cannot be held; refused before anything changes.
  if (n < 0 || rows < 0) return false;

  // Defining a used sheet again starts from the empty state.
  if (pVmem != nullptr || pColumnTypes != nullptr || pRowBlock != nullptr) {
    clear();
    reset_fields();
  }

  if (!set_column_layout(nullptr, types, n)) return false;
  for (int i = 0; i < n; ++i) {
    const char* name = (names != nullptr && names[i] != nullptr) ? names[i] : "";
    size_t length = std::strlen(name);
    char* copy = static_cast<char*>(vandrel::try_alloc(length + 1));
    if (copy == nullptr) {
      clear();
      reset_fields();
      return false;
    }
    std::memcpy(copy, name, length + 1);
    ppColumnNames[i] = copy;
  }

  if (rows > 0) {
    int64_t table_bytes = static_cast<int64_t>(rows) * nRowWidth;
    nMemBudget = static_cast<int32_t>(std::min<int64_t>(nMemBudget, table_bytes));
    nRows = rows;
  }

  pVmem = new VMEM(engine_);
  nBlockRowsUsed = 0;
  alloc_row_block();
  return true;
}

bool DataSheet::alloc_row_block() {
  // Any earlier block has been released by the caller.
  pRowBlock = nullptr;
  nBlockRowsUsed = 0;
  nBlockFirstRow = 0;

  const int64_t table_bytes = static_cast<int64_t>(nRows) * nRowWidth;
  if (static_cast<int64_t>(nMemBudget) >= table_bytes) {
    nBlockRows = nRows;
    bWholeTable = 1;
    nMemBudget = static_cast<int32_t>(table_bytes);
    pRowBlock = static_cast<char*>(vandrel::try_alloc(static_cast<size_t>(table_bytes)));
  }

  if (pRowBlock == nullptr) {
    // Paged window: as many rows as the budget holds, at least one; under
    // memory pressure give up a fifth of the starting rows per attempt
    // (never fewer than 5), then single rows.
    nBlockRows = nRowWidth > 0 ? nMemBudget / nRowWidth : nRows;
    bWholeTable = 0;
    if (nBlockRows < 1) nBlockRows = 1;
    const int32_t step = std::max(5, static_cast<int32_t>(nBlockRows * 0.2));
    while (nBlockRows > 0) {
      const int64_t bytes = static_cast<int64_t>(nBlockRows) * nRowWidth;
      nMemBudget = static_cast<int32_t>(bytes);
      pRowBlock = static_cast<char*>(vandrel::try_alloc(static_cast<size_t>(bytes)));
      if (pRowBlock != nullptr) break;
      nBlockRows -= nBlockRows > step ? step : 1;
    }
    if (pRowBlock == nullptr) fatal_error(env(), msg::kMsgRowBlockAlloc, nRowWidth);
  }

  bBlockDirty = 0;
  return true;
}

bool DataSheet::flush_block(int first_row) {
  if (pVmem == nullptr || pRowBlock == nullptr || first_row < 0) return false;
  // The rows the window covers within the declared row count.
  int64_t rows = std::min<int64_t>(nBlockRows, static_cast<int64_t>(nRows) - first_row);
  if (rows < 0) rows = 0;
  if (!pVmem->seek(static_cast<int64_t>(first_row) * nRowWidth, 0)) return false;
  const int64_t bytes = rows * nRowWidth;
  if (bytes > 0 && !pVmem->write(pRowBlock, static_cast<int32_t>(bytes))) return false;
  bBlockDirty = 0;
  return true;
}

bool DataSheet::load_block(int first_row, bool no_read) {
  if (bBlockDirty && !flush_block(nBlockFirstRow)) return false;
  if (pVmem == nullptr || pRowBlock == nullptr || first_row < 0) return false;
  int64_t rows = std::min<int64_t>(nBlockRows, static_cast<int64_t>(nRows) - first_row);
  nBlockRowsUsed = static_cast<int32_t>(std::max<int64_t>(rows, 0));
  if (!pVmem->seek(static_cast<int64_t>(first_row) * nRowWidth, 0)) return false;
  const int64_t bytes = static_cast<int64_t>(nBlockRowsUsed) * nRowWidth;
  if (!no_read && bytes > 0 && !pVmem->read(pRowBlock, static_cast<int32_t>(bytes))) return false;
  nBlockFirstRow = first_row;
  bBlockDirty = 0;
  return true;
}

int DataSheet::add_row(const void* row) {
  if (row == nullptr || pRowBlock == nullptr) return 0;
  // Every row of the table has been appended already.
  if (static_cast<int64_t>(nBlockFirstRow) + nBlockRowsUsed >= nRows) return 0;
  if (nBlockRowsUsed >= nBlockRows) {
    if (!flush_block(nBlockFirstRow)) return 0;
    nBlockFirstRow += nBlockRows;
    nBlockRowsUsed = 0;
  }
  std::memcpy(pRowBlock + static_cast<int64_t>(nBlockRowsUsed) * nRowWidth, row,
              static_cast<size_t>(nRowWidth));
  ++nBlockRowsUsed;
  bBlockDirty = 1;
  return nRowWidth;
}

bool DataSheet::take_rows(DataSheet* from) {
  const auto holds_whole_block = [](const DataSheet& sheet) {
    return sheet.bWholeTable != 0 && sheet.pRowBlock != nullptr && sheet.nBlockFirstRow == 0 &&
           sheet.nBlockRows >= sheet.nRows;
  };
  if (from == nullptr || from == this || !holds_whole_block(*this) || !holds_whole_block(*from) ||
      nBlockRowsUsed != 0 || from->nRows != nRows || from->nRowWidth != nRowWidth || from->nColumns != nColumns) {
    return false;
  }
  for (int j = 0; j < nColumns; ++j) {
    if (from->pColumnTypes[j] != pColumnTypes[j] || from->pColumnOffsets[j] != pColumnOffsets[j]) return false;
  }
  vandrel::free_buffer(pRowBlock);
  pRowBlock = from->pRowBlock;
  nMemBudget = from->nMemBudget;
  nBlockRows = from->nBlockRows;
  nBlockRowsUsed = nRows;
  bBlockDirty = 1;
  from->pRowBlock = nullptr;
  from->nBlockRowsUsed = 0;
  from->bBlockDirty = 0;
  return true;
}

namespace {

// Copies `width` bytes of cell (row, column) into `out`: from the window
// when the row is in it, else straight from the data file without moving
// the window. A cell outside the table reads as zero bytes.
void read_cell(DataSheet& sheet, int row, int column, int width, char* out) {
  std::memset(out, 0, static_cast<size_t>(width));
  if (row < 0 || row >= sheet.nRows || column < 0 || column >= sheet.nColumns) return;
  const int64_t offset = sheet.pColumnOffsets[column];
  if (offset + width > sheet.nRowWidth) return;

  const int64_t first = sheet.nBlockFirstRow;
  if (sheet.pRowBlock != nullptr && row >= first && row < first + sheet.nBlockRows) {
    std::memcpy(out, sheet.pRowBlock + (row - first) * sheet.nRowWidth + offset,
                static_cast<size_t>(width));
    return;
  }
  if (sheet.pVmem == nullptr) return;
  if (sheet.pVmem->seek(static_cast<int64_t>(row) * sheet.nRowWidth + offset, 0)) {
    sheet.pVmem->read(out, width);
  }
}

}  // namespace

void DataSheet::get_int(int row, int column, int* value) {
  if (value == nullptr) return;
  char cell[4];
  read_cell(*this, row, column, 4, cell);
  *value = vandrel::decode_int32(cell);
}

void DataSheet::get_real(int row, int column, double* value) {
  if (value == nullptr) return;
  char cell[8];
  read_cell(*this, row, column, 8, cell);
  *value = vandrel::decode_double(cell);
}
