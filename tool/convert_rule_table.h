// One conversion of a rule table file into the SQL file: the run behind the
// vandrel command.
#pragma once

#include "platform/env.h"
#include "tool/options.h"

namespace vandrel {

// Results of convert_rule_table. The generator's own failures (-1, -2) come
// back unchanged: -1 is a refused rule table, -2 memory.
inline constexpr int kConvertOk = 0;
inline constexpr int kConvertRefused = -1;  // the generator refused the rule table or model
inline constexpr int kConvertSqlFileFailed = -3;
inline constexpr int kConvertTableNotLoaded = -4;
inline constexpr int kConvertScratchFolderFailed = -5;
inline constexpr int kConvertArgumentTooLong = -6;
inline constexpr int kConvertBadFill = -7;  // a real or integer fill that is no number
inline constexpr int kConvertRootDirNotSet = -8;

}  // namespace vandrel

// Loads the rule table at `table_path` with the table engine, copies it into
// a working sheet, makes the statement and writes the DROP guard and the
// statement to `sql_path` (whole or not at all) and, unless the options say
// quiet, to standard output. The real fill must be a number and the integer
// fill an integer, either of them may be NULL (any case): they are written
// as they are given.
// The scratch root is `user_path` (null: <working directory>/../KVRROOT);
// ROOTDIR is set to it and <ROOTDIR>/temp/ds is made when missing. A null `table_path` loads
// <working directory>/../../RuleTableKVTFiles/IrisRuleTableLeafOnly.kvt; a
// null target or result makes the statement for IrisIn and IrisOut in the MS
// form. Returns 0 or one of the negative results above; every failure
// prints its message on standard output and leaves no SQL file behind.
int convert_rule_table(const char* target_table, const char* table_path, const char* result_table,
                       const char* sql_path, const char* user_path, const char* style,
                       const char* text_fill, const char* real_fill, const char* int_fill);

// The same run with the command's options (the statement form and its
// nesting cap), every system call through `env`, the table engine's
// included (its scratch root is the user folder); the nine-parameter form
// runs with the defaults and the process's own Env.
int convert_rule_table(vandrel::Env* env, const char* target_table, const char* table_path,
                       const char* result_table, const char* sql_path, const char* user_path, const char* style,
                       const char* text_fill, const char* real_fill, const char* int_fill,
                       const vandrel::CommandOptions& options);
