// What the statement does so that the databases accept it: long category
// groups as IN lists (in pieces where the database limits a list), reserved
// words delimited, the style word read in any case, and the figures that
// are compared with the databases' limits.
#include <algorithm>

#include "common/messages.h"
#include "generator/CVandrel.h"
#include "generator/sql_text.h"
#include "tests/generator/generator_fixture.h"

namespace vandrel::testing {
namespace {

using S = std::string;
using vandrel::sql::Dialect;
namespace dialects = vandrel::sql::dialects;

// One rule: a category group on `zip` of `values` values z0, z1, ..., then
// a range on x.
RuleTable group_table(int values, const std::string& variable = "zip") {
  RuleTable t = condition_table();
  for (int i = 0; i < values; ++i) t.rows.push_back({int32_t{1}, variable, "z" + std::to_string(i), 0.0, 0.0, S("v")});
  t.rows.push_back({int32_t{1}, S("x"), S(""), 0.0, 1.0, S("v")});
  return t;
}

std::string values_list(int from, int to) {
  std::string list;
  for (int i = from; i < to; ++i) list += (i > from ? ", 'z" : "'z") + std::to_string(i) + "'";
  return list;
}

std::string branch_line(const std::string& sql) {
  size_t at = sql.find("      when ");
  return sql.substr(at + 6, sql.find('\n', at) - at - 6);
}

TEST_F(GeneratorTest, LongCategoryGroupsAreInLists) {
  struct Case {
    int values;
    const char* style;
    std::string condition;
  } cases[] = {
      {8, "ORACLE", "(zip = 'z0' or zip = 'z1' or zip = 'z2' or zip = 'z3' or zip = 'z4' or zip = 'z5' or "
                    "zip = 'z6' or zip = 'z7')"},
      {9, "ORACLE", "(zip IN (" + values_list(0, 9) + "))"},
      {9, "MS", "(zip IN (" + values_list(0, 9) + "))"},
      {1000, "ORACLE", "(zip IN (" + values_list(0, 1000) + "))"},
      {1001, "ORACLE", "(zip IN (" + values_list(0, 1000) + ") or zip IN ('z1000'))"},
      {2500, "oracle",
       "(zip IN (" + values_list(0, 1000) + ") or zip IN (" + values_list(1000, 2000) + ") or zip IN (" +
           values_list(2000, 2500) + "))"},
      {2500, "SQLITE", "(zip IN (" + values_list(0, 2500) + "))"},
  };
  for (const Case& c : cases) {
    Made made = make(group_table(c.values), c.style);
    ASSERT_EQ(made.rc, 0) << made.error;
    EXPECT_EQ(branch_line(made.sql), "when " + c.condition + " and (x > 0.000000 and x <= 1.000000) then 'v'")
        << c.values << " " << c.style;
  }
}

// An IN list keeps the escaping and the delimiting of the OR list.
TEST_F(GeneratorTest, InListsEscapeLikeOrLists) {
  RuleTable t = condition_table();
  for (int i = 0; i < 9; ++i) t.rows.push_back({int32_t{1}, S("Order"), i ? "v" + std::to_string(i) : S("O'N\\"), 0.0, 0.0, S("y")});
  Made made = make(t, "mysql");
  ASSERT_EQ(made.rc, 0) << made.error;
  EXPECT_EQ(branch_line(made.sql),
            "when (`Order` IN ('O''N\\\\', 'v1', 'v2', 'v3', 'v4', 'v5', 'v6', 'v7', 'v8')) then 'y'");
}

// make_in_list called on rows that name different variables (no rule
// groups them so, but the routine is public) keeps each row's own name.
TEST_F(GeneratorTest, InListOfRowsNamingDifferentVariablesStaysAnOrList) {
  RuleTable t = group_table(12);
  t.rows[11][1] = S("other");
  CVandrel* g = build(t, "SQLITE");
  std::string condition;
  ASSERT_EQ(g->make_in_list(0, 11, &condition), 0);
  const std::string tail = " or zip = 'z10' or other = 'z11')";
  EXPECT_EQ(condition.substr(condition.size() - tail.size()), tail);
}

TEST(SqlText, StyleWordsInAnyCase) {
  struct Case {
    const char* style;
    const Dialect& dialect;
  } cases[] = {
      {nullptr, dialects::kMs},          {"MS", dialects::kMs},
      {"ms", dialects::kMs},             {"Ms", dialects::kMs},
      {"MS ", dialects::kStandard},      {"MYSQL", dialects::kMysql},
      {"mysql", dialects::kMysql},       {"MySql", dialects::kMysql},
      {"MYSQL8", dialects::kStandard},   {"oracle", dialects::kOracle},
      {"PostgreSQL", dialects::kPostgresql}, {"postgres", dialects::kPostgresql},
      {"POSTGRE", dialects::kStandard},  {"SQLite3", dialects::kSqlite},
      {"sqlite4", dialects::kStandard},  {"MariaDB", dialects::kMysql},
      {"SQLite", dialects::kSqlite},     {"", dialects::kStandard},
      {"DuckDB", dialects::kDuckdb},     {"clickhouse", dialects::kClickhouse},
  };
  for (const Case& c : cases) EXPECT_EQ(vandrel::sql::dialect_of(c.style).name, c.dialect.name) << (c.style ? c.style : "null");
}

// The lists are searched by halves: out of order, a word would be missed.
TEST(SqlText, ReservedWordListsAreSortedAndCaseBlind) {
  for (const Dialect* d : vandrel::sql::all_dialects()) {
    auto words = d->reserved_words;
    ASSERT_GE(words.size(), 100u);
    EXPECT_TRUE(std::adjacent_find(words.begin(), words.end(), std::greater_equal<>()) == words.end())
        << d->name;
    for (std::string_view w : words) {
      EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }))
          << w;
    }
  }
  struct Case {
    const char* name;
    const Dialect& dialect;
    bool reserved;
  } cases[] = {
      {"Group", dialects::kMs, true},       {"KEY", dialects::kMs, true},        {"Level", dialects::kMs, false},
      {"level", dialects::kOracle, true},   {"Rows", dialects::kOracle, true},   {"Rank", dialects::kOracle, false},
      {"Rank", dialects::kMysql, true},     {"key", dialects::kMysql, true},     {"Date", dialects::kMysql, false},
      {"Date", dialects::kStandard, true},  {"Key", dialects::kSqlite, true},    {"Values", dialects::kPostgresql, false},
      {"Year", dialects::kPostgresql, false}, {"Count", dialects::kPostgresql, false}, {"Key", dialects::kPostgresql, false},
      {"Date", dialects::kPostgresql, false}, {"Value", dialects::kPostgresql, false}, {"order", dialects::kPostgresql, true},
      {"Left", dialects::kPostgresql, true},  {"VERBOSE", dialects::kPostgresql, true}, {"User", dialects::kPostgresql, true},
      {"ADD", dialects::kMs, true},         {"WRITETEXT", dialects::kMs, true},  {"ZEROFILL", dialects::kMysql, true},
      {"Species", dialects::kStandard, false}, {"Groups", dialects::kMs, false}, {"Grou", dialects::kMs, false},
      {"", dialects::kMs, false},
  };
  for (const Case& c : cases) EXPECT_EQ(vandrel::sql::is_reserved_word(c.name, c.dialect), c.reserved) << c.name;
}

