// What the statement does with values and names that would otherwise give
// wrong results or a statement that another text could change: exact
// bounds, non-finite values, delimited names, escaped literals, refusals.
#include <cmath>
#include <stdexcept>

#include "common/format_text.h"
#include "common/messages.h"
#include "generator/CVandrel.h"
#include "generator/sql_text.h"
#include "tests/generator/generator_fixture.h"

namespace vandrel::testing {
namespace {

using S = std::string;
using vandrel::sql::Dialect;
namespace dialects = vandrel::sql::dialects;
const double kInf = 1.0 / 0.0;

// The text a bound is written with.
std::string g_text(double value) {
  if (std::isinf(value)) return value < 0 ? "-1000000000000000" : "1000000000000000";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lf", value);
  return buf;
}

using vandrel::format_text;

TEST_F(GeneratorTest, BoundsKeepTheirExactValue) {
  struct Case {
    double bound;
    const char* text;
  } cases[] = {
      {2.45, "2.450000"},                       // "%lf" reads back exactly
      {-0.75, "-0.750000"},
      {1e20, "100000000000000000000.000000"},
      {0.0012345, "0.0012345"},                 // six decimals would lose it
      {2.4500000476837158, "2.450000047683716"},  // a float threshold
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-7, "1e-07"},
      {-kInf, "-1000000000000000"},
  };
  for (const Case& c : cases) {
    RuleTable t = condition_table();
    t.rows = {{int32_t{1}, S("x"), S(""), c.bound, c.bound, S("v")}};
    CVandrel* g = build(t);
    EXPECT_STREQ(g->cells[0][4], c.text) << c.bound;
    EXPECT_STREQ(g->cells[0][3], c.text) << c.bound;
  }
}

TEST_F(GeneratorTest, RealOutputsThatAreNotFiniteAreNull) {
  RuleTable t = condition_table({{"r", kRealColumn}});
  t.rows = {{int32_t{1}, S("x"), S("a"), 0.0, 0.0, kInf},
            {int32_t{2}, S("x"), S("b"), 0.0, 0.0, -kInf},
            {int32_t{3}, S("x"), S("c"), 0.0, 0.0, std::nan("")},
            {int32_t{4}, S("x"), S("d"), 0.0, 0.0, 0.0012345}};
  Made made = make(t, "ORACLE");
  ASSERT_EQ(made.rc, 0);
  EXPECT_EQ(made.sql,
            "SELECT\n      CASE\n"
            "      when (x = 'a') then  NULL \n"
            "      when (x = 'b') then  NULL \n"
            "      when (x = 'c') then  NULL \n"
            "      when (x = 'd') then  0.0012345 \n"
            "      ELSE 0.0\n  END AS r\n\nFROM IrisIn\n");
}

TEST_F(GeneratorTest, BoundsThatAreNotNumbersAreRefused) {
  struct Case {
    const char* name;
    int32_t bound_type;
    Value lower;
    Value upper;
    int row;  // 0-based row of the refusal, -1 for none
    const char* column;
    const char* text;
  } cases[] = {
      {"NaN lower bound", kRealColumn, std::nan(""), 1.0, 1, "lower", "1.#QNAN0"},
      {"NaN upper bound", kRealColumn, 0.0, -std::nan(""), 1, "upper", "-1.#IND00"},
      {"integer bounds", kIntegerColumn, int32_t{-3}, int32_t{2}, -1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleTable t = condition_table();
    t.columns[3].type = c.bound_type;
    t.columns[4].type = c.bound_type;
    Value zero = c.bound_type == kRealColumn ? Value(0.0) : Value(int32_t{0});
    // A NaN in the bounds of a category row is never written.
    t.rows = {{int32_t{1}, S("x"), S("a"), c.lower, c.upper, S("v")},
              {int32_t{1}, S("y"), S(""), c.lower, c.upper, S("v")},
              {int32_t{2}, S("y"), S(""), zero, zero, S("w")}};
    Made made = make(t, "MS");
    if (c.row < 0) {
      EXPECT_EQ(made.rc, 0) << made.error;
      continue;
    }
    EXPECT_EQ(made.rc, -1);
    EXPECT_TRUE(made.statement_null);
    EXPECT_EQ(made.error, format_text(msg::kMsgGenBoundNotNumber, c.row + 1, c.column, c.text));
  }
}

// The condition columns are read by position: a table laid out otherwise is
// refused with the layout it should have, before any statement is made.
TEST_F(GeneratorTest, ConditionColumnsOfTheWrongTypeAreRefused) {
  struct Case {
    const char* name;
    int32_t types[5];  // key, variable, category, lower, upper
  } cases[] = {
      {"lower bound of texts", {kIntegerColumn, kCategoryColumn, kCategoryColumn, kCategoryColumn, kRealColumn}},
      {"variable column of reals", {kIntegerColumn, kRealColumn, kCategoryColumn, kRealColumn, kRealColumn}},
      {"category column of integers", {kIntegerColumn, kCategoryColumn, kIntegerColumn, kRealColumn, kRealColumn}},
      {"text bounds", {kIntegerColumn, kCategoryColumn, kCategoryColumn, kCategoryColumn, kCategoryColumn}},
      {"upper bound of texts", {kCategoryColumn, kCategoryColumn, kCategoryColumn, kRealColumn, kCategoryColumn}},
  };
  auto cell = [](int32_t type) {
    return type == kCategoryColumn ? Value(S("1")) : type == kIntegerColumn ? Value(int32_t{1}) : Value(1.0);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleTable t = condition_table();
    t.rows.emplace_back();
    for (int j = 0; j < 5; ++j) {
      t.columns[j].type = c.types[j];
      t.rows[0].push_back(cell(c.types[j]));
    }
    t.rows[0].push_back(S("v"));
    Made made = make(t);
    EXPECT_EQ(made.rc, -1);
    EXPECT_TRUE(made.statement_null);
    EXPECT_EQ(made.error, msg::kMsgGenLayout);
  }
  // Any key type, integer or real bounds: accepted.
  for (int32_t key : {kCategoryColumn, kIntegerColumn, kRealColumn}) {
    for (int32_t bound : {kIntegerColumn, kRealColumn}) {
      RuleTable t = condition_table();
      t.columns[0].type = key;
      t.columns[3].type = t.columns[4].type = bound;
      t.rows = {{cell(key), S("x"), S(""), cell(bound), bound == kRealColumn ? Value(2.0) : Value(int32_t{2}), S("v")}};
      EXPECT_EQ(make(t).rc, 0) << key << " " << bound;
    }
  }
}

// Where the replacement of an open side (+-10^15) would contradict the
// finite bound, the open side is left out; a finite lower bound that is not
// below the upper one is written but warned about, naming the rule.
TEST_F(GeneratorTest, RangesThatCouldNeverMatch) {
  struct Case {
    const char* name;
    double lower, upper;
    const char* condition;
    bool warned;
  } cases[] = {
      {"above 10^15, open above", 1.6e15, kInf, "(x > 1600000000000000.000000)", false},
      {"at 10^15, open above", 1e15, kInf, "(x > 1000000000000000.000000)", false},
      {"below -10^15, open below", -kInf, -2e15, "(x <= -2000000000000000.000000)", false},
      {"just inside, open above", 999999999999999.0, kInf,
       "(x > 999999999999999.000000 and x <= 1000000000000000)", false},
      {"both open", -kInf, kInf, "(x > -1000000000000000 and x <= 1000000000000000)", false},
      // An infinite bound on the wrong side is no finite bound to keep.
      {"-infinity on both sides", -kInf, -kInf, "(x > -1000000000000000 and x <= -1000000000000000)", false},
      {"+infinity on both sides", kInf, kInf, "(x > 1000000000000000 and x <= 1000000000000000)", false},
      {"lower equals upper", 2.0, 2.0, "(x > 2.000000 and x <= 2.000000)", true},
      {"lower above upper", 3.5, -1.0, "(x > 3.500000 and x <= -1.000000)", true},
      {"ordinary", -1.0, 3.5, "(x > -1.000000 and x <= 3.500000)", false},
      // Lower and upper columns swapped: every rule is impossible.
      {"swapped, -infinity above", 2.45, -kInf, "(x > 2.450000 and x <= -1000000000000000)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleTable t = condition_table();
    t.rows = {{int32_t{7}, S("x"), S(""), c.lower, c.upper, S("v")}};
    Made made = make(t, "ORACLE");
    ASSERT_EQ(made.rc, 0) << made.error;
    EXPECT_NE(made.sql.find("      when " + S(c.condition) + " then 'v'\n"), S::npos) << made.sql;
    std::string warning;
    if (c.warned) {
      char buf[1024];
      std::snprintf(buf, sizeof buf, msg::kMsgGenNeverMatches, "7", 1, g_text(c.lower).c_str(),
                    g_text(c.upper).c_str());
      warning = buf;
    }
    EXPECT_EQ(generator_->warning_message(), warning);
  }
}

// A predicted real keeps its six-decimal text unless that text reads back
// more than one part in a million away; then the shortest exact text.
TEST_F(GeneratorTest, SmallRealOutputsKeepTheirValue) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1e-7, "1e-07"},          {0.00012345, "0.00012345"}, {-0.0000004, "-4e-07"},
      {0.979166666, "0.979167"}, {2.45, "2.450000"},        {123456.7, "123456.700000"},
      {0.0, "0.000000"},        {1e20, "100000000000000000000.000000"},
  };
  for (const Case& c : cases) {
    RuleTable t = condition_table({{"r", kRealColumn}});
    t.rows = {{int32_t{1}, S("x"), S("a"), 0.0, 0.0, c.value}};
    Made made = make(t, "ORACLE");
    ASSERT_EQ(made.rc, 0);
    EXPECT_NE(made.sql.find("then  " + S(c.text) + " \n"), S::npos) << c.value << "\n" << made.sql;
  }
}

