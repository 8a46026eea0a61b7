// The way out of every statement the vandrel command writes, a rule table's
// or a model's: into the new SQL file behind its DROP guard, whole or not
// at all; then onto the console under the banners (tool/banners.h), read
// back from the file; last the database's size warnings.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "generator/dialect.h"
#include "generator/statement_figures.h"
#include "generator/statement_sink.h"
#include "tool/sql_file.h"
#include "tool/step_result.h"

namespace vandrel {

// The new SQL file as the generator's sink: the file is made with the
// first piece, the guard and an empty line before it, and what recurs in
// the statement is read back from the file rather than kept.
class SqlFileSink : public StatementSink {
 public:
  // `guard` empty: the file holds the statement alone. `text`: how the
  // file holds its texts (the console's copy shows them alike).
  SqlFileSink(Env* env, const char* sql_path, std::string guard, SqlFileText text = {});

  void put(std::string_view piece) override;
  uint64_t position() override { return static_cast<uint64_t>(file_.position()); }
  void put_again(uint64_t from, uint64_t to) override {
    file_.write_again(static_cast<int64_t>(from), static_cast<int64_t>(to));
  }

  // Whether the path keeps what is written, so that it can be read back
  // (false for a device or a pipe: tool/sql_file.h).
  bool keeps_text() const { return file_.keeps_text(); }
  // Whether a piece has come, and with it the new file.
  bool begun() const { return begun_; }
  // A statement refused: the new file goes, the target stays as it was.
  void abandon() { file_.abandon(); }
  // Ends the statement with an empty line and puts the file in place; a
  // failure is kConvertSqlFileFailed with its message.
  StepResult commit();

  using Put = std::function<void(std::string_view)>;
  // After commit(): the guard and the statement on the console under their
  // banners, the statement read back from the file or, where it cannot be,
  // made again by `remake`. A failure is the negative result of `remake`,
  // or -2 when a read back fails after a beginning, with the error code
  // line as its message.
  StepResult show(const std::function<int(const Put&)>& remake);
  // On standard error after the console's text: that the file's Shift-JIS
  // texts go without the line that tells the client so, and every size
  // limit of `dialect` that the statement of `figures` exceeds.
  void warn(const StatementFigures& figures, const sql::Dialect& dialect, bool tree_form) const;

 private:
  void begin();

  SqlFileStream file_;
  const SqlEncoding encoding_;
  const std::string guard_;
  const char* path_;
  bool begun_ = false;
  SqlFileStatus opened_ = SqlFileStatus::kCannotOpen;
  int64_t statement_from_ = 0;  // where the statement begins in the file
  int64_t statement_to_ = 0;    // and ends, before the closing empty line
  int64_t file_size_ = 0;
};

}  // namespace vandrel
