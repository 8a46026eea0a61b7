/*
 * Loads a table file without letting the engine change it. load_unchanged() gives a row-major file
 * straight to the sheet; for a column-major one it has copy_file() make a scratch copy, loads that
 * and deletes it, whether or not the load worked. The reason for a failed load comes from
 * load_failure() in both cases.
 */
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

Status copy_file(Env* env, const char* from, const char* to) {
  int out = -1;
  int err = 0;
  Status status;
  // The copy is created once the source is open and its first piece read.
  auto write_piece = [&](std::string_view piece, bool) {
    if (out < 0) {
      FileOpenOptions write_options;
      write_options.write = true;
      write_options.create = true;
      // An existing target fails the open instead of being overwritten; out then stays negative,
      // so the code below does not remove that file.
      write_options.exclusive = true;
      out = env->OpenFile(to, write_options, &err);
      if (out < 0) {
        status = Status::IoError(std::string(to) + ": cannot create the scratch copy (" + std::strerror(err) + ")");
        return false;
      }
    }
    const int64_t n = static_cast<int64_t>(piece.size());
    // An empty piece passes without a write, but it has created the target by now.
    if (n > 0 && env->WriteFile(out, piece.data(), n, &err) != n) {
      status = Status::IoError(std::string(to) + ": cannot write the scratch copy (" + std::strerror(err) + ")");
      return false;
    }
    return true;
  };
  const Status read = read_file_in_pieces(env, from, write_piece);
  if (!read.ok()) status = read.with_text(std::string(from) + ": " + read.text());
  if (out < 0) return status;
  // Closing can report a write that failed late; an earlier failure keeps its own text.
  if (!env->CloseFile(out, &err) && status.ok()) {
    status = Status::IoError(std::string(to) + ": cannot write the scratch copy (" + std::strerror(err) + ")");
  }
  // An incomplete copy is not left behind.
  if (!status.ok()) env->RemoveFile(to);
  return status;
}

Status load_unchanged(DataSheet* sheet, const char* path, const TableHeader& header, const int32_t* selection) {
  if (header.layout == TableLayout::kRowMajor) {
    // A row-major file is only read.
    if (sheet->load_file(path, selection)) return Status();
    return sheet->file_status().with_text(load_failure(*sheet, path));
  }
  char copy[1024];
  get_one_temp_file(sheet->engine(), copy, ".kvt");
  if (Status copied = copy_file(sheet->env(), path, copy); !copied.ok()) return copied;
  Status status;
  if (!sheet->load_file(copy, selection)) {
    // The engine names the copy; the user knows the file by its own name.
    status = sheet->file_status().with_text(std::string(path) + ": " + load_failure(*sheet, copy));
  }
  sheet->env()->RemoveFile(copy);
  return status;
}

}  // namespace vandrel::kvt
