// kvt: inspect, export and create table files. Parses the command line and
// runs one command; the result is the process's exit status.
#pragma once

namespace vandrel {
class Env;
}

namespace vandrel::kvt {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Every system call of the run goes through `env`.
int run_kvt(Env* env, int argc, char** argv);

}  // namespace vandrel::kvt
