// Loads one table file into a DataSheet with a given memory argument and
// prints what it loaded: the program that bench/run_figures.sh times for
// whole-table and paged loads and for the conversion of a column-major
// file (which the load rewrites row-major).
//
//   load_table_file <memory> <table.kvt> <user folder with temp/ds>
//
// <memory> is the DataSheet constructor argument: megabytes below
// 1,000,000, bytes from there on.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "datasheet/DataSheet.h"
#include "platform/env.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <memory> <table.kvt> <user folder>\n", argv[0]);
    return 2;
  }
  if (!vandrel::Env::Default()->SetVariable("ROOTDIR", argv[3])) {
    std::fprintf(stderr, "cannot set ROOTDIR\n");
    return 1;
  }
  auto sheet = std::make_unique<DataSheet>(std::atoi(argv[1]));
  if (!sheet->load_file(argv[2])) {
    std::fprintf(stderr, "load failed: %s\n", sheet->sLoadError.c_str());
    return 1;
  }
  // The last row's first cell: proves the rows are reachable after the load.
  int last = 0;
  if (sheet->nRows > 0) sheet->get_int(sheet->nRows - 1, 0, &last);
  std::printf("%d rows, %d columns, %s, %d rows a block, last row cell %d\n", sheet->nRows, sheet->nColumns,
              sheet->bWholeTable ? "whole table" : "paged", sheet->nBlockRows, last);
  return 0;
}
