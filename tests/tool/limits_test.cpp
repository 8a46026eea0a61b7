// What the vandrel command does about the databases' own rules: the guard in
// each database's language, output names the databases would refuse, and
// warnings for statements beyond the databases' documented limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/format_text.h"
#include "common/messages.h"
#include "tests/support/scratch_root.h"
#include "tests/tool/rule_table_file.h"
#include "tool/convert_rule_table.h"
#include "tool/drop_guard.h"
#include "tool/size_warnings.h"
#include "tool/sql_output.h"

namespace vandrel::testing {
namespace {

namespace fs = std::filesystem;
using sql::Dialect;
namespace dialects = sql::dialects;
using S = std::string;

// The guard drops the table the statement makes: the result's name as the
// statement writes it (the INTO form's as given; elsewhere bare where the
// database takes it bare, qualified names part by part).
TEST(DropGuard, EachDatabaseInItsOwnLanguage) {
  struct Case {
    const char* name;
    const Dialect& dialect;
    bool into_form;
    const char* guard;
  } cases[] = {
      {"O'Brien", dialects::kMs, true, "IF OBJECT_ID (N'O''Brien', N'U') IS NOT NULL DROP TABLE O'Brien;"},
      {"Order", dialects::kMs, false, "IF OBJECT_ID (N'[Order]', N'U') IS NOT NULL DROP TABLE [Order];"},
      {"res`ult", dialects::kMysql, false, "DROP TABLE IF EXISTS `res``ult`;"},
      {"IrisOut", dialects::kSqlite, false, "DROP TABLE IF EXISTS IrisOut;"},
      {"a\"b", dialects::kStandard, false, "DROP TABLE IF EXISTS \"a\"\"b\";"},
      {"Order", dialects::kPostgresql, false, "SET jit = off;\nDROP TABLE IF EXISTS \"order\";"},
      {"hr.Scores", dialects::kPostgresql, false, "SET jit = off;\nDROP TABLE IF EXISTS hr.Scores;"},
      {"hr.my scores", dialects::kSqlite, false, "DROP TABLE IF EXISTS hr.\"my scores\";"},
      // Inside the dynamic SQL literal the apostrophe is doubled once more.
      {"O'Brien", dialects::kOracle, false,
       "BEGIN\n  EXECUTE IMMEDIATE 'DROP TABLE \"O''Brien\"';\nEXCEPTION\n  WHEN OTHERS THEN\n"
       "    IF SQLCODE != -942 THEN\n      RAISE;\n    END IF;\nEND;\n/"},
      {"hr.Order", dialects::kOracle, false,
       "BEGIN\n  EXECUTE IMMEDIATE 'DROP TABLE hr.\"ORDER\"';\nEXCEPTION\n  WHEN OTHERS THEN\n"
       "    IF SQLCODE != -942 THEN\n      RAISE;\n    END IF;\nEND;\n/"},
  };
  for (const Case& c : cases) {
    const std::string written = sql::written_table_name(c.name, {&c.dialect, c.into_form}, false);
    EXPECT_EQ(make_drop_guard(written, c.dialect), c.guard) << c.name;
  }
}

// Each limit at its edge: the figure at the limit passes, one more warns.
TEST(SizeWarnings, OneAboveEachLimitWarnsAndTheLimitItselfDoesNot) {
  struct Case {
    const char* name;
    const Dialect& dialect;
    StatementFigures figures;
    uint64_t file_bytes;
    std::vector<std::string> warnings;
  } cases[] = {
      {"MS terms at the limit", dialects::kMs, {1000, 65535, 0, 0}, 1100, {}},
      {"MS terms above", dialects::kMs, {1000, 65536, 0, 0}, 1100,
       {format_text(msg::kMsgWarnMsExpression, "65536")}},
      {"MS batch at the limit", dialects::kMs, {268435000, 10, 0, 0}, 268435456, {}},
      {"MS batch above", dialects::kMs, {268435000, 10, 0, 0}, 268435457,
       {format_text(msg::kMsgWarnMsBatch, "268435457")}},
      {"ORACLE arguments at the limit", dialects::kOracle, {1000, 0, 65535, 4000}, 1200, {}},
      {"ORACLE arguments and literal above", dialects::kOracle, {1000, 0, 65537, 4001}, 1200,
       {format_text(msg::kMsgWarnOracleArguments, "65537"), format_text(msg::kMsgWarnOracleLiteral, "4001")}},
      {"MYSQL at 16 MB", dialects::kMysql, {16777216, 0, 0, 0}, 16777300, {}},
      {"MYSQL above 16 MB", dialects::kMysql, {16777217, 0, 0, 0}, 16777300,
       {format_text(msg::kMsgWarnMariadbPacket, "16777217")}},
      {"MYSQL at 64 MB", dialects::kMysql, {67108864, 0, 0, 0}, 67108900,
       {format_text(msg::kMsgWarnMariadbPacket, "67108864")}},
      {"MYSQL above 64 MB", dialects::kMysql, {67108865, 0, 0, 0}, 67108900,
       {format_text(msg::kMsgWarnMariadbPacket, "67108865"), format_text(msg::kMsgWarnMysqlPacket, "67108865")}},
      // Another database's limits are not this one's.
      {"MS figures under MYSQL", dialects::kMysql, {1000, 70000, 0, 0}, 1100, {}},
      {"everything large under SQLITE", dialects::kSqlite, {uint64_t{1} << 30, 1u << 20, 1u << 20, 1u << 20},
       uint64_t{1} << 30, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(size_warnings(c.figures, c.dialect, c.file_bytes, false), c.warnings) << c.name;
  }
}

// The same limits in a tree-form run: the same warnings, without the
// advice to write the tree form (the run already does).
TEST(SizeWarnings, TreeFormRunsAreNotAdvisedTheTreeForm) {
  const StatementFigures large = {uint64_t{1} << 30, 1u << 20, 1u << 20, 1u << 20};
  const uint64_t file_bytes = uint64_t{1} << 30;
  struct Case {
    const Dialect& dialect;
    std::vector<std::string> warnings;
  } cases[] = {
      {dialects::kMs, {format_text(msg::kMsgWarnMsExpressionTree, "1048576"),
                      format_text(msg::kMsgWarnMsBatchTree, "1073741824")}},
      {dialects::kOracle, {format_text(msg::kMsgWarnOracleArgumentsTree, "1048576"),
                          format_text(msg::kMsgWarnOracleLiteral, "1048576")}},
      {dialects::kMysql, {format_text(msg::kMsgWarnMariadbPacketTree, "1073741824"),
                         format_text(msg::kMsgWarnMysqlPacketTree, "1073741824")}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> tree = size_warnings(large, c.dialect, file_bytes, true);
    EXPECT_EQ(tree, c.warnings);
    for (const std::string& warning : tree) EXPECT_EQ(warning.find("--form=tree"), std::string::npos) << warning;
    EXPECT_EQ(size_warnings(large, c.dialect, file_bytes, false).size(), tree.size());
  }
}

// The SQL file's size as the warnings count it: the guard and its empty
// line only where there is a guard, the statement and the closing empty
// line always.
TEST(SizeWarnings, FileSizeCountsTheGuardOnlyWhenThereIsOne) {
  const uint64_t limit = uint64_t{65536} * 4096;  // the MS batch
  struct Case {
    const char* guard;
    uint64_t statement_bytes;
    std::string warnings;
  } cases[] = {
      {"", limit - 2, ""},
      {"", limit - 1, format_text(msg::kMsgWarnMsBatchTree, std::to_string(limit + 1).c_str())},
      {"g", limit - 5, ""},
      {"g", limit - 4, format_text(msg::kMsgWarnMsBatchTree, std::to_string(limit + 1).c_str())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.guard) + " " + std::to_string(c.statement_bytes));
    StatementFigures figures;
    figures.bytes = c.statement_bytes;
    const SqlFileSink sink(Env::Default(), nullptr, c.guard);
    ::testing::internal::CaptureStderr();
    sink.warn(figures, dialects::kMs, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warnings);
  }
}

class LimitsConvertTest : public ScratchTest {
 protected:
  void SetUp() override {
    rules_ = scratch_.path("rules.kvt");
    sql_ = scratch_.path("out.sql");
  }
  struct Run {
    int code;
    std::string out, err;
  };
  Run convert(const char* style, StatementForm form = StatementForm::kFlat) {
    CommandOptions options;
    options.form = form;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int code = convert_rule_table(Env::Default(), "IrisIn", rules_.c_str(), "IrisOut", sql_.c_str(),
                                  scratch_.root().c_str(), style, "", "0.0", "0", options);
    std::string out = ::testing::internal::GetCapturedStdout();
    return {code, out, ::testing::internal::GetCapturedStderr()};
  }
  std::string rules_, sql_;
};

TEST_F(LimitsConvertTest, OutputNamesTheDatabasesWouldRefuseWriteNoFile) {
  struct Case {
    std::vector<std::string> outputs;
    std::string message;
  } cases[] = {
      {{"P.A", "P_A"}, format_text(msg::kMsgGenClashingColumns, "P.A", "P_A")},
      {{"Score", "x", "SCORE"}, format_text(msg::kMsgGenClashingColumns, "Score", "SCORE")},
      {{"a", ""}, format_text(msg::kMsgGenEmptyColumnName, 7)},
  };
  for (const Case& c : cases) {
    RuleTable t = example_rule_table();
    t.columns.resize(5);
    for (auto& row : t.rows) row.resize(5);
    for (const std::string& name : c.outputs) {
      t.columns.push_back({name, kCategoryColumn});
      for (auto& row : t.rows) row.emplace_back(S("v"));
    }
    ASSERT_TRUE(write_table_file(rules_, t));
    Run r = convert("MYSQL");
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.out, c.message + format_text(msg::kMsgErrorCode, -1));
    EXPECT_FALSE(fs::exists(sql_));
  }
}

// Shift-JIS characters are compared whole: ASCII letters among trail bytes
// are not folded.
TEST(SqlNames, SameNameIgnoresOnlyTheCaseOfSingleByteLetters) {
  EXPECT_TRUE(sql::same_name_ignoring_case("Prob_A", "PROB_a"));
  EXPECT_FALSE(sql::same_name_ignoring_case("Prob_A", "Prob_B"));
  EXPECT_FALSE(sql::same_name_ignoring_case("\x83\x41", "\x83\x61"));  // two different katakana
  EXPECT_TRUE(sql::same_name_ignoring_case("x\x83\x41", "X\x83\x41"));
}

// One rule whose group of n values is an IN list: its CASE expressions hold
// the name and n values, the range's two names and two bounds, the THEN and
// the ELSE value: n + 7 identifiers and constants.
TEST_F(LimitsConvertTest, AWarningGoesToStandardErrorAndTheFileIsStillWritten) {
  for (int values : {65528, 65529}) {
    RuleTable t = example_rule_table();
    t.columns.resize(6);
    t.rows.clear();
    for (int i = 0; i < values; ++i) t.rows.push_back({int32_t{1}, S("zip"), "z" + std::to_string(i), 0.0, 0.0, S("v")});
    t.rows.push_back({int32_t{1}, S("x"), S(""), 0.0, 1.0, S("v")});
    ASSERT_TRUE(write_table_file(rules_, t));
    Run r = convert("MS");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, values == 65528 ? "" : format_text(msg::kMsgWarnMsExpression, "65536")) << values;
    const std::string file = read_file_bytes(sql_);
    EXPECT_NE(file.find("'z" + std::to_string(values - 1) + "'))"), std::string::npos);
    // A tree-form run is warned alike, but not advised the tree form.
    Run tree = convert("MS", StatementForm::kTree);
    EXPECT_EQ(tree.code, 0);
    EXPECT_EQ(tree.err, values == 65528 ? "" : format_text(msg::kMsgWarnMsExpressionTree, "65536")) << values;
  }
}

}  // namespace
}  // namespace vandrel::testing
