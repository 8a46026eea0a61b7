#include "tool/sql_output.h"

#include <utility>
#include <vector>

#include "common/console.h"
#include "common/messages.h"
#include "platform/system_text.h"
#include "tool/banners.h"
#include "tool/convert_rule_table.h"
#include "tool/size_warnings.h"
#include "tool/step_result.h"

namespace vandrel {

namespace {

// The statement goes to the console in pieces of about this size.
constexpr size_t kConsolePiece = size_t{1} << 20;

}  // namespace

SqlFileSink::SqlFileSink(Env* env, const char* sql_path, std::string guard, SqlFileText text)
    : file_(env, sql_path, text), encoding_(text.encoding), guard_(std::move(guard)), path_(sql_path) {}

void SqlFileSink::put(std::string_view piece) {
  if (!begun_) begin();
  file_.write(piece);
}

void SqlFileSink::begin() {
  begun_ = true;
  opened_ = file_.open();
  if (!guard_.empty()) {
    file_.write(guard_);
    file_.write("\n\n");
  }
  statement_from_ = file_.position();
}

StepResult SqlFileSink::commit() {
  statement_to_ = file_.position();
  file_.write("\n\n");
  file_size_ = file_.position();
  ConsoleWriter& out = console_out();
  switch (opened_ == SqlFileStatus::kWritten ? file_.commit() : opened_) {
    case SqlFileStatus::kCannotOpen:
      if (file_.open_error() != 0) {
        // The system's reason, in its words.
        return step_failed(kConvertSqlFileFailed,
                           Status::IoError(out.shown("can't open file \"%s\" (%s)\n", path_,
                                                     error_text(file_.open_error()).c_str())));
      }
      return step_failed(kConvertSqlFileFailed,
                         Status::IoError(out.shown("can't open file \"%s\"\n", path_ != nullptr ? path_ : "")));
    case SqlFileStatus::kCannotWrite:
      return step_failed(kConvertSqlFileFailed, Status::IoError(out.shown(msg::kMsgSqlWriteFailed, path_)));
    case SqlFileStatus::kCannotEncode:
      return step_failed(kConvertSqlFileFailed, Status::Refused(out.shown(msg::kMsgSqlNotShiftJis, path_)));
    case SqlFileStatus::kWritten:
      break;
  }
  return {};
}

StepResult SqlFileSink::show(const std::function<int(const Put&)>& remake) {
  ConsoleWriter& out = console_out();
  SqlConsoleCopy copy_of_file(out, encoding_);
  if (!guard_.empty()) {
    copy_of_file.write_text(kDropBanner);
    copy_of_file.write_text(file_.head());
    copy_of_file.write_text(guard_);
    copy_of_file.write_text("\n");
  }
  copy_of_file.write_text(kSelectBanner);
  // The pieces are gathered into large writes: one call of the console per
  // line would cost more than making the statement.
  std::string gathered;
  bool shown_any = false;
  const auto show_piece = [&](std::string_view piece) {
    shown_any = true;
    if (gathered.size() + piece.size() > kConsolePiece) {
      copy_of_file.write_file_bytes(gathered);
      gathered.clear();
    }
    if (piece.size() >= kConsolePiece) {
      copy_of_file.write_file_bytes(piece);
    } else {
      gathered.append(piece);
    }
  };
  // Where the file's bytes can go to the console as they stand, they do
  // without passing through this process.
  const auto copy = [&](int fd, int64_t offset, int64_t n) {
    const int64_t done = copy_of_file.write_file_part(fd, offset, n);
    if (done > 0) shown_any = true;
    return done;
  };
  int code = 0;
  if (!file_.read_back(statement_from_, statement_to_, file_size_, show_piece, copy)) {
    // A read back that failed after a beginning cannot be mended on the
    // console.
    gathered.reserve(kConsolePiece);
    // Made again, the statement is encoded as the file's bytes were.
    SqlTextEncoder encoder(encoding_);
    const auto show_made = [&](std::string_view piece) {
      std::string_view bytes;
      if (encoder.encode(piece, &bytes)) show_piece(bytes);
    };
    code = shown_any ? -2 : remake(show_made);
  }
  copy_of_file.write_file_bytes(gathered);
  if (code < 0) {
    std::string text = out.shown(msg::kMsgErrorCode, code);
    return step_failed(code, code == -2 ? Status::NoMemory(std::move(text)) : Status::Refused(std::move(text)));
  }
  out.write("\n");
  return {};
}

void SqlFileSink::warn(const StatementFigures& figures, const sql::Dialect& dialect, bool tree_form) const {
  console_out().flush();
  warn_when_texts_unmarked(file_, dialect, path_);
  // Limits of the database that the statement exceeds: said last, so that
  // they are not scrolled away by the statement.
  const uint64_t file_bytes = (guard_.empty() ? 0 : guard_.size() + 2) + figures.bytes + 2;
  const std::vector<std::string> warnings = size_warnings(figures, dialect, file_bytes, tree_form);
  for (const std::string& warning : warnings) console_err().write(warning);
}

}  // namespace vandrel
