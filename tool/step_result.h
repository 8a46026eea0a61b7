// What a step of the vandrel command's conversion gives back: kConvertOk,
// or the command's result for a failure (tool/convert_rule_table.h) with the
// Status that says what failed: its kind, and its message as standard
// output shows it, made where the failure was found (ConsoleWriter::shown,
// so that a path keeps the bytes it was typed in). report() writes every
// failure, in this one place.
#pragma once

#include <utility>

#include "common/status.h"
#include "tool/convert_rule_table.h"

namespace vandrel {

struct StepResult {
  int code = kConvertOk;
  Status status;
  bool ok() const { return code == kConvertOk; }
};

// A failure: the command's result `code` and what failed.
inline StepResult step_failed(int code, Status status) { return {code, std::move(status)}; }

// A statement the generator could not make: its message (Shift-JIS) and
// its result as the error code line. The kind picks the result: -2 when
// memory ran out, -1 for a refused rule table or model (or any other
// failure).
StepResult generator_failure(const Status& status);

// Writes a failure's message on standard output; the step's code.
int report(const StepResult& result);

}  // namespace vandrel