TEST_F(GeneratorTest, ReservedWordsAreDelimitedWhereverANameIsWritten) {
  RuleTable t = condition_table({{"Order", kCategoryColumn}, {"Rank", kRealColumn}});
  t.rows = {{int32_t{1}, S("Key"), S("a"), 0.0, 0.0, S("v"), 1.0},
            {int32_t{1}, S("Level"), S(""), 0.0, 1.0, S("v"), 1.0}};
  struct Case {
    const char* style;
    const char* branch;
    const char* names;
  } cases[] = {
      {"MS", "when ([Key] = 'a') and (Level > 0.000000 and Level <= 1.000000) then 'v'", "[Order] = CASE|Rank = CASE"},
      {"MYSQL", "when (`Key` = 'a') and (Level > 0.000000 and Level <= 1.000000) then 'v'", "END AS `Order`|END AS `Rank`"},
      {"ORACLE", "when (Key = 'a') and (\"LEVEL\" > 0.000000 and \"LEVEL\" <= 1.000000) then 'v'",
       "END AS \"ORDER\"|END AS Rank"},
      {"POSTGRESQL", "when (Key = 'a') and (Level > 0.000000 and Level <= 1.000000) then 'v'",
       "END AS \"order\"|END AS Rank"},
      {"SQLITE", "when (\"Key\" = 'a') and (Level > 0.000000 and Level <= 1.000000) then 'v'",
       "END AS \"Order\"|END AS \"Rank\""},
  };
  for (const Case& c : cases) {
    Made made = make(t, c.style);
    ASSERT_EQ(made.rc, 0) << made.error;
    EXPECT_EQ(branch_line(made.sql), c.branch) << c.style;
    std::string names = c.names;
    size_t bar = names.find('|');
    EXPECT_NE(made.sql.find(names.substr(0, bar)), std::string::npos) << c.style << "\n" << made.sql;
    EXPECT_NE(made.sql.find(names.substr(bar + 1)), std::string::npos) << c.style << "\n" << made.sql;
  }
}

