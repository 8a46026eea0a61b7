#include "tool/command.h"

#include <cstdio>

#include "common/messages.h"
#include "platform/env.h"
#include "tool/convert_rule_table.h"
#include "tool/usage.h"

namespace vandrel {

// Positions on the command line, the program itself at 0.
namespace {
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
}  // namespace

int run_vandrel(int argc, char** argv) {
  if (argc != 6 && argc != 9 && argc != 10) {
    print_usage(stdout);
    return kExitUsage;
  }
  // Only existence is asked: a folder at the table path passes here and is
  // refused by the load.
  Env* env = Env::Default();
  if (!env->PathExists(argv[kTablePath])) {
    std::printf(msg::kMsgFileMissing, argv[kTablePath]);
    return kExitFailure;
  }
  if (!env->PathExists(argv[kUserPath])) {
    std::printf(msg::kMsgFolderMissing, argv[kUserPath]);
    return kExitFailure;
  }

  const bool with_fills = argc >= 9;
  const char* style = argc == 10 ? argv[kStyle] : nullptr;
  int code = convert_rule_table(argv[kTargetTable], argv[kTablePath], argv[kResultTable],
                                argv[kSqlPath], argv[kUserPath], style,
                                with_fills ? argv[kTextFill] : "",
                                with_fills ? argv[kRealFill] : "0.0",
                                with_fills ? argv[kIntFill] : "0");
  std::fflush(stdout);
  return code < 0 ? kExitFailure : kExitSuccess;
}

}  // namespace vandrel
