// DataSheet: the table of the table engine. A fixed set of typed columns
// (1 category: int32 index into the column's dictionary; 2 integer: int32;
// 3 real: double) and a fixed number of rows, each row its cells packed in
// column order, little-endian, without gaps. The rows live in the .bdt file
// of the sheet's scratch pair; a window of consecutive rows (the row block)
// is held in memory within a budget, and holds the whole table when it fits.
//
// Category texts live in one text pool per sheet, found through one
// open-addressing hash table shared by all category columns, and spill to
// the .hash scratch file when the pool cannot grow.
//
// The table file format is documented in datasheet/table_file_format.md.
#pragma once

#include <cstdint>
#include <string>

#include "common/status.h"
#include "platform/engine_options.h"

class VMEM;

// Column types.
inline constexpr int32_t kCategoryColumn = 1;
inline constexpr int32_t kIntegerColumn = 2;
inline constexpr int32_t kRealColumn = 3;

// Width of a cell of the given type: 8 for a real column, 4 for any other.
inline int32_t cell_width(int32_t type) { return type == kRealColumn ? 8 : 4; }

class DataSheet {
 public:
  // `memory`: megabytes below 1,000,000, bytes from there on; capped at
  // 1,999,000,000 bytes. A negative amount gives a budget of 0. Every
  // system call of the sheet goes through the options' Env, its scratch
  // files into their scratch folder.
  DataSheet(int memory, const vandrel::EngineOptions& options);
  // The same with the process's own Env and scratch root
  // (EngineOptions::FromProcess).
  explicit DataSheet(int memory);
  virtual ~DataSheet();

  DataSheet(const DataSheet&) = delete;
  DataSheet& operator=(const DataSheet&) = delete;

  static int budget_bytes(int memory);
  const vandrel::EngineOptions& engine() const { return engine_; }
  vandrel::Env* env() const { return engine_.env; }

  // --- Table model and row storage ---
  void reset_fields();
  void clear();
  // Release the column names, and the dictionaries with their text pool
  // (the fields are left empty).
  void free_names();
  void free_dictionaries();
  // Takes the columns whose selection entry is 1 (every column when
  // `selection` is null). False, with nothing changed, when the row width
  // would not fit in 32 bits or the arrays cannot be had.
  bool set_column_layout(const int32_t* selection, const int32_t* types, int n);
  // Defines an empty sheet of n columns and `rows` rows. False when the
  // layout or the row count cannot be held (nothing is then defined).
  bool create_columns(int n, const char* const* names, const int32_t* types, int rows);
  // Sizes the row block within nMemBudget (whole table when it fits, else a
  // paged window, shrinking under memory pressure); fatal when not even one
  // row can be had. Any earlier block must have been released by the caller.
  bool alloc_row_block();
  bool flush_block(int first_row);
  bool load_block(int first_row, bool no_read);
  // Appends the next row; nRowWidth bytes stored, 0 on failure (including a
  // row past nRows).
  int add_row(const void* row);
  // Takes the rows of `from` as they stand instead of having them appended:
  // both sheets hold the whole table in one block, with the same row count
  // and layout, and this one has no rows yet. The block changes owner, so
  // `from` keeps its columns and dictionaries but no rows; its category
  // cells still hold `from`'s indices, which the caller puts right. False,
  // with nothing changed, when the sheets are not so.
  bool take_rows(DataSheet* from);
  // Defines this sheet with the columns and row count of `source` and fills
  // it with the source's rows: numeric cells as they are, category cells as
  // their texts, interned in this sheet's own dictionaries in the order the
  // rows come (so an index may differ from the source's). The source's rows
  // are spent: afterwards it is only fit to be deleted. False when the
  // sheet cannot be defined or a row or text cannot be stored.
  bool copy_from(DataSheet* source);
  void get_int(int row, int column, int* value);
  void get_real(int row, int column, double* value);

  // --- Category dictionaries and text pool ---
  void init_categories();
  bool alloc_dictionaries();
  // Interns `text` in column `column` and writes its index into the cell;
  // -1 when the row or column is outside what the sheet supports.
  int set_category(int row, int column, const char* text);
  int intern_category(const char* text, int column);
  // The text of an index: a pointer into the pool or into `buffer` (1,024
  // bytes). An empty text for a column or index outside the dictionary.
  const char* get_category_text(int column, int index, char* buffer);
  void store_text(int column, int index, const char* text, int length);
  bool grow_text_pool();
  void rehash();
  int hash_index(const char* text, int length);
  static int probe_step(const char* text);
  static int next_prime(int n);
  static int compare_text(const char* a, const char* b);

  // --- Table files ---
  // Replaces the sheet's content with the table file's (every column, or
  // those whose selection entry is 1). On false, sLoadError says why.
  bool load_file(const char* path, const int32_t* selection = nullptr);
  // Writes the sheet as a row-major table file; the file at `path` is
  // replaced only when the new one is complete.
  bool save_file(const char* path);
  // The four operations below are part of the engine's interface but
  // nothing in this system calls them: load_file and save_file do their
  // work through the table file code (datasheet/TableFile.cpp).
  bool read_column_names(VMEM* file, const int32_t* selection, int file_columns);
  bool write_column_names(VMEM* file);
  bool copy_all_rows(VMEM* source);
  bool copy_selected_rows(VMEM* source, const int32_t* selection, const int32_t* file_types,
                          int file_columns);

  // --- Category section ---
  bool read_category_section(VMEM* file, const char* path, int64_t offset,
                             const int32_t* selection, const int32_t* file_types, int file_columns);
  bool read_category_section_via_vmem(VMEM* file, const int32_t* selection,
                                      const int32_t* file_types, int file_columns);
  // Not called in this system (save_file writes the section itself).
  bool write_category_section(VMEM* file);

  // --- Column-major conversion ---
  VMEM* convert_column_major(VMEM* source, int columns, int rows, const int32_t* types);
  void merge_column_files(const char* path_a, const char* path_b, char* out, int rows);

  // Every owned buffer below comes from vandrel::try_alloc (common/alloc.h)
  // and is released by clear() with vandrel::free_buffer, including those
  // that the table file code allocates itself (names, dictionary arrays).

  // Row storage.
  char* pRowBlock;
  VMEM* pVmem;
  int32_t nMemBudget;
  int32_t nColumns;
  int32_t nRows;
  int32_t* pColumnTypes;
  char** ppColumnNames;
  int32_t nRowWidth;
  int32_t nBlockRows;
  int32_t nBlockRowsUsed;
  int32_t nBlockFirstRow;
  uint8_t bBlockDirty;
  uint8_t bWholeTable;
  int32_t* pColumnOffsets;

  // Category dictionaries and text pool.
  int32_t* pHashSlots;
  int32_t nHashSize;
  int32_t* pCategoryCounts;
  int32_t nHashEntries;
  char* pTextBuffer;
  int64_t** ppTextPositions;
  int32_t* pTextPositionCaps;
  int32_t nPoolCapacity;
  char* pTextPool;
  // 64 bits: positions of texts spilled to the .hash file run past the pool.
  int64_t nPoolUsed;

  // Why the last load_file or save_file failed: the file and what is wrong
  // (Shift-JIS text, ready to print).
  std::string sLoadError;
  // The same failure with its kind (not found, I/O, corrupt, too large, no
  // memory); ok after a load or save that succeeded.
  const vandrel::Status& file_status() const { return file_status_; }

 private:
  vandrel::Status file_status_;
  vandrel::EngineOptions engine_;
};
