// The vandrel command line: the three argument forms, the existence checks
// and the exit status.
#pragma once

namespace vandrel {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // missing input, a failed conversion
inline constexpr int kExitUsage = 2;    // a wrong argument count

// Runs the command for argv[0..argc-1] and returns the exit status.
int run_vandrel(int argc, char** argv);

}  // namespace vandrel
