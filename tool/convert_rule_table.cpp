#include "tool/convert_rule_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <functional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "common/alloc.h"
#include "common/coding.h"
#include "common/console.h"
#include "common/messages.h"
#include "common/replacing_file.h"
#include "datasheet/DataSheet.h"
#include "generator/CVandrel.h"
#include "generator/sql_text.h"
#include "generator/statement_sink.h"
#include "model/model_file.h"
#include "platform/engine_options.h"
#include "platform/env.h"
#include "platform/system_text.h"
#include "tool/convert_model.h"
#include "tool/banners.h"
#include "tool/drop_guard.h"
#include "tool/size_warnings.h"
#include "tool/sql_file.h"

namespace vandrel {
namespace {

// Row memory of each sheet, in megabytes.
constexpr int kSheetMemory = 1000;
// Fixed text fields of the generator hold this many bytes with their NUL.
constexpr size_t kTextFieldSize = 1024;
// The statement goes to the console in pieces of about this size.
constexpr size_t kConsolePiece = size_t{1} << 20;

constexpr char kDefaultUserFolder[] = "KVRROOT";
constexpr char kDefaultTableFile[] = "RuleTableKVTFiles/IrisRuleTableLeafOnly.kvt";
constexpr char kDefaultTarget[] = "IrisIn";
constexpr char kDefaultResult[] = "IrisOut";
constexpr char kDefaultStyle[] = "MS";

// Warnings of the generator shown one by one; the rest are counted.
constexpr int kShownWarnings = 10;


void print_line_of(const std::string& text) {
  console_out().write(text);
  if (!text.empty() && text.back() != '\n') console_out().write("\n");
}

// The generator's warnings, one a line, on standard error: the first
// kShownWarnings of them, then one line with the count of the rest.
void print_warnings(std::string_view warnings) {
  size_t end = 0;
  int shown = 0;
  while (shown < kShownWarnings && end < warnings.size()) {
    const size_t line_end = warnings.find('\n', end);
    end = line_end == std::string_view::npos ? warnings.size() : line_end + 1;
    ++shown;
  }
  ConsoleWriter& err = console_err();
  err.write(warnings.substr(0, end));
  const std::string_view rest = warnings.substr(end);
  if (rest.empty()) return;
  const int more = static_cast<int>(std::count(rest.begin(), rest.end(), '\n') + (rest.back() != '\n'));
  err.print(msg::kMsgWarnMore, more, kShownWarnings);
}

// A fill written into the statement as it is typed: a number (an integer
// for the integer fill) or NULL, in any case.
bool is_number_fill(std::string_view fill, bool integer) {
  if (sql::same_name_ignoring_case(fill, "NULL")) return true;
  if (!sql::is_number_literal(fill)) return false;
  return !integer || fill.find_first_of(".eE") == std::string_view::npos;
}

// The engine needs <ROOTDIR>/temp/ds for its scratch files; a fresh user
// folder does not have it yet.
bool ensure_scratch_folder(Env* env, const std::string& root, std::string* scratch) {
  const std::string temp = root + "/temp";
  *scratch = temp + "/ds";
  if (env->IsDirectory(scratch->c_str())) return true;
  if (!env->IsDirectory(temp.c_str()) && !env->CreateDirectory(temp.c_str())) return false;
  return env->CreateDirectory(scratch->c_str());
}

// The new SQL file as the generator's sink: the file is made with the
// first piece, the guard before it, and what recurs in the statement is
// read back from the file rather than kept.
class SqlFileSink : public StatementSink {
 public:
  SqlFileSink(SqlFileStream* file, const std::string* guard) : file_(file), guard_(guard) {}
  void put(std::string_view piece) override {
    if (!begun_) begin();
    file_->write(piece);
  }
  uint64_t position() override { return static_cast<uint64_t>(file_->position()); }
  void put_again(uint64_t from, uint64_t to) override {
    file_->write_again(static_cast<int64_t>(from), static_cast<int64_t>(to));
  }

