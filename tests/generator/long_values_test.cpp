// Output values far longer than a rule's template: the statement block is
// sized from the templates, so these make it grow while it is written. The
// statement must come out whole and in order all the same.
#include <string>

#include "generator/CVandrel.h"
#include "tests/generator/generator_fixture.h"

namespace vandrel::testing {
namespace {

TEST_F(GeneratorTest, LongOutputValuesComeOutWhole) {
  RuleTable t = condition_table({{"c", kCategoryColumn}, {"r", kRealColumn}});
  std::string expected_c = "SELECT\n      c = CASE\n";
  std::string expected_r = "  , r = CASE\n";
  for (int i = 0; i < 60; ++i) {
    // 3,000 bytes or so, with apostrophes to double on the way.
    std::string value = "it's " + std::to_string(i) + std::string(3000 + i, 'z') + "'";
    std::string literal = "it''s " + std::to_string(i) + std::string(3000 + i, 'z') + "''";
    std::string category = "k" + std::to_string(i);
    t.rows.push_back({int32_t{i + 1}, std::string("x"), category, 0.0, 0.0, value, 1e15 + i});
    expected_c += "      when (x = '" + category + "') then '" + literal + "'\n";
    expected_r += "      when (x = '" + category + "') then  " + std::to_string(1e15 + i) + " \n";
  }
  expected_c += "      ELSE ''\n  END\n\n";
  expected_r += "      ELSE 0.0\n  END\n\n";
  Made made = make(t, "MS");
  ASSERT_EQ(made.rc, 0) << made.error;
  EXPECT_TRUE(made.sql == expected_c + expected_r + "INTO IrisOut\n\nFROM IrisIn;\n");
  EXPECT_GT(made.sql.size(), 180000u);
}

}  // namespace
}  // namespace vandrel::testing
