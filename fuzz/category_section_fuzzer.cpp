// Any bytes as the category section of a table file, read through both
// readers: the memory image of the file's tail and, with the bulk read
// made to fail, the table file's own VMEM. Both must give the same answer:
// the same refusal, or the same dictionaries.
//
// Input: byte 0 picks the column count (1 to 4), byte 1 the column types
// (two bits each), byte 2 the selection (one bit each); the rest is the
// section.
#include <cstdint>
#include <string>

#include "datasheet/DataSheet.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_env.h"
#include "platform/env.h"
#include "scratch/VMEM.h"
#include "tests/support/fault_env.h"

namespace {

using namespace vandrel::fuzz;

std::string read_section(const std::string& path, const int32_t* selection, const int32_t* types,
                         int columns, bool via_vmem) {
  DataSheet sheet(1000);
  if (!sheet.set_column_layout(selection, types, columns)) fail("layout refused");
  sheet.pVmem = new VMEM();
  VMEM file(path.c_str());
  if (!file.open("r+b")) fail("cannot open the section file");

  // No bulk read can be had: the reader falls back to its VMEM.
  vandrel::testing::FaultEnv no_bulk_read(&memory_env());
  no_bulk_read.no_bulk_read = true;
  if (via_vmem) vandrel::Env::SetDefaultForTesting(&no_bulk_read);
  const bool ok = sheet.read_category_section(&file, path.c_str(), 0, selection, types, columns);
  if (via_vmem) vandrel::Env::SetDefaultForTesting(&memory_env());

  if (!ok) return "refused: " + sheet.sLoadError;
  std::string out = "read:";
  char buffer[2048];
  for (int k = 0; k < sheet.nColumns; ++k) {
    if (sheet.pColumnTypes[k] != kCategoryColumn) continue;
    out += "\n" + std::to_string(sheet.pCategoryCounts[k]) + ":";
    for (int i = 0; i < sheet.pCategoryCounts[k]; ++i) {
      out += " [" + std::string(sheet.get_category_text(k, i, buffer)) + "]";
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int columns = 1 + data[0] % 4;
  int32_t types[4];
  int32_t selection[4];
  for (int j = 0; j < columns; ++j) {
    const int bits = (data[1] >> (2 * j)) & 3;
    types[j] = bits == 0 ? kCategoryColumn : bits;  // 0 and 1 both give a category column
    selection[j] = (data[2] >> j) & 1;
  }
  selection[0] = 1;

  const std::string path = scratch_path("section.kvt");
  write_file(path, data + 3, size - 3);
  const std::string image = read_section(path, selection, types, columns, false);
  const std::string vmem = read_section(path, selection, types, columns, true);
  if (image != vmem) fail("the two readers differ", "image: " + image + "\nvmem:  " + vmem);
  if (scratch_file_count() != 0) fail("scratch file left behind");
  return 0;
}