TEST(SqlText, Identifiers) {
  struct Case {
    const char* name;
    const Dialect& dialect;
    const char* written;
  } cases[] = {
      {"Petal_Length", dialects::kMs, "Petal_Length"},
      {"_z9", dialects::kStandard, "_z9"},
      {"\x94\x84\x8F\xE3", dialects::kMysql, "\x94\x84\x8F\xE3"},  // double-byte characters
      // A double-byte character whose trail byte is an ASCII sign: a
      // database reading bytes would see the sign on its own.
      {"\x83\x5C", dialects::kStandard, "\"\x83\x5C\""},
      {"\x83{", dialects::kStandard, "\"\x83{\""},
      {"\x83{", dialects::kMs, "[\x83{]"},
      {"\x83\x60", dialects::kMysql, "`\x83\x60`"},
      {"\x83\x65\x83_", dialects::kStandard, "\x83\x65\x83_"},  // trail bytes "e" and "_"
      {"\xB1\xB2", dialects::kMs, "\xB1\xB2"},                      // single-byte katakana
      {"\xB1\xB2", dialects::kStandard, "\xB1\xB2"},
      {"\xB1\xB2", dialects::kMysql, "`\xB1\xB2`"},
      {"1st", dialects::kMs, "[1st]"},
      {"x y", dialects::kMs, "[x y]"},
      {"br]acket", dialects::kMs, "[br]]acket]"},
      {"\x81]x y", dialects::kMs, "[\x81]x y]"},  // "]" as a trail byte is no delimiter
      {"back`tick", dialects::kMysql, "`back``tick`"},
      {"q\"uote", dialects::kStandard, "\"q\"\"uote\""},
      {"q\"uote", dialects::kMs, "[q\"uote]"},
      {"x); DROP TABLE t; --", dialects::kStandard, "\"x); DROP TABLE t; --\""},
      {"x); DROP TABLE t; --", dialects::kMysql, "`x); DROP TABLE t; --`"},
      {"a-b", dialects::kStandard, "\"a-b\""},
      {"per%cent", dialects::kStandard, "\"per%cent\""},
      {"\x81", dialects::kStandard, "\"\x81\""},  // a lead byte without its trail byte
      {"", dialects::kStandard, "\"\""},
  };
  for (const Case& c : cases) {
    std::string out;
    vandrel::sql::append_identifier(&out, c.name, c.dialect);
    EXPECT_EQ(out, c.written) << c.name << " " << c.dialect.name;
  }
}

