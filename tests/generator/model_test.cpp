// The rule model: cell texts, dots, infinite bounds, rules and outputs.
#include <cmath>

#include "generator/CVandrel.h"
#include "tests/generator/generator_fixture.h"

namespace vandrel::testing {
namespace {

using S = std::string;
// IEEE division gives positive infinity here; the tables negate it for an open lower bound.
const double kInf = 1.0 / 0.0;

// Each expected pair holds the first and last row of a rule, zero-based and inclusive. For keys 1
// 1 2 2 2 3 the second rule is {2, 4}, the three rows with key 2.
TEST_F(GeneratorTest, RulesAreRunsOfEqualKeys) {
  struct Case {
    const char* name;
    std::vector<Value> keys;
    std::vector<std::pair<int, int>> rules;
  } cases[] = {
      {"1 1 2 2 2 3", {int32_t{1}, int32_t{1}, int32_t{2}, int32_t{2}, int32_t{2}, int32_t{3}}, {{0, 1}, {2, 4}, {5, 5}}},
      {"a key that comes back is a new rule", {int32_t{1}, int32_t{2}, int32_t{1}}, {{0, 0}, {1, 1}, {2, 2}}},
      {"an empty key in the middle", {S("k"), S(""), S("k")}, {{0, 0}, {1, 1}, {2, 2}}},
      // The first row starts a rule: an empty key is a key like any other.
      {"leading empty keys are a rule", {S(""), S(""), S("7"), S("7")}, {{0, 1}, {2, 3}}},
      {"only empty keys are one rule", {S(""), S("")}, {{0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleTable t = condition_table();
    // The column type is taken from the first key alone, so a case must not mix integer and text
    // keys.
    t.columns[0].type = std::holds_alternative<int32_t>(c.keys[0]) ? kIntegerColumn : kCategoryColumn;
    for (const Value& k : c.keys) t.rows.push_back({k, S("x"), S(""), 0.0, 1.0, S("v")});
    CVandrel* g = build(t);
    // This has to stop the test, because the loop below indexes rule_first and rule_last up to the
    // expected count.
    ASSERT_EQ(g->rule_count, static_cast<int32_t>(c.rules.size()));
    for (size_t i = 0; i < c.rules.size(); ++i) {
      EXPECT_EQ(g->rule_first[i], c.rules[i].first) << i;
      EXPECT_EQ(g->rule_last[i], c.rules[i].second) << i;
    }
  }
}

TEST_F(GeneratorTest, CellTextsOfEveryType) {
  RuleTable t = condition_table({{"i", kIntegerColumn}, {"r", kRealColumn}, {"r2", kRealColumn}});
  // The three added columns follow the five condition columns, so "i" is column 5, "r" is 6 and
  // "r2" is 7.
  t.rows = {{int32_t{-3}, S("Petal.Length"), S("ver.2"), -kInf, kInf, int32_t{-3}, 0.5, kInf},
            {int32_t{4}, S("x"), S(""), 2.45, -kInf, int32_t{0}, -kInf, std::nan("")}};
  CVandrel* g = build(t);
  struct Case {
    int row, column;
    const char* text;
  } cases[] = {
      {0, 0, "-3"}, {0, 5, "-3"}, {0, 6, "0.500000"}, {0, 7, "1.#INF00"}, {1, 6, "-1.#INF00"},
      {1, 7, "1.#QNAN0"}, {0, 2, "ver.2"}, {0, 1, "Petal.Length"}, {2, 0, ""}, {0, 8, ""}, {-1, 0, ""},
  };
  // Row 2, row -1 and column 8 lie outside this table of two rows and eight columns. They must
  // give an empty string and not a null pointer, which EXPECT_STREQ tells apart from "".
  for (const Case& c : cases) EXPECT_STREQ(g->cell_text(c.row, c.column), c.text) << c.row << "," << c.column;

  // The kept texts: dots replaced in variable names only, infinite bounds
  // replaced in the bound columns only.
  EXPECT_STREQ(g->cells[0][1], "Petal_Length");
  EXPECT_STREQ(g->cells[0][2], "ver.2");
  EXPECT_STREQ(g->cells[0][3], "-1000000000000000");
  EXPECT_STREQ(g->cells[0][4], "1000000000000000");
  EXPECT_STREQ(g->cells[1][3], "2.450000");
  EXPECT_STREQ(g->cells[1][4], "-1000000000000000");
  // Columns 6 and 7 are outputs, so their infinity texts stay as formatted, unlike those in
  // columns 3 and 4.
  EXPECT_STREQ(g->cells[0][7], "1.#INF00");
  EXPECT_STREQ(g->cells[1][6], "-1.#INF00");
}

TEST_F(GeneratorTest, ReplaceInfinityAndDots) {
  struct Case {
    const char* in;
    const char* infinity;
    const char* dots;
  } cases[] = {
      {"-1.#INF00", "-1000000000000000", "-1_#INF00"},
      {"1.#INF00", "1000000000000000", "1_#INF00"},
      {"x-1.#INF00y", "-1000000000000000", "x-1_#INF00y"},
      {"2.450000", "2.450000", "2_450000"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // Both functions edit the buffer in place, and the text can grow: "-1.#INF00" has 9 characters
    // and its replacement 17. A match replaces the whole text, so the x and y around it disappear
    // too.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", c.in);
    CVandrel::replace_infinity(buf);
    EXPECT_STREQ(buf, c.infinity) << c.in;
    // The buffer is filled again so that the dots are replaced in the input and not in the result
    // of the first call.
    std::snprintf(buf, sizeof buf, "%s", c.in);
    CVandrel::replace_dots(buf);
    EXPECT_STREQ(buf, c.dots) << c.in;
  }
}

TEST_F(GeneratorTest, FieldsAfterConstruction) {
  CVandrel* g = build(example_rule_table(), "ORACLE");
  EXPECT_STREQ(g->style, "ORACLE");
  EXPECT_STREQ(g->target_table, "IrisIn");
  EXPECT_STREQ(g->result_table, "IrisOut");
  EXPECT_STREQ(g->text_fill, "");
  EXPECT_STREQ(g->real_fill, "0.0");
  EXPECT_STREQ(g->int_fill, "0");
  EXPECT_EQ(g->sheet, sheet_.get());
  EXPECT_EQ(g->row_count, 6);
  EXPECT_EQ(g->column_count, 7);
  EXPECT_EQ(g->output_count, 7);
  EXPECT_STREQ(g->column_names[6], "Prob_Setosa");
  // These entries count columns from one, while the role fields below count from zero:
  // first_output_column is 5, yet the first output is entered as 6. The entry -1 ends the list.
  EXPECT_EQ(g->output_columns[0], 6);
  EXPECT_EQ(g->output_columns[1], 7);
  EXPECT_EQ(g->output_columns[2], -1);
  EXPECT_EQ(g->output_types[0], kCategoryColumn);
  EXPECT_EQ(g->output_types[1], kRealColumn);
  EXPECT_EQ(g->output_types[2], -1);
  // Construction makes no rule templates; the statement tests read them only after a statement has
  // been made.
  EXPECT_EQ(g->rule_texts, nullptr);
  int roles[] = {g->key_column, g->variable_column, g->category_column, g->lower_column, g->upper_column,
                 g->first_output_column};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(roles[i], i);
}

TEST_F(GeneratorTest, FiveColumnsHaveNoOutput) {
  RuleTable t = condition_table({});
  t.rows = {{int32_t{1}, S("x"), S(""), 0.0, 1.0}};
  CVandrel* g = build(t);
  // With no column past the five conditions, the end mark is already the first entry.
  EXPECT_EQ(g->output_columns[0], -1);
}

}  // namespace
}  // namespace vandrel::testing
