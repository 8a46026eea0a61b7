// Small helpers of the scoring benchmarks: elapsed seconds, and the
// settings they take from the environment.
#pragma once

#include <chrono>
#include <cstdlib>

namespace vandrel::bench {

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The whole number in the environment variable `name`, else `fallback`.
inline int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

}  // namespace vandrel::bench
