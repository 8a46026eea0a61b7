#include "tool/sql_file.h"

#include "common/replacing_file.h"

namespace vandrel {

SqlFileStatus write_file_whole(const char* path, std::string_view text) {
  return write_file_whole(path, std::initializer_list<std::string_view>{text});
}

SqlFileStatus write_file_whole(const char* path, std::initializer_list<std::string_view> pieces) {
  ReplacingFile out;
  if (!out.open(path, ReplacingFile::Mode::kText)) return SqlFileStatus::kCannotOpen;
  for (std::string_view piece : pieces) {
    if (!out.write(piece.data(), static_cast<int64_t>(piece.size()))) return SqlFileStatus::kCannotWrite;
  }
  return out.commit() ? SqlFileStatus::kWritten : SqlFileStatus::kCannotWrite;
}

}  // namespace vandrel