// A name is delimited only where the database needs it, and then means
// what the bare name would: a reserved word folded as the database folds a
// bare name; Oracle's "$" and "#" after the first character stand bare;
// every name delimited as written when asked; a qualified table name
// written part by part.
TEST(SqlText, NamesMeanWhatABareNameMeans) {
  struct Case {
    const char* name;
    const Dialect& dialect;
    bool delimit_all;
    const char* identifier;  // append_name
    const char* table;       // append_table_name
  } cases[] = {
      {"Year", dialects::kPostgresql, false, "Year", "Year"},
      {"Order", dialects::kPostgresql, false, "\"order\"", "\"order\""},
      {"Order", dialects::kOracle, false, "\"ORDER\"", "\"ORDER\""},
      {"Order", dialects::kStandard, false, "\"ORDER\"", "\"ORDER\""},
      {"Order", dialects::kSqlite, false, "\"Order\"", "\"Order\""},
      {"Order", dialects::kMysql, false, "`Order`", "`Order`"},
      {"Order", dialects::kMs, false, "[Order]", "[Order]"},
      {"Order", dialects::kPostgresql, true, "\"Order\"", "\"Order\""},
      {"Year", dialects::kPostgresql, true, "\"Year\"", "\"Year\""},
      {"my col", dialects::kPostgresql, false, "\"my col\"", "\"my col\""},
      {"amt$", dialects::kOracle, false, "amt$", "amt$"},
      {"no#", dialects::kOracle, false, "no#", "no#"},
      {"$amt", dialects::kOracle, false, "\"$amt\"", "\"$amt\""},
      {"amt$", dialects::kPostgresql, false, "\"amt$\"", "\"amt$\""},
      {"hr.scores", dialects::kPostgresql, false, "\"hr.scores\"", "hr.scores"},
      {"hr.Order", dialects::kPostgresql, false, "\"hr.Order\"", "hr.\"order\""},
      {"hr.scores", dialects::kSqlite, true, "\"hr.scores\"", "\"hr\".\"scores\""},
      {"hr.my scores", dialects::kMysql, false, "`hr.my scores`", "hr.`my scores`"},
      {"\"My Schema\".T", dialects::kPostgresql, false, "\"\"\"My Schema\"\".T\"", "\"My Schema\".T"},
      {"[dbo].[a.b]", dialects::kMs, false, "[[dbo]].[a.b]]]", "[dbo].[a.b]"},
      {"hr..x", dialects::kPostgresql, false, "\"hr..x\"", "\"hr..x\""},
      {"hr.", dialects::kPostgresql, false, "\"hr.\"", "\"hr.\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::string(c.dialect.name));
    std::string identifier, table;
    vandrel::sql::append_name(&identifier, c.name, c.dialect, c.delimit_all);
    vandrel::sql::append_table_name(&table, c.name, c.dialect, c.delimit_all);
    EXPECT_EQ(identifier, c.identifier);
    EXPECT_EQ(table, c.table);
  }
  // The INTO form keeps the target and result as they are given.
  EXPECT_EQ(vandrel::sql::written_table_name("dbo.Order x", {&dialects::kMs, true}, false), "dbo.Order x");
  EXPECT_EQ(vandrel::sql::written_table_name("dbo.Order", {&dialects::kMs, true}, true), "[dbo].[Order]");
  EXPECT_EQ(vandrel::sql::written_table_name("dbo.Order", {&dialects::kMs, false}, false), "dbo.[Order]");
}

// The rule both statement writers hold kept columns to: a name of its own
// among the result's columns and the other kept columns, ASCII case set
// aside, a double-byte character compared byte for byte.
TEST(SqlText, KeptColumnClashes) {
  struct Case {
    std::vector<std::string_view> columns;
    std::vector<std::string> kept;
    bool clash;
    const char* kept_name;
    const char* other;
  } cases[] = {
      {{"vandrel_leaf", "Species"}, {"id", "batch"}, false, "", ""},
      {{"vandrel_leaf", "Species"}, {"id", "SPECIES"}, true, "SPECIES", "Species"},
      {{"prediction", "m0"}, {"M0", "prediction"}, true, "M0", "m0"},
      {{"vandrel_leaf"}, {"id", "Id"}, true, "Id", "id"},
      {{"vandrel_leaf"}, {"id", ""}, true, "", "vandrel_leaf"},
      // "\x83\x41" (ア) and "\x83\x61" (ナ) differ only where an ASCII
      // letter's case would: they are two names.
      {{"\x83\x41"}, {"\x83\x61"}, false, "", ""},
      {{"\x83\x41" "a"}, {"\x83\x41" "A"}, true, "\x83\x41" "A", "\x83\x41" "a"},
      {{}, {}, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.kept));
    const auto clash = vandrel::sql::find_kept_clash(c.columns, c.kept);
    ASSERT_EQ(clash.has_value(), c.clash);
    if (!c.clash) continue;
    EXPECT_EQ(clash->kept, c.kept_name);
    EXPECT_EQ(clash->other, c.other);
  }
}

