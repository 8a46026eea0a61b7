#include "kvt/table_loading.h"

#include <cstring>
#include <vector>

#include "datasheet/DataSheet.h"
#include "platform/env.h"
#include "scratch/VMEM.h"

namespace vandrel::kvt {

std::string load_failure(const DataSheet& sheet, const char* path) {
  if (!sheet.sLoadError.empty()) return sheet.sLoadError;
  return std::string(path) + ": the table engine cannot load the file";
}

bool copy_file(const char* from, const char* to, std::string* error) {
  Env* env = Env::Default();
  int err = 0;
  FileOpenOptions read_options;
  read_options.sequential = true;
  int in = env->OpenFile(from, read_options, &err);
  if (in < 0) {
    *error = std::string(from) + ": cannot open the file (" + std::strerror(err) + ")";
    return false;
  }
  FileOpenOptions write_options;
  write_options.write = true;
  write_options.create = true;
  write_options.exclusive = true;
  int out = env->OpenFile(to, write_options, &err);
  if (out < 0) {
    *error = std::string(to) + ": cannot create the scratch copy (" + std::strerror(err) + ")";
    env->CloseFile(in, &err);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    int64_t n = env->ReadFile(in, buffer.data(), static_cast<int64_t>(buffer.size()), &err);
    if (n == 0) break;
    if (n < 0) {
      *error = std::string(from) + ": cannot read the file (" + std::strerror(err) + ")";
      ok = false;
      break;
    }
    if (env->WriteFile(out, buffer.data(), n, &err) != n) {
      *error = std::string(to) + ": cannot write the scratch copy (" + std::strerror(err) + ")";
      ok = false;
      break;
    }
  }
  env->CloseFile(in, &err);
  if (!env->CloseFile(out, &err) && ok) {
    *error = std::string(to) + ": cannot write the scratch copy (" + std::strerror(err) + ")";
    ok = false;
  }
  if (!ok) env->RemoveFile(to);
  return ok;
}

bool load_unchanged(DataSheet* sheet, const char* path, const TableHeader& header,
                    const int32_t* selection, std::string* error) {
  if (header.layout == TableLayout::kRowMajor) {
    // A row-major file is only read.
    if (sheet->load_file(path, selection)) return true;
    *error = load_failure(*sheet, path);
    return false;
  }
  char copy[1024];
  get_one_temp_file(copy, ".kvt");
  if (!copy_file(path, copy, error)) return false;
  bool loaded = sheet->load_file(copy, selection);
  if (!loaded) {
    // The engine names the copy; the user knows the file by its own name.
    *error = std::string(path) + ": " + load_failure(*sheet, copy);
  }
  Env::Default()->RemoveFile(copy);
  return loaded;
}

}  // namespace vandrel::kvt
