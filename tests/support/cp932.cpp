#include "tests/support/cp932.h"

#include <gtest/gtest.h>

#include "platform/system_text.h"

namespace vandrel::testing {

std::string to_cp932(const std::string& utf8) {
  std::string cp932;
  size_t refused_at = 0;
  EXPECT_TRUE(utf8_to_cp932(utf8, &cp932, &refused_at)) << utf8 << ": no code page 932 form at byte " << refused_at;
  return cp932;
}

}  // namespace vandrel::testing
