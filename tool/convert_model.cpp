#include "tool/convert_model.h"

#include <string>
#include <vector>

#include "common/console.h"
#include "common/messages.h"
#include "generator/model_statement.h"
#include "generator/sql_text.h"
#include "model/model_file.h"
#include "platform/system_text.h"
#include "tool/convert_rule_table.h"
#include "tool/banners.h"
#include "tool/drop_guard.h"
#include "tool/size_warnings.h"
#include "tool/sql_file.h"

namespace vandrel {

namespace {


// The guard, an empty line, the statement and an empty line, in the new
// SQL file; the result as the rule tables' run gives it.
int write_sql_file(Env* env, const char* sql_path, const std::string& guard, const std::string& statement) {
  SqlFileStream file(env, sql_path);
  SqlFileStatus status = file.open();
  if (status == SqlFileStatus::kWritten) {
    if (!guard.empty()) {
      file.write(guard);
      file.write("\n\n");
    }
    for (const std::string& piece : {statement, std::string("\n\n")}) file.write(piece);
    status = file.commit();
  }
  switch (status) {
    case SqlFileStatus::kWritten: return kConvertOk;
    case SqlFileStatus::kCannotOpen:
      if (file.open_error() != 0) {
        console_out().print("can't open file \"%s\" (%s)\n", sql_path, error_text(file.open_error()).c_str());
      } else {
        console_out().print("can't open file \"%s\"\n", sql_path != nullptr ? sql_path : "");
      }
      return kConvertSqlFileFailed;
    case SqlFileStatus::kCannotWrite: break;
  }
  console_out().print(msg::kMsgSqlWriteFailed, sql_path);
  return kConvertSqlFileFailed;
}

// The kept columns as the statement writes them; false, with the message
// printed, for one that clashes with a column of the result or another kept
// column.
bool keep_columns(const model::TreeModel& model, const sql::StatementStyle& style, const CommandOptions& options,
                  std::vector<std::string>* written) {
  std::vector<std::string> taken = sql::model_statement_columns(model);
  for (const std::string& kept : options.kept_columns) {
    for (const std::string& other : taken) {
      if (sql::same_name_ignoring_case(kept, other)) {
        console_out().print(msg::kMsgGenKeptClash, kept.c_str(), other.c_str());
        return false;
      }
    }
    taken.push_back(kept);
    std::string name;
    if (options.quote_names) {
      sql::append_delimited_identifier(&name, kept, *style.dialect);
    } else {
      sql::append_identifier(&name, kept, *style.dialect);
    }
    written->push_back(std::move(name));
  }
  return true;
}

}  // namespace

int convert_model(Env* env, const char* target_table, const char* model_path, const char* result_table,
                  const char* sql_path, const char* style, const CommandOptions& options) {
  model::TreeModel model;
  const Status read = model::read_model_file(env, model_path, &model);
  if (!read.ok()) {
    console_out().write(read.text());
    return kConvertTableNotLoaded;
  }
  const sql::StatementStyle statement_style = sql::resolve_style(style);
  sql::ModelStatementOptions statement_options;
  statement_options.max_depth = options.max_depth;
  // The result is delivered as the rule tables' statement delivers it.
  using Delivery = sql::ModelStatementOptions::Delivery;
  statement_options.delivery = options.select_only ? Delivery::kSelect : Delivery::kCreate;
  const std::string target = sql::written_table_name(target_table, statement_style, options.quote_names);
  const std::string result = sql::written_table_name(result_table, statement_style, options.quote_names);
  if (!keep_columns(model, statement_style, options, &statement_options.kept_columns)) return kConvertRefused;
  const std::string statement =
      sql::make_model_statement(model, target, result, statement_style, statement_options);
  const std::string guard = options.select_only ? std::string() : make_drop_guard(result, *statement_style.dialect);
  const int code = write_sql_file(env, sql_path, guard, statement);
  if (code != kConvertOk) return code;

  ConsoleWriter& out = console_out();
  if (!options.quiet) {
    if (!guard.empty()) {
      for (const std::string& piece : {std::string(kDropBanner), guard, std::string("\n")}) out.write(piece);
    }
    for (const std::string& piece : {std::string(kSelectBanner), statement, std::string("\n")}) out.write(piece);
  }
  StatementFigures figures;
  figures.bytes = statement.size();
  const std::vector<std::string> warnings =
      size_warnings(figures, *statement_style.dialect, guard.size() + 2 + statement.size() + 2, true);
  if (!warnings.empty()) {
    out.flush();
    for (const std::string& warning : warnings) console_err().write(warning);
  }
  return kConvertOk;
}

}  // namespace vandrel
