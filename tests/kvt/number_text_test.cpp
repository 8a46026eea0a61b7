#include "kvt/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace vandrel::kvt {
namespace {

uint64_t bits_of(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

struct RealCase {
  double value;
  const char* text;
};

// The text of each value, and that it reads back bit for bit.
TEST(FormatReal, ShortestTextReadsBackExactly) {
  const double inf = std::numeric_limits<double>::infinity();
  const RealCase cases[] = {
      {1.5, "1.5"},
      {2.0, "2"},
      {0.1, "0.1"},
      {-0.0, "-0"},
      {1e20, "1e+20"},
      {2.45, "2.45"},
      {1.0 / 3.0, "0.3333333333333333"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {inf, "inf"},
      {-inf, "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = format_real(c.value);
    EXPECT_EQ(text, c.text);
    double back = 0;
    ASSERT_EQ(parse_real(text, &back), NumberError::kNone);
    EXPECT_EQ(bits_of(back), bits_of(c.value));
  }
}

struct ParseCase {
  const char* text;
  NumberError error;
};

TEST(ParseReal, RefusesWhatIsNotWholeNumber) {
  const ParseCase cases[] = {
      {"", NumberError::kEmpty},
      {"abc", NumberError::kNotANumber},
      {" 1", NumberError::kNotANumber},
      {"1 ", NumberError::kNotANumber},
      {"+1", NumberError::kNotANumber},
      {"1,5", NumberError::kNotANumber},
      {"0x10", NumberError::kNotANumber},
      {"1e400", NumberError::kOutOfRange},
      {"-1e400", NumberError::kOutOfRange},
      {"4.95", NumberError::kNone},
      {"-.5", NumberError::kNone},
      {"1e5", NumberError::kNone},
      {"INF", NumberError::kNone},
      {"NaN", NumberError::kNone},
  };
  for (const ParseCase& c : cases) {
    double value = 0;
    EXPECT_EQ(parse_real(c.text, &value), c.error) << '"' << c.text << '"';
  }
}

TEST(ParseInt, Takes32BitDecimalsOnly) {
  const ParseCase cases[] = {
      {"", NumberError::kEmpty},
      {"0", NumberError::kNone},
      {"-2147483648", NumberError::kNone},
      {"2147483647", NumberError::kNone},
      {"2147483648", NumberError::kOutOfRange},
      {"-2147483649", NumberError::kOutOfRange},
      {"1.0", NumberError::kNotANumber},
      {"1e3", NumberError::kNotANumber},
      {"+1", NumberError::kNotANumber},
      {" 1", NumberError::kNotANumber},
      {"x", NumberError::kNotANumber},
  };
  for (const ParseCase& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(parse_int(c.text, &value), c.error) << '"' << c.text << '"';
  }
  int32_t value = 0;
  ASSERT_EQ(parse_int("-2147483648", &value), NumberError::kNone);
  EXPECT_EQ(value, std::numeric_limits<int32_t>::min());
}

}  // namespace
}  // namespace vandrel::kvt