TEST(SqlText, LiteralBodies) {
  struct Case {
    const char* text;
    const Dialect& dialect;
    const char* written;
  } cases[] = {
      {"O'Neil", dialects::kMs, "O''Neil"},
      {"it''s", dialects::kStandard, "it''''s"},
      {"a\\b", dialects::kStandard, "a\\b"},
      {"a\\b", dialects::kMs, "a\\b"},
      {"a\\b'", dialects::kMysql, "a\\\\b''"},
      {"\x83\x5C\x83t", dialects::kMysql, "\x83\x5C\x83t"},  // a trail byte, not a backslash
      {"\\\x83\x5C\\", dialects::kMysql, "\\\\\x83\x5C\\\\"},
      {"100%", dialects::kMysql, "100%"},
  };
  for (const Case& c : cases) {
    std::string out;
    vandrel::sql::append_literal_body(&out, c.text, c.dialect);
    EXPECT_EQ(out, c.written) << c.text;
  }
}

TEST(SqlText, NumberLiterals) {
  for (const char* yes : {"0", "-1000000000000000", "2.450000", "1e-07", "+2", ".5", "5.", "-1.5E+3"})
    EXPECT_TRUE(vandrel::sql::is_number_literal(yes)) << yes;
  for (const char* no : {"", "-", ".", "1e", "1e+", "1.#QNAN0", "nan", "inf", " 1", "1 ", "1;", "0x10"})
    EXPECT_FALSE(vandrel::sql::is_number_literal(no)) << no;
}

