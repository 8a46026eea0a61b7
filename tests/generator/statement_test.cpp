// The statement: the worked example in both forms, the closings of the
// styles, rule templates and the branches of every output type.
#include <cmath>

#include "generator/CVandrel.h"
#include "tests/generator/generator_fixture.h"
#include "tests/support/cp932.h"

namespace vandrel::testing {
namespace {

using S = std::string;
const double kInf = 1.0 / 0.0;

// The rule templates are checked next to the statement because they are kept on the generator
// after it is made. In a template, %c%s%c marks the place of the branch value with one character
// on each side: a quote for text, a space for numbers.
TEST_F(GeneratorTest, WorkedExampleMsForm) {
  Made made = make(example_rule_table(), "MS");
  ASSERT_EQ(made.rc, 0) << made.error;
  EXPECT_EQ(made.sql, kExampleStatementMs);
  EXPECT_EQ(made.error, "");
  // The checks below index rule_texts 0 to 2, so a wrong count must end the test here.
  ASSERT_EQ(generator_->rule_count, 3);
  EXPECT_STREQ(generator_->rule_texts[0],
               "when (Petal_Length > -1000000000000000 and Petal_Length <= 2.450000) then %c%s%c");
  // Category rows of one variable are joined with "or" inside one pair of parentheses, and the
  // groups of a rule are joined with "and". The open upper bound appears as the large number that
  // replaced infinity.
  EXPECT_STREQ(generator_->rule_texts[1],
               "when (Color = 'red' or Color = 'blue') and (Petal_Length > 2.450000 and Petal_Length <= "
               "1000000000000000) then %c%s%c");
  EXPECT_STREQ(generator_->rule_texts[2],
               "when (Color = 'green') and (Petal_Length > 2.450000 and Petal_Length <= 1000000000000000) then "
               "%c%s%c");
}

TEST_F(GeneratorTest, NullStyleIsMs) {
  Made made = make(example_rule_table(), nullptr);
  ASSERT_EQ(made.rc, 0);
  EXPECT_STREQ(generator_->style, "MS");
  EXPECT_EQ(made.sql, kExampleStatementMs);
}

// Only exactly "MS" gets the INTO closing and "name = CASE" aliases.
TEST_F(GeneratorTest, EveryOtherStyleGetsTheFromOnlyForm) {
  // The comparison is exact, so a change of case or one trailing space is enough to leave the "MS"
  // form.
  for (const char* style : {"ms", "MS ", "ORACLE", "MYSQL", "Ms", ""}) {
    SCOPED_TRACE(std::string("style '") + style + "'");
    Made made = make(example_rule_table(), style);
    ASSERT_EQ(made.rc, 0);
    EXPECT_EQ(made.sql, kExampleStatementFromOnly);
  }
}

// Delivered as the SQL file holds it, every style makes the result table
// from the statement, in both forms: "MS" with INTO, the others in their
// database's words around the SELECT. The bare SELECT has neither.
TEST_F(GeneratorTest, ResultTableIsMadeInEveryStyle) {
  using Delivery = CVandrel::ResultDelivery;
  // The opening is expected of both forms, closing belongs to the flat form and tree_closing to
  // the tree form. For "MS" tree_closing is text from the middle of the statement, because INTO
  // comes before the derived table.
  struct Case {
    const char* style;
    Delivery delivery;
    std::string opening, closing, tree_closing;
  } cases[] = {
      {"MS", Delivery::kCreate, "SELECT\n", "INTO IrisOut\n\nFROM IrisIn;\n", "INTO IrisOut\n\nFROM (SELECT"},
      {"MS", Delivery::kSelect, "SELECT\n", "  END\n\nFROM IrisIn;\n", "  END\n\nFROM (SELECT"},
      {"ms", Delivery::kCreate, "SELECT * INTO IrisOut FROM (\nSELECT\n", "\nFROM IrisIn\n) AS vandrel_result\n",
       ") vandrel_rows\n) AS vandrel_result\n"},
      {"ORACLE", Delivery::kCreate, "CREATE TABLE IrisOut AS\nSELECT\n", "\nFROM IrisIn;\n",
       " OFFSET 0 ROWS) vandrel_rows;\n"},
      {"ORACLE", Delivery::kSelect, "SELECT\n", "\nFROM IrisIn\n", " OFFSET 0 ROWS) vandrel_rows\n"},
      {"MYSQL", Delivery::kCreate, "CREATE TABLE IrisOut AS\nSELECT\n", "\nFROM IrisIn\n",
       " LIMIT 18446744073709551615) vandrel_rows\n"},
      {"DUCKDB", Delivery::kCreate, "CREATE TABLE IrisOut AS\nSELECT\n", "\nFROM IrisIn;\n",
       " LIMIT 9223372036854775807 OFFSET 0) vandrel_rows;\n"},
      {"CLICKHOUSE", Delivery::kCreate, "CREATE TABLE IrisOut ENGINE = Log AS\nSELECT\n", "\nFROM IrisIn;\n",
       " LIMIT 9223372036854775807 OFFSET 0) vandrel_rows;\n"},
      {"POSTGRESQL", Delivery::kCreate, "CREATE TABLE IrisOut AS\nSELECT\n", "\nFROM IrisIn\n",
       " vandrel_values\nWHERE vandrel_values.column1 = vandrel_rows.vandrel_leaf\n"},
      {"SQLITE", Delivery::kCreate, "CREATE TABLE IrisOut AS\nSELECT\n", "\nFROM IrisIn;\n",
       " vandrel_values\nWHERE vandrel_values.column1 = vandrel_rows.vandrel_leaf;\n"},
      {"SQLITE", Delivery::kSelect, "SELECT\n", "\nFROM IrisIn;\n",
       " vandrel_values\nWHERE vandrel_values.column1 = vandrel_rows.vandrel_leaf;\n"},
      {"DB2", Delivery::kCreate, "CREATE TABLE IrisOut AS\nSELECT\n", "\nFROM IrisIn\n",
       " OFFSET 0) vandrel_rows\n"},
  };
  // The size check must come first: the lengths are unsigned, and for a text shorter than the
  // ending the subtraction would wrap round to a huge position.
  auto ends_with = [](const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.style) + (c.delivery == Delivery::kSelect ? " bare" : ""));
    // The delivery is set on the finished generator before the first statement is made, and the
    // flat and the tree statement below both follow it.
    build(example_rule_table(), c.style)->delivery = c.delivery;
    Made made = select();
    ASSERT_EQ(made.rc, 0) << made.error;
    EXPECT_EQ(made.sql.substr(0, c.opening.size()), c.opening);
    EXPECT_TRUE(ends_with(made.sql, c.closing)) << made.sql;
    // INTO may appear only when the table is created in style "MS" or "ms"; the other styles use
    // CREATE TABLE. Wrapping the literals in S makes this a comparison of characters and not of
    // pointers.
    EXPECT_EQ(made.sql.find("INTO") != std::string::npos,
              c.delivery == Delivery::kCreate && (c.style == S("MS") || c.style == S("ms")));
    char* tree = nullptr;
    // The assertion guards the next line, since building a string from a null pointer is
    // undefined.
    ASSERT_EQ(generator_->make_tree_select(&tree, 0), 0);
    const std::string tree_sql = tree;
    // The caller owns the returned buffer, so it is copied into a string first and then released
    // with free_buffer.
    vandrel::free_buffer(tree);
    EXPECT_EQ(tree_sql.substr(0, c.opening.size()), c.opening);
    if (c.style == S("MS")) {
      EXPECT_NE(tree_sql.find(c.tree_closing), std::string::npos) << tree_sql;
    } else {
      EXPECT_TRUE(ends_with(tree_sql, c.tree_closing)) << tree_sql;
    }
  }
}

