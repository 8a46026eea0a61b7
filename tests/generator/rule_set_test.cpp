// The rule set: conditions grouped as the statements group them, bounds as
// the numbers the sheet holds, outputs; the same whether the cell texts are
// kept or made on demand.
#include "generator/rule_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "generator/open_side.h"
#include "tests/generator/generator_fixture.h"

namespace vandrel::testing {
namespace {

using S = std::string;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr RuleSet::Texts kBoth[] = {RuleSet::Texts::kKept, RuleSet::Texts::kOnDemand};

// A bound's number, or that it has none.
void expect_bound(const RuleSet& r, int32_t row, int32_t column, bool is_number, double expected) {
  double value = 0;
  EXPECT_EQ(r.bound(row, column, &value), is_number);
  if (is_number) {
    EXPECT_EQ(value, expected);
  }
}

class RuleSetTest : public ScratchTest {
 protected:
  const RuleSet& rules(const RuleTable& table, RuleSet::Texts texts) {
    sheet_ = make_sheet(table);
    EXPECT_NE(sheet_, nullptr);
    rules_ = std::make_unique<RuleSet>(sheet_.get(), texts);
    return *rules_;
  }
  std::unique_ptr<DataSheet> sheet_;
  std::unique_ptr<RuleSet> rules_;
};

struct Grouped {
  int32_t first, last;
  bool category;
  bool operator==(const Grouped&) const = default;
};

std::vector<std::vector<Grouped>> grouping(const RuleSet& r) {
  std::vector<std::vector<Grouped>> out;
  for (int32_t k = 0; k < r.rule_count(); ++k) {
    out.emplace_back();
    for (const RuleSet::Condition& c : r.conditions(k)) out.back().push_back({c.first, c.last, c.category});
  }
  return out;
}

TEST_F(RuleSetTest, ConditionsAreGroupedAsTheStatementsGroupThem) {
  RuleTable t = condition_table();
  t.rows = {
      // A group takes the following rows of its variable, whatever their
      // category value (an empty one included), and stops at another name.
      {int32_t{1}, S("a"), S("x"), 0.0, 0.0, S("p")},
      {int32_t{1}, S("a"), S("y"), 0.0, 0.0, S("p")},
      {int32_t{1}, S("a"), S(""), 0.0, 1.0, S("p")},
      {int32_t{1}, S("b"), S(""), 0.0, 1.0, S("p")},
      {int32_t{1}, S("a"), S("z"), 0.0, 0.0, S("p")},
      // A range row before a category row of its variable stays alone.
      {int32_t{2}, S("a"), S(""), 0.0, 1.0, S("q")},
      {int32_t{2}, S("a"), S("x"), 0.0, 0.0, S("q")},
      // A group ends with its rule, though the next rule names the same
      // variable.
      {int32_t{3}, S("a"), S("x"), 0.0, 0.0, S("r")},
      {int32_t{4}, S("a"), S("y"), 0.0, 0.0, S("s")},
  };
  const std::vector<std::vector<Grouped>> want = {
      {{0, 2, true}, {3, 3, false}, {4, 4, true}},
      {{5, 5, false}, {6, 6, true}},
      {{7, 7, true}},
      {{8, 8, true}},
  };
  for (RuleSet::Texts texts : kBoth) {
    const RuleSet& r = rules(t, texts);
    EXPECT_EQ(grouping(r), want);
    EXPECT_EQ(r.key(3), "4");
    EXPECT_EQ(r.rule_of(4), 0);
    EXPECT_EQ(r.rule_of(8), 3);
  }
}

// Variable names that are numbers are texts made as they are read: a long
// group still ends where the name changes.
TEST_F(RuleSetTest, GroupsOfNumberNamedVariables) {
  RuleTable t = condition_table();
  t.columns[1].type = kRealColumn;
  for (int i = 0; i < 8; ++i) t.rows.push_back({int32_t{1}, 1.0, S("x"), 0.0, 0.0, S("p")});
  t.rows.push_back({int32_t{1}, 2.0, S("y"), 0.0, 0.0, S("p")});
  t.rows.push_back({int32_t{1}, 2.0, S(""), 0.0, 1.0, S("p")});
  t.rows.push_back({int32_t{1}, 1.5, S(""), 0.0, 1.0, S("p")});
  const std::vector<std::vector<Grouped>> want = {{{0, 7, true}, {8, 9, true}, {10, 10, false}}};
  for (RuleSet::Texts texts : kBoth) EXPECT_EQ(grouping(rules(t, texts)), want);
}

TEST_F(RuleSetTest, BoundsAreTheSheetsNumbers) {
  // Six decimals would lose the values of rows 1 and 2; an infinity is the
  // open side, a finite bound beyond it stays what it is.
  RuleTable t = condition_table();
  t.rows = {
      {int32_t{1}, S("v"), S(""), -kInf, kInf, S("p")},
      {int32_t{2}, S("v"), S(""), 0.1 + 0.2, 1.23456789, S("p")},
      {int32_t{3}, S("v"), S(""), -1e300, 2e15, S("p")},
      {int32_t{4}, S("v"), S(""), kInf, -kInf, S("p")},
      {int32_t{5}, S("v"), S(""), std::nan(""), 1.0, S("p")},
  };
  struct Case {
    int32_t row;
    bool lower_is_number;
    double lower, upper;
    uint8_t sides;
  } cases[] = {
      {0, true, -kOpenSide, kOpenSide, RuleSet::kOpenBelow | RuleSet::kOpenAbove | RuleSet::kInfiniteLower |
                                           RuleSet::kInfiniteUpper},
      {1, true, 0.1 + 0.2, 1.23456789, 0},
      {2, true, -1e300, 2e15, 0},
      // +infinity below and -infinity above close the range: no open side.
      {3, true, kOpenSide, -kOpenSide, RuleSet::kInfiniteLower | RuleSet::kInfiniteUpper},
      {4, false, 0, 1.0, 0},
  };
  for (RuleSet::Texts texts : kBoth) {
    const RuleSet& r = rules(t, texts);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.row);
      expect_bound(r, c.row, RuleSet::kLowerColumn, c.lower_is_number, c.lower);
      expect_bound(r, c.row, RuleSet::kUpperColumn, true, c.upper);
      EXPECT_EQ(r.open_sides(c.row), c.sides);
    }
  }
}

