// The tree form: the tree recovered from the rules, the statement of the
// iris sample byte for byte, the nesting cap, the size at 5,000 leaves, the
// time of a long chain, and the statement handed over in pieces.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "generator/rule_tree.h"
#include "tests/generator/generator_fixture.h"
#include "tests/support/tree_tables.h"

namespace vandrel::testing {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

Made tree_select(CVandrel* g, int max_depth = 0) {
  Made made;
  char* statement = reinterpret_cast<char*>(1);
  made.rc = g->make_tree_select(&statement, max_depth);
  made.statement_null = statement == nullptr;
  if (statement != nullptr) {
    made.sql = statement;
    vandrel::free_buffer(statement);
  }
  made.error = g->error_message();
  return made;
}

// The shipped iris sample (examples/iris_rules.csv).
RuleTable iris_rules() {
  RuleTable t = condition_table({{"Species", kCategoryColumn},
                                 {"Prob.setosa", kRealColumn},
                                 {"Prob.versicolor", kRealColumn},
                                 {"Prob.virginica", kRealColumn}});
  auto row = [&](int32_t k, const char* v, double lo, double hi, const char* s, double p1, double p2, double p3) {
    t.rows.push_back({k, std::string(v), std::string(), lo, hi, std::string(s), p1, p2, p3});
  };
  row(1, "Petal.Length", -kInf, 2.45, "setosa", 1, 0, 0);
  row(2, "Petal.Length", 2.45, 4.95, "versicolor", 0, 0.9791666666666666, 0.020833333333333332);
  row(2, "Petal.Width", -kInf, 1.75, "versicolor", 0, 0.9791666666666666, 0.020833333333333332);
  row(3, "Petal.Length", 4.95, kInf, "virginica", 0, 0.3333333333333333, 0.6666666666666666);
  row(3, "Petal.Width", -kInf, 1.75, "virginica", 0, 0.3333333333333333, 0.6666666666666666);
  row(4, "Petal.Length", 2.45, kInf, "virginica", 0, 0.021739130434782608, 0.9782608695652174);
  row(4, "Petal.Width", 1.75, kInf, "virginica", 0, 0.021739130434782608, 0.9782608695652174);
  return t;
}

// The rule number of each iris row, as every style writes it.
#define IRIS_RULE_NUMBER_CASE \
    "FROM (SELECT CASE\n" \
    "      WHEN Petal_Length <= 2.450000 THEN CASE\n" \
    "        WHEN Petal_Length > -1000000000000000 THEN 1\n" \
    "        ELSE 5\n" \
    "        END\n" \
    "      WHEN Petal_Width <= 1.750000 THEN CASE\n" \
    "        WHEN Petal_Length <= 4.950000 THEN CASE\n" \
    "          WHEN Petal_Width > -1000000000000000 THEN 2\n" \
    "          ELSE 5\n" \
    "          END\n" \
    "        WHEN Petal_Length <= 1000000000000000 and Petal_Width > -1000000000000000 THEN 3\n" \
    "        ELSE 5\n" \
    "        END\n" \
    "      WHEN Petal_Length <= 1000000000000000 and Petal_Width <= 1000000000000000 THEN 4\n" \
    "      ELSE 5\n" \
    "  END AS vandrel_leaf\n"

constexpr char kIrisTreeMs[] =
    "SELECT\n"
    "      Species = CASE\n"
    "      WHEN vandrel_leaf <= 1 THEN 'setosa'\n"
    "      WHEN vandrel_leaf <= 2 THEN 'versicolor'\n"
    "      WHEN vandrel_leaf <= 3 THEN 'virginica'\n"
    "      WHEN vandrel_leaf <= 4 THEN 'virginica'\n"
    "      ELSE ''\n"
    "  END\n"
    "\n"
    "  , Prob_setosa = CASE\n"
    "      WHEN vandrel_leaf <= 1 THEN 1.000000\n"
    "      WHEN vandrel_leaf <= 2 THEN 0.000000\n"
    "      WHEN vandrel_leaf <= 3 THEN 0.000000\n"
    "      WHEN vandrel_leaf <= 4 THEN 0.000000\n"
    "      ELSE 0.0\n"
    "  END\n"
    "\n"
    "  , Prob_versicolor = CASE\n"
    "      WHEN vandrel_leaf <= 1 THEN 0.000000\n"
    "      WHEN vandrel_leaf <= 2 THEN 0.979167\n"
    "      WHEN vandrel_leaf <= 3 THEN 0.333333\n"
    "      WHEN vandrel_leaf <= 4 THEN 0.021739130434782608\n"
    "      ELSE 0.0\n"
    "  END\n"
    "\n"
    "  , Prob_virginica = CASE\n"
    "      WHEN vandrel_leaf <= 1 THEN 0.000000\n"
    "      WHEN vandrel_leaf <= 2 THEN 0.020833333333333332\n"
    "      WHEN vandrel_leaf <= 3 THEN 0.666667\n"
    "      WHEN vandrel_leaf <= 4 THEN 0.978261\n"
    "      ELSE 0.0\n"
    "  END\n"
    "\n"
    "INTO IrisOut\n"
    "\n"
    IRIS_RULE_NUMBER_CASE
    "FROM IrisIn) vandrel_rows;\n";

TEST_F(GeneratorTest, IrisSampleTreeFormMs) {
  Made made = tree_select(build(iris_rules(), "MS"));
  ASSERT_EQ(made.rc, 0) << made.error;
  EXPECT_EQ(made.sql, kIrisTreeMs);
  // Other styles searching their outputs: the same shape, "AS" aliases and
  // FROM without INTO. The derived table is kept apart from the query around it in each
  // database's own words.
  const struct {
    const char* style;
    const char* derived_end;
  } fences[] = {
      {"ORACLE", "\nFROM IrisIn OFFSET 0 ROWS) vandrel_rows\n"},
      {"MYSQL", "\nFROM IrisIn LIMIT 18446744073709551615) vandrel_rows\n"},
      {"ms", "\nFROM IrisIn) vandrel_rows\n"},
  };
  for (const auto& fence : fences) {
    build(iris_rules(), fence.style)->set_tree_outputs(vandrel::sql::TreeOutputs::kCaseSearch);
    made = tree_select(generator_.get());
    ASSERT_EQ(made.rc, 0) << fence.style;
    EXPECT_NE(made.sql.find("  END AS Prob_virginica\n\nFROM (SELECT CASE\n"), std::string::npos)
        << fence.style << "\n" << made.sql;
    EXPECT_NE(made.sql.find(fence.derived_end), std::string::npos) << fence.style << "\n" << made.sql;
  }
}

// SQLite finds the outputs by a join to one row of values per rule number
// (the last one the fills of no rule); CROSS JOIN keeps the scored rows the
// outer side, in their order.
constexpr char kIrisTreeSqlite[] =
    "SELECT\n"
    "      vandrel_values.column2 AS Species\n"
    "  , vandrel_values.column3 AS Prob_setosa\n"
    "  , vandrel_values.column4 AS Prob_versicolor\n"
    "  , vandrel_values.column5 AS Prob_virginica\n"
    "\n"
    IRIS_RULE_NUMBER_CASE
    "FROM IrisIn LIMIT 9223372036854775807 OFFSET 0) vandrel_rows\n"
    "CROSS JOIN (VALUES\n"
    "  (1, 'setosa', 1.000000, 0.000000, 0.000000),\n"
    "  (2, 'versicolor', 0.000000, 0.979167, 0.020833333333333332),\n"
    "  (3, 'virginica', 0.000000, 0.333333, 0.666667),\n"
    "  (4, 'virginica', 0.000000, 0.021739130434782608, 0.978261),\n"
    "  (5, '', 0.0, 0.0, 0.0)) vandrel_values\n"
    "WHERE vandrel_values.column1 = vandrel_rows.vandrel_leaf;\n";

TEST_F(GeneratorTest, IrisSampleTreeFormSqliteJoinsTheValues) {
  Made made = tree_select(build(iris_rules(), "SQLITE"));
  ASSERT_EQ(made.rc, 0) << made.error;
  EXPECT_EQ(made.sql, kIrisTreeSqlite);
  // The same rules searched by CASE where the record says so.
  build(iris_rules(), "SQLITE")->set_tree_outputs(vandrel::sql::TreeOutputs::kCaseSearch);
  made = tree_select(generator_.get());
  EXPECT_NE(made.sql.find("  END AS Prob_virginica\n\nFROM (SELECT CASE\n"), std::string::npos) << made.sql;
  EXPECT_EQ(made.sql.find("VALUES"), std::string::npos);
  // The INTO form keeps its search whatever is asked.
  build(iris_rules(), "MS")->set_tree_outputs(vandrel::sql::TreeOutputs::kValuesJoin);
  EXPECT_EQ(tree_select(generator_.get()).sql, kIrisTreeMs);
}

// The other engines' lookups, each in its engine's words: MySQL and
// MariaDB join a UNION of SELECTs whose first names the columns, DuckDB
// names the VALUES columns in the alias, ClickHouse indexes an array of
// each output's values (the last one its fill) by the rule number.
TEST_F(GeneratorTest, IrisSampleTreeFormLookupInEachEngine) {
  using vandrel::sql::TreeOutputs;
  constexpr char kJoinedHead[] =
      "SELECT\n"
       "      vandrel_values.column2 AS Species\n"
       "  , vandrel_values.column3 AS Prob_setosa\n"
       "  , vandrel_values.column4 AS Prob_versicolor\n"
       "  , vandrel_values.column5 AS Prob_virginica\n\n";
  const struct {
    const char* style;
    TreeOutputs how;
    const char* head;  // up to the derived table
    const char* tail;  // after it
  } cases[] = {
      {"MYSQL", TreeOutputs::kValuesJoin, kJoinedHead,
       "\nCROSS JOIN (\n"
       "  SELECT 1 AS column1, 'setosa' AS column2, 1.000000 AS column3, 0.000000 AS column4, 0.000000 AS column5\n"
       "  UNION ALL SELECT 2, 'versicolor', 0.000000, 0.979167, 0.020833333333333332\n"
       "  UNION ALL SELECT 3, 'virginica', 0.000000, 0.333333, 0.666667\n"
       "  UNION ALL SELECT 4, 'virginica', 0.000000, 0.021739130434782608, 0.978261\n"
       "  UNION ALL SELECT 5, '', 0.0, 0.0, 0.0) vandrel_values\n"
       "WHERE vandrel_values.column1 = vandrel_rows.vandrel_leaf\n"},
      {"DUCKDB", TreeOutputs::kValuesJoin, kJoinedHead,
       "\nCROSS JOIN (VALUES\n"
       "  (1, 'setosa', 1.000000, 0.000000, 0.000000),\n"
       "  (2, 'versicolor', 0.000000, 0.979167, 0.020833333333333332),\n"
       "  (3, 'virginica', 0.000000, 0.333333, 0.666667),\n"
       "  (4, 'virginica', 0.000000, 0.021739130434782608, 0.978261),\n"
       "  (5, '', 0.0, 0.0, 0.0)) vandrel_values(column1, column2, column3, column4, column5)\n"
       "WHERE vandrel_values.column1 = vandrel_rows.vandrel_leaf;\n"},
      {"CLICKHOUSE", TreeOutputs::kArrayIndex,
       "SELECT\n"
       "      ['setosa', 'versicolor', 'virginica', 'virginica', ''][assumeNotNull(vandrel_leaf)] AS Species\n"
       "  , [1.000000, 0.000000, 0.000000, 0.000000, 0.0][assumeNotNull(vandrel_leaf)] AS Prob_setosa\n"
       "  , [0.000000, 0.979167, 0.333333, 0.021739130434782608, 0.0][assumeNotNull(vandrel_leaf)] AS Prob_versicolor\n"
       "  , [0.000000, 0.020833333333333332, 0.666667, 0.978261, 0.0][assumeNotNull(vandrel_leaf)] AS Prob_virginica\n\n",
       ";\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    build(iris_rules(), c.style)->set_tree_outputs(c.how);
    const Made made = tree_select(generator_.get());
    ASSERT_EQ(made.rc, 0) << made.error;
    const size_t derived = made.sql.find("FROM (SELECT CASE\n");
    const size_t after = made.sql.find(") vandrel_rows");
    ASSERT_NE(derived, std::string::npos) << made.sql;
    ASSERT_NE(after, std::string::npos) << made.sql;
    EXPECT_EQ(made.sql.substr(0, derived), c.head);
    EXPECT_EQ(made.sql.substr(after + 14), c.tail);
  }
}

TEST_F(GeneratorTest, FlatFormUnchangedAndErrorsShared) {
  // Without an output column the tree form is the flat statement.
  RuleTable none = condition_table({});
  none.rows.push_back({1, std::string("x"), std::string(), -kInf, 2.0});
  Made flat = make(none);
  Made tree = tree_select(generator_.get());
  EXPECT_EQ(tree.rc, 0);
  EXPECT_EQ(tree.sql, flat.sql);
  // A bound that is not a number is refused alike.
  RuleTable bad = condition_table();
  bad.rows.push_back({1, std::string("x"), std::string(), std::nan(""), 2.0, std::string("a")});
  flat = make(bad);
  tree = tree_select(generator_.get());
  EXPECT_EQ(flat.rc, -1);
  EXPECT_EQ(tree.rc, -1);
  EXPECT_TRUE(tree.statement_null);
  EXPECT_EQ(tree.error, flat.error);
  // A rule that can never match is warned of once, in either form.
  RuleTable never = condition_table();
  never.rows.push_back({1, std::string("x"), std::string(), 5.0, 3.0, std::string("a")});
  never.rows.push_back({2, std::string("x"), std::string(), 1.0, 4.0, std::string("b")});
  flat = make(never);
  const std::string flat_warnings = generator_->warning_message();
  tree = tree_select(generator_.get());
  ASSERT_EQ(tree.rc, 0);
  EXPECT_NE(flat_warnings, "");
  EXPECT_EQ(generator_->warning_message(), flat_warnings);
}

// A rule table from (key, variable, category, lower, upper) rows with one
// output y equal to the key.
RuleTable rules_of_rows(const std::vector<std::tuple<int, const char*, const char*, double, double>>& rows) {
  RuleTable t = condition_table();
  for (const auto& [k, v, c, lo, hi] : rows)
    t.rows.push_back({k, std::string(v), std::string(c), lo, hi, std::string("r") + std::to_string(k)});
  return t;
}

TEST_F(GeneratorTest, TreeRecovery) {
  struct Case {
    const char* name;
    RuleTable rules;
    int max_depth;
    const char* text;
  };
  const Case cases[] = {
      {"numeric thresholds from the bounds, balanced",
       rules_of_rows({{1, "x", "", -kInf, 1}, {2, "x", "", 1, 2}, {3, "x", "", 2, 3}, {4, "x", "", 3, kInf}}),
       0,
       "x <= 2.000000\n"
       "  then: x <= 1.000000\n"
       "    then: rule 1: y=r1\n"
       "    else: rule 2: y=r2\n"
       "  else: x <= 3.000000\n"
       "    then: rule 3: y=r3\n"
       "    else: rule 4: y=r4\n"},
      {"category value sets; values sharing a group stay together, case-blind",
       rules_of_rows({{1, "c", "a", 0, 0},
                      {1, "c", "B", 0, 0},
                      {2, "c", "b", 0, 0},
                      {3, "c", "d", 0, 0},
                      {4, "c", "e", 0, 0},
                      {4, "c", "", 0, 0}}),
       0,
       "c in ('a', 'B', 'b')\n"
       "  then: flat, 2 rules in table order\n"
       "    rule 1: y=r1\n"
       "    rule 2: y=r2\n"
       "  else: c in ('d')\n"
       "    then: rule 3: y=r3\n"
       "    else: rule 4: y=r4\n"},
      {"overlapping rules stay flat",
       rules_of_rows({{1, "x", "", -kInf, 2}, {2, "x", "", 1, 3}, {3, "x", "", 0, kInf}}),
       0,
       "flat, 3 rules in table order\n"
       "  rule 1: y=r1\n"
       "  rule 2: y=r2\n"
       "  rule 3: y=r3\n"},
      {"a rule that does not test the variable blocks its splits",
       rules_of_rows({{1, "x", "", -kInf, 1}, {2, "x", "", 1, kInf}, {3, "z", "", -kInf, kInf}}),
       0,
       "flat, 3 rules in table order\n"
       "  rule 1: y=r1\n"
       "  rule 2: y=r2\n"
       "  rule 3: y=r3\n"},
      {"the depth cap leaves the bottom flat; the other side keeps splitting at its level",
       rules_of_rows({{1, "x", "", -kInf, 1}, {2, "x", "", 1, 2}, {3, "x", "", 2, 3}, {4, "x", "", 3, kInf}}),
       2,
       "x <= 2.000000\n"
       "  then: flat, 2 rules in table order\n"
       "    rule 1: y=r1\n"
       "    rule 2: y=r2\n"
       "  else: x <= 3.000000\n"
       "    then: rule 3: y=r3\n"
       "    else: rule 4: y=r4\n"},
      {"cap 1: one flat CASE",
       rules_of_rows({{1, "x", "", -kInf, 1}, {2, "x", "", 1, kInf}}),
       1,
       "flat, 2 rules in table order\n"
       "  rule 1: y=r1\n"
       "  rule 2: y=r2\n"},
      {"an open side is never a threshold",
       rules_of_rows({{1, "x", "", -kInf, kInf}, {2, "x", "", kInf, kInf}}),
       0,
       "flat, 2 rules in table order\n"
       "  rule 1: y=r1\n"
       "  rule 2: y=r2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVandrel* g = build(c.rules);
    auto root = tree::recover(g->rules(), tree::depth_cap(c.max_depth, vandrel::sql::dialects::kMs));
    EXPECT_EQ(tree::tree_text(g->rules(), *root), c.text);
  }
}

// A tree that peels one leaf at a time is recovered split by split, each
// split found without going over the rules left again: 40,000 leaves took
// minutes when every split sorted them all.
TEST_F(GeneratorTest, ChainTreeIsRecoveredSplitBySplitInLittleTime) {
  auto text_of = [&](const RuleTable& rules) {
    CVandrel* g = build(rules);
    return tree::tree_text(g->rules(), *tree::recover(g->rules(), tree::depth_cap(0, vandrel::sql::dialects::kMs)));
  };
  EXPECT_EQ(text_of(chain_tree_rules(4)),
            "x1 <= 1.000000\n"
            "  then: rule 1: y=r1\n"
            "  else: x2 <= 2.250000\n"
            "    then: rule 2: y=r2\n"
            "    else: x1 <= 3.000000\n"
            "      then: rule 3: y=r3\n"
            "      else: rule 4: y=r4\n");
  EXPECT_EQ(text_of(balanced_tree_rules(4)),
            "x1 <= 1.500000\n"
            "  then: x2 <= 0.500000\n"
            "    then: rule 1: y=r1\n"
            "    else: rule 2: y=r2\n"
            "  else: x2 <= 2.500000\n"
            "    then: rule 3: y=r3\n"
            "    else: rule 4: y=r4\n");

  // Also with a category group that every rule shares, which links them
  // all: no category split, known at once; and with groups linked one to
  // the next and none in all, still one linked set as rules leave.
  constexpr int kLeaves = 40000;
  for (ChainGroup group : {ChainGroup::kNone, ChainGroup::kShared, ChainGroup::kLinkedPairs}) {
    SCOPED_TRACE(group == ChainGroup::kNone     ? "ranges only"
                 : group == ChainGroup::kShared ? "with a shared group"
                                                : "with linked groups");
    CVandrel* g = build(chain_tree_rules(kLeaves, group));
    const auto start = std::chrono::steady_clock::now();
    auto root = tree::recover(g->rules(), tree::depth_cap(0, vandrel::sql::dialects::kMs));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0);
    // Every split peels one rule, in table order.
    int32_t rule = 0;
    for (const tree::Node* n = root.get(); n != nullptr; n = n->else_side.get()) {
      const tree::Node& leaf = n->kind == tree::Node::Kind::kRules ? *n : *n->then_side;
      ASSERT_EQ(leaf.rules, std::vector<int32_t>{rule});
      ++rule;
    }
    EXPECT_EQ(rule, kLeaves);
    EXPECT_EQ(tree::depth_of(*root), 2);
  }
}

TEST_F(GeneratorTest, ComparisonsDecidedAboveAreLeftOut) {
  // Below "x <= 1" rule 1 still needs x > 0; between the splits rule 2 needs
  // nothing more; past "x <= 2" a NULL x arrives too, and "x <= 3" is what
  // keeps it from rule 3.
  RuleTable t = rules_of_rows({{1, "x", "", 0, 1}, {2, "x", "", 1, 2}, {3, "x", "", 2, 3}});
  Made made = tree_select(build(t, "ORACLE"));
  ASSERT_EQ(made.rc, 0) << made.error;
  EXPECT_NE(made.sql.find("FROM (SELECT CASE\n"
                          "      WHEN x <= 1.000000 THEN CASE\n"
                          "        WHEN x > 0.000000 THEN 1\n"
                          "        ELSE 4\n"
                          "        END\n"
                          "      WHEN x <= 2.000000 THEN 2\n"
                          "      WHEN x <= 3.000000 THEN 3\n"
                          "      ELSE 4\n"
                          "  END AS vandrel_leaf\n"),
            std::string::npos)
      << made.sql;
}

TEST_F(GeneratorTest, NestingStaysWithinTheCap) {
  for (int leaves : {2, 60, 700}) {
    TreeTableOptions options;
    options.seed = static_cast<uint32_t>(leaves);
    options.leaves = leaves;
    options.data_rows = 0;
    Scenario s = make_tree_scenario(options);
    for (const char* style : {"MS", "ORACLE", "MYSQL"}) {
      for (int cap : {0, 1, 2, 3, 7, 11, 1000}) {
        SCOPED_TRACE(std::to_string(leaves) + " leaves, " + style + ", cap " + std::to_string(cap));
        Made made = tree_select(build(s.rules, style), cap);
        ASSERT_EQ(made.rc, 0) << made.error;
        const int limit = tree::depth_cap(cap, vandrel::sql::dialect_of(style));
        EXPECT_LE(case_nesting(made.sql), limit);
        if (leaves > 2 && limit >= 3) {
          EXPECT_GE(case_nesting(made.sql), 3) << "no tree recovered";
        }
      }
    }
  }
}

TEST_F(GeneratorTest, TreeFormIsAThirdOfFlatAtFiveThousandLeaves) {
  TreeTableOptions options;
  options.seed = 5000;
  options.leaves = 5000;
  options.data_rows = 0;
  options.numeric_variables = 12;
  options.awkward_names = false;
  Scenario s = make_tree_scenario(options);
  build(s.rules, "ORACLE");
  Made flat = select();
  Made tree = tree_select(generator_.get());
  ASSERT_EQ(flat.rc, 0);
  ASSERT_EQ(tree.rc, 0);
  EXPECT_LE(tree.sql.size() * 3, flat.sql.size()) << tree.sql.size() << " against " << flat.sql.size();
}

// Written from the sheet's cells on demand, the tree form makes no cell
// table and hands the statement over in pieces, none of them the whole: the
// same bytes, figures, warnings and refusals as the kept generator's block.
TEST_F(GeneratorTest, TreeFormIsHandedOverInPiecesWithoutACellTable) {
  TreeTableOptions options;
  options.seed = 77;
  options.leaves = 3000;
  options.data_rows = 0;
  Scenario big = make_tree_scenario(options);
  // An impossible range warns; a NaN bound is refused.
  RuleTable warned = rules_of_rows({{1, "x", "", -kInf, 1}, {2, "x", "", 3, 2}, {3, "x", "", 2, kInf}});
  RuleTable refused = rules_of_rows({{1, "x", "", -kInf, 1}, {2, "x", "", 1, std::nan("")}});
  for (const RuleTable* rules : {&big.rules, &warned, &refused}) {
    for (const char* style : {"MS", "MYSQL", "SQLITE"}) {
      SCOPED_TRACE(style);
      build(*rules, style);
      const Made made = tree_select(generator_.get(), 4);
      size_t largest = 0;
      expect_same_lean(made, [&](CVandrel& lean, std::string* text) {
        const int rc = lean.write_tree_select(
            [&](std::string_view piece) {
              largest = std::max(largest, piece.size());
              text->append(piece);
            },
            4);
        EXPECT_EQ(lean.cells, nullptr);
        return rc;
      });
      if (rules == &big.rules) {
        ASSERT_GT(made.sql.size(), size_t{1} << 19);
        EXPECT_LT(largest, size_t{1} << 18);
      }
    }
  }
}

// ClickHouse's simple CASE gives NULL on every row once one of its values
// is NULL, and takes every value in the first one's type (a negative
// integer after a positive one wraps round): there the rule numbers are
// searched "leaf = n"; every other engine keeps "CASE leaf WHEN n".
TEST_F(GeneratorTest, ClickhouseSearchesRuleNumbers) {
  RuleTable t = condition_table({{"p", kRealColumn}});
  for (int k = 1; k <= 20; ++k) {
    const double p = k == 12 ? std::nan("") : k + 0.5;
    t.rows.push_back({int32_t{k}, std::string("x"), std::string(), double(k), double(k + 1), p});
  }
  for (const char* style : {"CLICKHOUSE", "MYSQL"}) {
    SCOPED_TRACE(style);
    build(t, style)->set_tree_outputs(vandrel::sql::TreeOutputs::kCaseSearch);
    Made made = tree_select(generator_.get());
    ASSERT_EQ(made.rc, 0) << made.error;
    const bool clickhouse = std::string(style) == "CLICKHOUSE";
    EXPECT_EQ(made.sql.find("CASE vandrel_leaf WHEN") == std::string::npos, clickhouse) << made.sql;
    EXPECT_EQ(made.sql.find("CASE WHEN vandrel_leaf = 9 THEN 9.500000 WHEN vandrel_leaf = 10 THEN 10.500000 "
                            "WHEN vandrel_leaf = 11 THEN 11.500000 WHEN vandrel_leaf = 12 THEN NULL") !=
                  std::string::npos,
              clickhouse)
        << made.sql;
  }
  // An array per output (DuckDB's record) keeps the NULL in its place.
  const Made made = tree_select(build(t, "DUCKDB"));
  EXPECT_NE(made.sql.find("[1.500000, 2.500000, "), std::string::npos) << made.sql;
  EXPECT_NE(made.sql.find(", 11.500000, NULL, 13.500000, "), std::string::npos) << made.sql;
  EXPECT_NE(made.sql.find(", 20.500000, 0.0][vandrel_leaf] AS p\n"), std::string::npos) << made.sql;
}

}  // namespace
}  // namespace vandrel::testing
