#include "tool/sql_file.h"

#include "common/replacing_file.h"

namespace vandrel {

SqlFileStream::SqlFileStream(const char* path) : path_(path != nullptr ? path : "") {}

SqlFileStream::~SqlFileStream() { abandon(); }

SqlFileStatus SqlFileStream::open() {
  if (path_.empty()) return SqlFileStatus::kCannotOpen;
  file_ = std::make_unique<ReplacingFile>();
  if (!file_->open(path_.c_str(), ReplacingFile::Mode::kText)) {
    file_.reset();
    return SqlFileStatus::kCannotOpen;
  }
  failed_ = false;
  return SqlFileStatus::kWritten;
}

void SqlFileStream::write(std::string_view text) {
  if (file_ == nullptr || failed_) return;
  failed_ = !file_->write(text.data(), static_cast<int64_t>(text.size()));
}

SqlFileStatus SqlFileStream::commit() {
  if (file_ == nullptr) return SqlFileStatus::kCannotOpen;
  const bool ok = !failed_ && file_->commit();
  // Uncommitted, the writer takes its new file away with it.
  file_.reset();
  return ok ? SqlFileStatus::kWritten : SqlFileStatus::kCannotWrite;
}

void SqlFileStream::abandon() { file_.reset(); }

SqlFileStatus write_file_whole(const char* path, std::string_view text) {
  return write_file_whole(path, std::initializer_list<std::string_view>{text});
}

SqlFileStatus write_file_whole(const char* path, std::initializer_list<std::string_view> pieces) {
  SqlFileStream file(path);
  const SqlFileStatus opened = file.open();
  if (opened != SqlFileStatus::kWritten) return opened;
  for (std::string_view piece : pieces) file.write(piece);
  return file.commit();
}

}  // namespace vandrel