// Kept columns come first in the result, under their own names, in both
// forms (the tree form's derived table carries them through), written as
// the style writes a name.
TEST_F(GeneratorTest, KeptColumnsComeFirst) {
  // flat_head and tree_head are the exact beginnings of the two statements, and derived is the
  // start of the inner SELECT in the tree form. Names are quoted only where needed: id stays bare,
  // while the keyword Order gets backticks in MYSQL and "the id", with its space, gets double
  // quotes in SQLITE.
  struct Case {
    const char* style;
    std::vector<std::string> kept;
    std::string flat_head, tree_head, derived;
  } cases[] = {
      {"MS", {"RowId"}, "SELECT\n      RowId\n  , Species = CASE\n", "SELECT\n      RowId\n  , Species = CASE\n",
       "FROM (SELECT RowId, CASE\n"},
      {"MYSQL", {"id", "Order"}, "SELECT\n      id\n  , `Order`\n  , CASE\n", "SELECT\n      id\n  , `Order`\n  , CASE\n",
       "FROM (SELECT id, `Order`, CASE\n"},
      // Joined to the values, whose columns are column1, column2...: the
      // kept column is taken from the scored rows.
      {"SQLITE", {"the id"}, "SELECT\n      \"the id\"\n  , CASE\n",
       "SELECT\n      vandrel_rows.\"the id\"\n  , vandrel_values.column2 AS Species\n",
       "FROM (SELECT \"the id\", CASE\n"},
      {"POSTGRESQL", {"column1"}, "SELECT\n      column1\n  , CASE\n",
       "SELECT\n      vandrel_rows.column1\n  , vandrel_values.column2 AS Species\n", "FROM (SELECT column1, CASE\n"},
      // An array per output: the kept column is the only one of its name.
      {"DUCKDB", {"column1"}, "SELECT\n      column1\n  , CASE\n", "SELECT\n      column1\n  , ['",
       "FROM (SELECT column1, CASE\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    build(example_rule_table(), c.style)->kept_columns = c.kept;
    Made made = select();
    ASSERT_EQ(made.rc, 0) << made.error;
    // Comparing the beginning, and not searching for it, is what proves that the kept columns come
    // before the outputs.
    EXPECT_EQ(made.sql.substr(0, c.flat_head.size()), c.flat_head);
    char* tree = nullptr;
    ASSERT_EQ(generator_->make_tree_select(&tree, 0), 0);
    const std::string tree_sql = tree;
    vandrel::free_buffer(tree);
    EXPECT_EQ(tree_sql.substr(0, c.tree_head.size()), c.tree_head);
    // The inner SELECT has to list the kept columns as well, or the outer one could not name them.
    EXPECT_NE(tree_sql.find(c.derived), std::string::npos) << tree_sql;
  }
}

// A kept name that names the same column as an output column (case set
// aside, "." already "_"), another kept column or the rule number, or that
// is empty, is refused before anything is written.
TEST_F(GeneratorTest, KeptColumnsThatClashAreRefused) {
  // first is the kept name that is refused and other the name it clashes with, both in the
  // spelling the message uses. With {"id", "ID"} the first entry is accepted, and the second is
  // refused against it.
  struct Case {
    std::vector<std::string> kept;
    std::string first, other;
  } cases[] = {
      {{"species"}, "species", "Species"},
      {{"id", "PROB_SETOSA"}, "PROB_SETOSA", "Prob_Setosa"},
      {{"id", "ID"}, "ID", "id"},
      {{"Vandrel_Leaf"}, "Vandrel_Leaf", "vandrel_leaf"},
      {{""}, "", "vandrel_leaf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    build(example_rule_table(), "SQLITE")->kept_columns = c.kept;
    Made made = select();
    EXPECT_EQ(made.rc, -1);
    EXPECT_EQ(made.sql, "");
    // The generator reports errors in code page 932, so the expected message is converted before
    // the comparison.
    EXPECT_EQ(made.error, to_cp932("残す列「" + c.first + "」は列「" + c.other + "」と同じ名前です。別の列名を指定してください。\n"));
    char* tree = nullptr;
    EXPECT_EQ(generator_->make_tree_select(&tree, 0), -1);
    // A refused call leaves the pointer null, so there is no buffer to release.
    EXPECT_EQ(tree, nullptr);
  }
}

// Without outputs there is no CASE to write, and the rule in the table leaves no trace: the
// statement selects every column of the source. Only the closing still depends on the style.
TEST_F(GeneratorTest, NoOutputColumn) {
  RuleTable t = condition_table({});
  t.rows = {{int32_t{1}, S("x"), S(""), -kInf, 1.0}};
  struct Case {
    const char* style;
    const char* sql;
  } cases[] = {{"MS", "SELECT *\nINTO IrisOut\n\nFROM IrisIn;\n"}, {"ORACLE", "SELECT *\nFROM IrisIn\n"}};
  for (const Case& c : cases) {
    Made made = make(t, c.style);
    ASSERT_EQ(made.rc, 0);
    EXPECT_EQ(made.sql, c.sql) << c.style;
  }
}

// Templates of single rules: groups, ranges and texts passed through.
TEST_F(GeneratorTest, RuleTemplates) {
  struct Case {
    const char* name;
    std::vector<std::vector<Value>> conditions;  // variable, category, lower, upper
    const char* expected;
  } cases[] = {
      {"range with an infinite lower bound", {{S("x"), S(""), -kInf, 2.45}},
       "when (x > -1000000000000000 and x <= 2.450000) then %c%s%c"},
      {"one group of three", {{S("x"), S("a"), 0.0, 0.0}, {S("x"), S("b"), 0.0, 0.0}, {S("x"), S("c"), 0.0, 0.0}},
       "when (x = 'a' or x = 'b' or x = 'c') then %c%s%c"},
      {"groups end at another variable",
       {{S("x"), S("a"), 0.0, 0.0}, {S("y"), S("b"), 0.0, 0.0}, {S("x"), S("c"), 0.0, 0.0}},
       "when (x = 'a') and (y = 'b') and (x = 'c') then %c%s%c"},
      {"an empty category value joins the group", {{S("x"), S("a"), 0.0, 0.0}, {S("x"), S(""), 0.0, 0.0}},
       "when (x = 'a' or x = '') then %c%s%c"},
      {"a range after a group of another variable",
       {{S("x"), S("a"), 0.0, 0.0}, {S("z"), S(""), -1.5, kInf}},
       "when (x = 'a') and (z > -1.500000 and z <= 1000000000000000) then %c%s%c"},
      {"apostrophes doubled, percent kept", {{S("p%"), S("O'Neil 100%"), 0.0, 0.0}},
       "when (\"p%\" = 'O''Neil 100%') then %c%s%c"},
      {"dots in variable names only", {{S("a.b"), S("ver.2"), 0.0, 0.0}}, "when (a_b = 'ver.2') then %c%s%c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleTable t = condition_table();
    // Every condition becomes a row with key 1, so the whole case is a single rule and its
    // template is rule_texts[0]. The output value v does not show up there, since the template
    // holds only a place for it.
    for (const auto& cond : c.conditions)
      t.rows.push_back({int32_t{1}, cond[0], cond[1], cond[2], cond[3], S("v")});
    Made made = make(t, "ORACLE");
    ASSERT_EQ(made.rc, 0) << made.error;
    // The template may contain percent signs from names and values, such as 'O''Neil 100%', so it
    // cannot be handed whole to a printf function as its format.
    EXPECT_STREQ(generator_->rule_texts[0], c.expected);
  }
}

TEST_F(GeneratorTest, PercentInNamesAndValuesIsWrittenUnchanged) {
  RuleTable t = condition_table({{"y", kCategoryColumn}});
  t.rows = {{int32_t{1}, S("x"), S("%s%d"), 0.0, 0.0, S("%c%%")}};
  Made made = make(t, "MS");
  ASSERT_EQ(made.rc, 0);
  // The output value '%c%%' is the sharpest case: if it were read as a format, its %% would shrink
  // to a single percent sign. The indentation and the line end in the search text pin down the
  // whole line.
  EXPECT_NE(made.sql.find("      when (x = '%s%d') then '%c%%'\n"), std::string::npos) << made.sql;
}

// One generator reading its cells on demand makes each statement in the
// style it has then: a category value's literal (escaped by the style) and
// the figures are the statement's own, as a fresh generator makes them.
TEST_F(GeneratorTest, EachStatementWritesItsOwnStylesLiterals) {
  RuleTable t = condition_table({{"y", kCategoryColumn}});
  t.rows = {{int32_t{1}, S("x"), S("a"), 0.0, 0.0, S("it's a\\b")},
            {int32_t{2}, S("x"), S("b"), 0.0, 0.0, S("it's a\\b")},
            {int32_t{3}, S("x"), S("c"), 0.0, 0.0, S("c")}};
  build(t, "MS");
  // This second generator reads the sheet that build has just made, so build must come first and
  // the sheet must stay alive as long as this object is used.
  CVandrel lean(sheet_.get(), "IrisIn", "IrisOut", "MS", CVandrel::CellTexts::kOnDemand);
  // Going back to "MS" after "MYSQL" would expose a literal kept over from the style before.
  for (const char* style : {"MS", "MYSQL", "MS"}) {
    SCOPED_TRACE(style);
    // The style is a character array that is read when a statement is made, so it can be changed
    // on a live generator; snprintf keeps it within its size and terminated.
    std::snprintf(generator_->style, sizeof generator_->style, "%s", style);
    std::snprintf(lean.style, sizeof lean.style, "%s", style);
    const Made made = select();
    ASSERT_EQ(made.rc, 0);
    std::string text;
    // write_select passes the statement on in pieces, and only all of them joined in order must
    // equal the text from select.
    ASSERT_EQ(lean.write_select([&](std::string_view piece) { text.append(piece); }), 0);
    EXPECT_EQ(text, made.sql);
    // The figure counts the value before escaping. The value has 8 characters, while its escaped
    // text has 9 in "MS", with the apostrophe doubled, and 10 in "MYSQL", with the backslash
    // doubled too; the figure stays 8 in both.
    EXPECT_EQ(lean.figures().longest_literal, std::string("it's a\\b").size());
  }
  // The loop ended with "MS", so this statement doubles the apostrophe and leaves the backslash
  // alone.
  EXPECT_NE(select().sql.find("then 'it''s a\\b'"), std::string::npos);
  std::snprintf(generator_->style, sizeof generator_->style, "MYSQL");
  EXPECT_NE(select().sql.find("then 'it''s a\\\\b'"), std::string::npos);
}

// Branch values and ELSE texts of the three output types.
TEST_F(GeneratorTest, BranchesAndFillsOfEveryType) {
  RuleTable t = condition_table({{"c", kCategoryColumn}, {"i", kIntegerColumn}, {"r", kRealColumn}});
  t.rows = {{int32_t{1}, S("x"), S("a"), 0.0, 0.0, S("O'Neil"), int32_t{5}, -0.5}};
  build(t, "MS");
  // The fills are plain texts set after build and before select. They go into the ELSE branch as
  // given, so -1.5 stays -1.5, while the real cell -0.5 in the branch is formatted as -0.500000.
  std::snprintf(generator_->text_fill, 1024, "N/A");
  std::snprintf(generator_->real_fill, 1024, "-1.5");
  std::snprintf(generator_->int_fill, 1024, "-7");
  Made made = select();
  ASSERT_EQ(made.rc, 0);
  // Numbers stand between two spaces where text has its quotes, which is why "then" is followed by
  // two blanks before 5 and a blank comes before the line end. An exact comparison has to keep
  // them.
  EXPECT_EQ(made.sql,
            "SELECT\n"
            "      c = CASE\n      when (x = 'a') then 'O''Neil'\n      ELSE 'N/A'\n  END\n\n"
            "  , i = CASE\n      when (x = 'a') then  5 \n      ELSE -7\n  END\n\n"
            "  , r = CASE\n      when (x = 'a') then  -0.500000 \n      ELSE -1.5\n  END\n\n"
            "INTO IrisOut\n\nFROM IrisIn;\n");

  // The fill is read afresh by each select, so the change takes effect without another build; its
  // apostrophe is doubled like that of a cell value.
  std::snprintf(generator_->text_fill, 1024, "it's");
  made = select();
  EXPECT_NE(made.sql.find("      ELSE 'it''s'\n"), std::string::npos);
  // An empty text fill still gives a quoted literal, so the ELSE branch never lacks its value.
  generator_->text_fill[0] = '\0';
  made = select();
  EXPECT_NE(made.sql.find("      ELSE ''\n"), std::string::npos);
}

// A second make_select gives the same statement (templates are remade).
TEST_F(GeneratorTest, MakeSelectTwiceGivesTheSameStatement) {
  build(example_rule_table(), "MS");
  EXPECT_EQ(select().sql, kExampleStatementMs);
  EXPECT_EQ(select().sql, kExampleStatementMs);
}

TEST_F(GeneratorTest, RuleCaseAndInListDirectly) {
  build(example_rule_table(), "MS");
  char* text = nullptr;
  // The example has three rules, numbered 0 to 2, so 3 and -1 are just outside on either side.
  // Both calls must fail and leave the pointer null.
  EXPECT_EQ(generator_->make_rule_case(3, &text), -1);
  EXPECT_EQ(generator_->make_rule_case(-1, &text), -1);
  EXPECT_EQ(text, nullptr);
  ASSERT_EQ(generator_->make_rule_case(1, &text), 0);
  EXPECT_STREQ(text,
               "when (Color = 'red' or Color = 'blue') and (Petal_Length > 2.450000 and Petal_Length <= "
               "1000000000000000) then %c%s%c");
  // The template belongs to the caller here, unlike the ones in rule_texts, which the generator
  // keeps.
  vandrel::free_buffer(text);
  std::string list;
  // The arguments are the first and last row, both included: rows 1 and 2 give red and blue.
  EXPECT_EQ(generator_->make_in_list(1, 2, &list), 0);
  EXPECT_EQ(list, "(Color = 'red' or Color = 'blue')");
  // Row 9 lies past the end of the six-row example, and the call fails instead of shortening the
  // list.
  EXPECT_EQ(generator_->make_in_list(2, 9, &list), -1);
}

}  // namespace
}  // namespace vandrel::testing
