// The optional diagnostic log: time-stamped lines appended to the file that
// kovrant.ini names under [script] debug_msg_path, and the count of live
// DataSheet objects whose highest value it records.
#pragma once

#include <cstdint>

namespace vandrel {
class Env;
}

extern bool bDebugMsgPathRead;
// Path of the log file; null while logging is off.
extern char* pDebugMsgPath;
extern int32_t nDataSheetCnt;
extern int32_t nDataSheetCntMax;

// Every call reaches the settings, the clock and the log file through
// `env`.
// Reads the setting once; afterwards pDebugMsgPath is set or null.
void init_debug_log(vandrel::Env* env);
// The local time in asctime form without its line feed (24 characters).
void make_timestamp(vandrel::Env* env, char* buffer);
// Appends "<time stamp>text\n"; callers test pDebugMsgPath first.
void write_log(vandrel::Env* env, const char* text);
// Appends "<time stamp>name=value\n".
void write_log_value(vandrel::Env* env, const char* name, int32_t value);
