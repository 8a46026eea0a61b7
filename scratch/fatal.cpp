#include "scratch/fatal.h"

#include <cstdarg>
#include <cstdlib>
#include <string>

#include "common/console.h"
#include "common/format_text.h"
#include "common/live_files.h"
#include "platform/env.h"

void register_scratch_file(const char* path, int fd) { vandrel::register_live_file(path, fd); }

void unregister_scratch_file(const char* path) { vandrel::unregister_live_file(path); }

void fatal_error(vandrel::Env* env, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vandrel::format_text_v(format, args);
  va_end(args);

  vandrel::remove_live_files(env);
  // Shown on standard error where there is no message box: as the console
  // shows the other messages.
  env->FatalExit(vandrel::console_error_text(text).c_str(), 1);
  std::_Exit(1);  // only reached if an Env's FatalExit came back
}
