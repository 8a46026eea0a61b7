/*
 * Turns a generator's Status into a step's failure with its error code line, and prints a failed
 * step's message while passing its code through.
 */
#include "tool/step_result.h"

#include "common/console.h"
#include "common/messages.h"

namespace vandrel {

StepResult generator_failure(const Status& status) {
  const int code = status.IsNoMemory() ? -2 : kConvertRefused;
  ConsoleWriter& out = console_out();
  return step_failed(code, status.with_text(out.shown_text(status.text()) + out.shown(msg::kMsgErrorCode, code)));
}

int report(const StepResult& result) {
  // The text was put in console form when the failure was made; converting it again could garble
  // it.
  if (!result.ok()) console_out().write_as_is(result.status.text());
  return result.code;
}

}  // namespace vandrel
