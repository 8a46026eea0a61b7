// Texts of real cells. Infinities and NaN get the same texts on every
// platform, so that the bound replacement and the checks that follow find
// them whatever the C library would print.
#pragma once

#include <cstddef>
#include <string_view>

namespace vandrel {

inline constexpr char kPositiveInfinityText[] = "1.#INF00";
inline constexpr char kNegativeInfinityText[] = "-1.#INF00";
inline constexpr char kQuietNanText[] = "1.#QNAN0";
inline constexpr char kNegativeNanText[] = "-1.#IND00";

// Writes `value` with "%lf" (infinities and NaN as the texts above) into
// `buffer` of `size` bytes (at least 32); returns the length, which is
// clipped to size - 1 like snprintf.
size_t format_real(double value, char* buffer, size_t size);

// The text of a bound: as format_real, unless the "%lf" text does not read
// back as the same double; then the shortest text that does.
size_t format_real_bound(double value, char* buffer, size_t size);

// The text of a predicted value: as format_real, unless the "%lf" text
// reads back more than one part in a million away from the value (1e-7
// would be 0.000000); then the shortest text that reads back exactly.
size_t format_real_output(double value, char* buffer, size_t size);

// True for a text that format_real gives for an infinity or NaN.
bool is_non_finite_text(std::string_view text);

}  // namespace vandrel
