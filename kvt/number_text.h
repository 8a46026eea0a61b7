// Numbers as CSV text: reals in the shortest form that reads back as the
// same double, and the strict readers that import uses for numeric cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vandrel::kvt {

// Shortest decimal text that reads back bit for bit: "1.5", "2", "1e+20",
// "-0", "5e-324"; infinities as "inf" and "-inf", NaN as "nan" (or "-nan"
// with the sign bit set).
std::string format_real(double value);

enum class NumberError {
  kNone,
  kEmpty,        // the field holds nothing
  kNotANumber,   // text that is not a number of the column's kind
  kOutOfRange,   // a number the cell cannot hold
};

// The whole field must be the number: no spaces, no leading '+'.
// Reals: decimal or exponent form, inf, -inf, nan, -nan (any case).
NumberError parse_real(std::string_view text, double* value);
// Integers: decimal, optional '-', 32 bits.
NumberError parse_int(std::string_view text, int32_t* value);

}  // namespace vandrel::kvt
