#include "tool/convert_rule_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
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
#include "model/model_file.h"
#include "platform/engine_options.h"
#include "platform/env.h"
#include "tool/convert_model.h"
#include "tool/drop_guard.h"
#include "tool/sql_output.h"
#include "tool/step_result.h"

namespace vandrel {
namespace {

// Row memory of each sheet, in megabytes.
constexpr int kSheetMemory = 1000;
// Fixed text fields of the generator hold this many bytes with their NUL.
constexpr size_t kTextFieldSize = 1024;

constexpr char kDefaultUserFolder[] = "KVRROOT";
constexpr char kDefaultTableFile[] = "RuleTableKVTFiles/IrisRuleTableLeafOnly.kvt";
constexpr char kDefaultTarget[] = "IrisIn";
constexpr char kDefaultResult[] = "IrisOut";
constexpr char kDefaultStyle[] = "MS";

// Warnings of the generator shown one by one; the rest are counted.
constexpr int kShownWarnings = 10;


// A text that ends its line.
std::string line_of(const std::string& text) {
  return !text.empty() && text.back() != '\n' ? text + "\n" : text;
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

// Arguments refused before anything is read: a text too long for the
// generator's fixed fields, a real or integer fill that is no number.
// A style word no database answers to is only warned of.
StepResult check_arguments(const char* target_table, const char* result_table, const char* style,
                    const char* text_fill, const char* real_fill, const char* int_fill) {
  // Texts that the generator keeps in fixed fields must fit whole; a cut
  // name or fill would silently change the statement.
  for (const char* text : {target_table, result_table, style, text_fill, real_fill, int_fill}) {
    if (text != nullptr && std::strlen(text) >= kTextFieldSize) {
      return step_failed(kConvertArgumentTooLong, Status::Refused(console_out().shown(msg::kMsgArgumentTooLong, text)));
    }
  }

  // The real and integer fills stand in the statement as they are given.
  if (real_fill != nullptr && !is_number_fill(real_fill, false)) {
    return step_failed(kConvertBadFill, Status::Refused(console_out().shown(msg::kMsgBadRealFill, real_fill)));
  }
  if (int_fill != nullptr && !is_number_fill(int_fill, true)) {
    return step_failed(kConvertBadFill, Status::Refused(console_out().shown(msg::kMsgBadIntFill, int_fill)));
  }

  // A style word no database answers to gives the generic form: said, so
  // that a mistyped word is not taken for the database meant.
  if (style != nullptr && !sql::is_style_word(style)) {
    console_err().print(msg::kMsgWarnUnknownStyle, style, sql::style_words_list().c_str());
  }
  return {};
}

// An SQL file that would be written over the input, or a folder at its
// path, refused.
StepResult check_sql_path(Env* env, const char* sql_path, const char* table_path) {
  // Writing the SQL file over the rule table would destroy the input.
  if (ReplacingFile::would_replace(env, sql_path, table_path)) {
    return step_failed(kConvertSqlFileFailed, Status::Refused(console_out().shown(msg::kMsgSqlIsRuleTable, sql_path)));
  }
  if (sql_path != nullptr && env->KindOf(sql_path) == FileKind::kFolder) {
    return step_failed(kConvertSqlFileFailed, Status::Refused(console_out().shown(msg::kMsgSqlIsFolder, sql_path)));
  }
  return {};
}

// Whether the file in the rule table's place is a model, written as its
// own statement; anything else is loaded as a rule table.
bool is_model_file(Env* env, const char* path) {
  model::ModelKind kind = model::ModelKind::kOther;
  Status sniffed;
  // Built without PMML, a PMML document is refused as no table file is.
  bool is_model = model::model_file_kind(env, path, &kind, &sniffed) &&
                  (kind == model::ModelKind::kXgboostJson || kind == model::ModelKind::kUbjson);
#ifdef VANDREL_HAVE_PMML
  is_model = is_model || kind == model::ModelKind::kPmml;
#endif
  return is_model;
}

// The working sheet and the generator that reads it.
struct Conversion {
  std::unique_ptr<DataSheet> working;
  std::unique_ptr<CVandrel> generator;

  void release() {
    // The generator reads its sheet until it is gone; the sheet goes after it.
    generator.reset();
    working.reset();
  }
};

// The rule table at `path` loaded and copied into the working sheet, its
// scratch files in <root>/temp/ds.
StepResult load_rule_table(Env* env, const std::string& root, const char* path, Conversion* run) {
  std::string scratch;
  if (!ensure_scratch_folder(env, root, &scratch)) {
    return step_failed(kConvertScratchFolderFailed,
                       Status::IoError(console_out().shown(msg::kMsgScratchFolderCreate, scratch.c_str())));
  }

  const EngineOptions engine{env, root};
  run->working = std::make_unique<DataSheet>(kSheetMemory, engine);
  // Released once copied: the loaded sheet's rows and texts are not held
  // while the statement is made and written.
  auto loaded = std::make_unique<DataSheet>(kSheetMemory, engine);

  if (!loaded->load_file(path)) {
    // The engine's reason on the line after.
    const Status& why = loaded->file_status();
    const std::string text = console_out().shown(msg::kMsgTableLoadFailed, path) +
                             console_out().shown_text(line_of(loaded->sLoadError));
    return step_failed(kConvertTableNotLoaded, why.ok() ? Status::Corrupt(text) : why.with_text(text));
  }
  if (!run->working->copy_from(loaded.get())) {
    return step_failed(kConvertTableNotLoaded, Status::IoError(console_out().shown(msg::kMsgTableCopyFailed, path)));
  }
  return {};
}

// The generator over the working sheet, with the fills and the options'
// delivery, kept columns and delimiting; -2 when its lists cannot be had.
StepResult make_generator(const char* target, const char* result, const char* style, const char* text_fill,
                   const char* real_fill, const char* int_fill, const CommandOptions& options, Conversion* run) {
  // The cells are read from the working sheet as the statement needs them,
  // not kept a second time as text.
  constexpr CVandrel::CellTexts kTexts = CVandrel::CellTexts::kOnDemand;
  try {
    run->generator = std::make_unique<CVandrel>(run->working.get(), target, result, style, kTexts);
  } catch (const std::bad_alloc&) {
    // The generator's lists of rules and texts could not be had: refused
    // as when memory runs out while the statement is made.
    run->release();
    return generator_failure(Status::NoMemory(msg::kMsgGenMemory));
  }
  CVandrel& generator = *run->generator;
  std::snprintf(generator.text_fill, sizeof generator.text_fill, "%s", text_fill);
  std::snprintf(generator.real_fill, sizeof generator.real_fill, "%s", real_fill);
  std::snprintf(generator.int_fill, sizeof generator.int_fill, "%s", int_fill);
  // The file makes the result table in every style, or holds the bare
  // statement.
  generator.delivery = options.select_only ? CVandrel::ResultDelivery::kSelect : CVandrel::ResultDelivery::kCreate;
  generator.kept_columns = options.kept_columns;
  generator.quote_names = options.quote_names;
  return {};
}

// The statement made into the new SQL file behind `guard`, then shown and
// warned of (tool/sql_output.h); the run's sheet and generator released on
// the way.
StepResult write_statement(Env* env, Conversion* run, const char* sql_path, const std::string& guard,
                    const sql::Dialect& dialect,
                    const CommandOptions& options) {
  CVandrel& generator = *run->generator;
  // The statement goes into the new SQL file piece by piece as it is made;
  // the file is made with the first piece, so a statement the generator
  // refuses leaves no file behind. The flat form's conditions recur in
  // every CASE expression: they are written once and read back from the
  // new file for the others.
  const bool flat = options.form != StatementForm::kTree;
  const auto produce = [&](const SqlFileSink::Put& put) -> int {
    if (flat) return generator.write_select(put);
    return generator.write_tree_select(put, options.max_depth);
  };
  // A Shift-JIS file that holds other than ASCII says so first, where its
  // database has such a line; the bare statement has none.
  SqlFileSink sink(env, sql_path, guard,
                   {options.sql_encoding, options.select_only ? "" : non_ascii_head(options.sql_encoding, dialect)});
  // A device or a pipe cannot give back what went through it: the flat
  // statement then gets every recurring part made again.
  const int code = flat && sink.keeps_text() ? generator.write_select(sink)
                                             : produce([&](std::string_view piece) { sink.put(piece); });
  const StatementFigures figures = generator.figures();
  print_warnings(generator.warning_message());

  if (code < 0 || !sink.begun()) {
    sink.abandon();
    // A statement that began nothing is taken for memory that ran out.
    const Status refusal = code < 0 ? generator.status() : Status::NoMemory(generator.error_message());
    run->release();
    return generator_failure(refusal);
  }
  if (StepResult written = sink.commit(); !written.ok()) {
    run->release();
    return written;
  }
  // The console shows the guard and the statement once the file is in
  // place, the statement read back from the file rather than kept whole
  // (made again only when the file cannot be read back); a quiet run shows
  // neither.
  StepResult shown = options.quiet ? StepResult() : sink.show(produce);
  run->release();
  if (!shown.ok()) return shown;
  sink.warn(figures, dialect, !flat);
  return {};
}

}  // namespace
}  // namespace vandrel

int convert_rule_table(const char* target_table, const char* table_path, const char* result_table,
                       const char* sql_path, const char* user_path, const char* style,
                       const char* text_fill, const char* real_fill, const char* int_fill) {
  return convert_rule_table(vandrel::EngineOptions::FromProcess().env, target_table, table_path, result_table,
                            sql_path, user_path, style, text_fill, real_fill, int_fill, vandrel::CommandOptions());
}

namespace vandrel {
namespace {

// The conversion in its steps; the first that fails ends it.
StepResult convert(Env* env, const char* target_table, const char* table_path, const char* result_table,
                   const char* sql_path, const char* user_path, const char* style, const char* text_fill,
                   const char* real_fill, const char* int_fill, const CommandOptions& options) {
  std::string cwd;
  if (!env->GetWorkingDirectory(&cwd)) cwd.clear();

  const std::string root = user_path != nullptr ? user_path : cwd + "/../" + kDefaultUserFolder;
  // The engine is handed the root; ROOTDIR is set as well for what reads
  // it there (the settings file beside the user's tables).
  if (!env->SetVariable("ROOTDIR", root.c_str())) {
    return step_failed(kConvertRootDirNotSet,
                       Status::IoError(console_out().shown(msg::kMsgRootDirNotSet, root.c_str())));
  }
  if (StepResult checked = check_arguments(target_table, result_table, style, text_fill, real_fill, int_fill);
      !checked.ok()) {
    return checked;
  }

  const std::string default_table = cwd + "/../../" + kDefaultTableFile;
  const char* path = table_path != nullptr ? table_path : default_table.c_str();
  if (StepResult checked = check_sql_path(env, sql_path, path); !checked.ok()) return checked;

  // Without both names the statement is made for IrisIn and IrisOut in the
  // MS form.
  const bool named = target_table != nullptr && result_table != nullptr;
  const char* target = named ? target_table : kDefaultTarget;
  const char* result = named ? result_table : kDefaultResult;
  const char* statement_style_word = named ? style : kDefaultStyle;
  if (is_model_file(env, path)) {
    return convert_model(env, target, path, result, sql_path, statement_style_word, options);
  }

  Conversion run;
  if (StepResult loaded = load_rule_table(env, root, path, &run); !loaded.ok()) return loaded;
  if (StepResult made = make_generator(target, result, statement_style_word, text_fill, real_fill, int_fill, options,
                                       &run);
      !made.ok()) {
    return made;
  }

  // The guard speaks the statement's language.
  const sql::StatementStyle statement_style = sql::resolve_style(statement_style_word);
  const std::string guard =
      options.select_only
          ? std::string()
          : make_drop_guard(sql::written_table_name(result, statement_style, options.quote_names),
                            *statement_style.dialect);
  return write_statement(env, &run, sql_path, guard, *statement_style.dialect, options);
}

}  // namespace
}  // namespace vandrel

int convert_rule_table(vandrel::Env* env, const char* target_table, const char* table_path,
                       const char* result_table, const char* sql_path, const char* user_path, const char* style,
                       const char* text_fill, const char* real_fill, const char* int_fill,
                       const vandrel::CommandOptions& options) {
  return vandrel::report(vandrel::convert(env, target_table, table_path, result_table, sql_path, user_path, style,
                                          text_fill, real_fill, int_fill, options));
}
