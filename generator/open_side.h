// A range's open side. An infinite bound of a rule table is written into
// the statement as a large finite number, so that every database reads it;
// a value beyond it is taken as beyond the open side.
#pragma once

namespace vandrel {

inline constexpr double kOpenSide = 1e15;
// The texts that stand for -kOpenSide and kOpenSide in the statement.
inline constexpr char kNegativeOpenSideText[] = "-1000000000000000";
inline constexpr char kPositiveOpenSideText[] = "1000000000000000";

}  // namespace vandrel