// Names and literals in whole statements, per style.
TEST_F(GeneratorTest, NamesAndLiteralsInTheStatement) {
  RuleTable t = condition_table({{"score value", kCategoryColumn}});
  t.rows = {{int32_t{1}, S("my.var x"), S("a\\'b"), 0.0, 0.0, S("c:\\d")}};
  struct Case {
    const char* style;
    const char* sql;
  } cases[] = {
      {"MS",
       "SELECT\n      [score value] = CASE\n      when ([my_var x] = 'a\\''b') then 'c:\\d'\n"
       "      ELSE ''\n  END\n\nINTO IrisOut\n\nFROM IrisIn;\n"},
      {"MYSQL",
       "SELECT\n      CASE\n      when (`my_var x` = 'a\\\\''b') then 'c:\\\\d'\n"
       "      ELSE ''\n  END AS `score value`\n\nFROM IrisIn\n"},
      {"ORACLE",
       "SELECT\n      CASE\n      when (\"my_var x\" = 'a\\''b') then 'c:\\d'\n"
       "      ELSE ''\n  END AS \"score value\"\n\nFROM IrisIn\n"},
  };
  for (const Case& c : cases) {
    Made made = make(t, c.style);
    ASSERT_EQ(made.rc, 0);
    EXPECT_EQ(made.sql, c.sql) << c.style;
  }
}

TEST_F(GeneratorTest, TablesWithoutAStatementAreRefused) {
  char four_columns[1024];
  std::snprintf(four_columns, sizeof four_columns, msg::kMsgGenTooFewColumns, 4);
  RuleTable four;
  four.columns = {{"rule", kIntegerColumn}, {"variable", kCategoryColumn}, {"category", kCategoryColumn},
                  {"lower", kRealColumn}};
  four.rows = {{int32_t{1}, S("x"), S("a"), 0.0}};
  RuleTable no_rows = condition_table();
  struct Case {
    const char* name;
    RuleTable table;
    std::string error;
  } cases[] = {
      {"four columns", four, four_columns},
      {"no rows", no_rows, msg::kMsgGenNoRule},
  };
  for (const Case& c : cases) {
    Made made = make(c.table);
    EXPECT_EQ(made.rc, -1) << c.name;
    EXPECT_TRUE(made.statement_null) << c.name;
    EXPECT_EQ(made.error, c.error) << c.name;
  }
}

// Memory that cannot be had gives -2 and no statement, whichever
// allocation it is.
TEST_F(GeneratorTest, MemoryFailuresGiveNoStatement) {
  build(example_rule_table());
  size_t statement_block = select().sql.size() + 1;
  struct Case {
    const char* name;
    std::function<bool(size_t)> hook;
  } cases[] = {
      {"every allocation", [](size_t) { return true; }},
      {"the statement block", [&](size_t n) { return n == statement_block; }},
  };
  for (const Case& c : cases) {
    vandrel::set_alloc_failure_hook(c.hook);
    Made made = select();
    vandrel::set_alloc_failure_hook({});
    EXPECT_EQ(made.rc, -2) << c.name;
    EXPECT_TRUE(made.statement_null) << c.name;
    EXPECT_EQ(made.error, msg::kMsgGenMemory) << c.name;
  }
  EXPECT_EQ(select().rc, 0);
}

// A failure that is not memory running out is reported as what it was: a
// sink that cannot take the statement (a disk that fails) gives -1 and its
// reason, and a memory failure inside the sink is still memory.
TEST_F(GeneratorTest, FailuresOtherThanMemoryAreNotCalledMemory) {
  class FailingSink : public KeepingSink {
   public:
    explicit FailingSink(bool memory) : memory_(memory) {}
    void put(std::string_view piece) override {
      if (text.size() > 20) {
        if (memory_) throw std::bad_alloc();
        throw std::runtime_error("disk gone");
      }
      KeepingSink::put(piece);
    }

   private:
    bool memory_;
  };
  struct Case {
    bool memory;
    int rc;
    std::string error;
  } cases[] = {
      {false, -1, vandrel::format_text(msg::kMsgGenFailed, "disk gone")},
      {true, -2, msg::kMsgGenMemory},
  };
  build(example_rule_table());
  for (const Case& c : cases) {
    FailingSink sink(c.memory);
    EXPECT_EQ(generator_->write_select(sink), c.rc);
    EXPECT_EQ(generator_->error_message(), c.error);
  }
  EXPECT_EQ(select().rc, 0);
}

}  // namespace
}  // namespace vandrel::testing
