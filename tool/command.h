// The vandrel command line: the three argument forms, the existence checks
// and the exit status.
#pragma once

namespace vandrel {

class Env;

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // missing input, a failed conversion
inline constexpr int kExitUsage = 2;    // a wrong argument count

// Runs the command for argv[0..argc-1] and returns the exit status.
// Every system call of the run goes through `env`.
int run_vandrel(Env* env, int argc, char** argv);

}  // namespace vandrel