  bool begun() const { return begun_; }
  SqlFileStatus opened() const { return opened_; }
  // Where the statement begins in the file.
  int64_t statement_from() const { return statement_from_; }

 private:
  void begin() {
    begun_ = true;
    opened_ = file_->open();
    if (!guard_->empty()) {
      file_->write(*guard_);
      file_->write("\n\n");
    }
    statement_from_ = file_->position();
  }

  SqlFileStream* file_;
  const std::string* guard_;
  bool begun_ = false;
  SqlFileStatus opened_ = SqlFileStatus::kCannotOpen;
  int64_t statement_from_ = 0;
};

}  // namespace
}  // namespace vandrel

int convert_rule_table(const char* target_table, const char* table_path, const char* result_table,
                       const char* sql_path, const char* user_path, const char* style,
                       const char* text_fill, const char* real_fill, const char* int_fill) {
  return convert_rule_table(vandrel::EngineOptions::FromProcess().env, target_table, table_path, result_table,
                            sql_path, user_path, style, text_fill, real_fill, int_fill, vandrel::CommandOptions());
}

int convert_rule_table(vandrel::Env* env, const char* target_table, const char* table_path,
                       const char* result_table, const char* sql_path, const char* user_path, const char* style,
                       const char* text_fill, const char* real_fill, const char* int_fill,
                       const vandrel::CommandOptions& options) {
  using namespace vandrel;

  std::string cwd;
  if (!env->GetWorkingDirectory(&cwd)) cwd.clear();

  const std::string root = user_path != nullptr ? user_path : cwd + "/../" + kDefaultUserFolder;
  // The engine is handed the root; ROOTDIR is set as well for what reads
  // it there (the settings file beside the user's tables).
  if (!env->SetVariable("ROOTDIR", root.c_str())) {
    console_out().print(msg::kMsgRootDirNotSet, root.c_str());
    return kConvertRootDirNotSet;
  }

  // Texts that the generator keeps in fixed fields must fit whole; a cut
  // name or fill would silently change the statement.
  for (const char* text : {target_table, result_table, style, text_fill, real_fill, int_fill}) {
    if (text != nullptr && std::strlen(text) >= kTextFieldSize) {
      console_out().print(msg::kMsgArgumentTooLong, text);
      return kConvertArgumentTooLong;
    }
  }

  // The real and integer fills stand in the statement as they are given.
  if (real_fill != nullptr && !is_number_fill(real_fill, false)) {
    console_out().print(msg::kMsgBadRealFill, real_fill);
    return kConvertBadFill;
  }
  if (int_fill != nullptr && !is_number_fill(int_fill, true)) {
    console_out().print(msg::kMsgBadIntFill, int_fill);
    return kConvertBadFill;
  }

  // A style word no database answers to gives the generic form: said, so
  // that a mistyped word is not taken for the database meant.
  if (style != nullptr && !sql::is_style_word(style)) {
    console_err().print(msg::kMsgWarnUnknownStyle, style, sql::style_words_list().c_str());
  }

  const std::string default_table = cwd + "/../../" + kDefaultTableFile;
  const char* path = table_path != nullptr ? table_path : default_table.c_str();
  // Writing the SQL file over the rule table would destroy the input.
  if (ReplacingFile::would_replace(env, sql_path, path)) {
    console_out().print(msg::kMsgSqlIsRuleTable, sql_path);
    return kConvertSqlFileFailed;
  }

  if (sql_path != nullptr && env->KindOf(sql_path) == FileKind::kFolder) {
    console_out().print(msg::kMsgSqlIsFolder, sql_path);
    return kConvertSqlFileFailed;
  }

  // A model file in the rule table's place is written as its own
  // statement; anything else is loaded as a rule table.
  model::ModelKind kind = model::ModelKind::kOther;
  Status sniffed;
  // Built without PMML, a PMML document is refused as no table file is.
  bool is_model = model::model_file_kind(env, path, &kind, &sniffed) &&
                  (kind == model::ModelKind::kXgboostJson || kind == model::ModelKind::kUbjson);
#ifdef VANDREL_HAVE_PMML
  is_model = is_model || kind == model::ModelKind::kPmml;
#endif
  if (is_model) {
    const bool given = target_table != nullptr && result_table != nullptr;
    return convert_model(env, given ? target_table : kDefaultTarget, path, given ? result_table : kDefaultResult,
                         sql_path, given ? style : kDefaultStyle, options);
  }

  std::string scratch;
  if (!ensure_scratch_folder(env, root, &scratch)) {
    console_out().print(msg::kMsgScratchFolderCreate, scratch.c_str());
    return kConvertScratchFolderFailed;
  }

  const EngineOptions engine{env, root};
  auto working = std::make_unique<DataSheet>(kSheetMemory, engine);
  auto loaded = std::make_unique<DataSheet>(kSheetMemory, engine);

  if (!loaded->load_file(path)) {
    console_out().print(msg::kMsgTableLoadFailed, path);
    print_line_of(loaded->sLoadError);
    return kConvertTableNotLoaded;
  }
  if (!working->copy_from(loaded.get())) {
    console_out().print(msg::kMsgTableCopyFailed, path);
    return kConvertTableNotLoaded;
  }
  // Copied: the loaded sheet's rows and texts are not held while the
  // statement is made and written.
  loaded.reset();

  const bool named = target_table != nullptr && result_table != nullptr;
  const char* result = named ? result_table : kDefaultResult;
  // The cells are read from the working sheet as the statement needs them,
  // not kept a second time as text.
  constexpr CVandrel::CellTexts kTexts = CVandrel::CellTexts::kOnDemand;
  std::unique_ptr<CVandrel> generator;
  try {
    generator = named ? std::make_unique<CVandrel>(working.get(), target_table, result_table, style, kTexts)
                      : std::make_unique<CVandrel>(working.get(), kDefaultTarget, kDefaultResult, kDefaultStyle,
                                                   kTexts);
  } catch (const std::bad_alloc&) {
    // The generator's lists of rules and texts could not be had: refused
    // as when memory runs out while the statement is made.
    working.reset();
    console_out().write(msg::kMsgGenMemory);
    console_out().print(msg::kMsgErrorCode, -2);
    return -2;
  }
  std::snprintf(generator->text_fill, sizeof generator->text_fill, "%s", text_fill);
  std::snprintf(generator->real_fill, sizeof generator->real_fill, "%s", real_fill);
  std::snprintf(generator->int_fill, sizeof generator->int_fill, "%s", int_fill);
  // The file makes the result table in every style, or holds the bare
  // statement.
  generator->delivery = options.select_only ? CVandrel::ResultDelivery::kSelect : CVandrel::ResultDelivery::kCreate;
  generator->kept_columns = options.kept_columns;
  generator->quote_names = options.quote_names;

  // The statement goes into the new SQL file piece by piece as it is made,
  // behind the guard; the file is made with the first piece, so a
  // statement the generator refuses leaves no file behind. The flat form's
  // conditions recur in every CASE expression: they are written once and
  // read back from the new file for the others. The console shows the
  // guard and the statement once the file is in place: the statement is
  // read back from the file for it rather than kept whole (made again only
  // when the file cannot be read back).
  const auto produce = [&](const std::function<void(std::string_view)>& put) -> int {
    if (options.form != StatementForm::kTree) return generator->write_select(put);
    return generator->write_tree_select(put, options.max_depth);
  };

  // The guard speaks the statement's language: the MS form when the names
  // were missing.
  const sql::StatementStyle statement_style = sql::resolve_style(named ? style : kDefaultStyle);
  const sql::Dialect& dialect = *statement_style.dialect;
  const std::string guard =
      options.select_only
          ? std::string()
          : make_drop_guard(sql::written_table_name(result, statement_style, options.quote_names), dialect);
  SqlFileStream file(env, sql_path);
  SqlFileSink sink(&file, &guard);
  const bool flat = options.form != StatementForm::kTree;
  // A device or a pipe cannot give back what went through it: the flat
  // statement then gets every recurring part made again.
  const int code = flat && file.keeps_text() ? generator->write_select(sink)
                                             : produce([&](std::string_view piece) { sink.put(piece); });
  const bool begun = sink.begun();
  const SqlFileStatus opened = sink.opened();
  const int64_t statement_from = sink.statement_from();
  const int64_t statement_to = file.position();
  const StatementFigures figures = generator->figures();
  print_warnings(generator->warning_message());
  const auto release = [&] {
    // The generator reads its sheet until it is gone; the sheet goes after it.
    generator.reset();
    working.reset();
  };

  if (code < 0 || !begun) {
    file.abandon();
    const std::string refusal = generator->error_message();
    release();
    console_out().write(refusal);
    console_out().print(msg::kMsgErrorCode, code < 0 ? code : -2);
    return code < 0 ? code : -2;
  }
  file.write("\n\n");
  const int64_t file_size = file.position();
  switch (opened == SqlFileStatus::kWritten ? file.commit() : opened) {
    case SqlFileStatus::kCannotOpen:
      release();
      if (file.open_error() != 0) {
        // The system's reason, in its words.
        console_out().print("can't open file \"%s\" (%s)\n", sql_path, error_text(file.open_error()).c_str());
      } else {
        console_out().print("can't open file \"%s\"\n", sql_path != nullptr ? sql_path : "");
      }
      return kConvertSqlFileFailed;
    case SqlFileStatus::kCannotWrite:
      release();
      console_out().print(msg::kMsgSqlWriteFailed, sql_path);
      return kConvertSqlFileFailed;
    case SqlFileStatus::kWritten:
      break;
  }

  // The guard and the statement on the console are the SQL file's text;
  // a quiet run shows neither.
  ConsoleWriter& out = console_out();
  if (options.quiet) {
    release();
  } else {
    if (!guard.empty()) {
      out.write(kDropBanner);
      out.write(guard);
      out.write("\n");
    }
    out.write(kSelectBanner);
    // The pieces are gathered into large writes: one call of the console per
    // line would cost more than making the statement.
    std::string gathered;
    bool shown_any = false;
    const auto show = [&](std::string_view piece) {
      shown_any = true;
      if (gathered.size() + piece.size() > kConsolePiece) {
        out.write(gathered);
        gathered.clear();
      }
      if (piece.size() >= kConsolePiece) {
        out.write(piece);
      } else {
        gathered.append(piece);
      }
    };
    // Where the file's bytes can go to the console as they stand, they do
    // without passing through this process.
    const auto copy = [&](int fd, int64_t offset, int64_t n) {
      const int64_t done = out.write_file_part(fd, offset, n);
      if (done > 0) shown_any = true;
      return done;
    };
    int shown_code = 0;
    if (!file.read_back(statement_from, statement_to, file_size, show, copy)) {
      // A read back that failed after a beginning cannot be mended on the
      // console.
      gathered.reserve(kConsolePiece);
      shown_code = shown_any ? -2 : produce(show);
    }
    out.write(gathered);
    std::string().swap(gathered);
    release();
    if (shown_code < 0) {
      out.print(msg::kMsgErrorCode, shown_code);
      return shown_code;
    }
    out.write("\n");
  }

  // Limits of the database that the statement exceeds: said last, so that
  // they are not scrolled away by the statement.
  const uint64_t file_bytes = (guard.empty() ? 0 : guard.size() + 2) + figures.bytes + 2;
  const std::vector<std::string> warnings = size_warnings(figures, dialect, file_bytes, !flat);
  if (!warnings.empty()) {
    out.flush();
    ConsoleWriter& err = console_err();
    for (const std::string& warning : warnings) err.write(warning);
  }
  return code;
}
