#include "tool/convert_model.h"

#include <string>
#include <vector>

#include "common/console.h"
#include "common/messages.h"
#include "generator/model_statement.h"
#include "generator/sql_text.h"
#include "model/model_file.h"
#include "tool/convert_rule_table.h"
#include "tool/drop_guard.h"
#include "tool/sql_output.h"
#include "tool/step_result.h"

namespace vandrel {

namespace {

// The kept columns as the statement writes them; one that clashes with a
// column of the result or another kept column is refused.
StepResult keep_columns(const model::TreeModel& model, const sql::StatementStyle& style,
                        const CommandOptions& options, std::vector<std::string>* written) {
  const std::vector<std::string> columns = sql::model_statement_columns(model);
  if (const auto clash =
          sql::find_kept_clash(std::vector<std::string_view>(columns.begin(), columns.end()), options.kept_columns)) {
    return step_failed(kConvertRefused, Status::Refused(console_out().shown(msg::kMsgGenKeptClash,
                                                                             std::string(clash->kept).c_str(),
                                                                             std::string(clash->other).c_str())));
  }
  for (const std::string& kept : options.kept_columns) {
    std::string name;
    if (options.quote_names) {
      sql::append_delimited_identifier(&name, kept, *style.dialect);
    } else {
      sql::append_identifier(&name, kept, *style.dialect);
    }
    written->push_back(std::move(name));
  }
  return {};
}

}  // namespace

StepResult convert_model(Env* env, const char* target_table, const char* model_path, const char* result_table,
                  const char* sql_path, const char* style, const CommandOptions& options) {
  model::TreeModel model;
  const Status read = model::read_model_file(env, model_path, &model);
  if (!read.ok()) {
    return step_failed(kConvertTableNotLoaded, read.with_text(console_out().shown_text(read.text())));
  }
  if (std::string first, second; sql::clashing_outputs(model, &first, &second)) {
    return step_failed(kConvertRefused, Status::Refused(console_out().shown(msg::kMsgModelOutputClash, model_path,
                                                                             first.c_str(), second.c_str())));
  }
  const sql::StatementStyle statement_style = sql::resolve_style(style);
  sql::ModelStatementOptions statement_options;
  statement_options.max_depth = options.max_depth;
  // The result is delivered as the rule tables' statement delivers it.
  using Delivery = sql::ModelStatementOptions::Delivery;
  statement_options.delivery = options.select_only ? Delivery::kSelect : Delivery::kCreate;
  const std::string target = sql::written_table_name(target_table, statement_style, options.quote_names);
  const std::string result = sql::written_table_name(result_table, statement_style, options.quote_names);
  if (StepResult kept = keep_columns(model, statement_style, options, &statement_options.kept_columns); !kept.ok()) {
    return kept;
  }
  const std::string statement =
      sql::make_model_statement(model, target, result, statement_style, statement_options);
  const sql::Dialect& dialect = *statement_style.dialect;
  const std::string guard = options.select_only ? std::string() : make_drop_guard(result, dialect);
  // Into the SQL file and onto the console as a rule table's statement.
  SqlFileSink sink(env, sql_path, guard,
                   {options.sql_encoding, options.select_only ? "" : non_ascii_head(options.sql_encoding, dialect)});
  sink.put(statement);
  if (StepResult written = sink.commit(); !written.ok()) return written;
  if (!options.quiet) {
    StepResult shown = sink.show([&](const SqlFileSink::Put& put) {
      put(statement);
      return 0;
    });
    if (!shown.ok()) return shown;
  }
  StatementFigures figures;
  figures.bytes = statement.size();
  sink.warn(figures, dialect, true);
  return {};
}

}  // namespace vandrel
