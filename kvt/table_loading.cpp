#include "kvt/table_loading.h"

#include <cstring>
#include <string_view>

#include "datasheet/DataSheet.h"
#include "common/file_pieces.h"
#include "platform/env.h"
#include "scratch/VMEM.h"

namespace vandrel::kvt {

std::string load_failure(const DataSheet& sheet, const char* path) {
  if (!sheet.sLoadError.empty()) return sheet.sLoadError;
  return std::string(path) + ": the table engine cannot load the file";
}

bool copy_file(Env* env, const char* from, const char* to, std::string* error) {
  int out = -1;
  int err = 0;
  // The copy is created once the source is open and its first piece read.
  auto write_piece = [&](std::string_view piece, bool) {
    if (out < 0) {
      FileOpenOptions write_options;
      write_options.write = true;
      write_options.create = true;
      write_options.exclusive = true;
      out = env->OpenFile(to, write_options, &err);
      if (out < 0) {
        *error = std::string(to) + ": cannot create the scratch copy (" + std::strerror(err) + ")";
        return false;
      }
    }
    const int64_t n = static_cast<int64_t>(piece.size());
    if (n > 0 && env->WriteFile(out, piece.data(), n, &err) != n) {
      *error = std::string(to) + ": cannot write the scratch copy (" + std::strerror(err) + ")";
      return false;
    }
    return true;
  };
  std::string read_error;
  bool ok = read_file_in_pieces(env, from, write_piece, &read_error);
  if (!read_error.empty()) *error = std::string(from) + ": " + read_error;
  if (out < 0) return false;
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
  get_one_temp_file(sheet->engine(), copy, ".kvt");
  if (!copy_file(sheet->env(), path, copy, error)) return false;
  bool loaded = sheet->load_file(copy, selection);
  if (!loaded) {
    // The engine names the copy; the user knows the file by its own name.
    *error = std::string(path) + ": " + load_failure(*sheet, copy);
  }
  sheet->env()->RemoveFile(copy);
  return loaded;
}

}  // namespace vandrel::kvt
