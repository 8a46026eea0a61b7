// Any bytes as the CSV input of kvt import. The CSV reader gives the same
// records and the same error whether the input comes whole or one byte at
// a time. The import either refuses the input with a message and writes
// no table file, or writes one that loads.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datasheet/DataSheet.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_env.h"
#include "kvt/csv_import.h"
#include "kvt/csv_reader.h"

namespace {

using namespace vandrel::fuzz;
using vandrel::kvt::CsvReader;
using vandrel::kvt::CsvRecord;

std::string read_records(std::string_view input, bool bytewise) {
  std::string out;
  CsvReader reader([&out](const CsvRecord& record) {
    out += std::to_string(record.line) + ":";
    for (const std::string& field : record.fields) out += std::to_string(field.size()) + "|" + field;
    out += "\n";
    return true;
  });
  bool ok = true;
  if (bytewise) {
    for (size_t i = 0; ok && i < input.size(); ++i) ok = reader.feed(input.substr(i, 1));
  } else {
    ok = reader.feed(input);
  }
  ok = ok && reader.finish();
  if (!ok) out += "error " + std::to_string(reader.error_line()) + ": " + reader.error();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string whole = read_records(input, false);
  const std::string bytewise = read_records(input, true);
  if (whole != bytewise) fail("pieces change the records", whole + "---\n" + bytewise);

  const std::string csv = scratch_path("input.csv");
  const std::string out = scratch_path("output.kvt");
  write_file(csv, data, size);
  memory_env().RemoveFile(out.c_str());
  const vandrel::Status imported =
      vandrel::kvt::import_csv(vandrel::EngineOptions::FromProcess(), csv.c_str(), out.c_str());
  if (!imported.ok()) {
    if (imported.text().empty()) fail("refused without a message");
    if (file_exists(out)) fail("a refused import wrote a table file", imported.text());
  } else {
    DataSheet sheet(1000);
    if (!sheet.load_file(out.c_str())) fail("an imported table file does not load", sheet.sLoadError);
    picture(sheet);
  }
  if (scratch_file_count() != 0) fail("scratch file left behind");
  return 0;
}
