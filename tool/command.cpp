#include "tool/command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/live_files.h"
#include "common/messages.h"
#include "common/typed_names.h"
#include "common/version.h"
#include "platform/env.h"
#include "tool/convert_rule_table.h"
#include "tool/options.h"
#include "tool/usage.h"

namespace vandrel {

namespace {

// `typed` (a name or the text fill) as the statement writes it, in *text.
// False, with the message printed on standard output, for a text with no
// Shift-JIS form.
bool in_shift_jis(Env* env, const char* typed, std::string* text) {
  if (typed_text_in_shift_jis(env, typed, text)) return true;
  console_out().print(msg::kMsgNameNotShiftJis, typed);
  return false;
}

// Positions on the command line, the program itself at 0.
enum Position {
  kTargetTable = 1,
  kTablePath = 2,
  kResultTable = 3,
  kSqlPath = 4,
  kUserPath = 5,
  kTextFill = 6,
  kRealFill = 7,
  kIntFill = 8,
  kStyle = 9,
};
int run_command(Env* env, int argc_given, char** argv_given) {
  CommandOptions options;
  std::vector<char*> args;
  if (const Status parsed = parse_options(argc_given, argv_given, &options, &args); !parsed.ok()) {
    console_err().write(parsed.text());
    return kExitUsage;
  }
  if (options.help) {
    print_help(console_out());
    return kExitSuccess;
  }
  if (options.version) {
    console_out().print("vandrel %s\n", kVersion);
    return kExitSuccess;
  }
  // The positional arguments, as if no option had been given.
  const int argc = static_cast<int>(args.size());
  char** argv = args.data();

  if (argc != 6 && argc != 9 && argc != 10) {
    print_usage(console_out());
    return kExitUsage;
  }
  // Only existence is asked: a folder at the table path passes here and is
  // refused by the load.
  if (!env->PathExists(argv[kTablePath])) {
    console_out().print(msg::kMsgFileMissing, argv[kTablePath]);
    return kExitFailure;
  }
  if (!env->PathExists(argv[kUserPath])) {
    console_out().print(msg::kMsgFolderMissing, argv[kUserPath]);
    return kExitFailure;
  }

  const bool with_fills = argc >= 9;
  // The names and the text fill go into the statement: in Shift-JIS.
  std::string target, result, text_fill;
  if (!in_shift_jis(env, argv[kTargetTable], &target) || !in_shift_jis(env, argv[kResultTable], &result) ||
      !in_shift_jis(env, with_fills ? argv[kTextFill] : "", &text_fill)) {
    return kExitFailure;
  }
  for (std::string& kept : options.kept_columns) {
    std::string converted;
    if (!in_shift_jis(env, kept.c_str(), &converted)) return kExitFailure;
    kept = std::move(converted);
  }

  // An interrupt from here on leaves no scratch file or half-written SQL
  // file behind.
  remove_live_files_on_interrupt(env);
  const char* style = argc == 10 ? argv[kStyle] : nullptr;
  int code = convert_rule_table(env, target.c_str(), argv[kTablePath], result.c_str(),
                                argv[kSqlPath], argv[kUserPath], style, text_fill.c_str(),
                                with_fills ? argv[kRealFill] : "0.0",
                                with_fills ? argv[kIntFill] : "0", options);
  return code < 0 ? kExitFailure : kExitSuccess;
}

}  // namespace

int run_vandrel(Env* env, int argc, char** argv) {
  begin_console(env);
  // The SQL file is complete before the console is; a console that cannot
  // take the text is still reported, on standard error, with status 1.
  return finish_console(run_command(env, argc, argv), msg::kMsgConsoleWriteFailed);
}

}  // namespace vandrel