TEST_F(GeneratorTest, FiguresCountWhatTheStatementHolds) {
  // Rule 1: a group of 2 (OR form: 2 names, 2 values) and a range (2 names,
  // 2 bounds); rule 2: a group of 10 (IN form: 1 name, 10 values).
  RuleTable t = condition_table({{"c", kCategoryColumn}, {"r", kRealColumn}});
  t.rows = {{int32_t{1}, S("a"), S("p"), 0.0, 0.0, S("long value"), 1.0},
            {int32_t{1}, S("a"), S("it's"), 0.0, 0.0, S("long value"), 1.0},
            {int32_t{1}, S("x"), S(""), 0.0, 1.0, S("long value"), 1.0}};
  for (int i = 0; i < 10; ++i) t.rows.push_back({int32_t{2}, S("b"), "q" + std::to_string(i), 0.0, 0.0, S("w"), 2.0});
  build(t, "MS");
  std::snprintf(generator_->text_fill, 1024, "%s", "a fill of 17 byte");
  Made made = select();
  ASSERT_EQ(made.rc, 0) << made.error;
  const StatementFigures& f = generator_->figures();
  EXPECT_EQ(f.bytes, made.sql.size());
  // 8 + 11 in the conditions, a THEN value per rule, the ELSE value.
  EXPECT_EQ(f.case_terms, 19u + 2u + 1u);
  EXPECT_EQ(f.case_arguments, 5u);
  EXPECT_EQ(f.longest_literal, 17u);

  // The figures are those of the last statement made.
  std::snprintf(generator_->text_fill, 1024, "%s", "");
  select();
  EXPECT_EQ(generator_->figures().longest_literal, 10u);
}

// A rule row without a variable name has nothing to compare.
TEST_F(GeneratorTest, EmptyVariableNamesOfRulesAreRefused) {
  RuleTable t = condition_table();
  t.rows = {{int32_t{1}, S("x"), S("a"), 0.0, 0.0, S("v")}, {int32_t{2}, S(""), S(""), 0.0, 1.0, S("v")}};
  Made made = make(t, "SQLITE");
  EXPECT_EQ(made.rc, -1);
  EXPECT_TRUE(made.statement_null);
  char expected[1024];
  std::snprintf(expected, sizeof expected, msg::kMsgGenEmptyVariable, 2);
  EXPECT_EQ(made.error, expected);
}

}  // namespace
}  // namespace vandrel::testing

// ClickHouse reads texts and delimited names as bytes with backslash
// escapes, and takes only ASCII names bare: a Shift-JIS trail byte 0x5C is
// escaped, a double-byte name delimited.
TEST(SqlText, ClickhouseTextsAreBytes) {
  struct Case {
    const char* name;
    const char* identifier;
    const char* literal;
  } cases[] = {
      {"\x83\x5C", "\"\x83\x5C\x5C\"", "\x83\x5C\x5C"},
      {"\x94\x84\x8F\xE3", "\"\x94\x84\x8F\xE3\"", "\x94\x84\x8F\xE3"},
      {"it's\"", "\"it's\"\"\"", "it''s\""},
      {"plain_1", "plain_1", "plain_1"},
  };
  for (const Case& c : cases) {
    std::string identifier, literal;
    vandrel::sql::append_identifier(&identifier, c.name, vandrel::sql::dialects::kClickhouse);
    vandrel::sql::append_literal_body(&literal, c.name, vandrel::sql::dialects::kClickhouse);
    EXPECT_EQ(identifier, c.identifier);
    EXPECT_EQ(literal, c.literal);
  }
}

// DuckDB reads a number with a point as a DECIMAL, converted to a double
// exactly only up to 15 digits: a longer one is written as a double, with
// an exponent. The other engines read every number as a double.
TEST(SqlText, DuckdbLongPointNumbersGetAnExponent) {
  struct Case {
    const char* text;
    const char* duckdb;
  } cases[] = {
      {"0.500000", "0.500000"},
      {"0.09999999999999999", "0.09999999999999999e0"},
      {"-3.2500000000000004", "-3.2500000000000004e0"},
      {"123456789.123456", "123456789.123456"},
      {"1234567890.123456", "1234567890.123456e0"},
      {"0.00000000000000000000012", "0.00000000000000000000012e0"},
      {"1e-07", "1e-07"},
      {"1000000000000000", "1000000000000000"},
      {"-1000000000000000", "-1000000000000000"},
  };
  for (const Case& c : cases) {
    std::string duckdb, sqlite;
    vandrel::sql::append_number(&duckdb, c.text, vandrel::sql::dialects::kDuckdb);
    vandrel::sql::append_number(&sqlite, c.text, vandrel::sql::dialects::kSqlite);
    EXPECT_EQ(duckdb, c.duckdb);
    EXPECT_EQ(sqlite, c.text);
  }
}
