// Messages carry file names and numbers of any length: the formatted text
// must come out whole, however long, and the va_list form must match.
#include "common/format_text.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace {

std::string through_va_list(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vandrel::format_text_v(format, args);
  va_end(args);
  return text;
}

TEST(FormatText, TextOfAnyLengthComesOutWhole) {
  const std::string long_name(5000, 'x');
  struct Case {
    std::string expected;
    std::string made;
  } cases[] = {
      {"", vandrel::format_text("%s", "")},
      {"7 rows", vandrel::format_text("%d rows", 7)},
      {"-2147483648/abc", vandrel::format_text("%d/%s", -2147483647 - 1, "abc")},
      {"file " + long_name + " line 3", vandrel::format_text("file %s line %d", long_name.c_str(), 3)},
      {"file " + long_name + " line 3", through_va_list("file %s line %d", long_name.c_str(), 3)},
      {"", through_va_list("%s", "")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.made, c.expected);
    EXPECT_EQ(c.made.size(), c.expected.size());
  }
}

}  // namespace
