// Seeded large table files for the benchmarks and bench/run_figures.sh,
// written straight in the table file layout (datasheet/table_file_format.md)
// so that every run measures the same bytes.
#pragma once

#include <cstdint>

namespace vandrel::bench {

// A rule table of `rules` rules of four to six rows (five on average): a
// category group of one or two rows on one variable, then range rows on
// distinct numeric variables (some bounds infinite, some needing more than
// six decimals). Three output columns of each type. False when the file
// cannot be written.
bool write_rule_table(int32_t rules, const char* path);

// A data table of `rows` rows: two category columns (1,000 and 20 texts),
// three integer and three real columns, 44 bytes a row; row-major or
// column-major.
bool write_data_table(int32_t rows, const char* path, bool column_major);

}  // namespace vandrel::bench
