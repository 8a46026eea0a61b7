// Any bytes as a table file, loaded with every column and with a column
// selection. A load refuses the file with a reason naming it, or gives a
// sheet whose every cell reads back; such a sheet saves and loads again to
// the same content, and the file it came from (rewritten row-major when it
// was column-major) loads again to the same content too. No scratch file
// stays behind.
#include <cstdint>
#include <string>
#include <vector>

#include "common/coding.h"
#include "datasheet/DataSheet.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace vandrel::fuzz;

// Names of 1,023 bytes load whole but are saved with 1,022: a save and
// load then differs by design.
bool has_longest_names(DataSheet& sheet) {
  for (int c = 0; c < sheet.nColumns; ++c) {
    if (std::string(sheet.ppColumnNames[c]).size() >= 1023) return true;
  }
  return false;
}

void check_load(const std::string& path, const int32_t* selection) {
  const std::string before = file_bytes(path);
  std::string first;
  {
    DataSheet sheet(1000);
    if (!sheet.load_file(path.c_str(), selection)) {
      if (sheet.sLoadError.find(path) == std::string::npos) fail("refusal without the file", sheet.sLoadError);
      if (sheet.nColumns != 0 || sheet.nRows != 0 || sheet.pVmem != nullptr) fail("refused sheet not empty");
      if (scratch_file_count() != 0) fail("scratch file left by a refused load");
      return;
    }
    first = picture(sheet);
    if (selection == nullptr && !has_longest_names(sheet)) {
      const std::string copy = scratch_path("copy.kvt");
      if (!sheet.save_file(copy.c_str())) fail("save of a loaded sheet failed", sheet.sLoadError);
      DataSheet again(1000);
      if (!again.load_file(copy.c_str())) fail("saved sheet does not load", again.sLoadError);
      if (picture(again) != first) fail("save and load changed the sheet", first + "---\n" + picture(again));
    }
  }
  // A file rewritten row-major (it was column-major) gives the same.
  if (file_bytes(path) == before) return;
  DataSheet reread(1000);
  if (!reread.load_file(path.c_str(), selection)) fail("a loaded file does not load again", reread.sLoadError);
  if (picture(reread) != first) fail("second load differs", first + "---\n" + picture(reread));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = scratch_path("input.kvt");
  write_file(path, data, size);
  check_load(path, nullptr);
  if (scratch_file_count() != 0) fail("scratch file left by a load");

  // A selection from the last byte's bits, for as many columns as the
  // header claims (within reason: the file is refused long before that).
  if (size >= 8) {
    const int32_t columns = vandrel::decode_int32(reinterpret_cast<const char*>(data));
    if (columns > 0 && columns <= 4096) {
      std::vector<int32_t> selection(static_cast<size_t>(columns));
      const uint8_t bits = data[size - 1];
      for (int32_t j = 0; j < columns; ++j) selection[static_cast<size_t>(j)] = (bits >> (j % 8)) & 1;
      selection[0] = 1;  // at least one column stays
      write_file(path, data, size);
      check_load(path, selection.data());
      if (scratch_file_count() != 0) fail("scratch file left by a load with a selection");
    }
  }
  return 0;
}