TEST_F(RuleSetTest, IntegerAndTextBounds) {
  RuleTable t = condition_table();
  t.columns[3].type = kIntegerColumn;
  t.columns[4].type = kCategoryColumn;
  t.rows = {
      {int32_t{1}, S("v"), S(""), int32_t{-7}, S("+5"), S("p")},
      {int32_t{2}, S("v"), S(""), int32_t{2147483647}, S("1.#INF00"), S("p")},
      {int32_t{3}, S("v"), S(""), int32_t{0}, S("-1.#INF00"), S("p")},
      {int32_t{4}, S("v"), S(""), int32_t{0}, S("abc"), S("p")},
      {int32_t{5}, S("v"), S(""), int32_t{0}, S("2.5e3"), S("p")},
  };
  struct Case {
    int32_t row;
    double lower;
    bool upper_is_number;
    double upper;
  } cases[] = {
      {0, -7, true, 5},
      {1, 2147483647, true, kOpenSide},
      {2, 0, true, -kOpenSide},
      {3, 0, false, 0},
      {4, 0, true, 2500},
  };
  for (RuleSet::Texts texts : kBoth) {
    const RuleSet& r = rules(t, texts);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.row);
      expect_bound(r, c.row, RuleSet::kLowerColumn, true, c.lower);
      expect_bound(r, c.row, RuleSet::kUpperColumn, c.upper_is_number, c.upper);
    }
  }
}

TEST_F(RuleSetTest, OutputsAreTheColumnsPastTheConditions) {
  RuleTable t = condition_table({{"Prob.a", kRealColumn}, {"n", kIntegerColumn}, {"y.class", kCategoryColumn}});
  t.rows = {
      {int32_t{1}, S("v.w"), S(""), 0.0, 1.0, 0.25, int32_t{3}, S("a.b")},
      {int32_t{1}, S("v.w"), S(""), 1.0, 2.0, 0.5, int32_t{4}, S("c")},
      {int32_t{2}, S("v.w"), S(""), 2.0, 3.0, 1.0 / 3.0, int32_t{5}, S("d")},
  };
  for (RuleSet::Texts texts : kBoth) {
    const RuleSet& r = rules(t, texts);
    ASSERT_EQ(r.output_count(), 3);
    EXPECT_EQ(r.output_name(0), "Prob_a");
    EXPECT_EQ(r.output_name(2), "y_class");
    EXPECT_EQ(r.output_type(1), kIntegerColumn);
    // A rule's value is its first row's; names lose their dots, values
    // keep them.
    EXPECT_EQ(r.output_text(0, 0), "0.250000");
    EXPECT_EQ(r.output_text(0, 2), "a.b");
    EXPECT_EQ(r.output_text(1, 0), "0.333333");
    EXPECT_EQ(r.output_text(1, 1), "5");
    EXPECT_EQ(r.variable(0), "v_w");
  }
}

}  // namespace
}  // namespace vandrel::testing
