// One conversion of a model file (an XGBoost model saved as JSON, or a PMML
// document: model/model_file.h) into the SQL file: the vandrel command's
// run when the file in the rule-table position is a model.
#pragma once

#include "platform/env.h"
#include "tool/options.h"
#include "tool/step_result.h"

namespace vandrel {

// Reads the model at `model_path`, writes the DROP guard of `result_table`
// and the statement that scores `target_table` (generator/model_statement.h)
// to `sql_path`, whole or not at all, and, unless the options say quiet,
// to standard output, with the same banners as a rule table's run. A model
// that cannot be read gives kConvertTableNotLoaded, and no SQL file. A
// failure comes back with its message (tool/step_result.h). Every file
// call goes through `env`.
StepResult convert_model(Env* env, const char* target_table, const char* model_path, const char* result_table,
                         const char* sql_path, const char* style, const CommandOptions& options);

}  // namespace vandrel
