// The vandrel command line: argument counts, existence checks, the three
// forms with their fills and styles, and the exit status.
#include "tool/command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cp932.h"
#include "tests/support/scratch_root.h"
#include "tests/tool/rule_table_file.h"

namespace vandrel::testing {
namespace {

namespace fs = std::filesystem;

const char kWindowsExample[] = "\"C:\\Program Files (x86)\\Brellmor\\Tarnwell\\Users\\kvr\"\n";

// The usage text as the user reads it, with the example of a user folder
// that it gives.
std::string expected_usage(const std::string& example = kWindowsExample) {
  const std::string notes =
      "予測対象テーブル名: データベースに登録されているテーブル名を指定してください。\n"
      "kvtファイルパス名 : ルールテーブルを保存したkvtファイルのパス名を指定してください。\n"
      "結果テーブル名: SQL文の実行結果を保存するテーブル名を指定してください。\n"
      "SQLファイル名: ルールテーブルから作成したSQL文を出力するファイルのパス名を指定してください。\n"
      "ユーザパス名: KVRのユーザフォルダ名をダブルクォーテーションで指定してください。\n"
      "(例) ユーザが\"kvr\"の場合\n" +
      example;
  const std::string fills =
      "文字列欠損補填値：文字列をダブルクォーテーションで指定してください。\n"
      "実数欠損補填値：実数を指定してください\n"
      "整数欠損補填値：整数を指定してください\n";
  const std::string five = "Vandrel.exe 予測対象テーブル名 kvtファイルパス名 結果テーブル名 SQLファイル名 ユーザパス名";
  const std::string eight = five + " 文字列欠損補填値 実数欠損補填値 整数欠損補填値";
  return to_cp932("[使い方 1]\n" + five + "\n\n" + notes + "\n" +
                  "\n[使い方 2]\n" + eight + " \n\n" + notes + fills + "\n" +
                  "\n[使い方 3]\n" + eight + " DBスタイル\n\n" + notes + fills +
                  "スタイル：MS、ORACLE、MYSQL\n\n");
}

struct Outcome {
  int status;
  std::string out;
};

Outcome run(std::vector<std::string> args) {
  args.insert(args.begin(), "vandrel");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  int status = run_vandrel(static_cast<int>(args.size()), argv.data());
  return {status, ::testing::internal::GetCapturedStdout()};
}

std::string printed_output(const std::string& guard, const std::string& statement) {
  return "\n\n------------- drop table ----------------------\n\n" + guard + "\n" +
         "\n\n------------- Select ----------------------\n\n" + statement + "\n";
}

const char kIrisGuard[] = "IF OBJECT_ID (N'IrisOut', N'U') IS NOT NULL DROP TABLE IrisOut;";

class CommandTest : public ScratchTest {
 protected:
  void SetUp() override {
    rules_ = scratch_.path("rules.kvt");
    sql_ = scratch_.path("out.sql");
    ASSERT_TRUE(write_example_rules(rules_, /*with_votes=*/true));
  }
  std::string rules_, sql_;
};

TEST_F(CommandTest, WrongArgumentCountPrintsTheUsageTextAndTouchesNothing) {
  const std::string usage = expected_usage();
  for (int count : {1, 5, 7, 8, 11}) {
    std::vector<std::string> args = {"IrisIn", rules_, "IrisOut", sql_, scratch_.root(),
                                     "", "0.0", "0", "MS", "extra"};
    args.resize(static_cast<size_t>(count - 1));
    Outcome r = run(args);
    EXPECT_EQ(r.status, kExitUsage) << count;
    EXPECT_EQ(r.out, usage) << count;
    EXPECT_FALSE(fs::exists(sql_)) << count;
    EXPECT_TRUE(scratch_.scratch_files().empty()) << count;
  }
}

TEST_F(CommandTest, MissingInputsAreNamedTableFileFirst) {
  const std::string no_file = scratch_.path("nothing.kvt");
  const std::string no_folder = scratch_.path("nobody");
  struct Case {
    std::string table, folder, message;
  } cases[] = {
      {no_file, no_folder, to_cp932("ファイル「" + no_file + "」は存在しません。\n")},
      {no_file, scratch_.root(), to_cp932("ファイル「" + no_file + "」は存在しません。\n")},
      {rules_, no_folder, to_cp932("ディレクトリ「" + no_folder + "」は存在しません。\n")},
  };
  for (const Case& c : cases) {
    Outcome r = run({"IrisIn", c.table, "IrisOut", sql_, c.folder});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.out, c.message);
    EXPECT_FALSE(fs::exists(sql_));
  }
}

TEST_F(CommandTest, FiveArgumentsWriteTheMsFormWithDefaultFills) {
  ASSERT_TRUE(write_example_rules(rules_));
  Outcome r = run({"IrisIn", rules_, "IrisOut", sql_, scratch_.root()});
  EXPECT_EQ(r.status, kExitSuccess);
  EXPECT_EQ(r.out, printed_output(kIrisGuard, kExampleStatementMs));
  EXPECT_EQ(read_file_bytes(sql_), std::string(kIrisGuard) + "\n\n" + kExampleStatementMs + "\n\n");
  // Both sheets took their scratch pairs away with them.
  EXPECT_TRUE(scratch_.scratch_files().empty());
}

const char kOracleGuard[] =
    "BEGIN\n  EXECUTE IMMEDIATE 'DROP TABLE \"IrisOut\"';\nEXCEPTION\n  WHEN OTHERS THEN\n"
    "    IF SQLCODE != -942 THEN\n      RAISE;\n    END IF;\nEND;\n/";

// Fills and style reach the statement; the style word or its alias picks
// the guard, the delimiters and the escaping in any case, the INTO form
// only as "MS"; a word no database answers to gives the generic form with
// a warning that names the known words.
TEST_F(CommandTest, FormsPassFillsAndStyle) {
  struct Case {
    std::vector<std::string> tail;  // after the five common arguments
    std::string guard;
    std::vector<std::string> expected_lines;
    std::string closing;
    bool unknown_style = false;
  } cases[] = {
      {{}, kIrisGuard, {"      ELSE ''\n", "      ELSE 0.0\n", "      ELSE 0\n", "  , Votes = CASE\n"},
       "INTO IrisOut\n\nFROM IrisIn;\n"},
      {{"N/A", "-1.5", "-9"},
       kIrisGuard,
       {"      ELSE 'N/A'\n", "      ELSE -1.5\n", "      ELSE -9\n", "then  5 \n"},
       "INTO IrisOut\n\nFROM IrisIn;\n"},
      {{"O'Neil", "2.5", "7", "ORACLE"},
       kOracleGuard,
       {"      ELSE 'O''Neil'\n", "      ELSE 2.5\n", "      ELSE 7\n", "  END AS Votes\n"},
       "  END AS Votes\n\nFROM IrisIn\n"},
      {{"", "0.0", "0", "oracle"}, kOracleGuard, {"  , CASE\n"}, "\nFROM IrisIn\n"},
      {{"a\\b", "0.0", "0", "MYSQL"}, "DROP TABLE IF EXISTS `IrisOut`;", {"      ELSE 'a\\\\b'\n"}, "\nFROM IrisIn\n"},
      {{"a\\b", "0.0", "0", "mysql"}, "DROP TABLE IF EXISTS `IrisOut`;", {"      ELSE 'a\\\\b'\n"}, "\nFROM IrisIn\n"},
      {{"a\\b", "0.0", "0", "MySql"}, "DROP TABLE IF EXISTS `IrisOut`;", {"      ELSE 'a\\\\b'\n"}, "\nFROM IrisIn\n"},
      {{"a\\b", "0.0", "0", "POSTGRESQL"},
       "SET jit = off;\nDROP TABLE IF EXISTS \"IrisOut\";",
       {"      ELSE 'a\\b'\n"},
       "\nFROM IrisIn\n"},
      {{"", "0.0", "0", "PostgreSQL"}, "SET jit = off;\nDROP TABLE IF EXISTS \"IrisOut\";", {}, "\nFROM IrisIn\n"},
      {{"", "0.0", "0", "postgres"}, "SET jit = off;\nDROP TABLE IF EXISTS \"IrisOut\";", {}, "\nFROM IrisIn\n"},
      {{"", "0.0", "0", "sqlite"}, "DROP TABLE IF EXISTS \"IrisOut\";", {}, "\nFROM IrisIn;\n"},
      {{"", "0.0", "0", "SQLite3"}, "DROP TABLE IF EXISTS \"IrisOut\";", {}, "\nFROM IrisIn;\n"},
      {{"a\\b", "0.0", "0", "mariadb"}, "DROP TABLE IF EXISTS `IrisOut`;", {"      ELSE 'a\\\\b'\n"}, "\nFROM IrisIn\n"},
      {{"", "0.0", "0", "DB2"}, "DROP TABLE IF EXISTS \"IrisOut\";", {}, "\nFROM IrisIn\n", true},
      {{"", "0.0", "0", "ms"}, kIrisGuard, {"  END AS Species\n"}, "\nFROM IrisIn\n"},
      {{"", "0.0", "0", "MS "}, "DROP TABLE IF EXISTS \"IrisOut\";", {"  END AS Species\n"}, "\nFROM IrisIn\n", true},
      {{"", "0.0", "0", "MS"}, kIrisGuard, {"      Species = CASE\n"}, "INTO IrisOut\n\nFROM IrisIn;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail.empty() ? "five arguments" : c.tail.back());
    std::vector<std::string> args = {"IrisIn", rules_, "IrisOut", sql_, scratch_.root()};
    args.insert(args.end(), c.tail.begin(), c.tail.end());
    ::testing::internal::CaptureStderr();
    Outcome r = run(args);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(r.status, kExitSuccess) << r.out;
    const std::string warning =
        c.unknown_style ? to_cp932("警告: スタイル「" + c.tail.back() +
                                   "」は知られていません。汎用の形で書きます (知られているスタイル: MS, MYSQL, "
                                   "MARIADB, ORACLE, POSTGRESQL, POSTGRES, SQLITE, SQLITE3, DUCKDB, CLICKHOUSE)。\n")
                        : "";
    EXPECT_EQ(err, warning);
    const std::string file = read_file_bytes(sql_);
    ASSERT_EQ(file.substr(0, c.guard.size() + 2), c.guard + "\n\n");
    const std::string statement = file.substr(c.guard.size() + 2);
    ASSERT_GE(statement.size(), c.closing.size() + 2);
    EXPECT_EQ(statement.substr(statement.size() - c.closing.size() - 2), c.closing + "\n\n")
        << statement;
    for (const std::string& line : c.expected_lines) {
      EXPECT_NE(statement.find(line), std::string::npos) << line << "\n" << statement;
    }
    EXPECT_EQ(r.out, printed_output(c.guard, statement.substr(0, statement.size() - 2)));
  }
}

TEST_F(CommandTest, FromOnlyFormOfTheExampleIsExact) {
  ASSERT_TRUE(write_example_rules(rules_));
  Outcome r = run({"IrisIn", rules_, "IrisOut", sql_, scratch_.root(), "", "0.0", "0", "ORACLE"});
  EXPECT_EQ(r.status, kExitSuccess);
  EXPECT_EQ(read_file_bytes(sql_), std::string(kOracleGuard) + "\n\n" + kExampleStatementFromOnly + "\n\n");
}

// Options stand anywhere among the positional arguments and leave them as
// they were; a lone "--" ends them. A bad one is named on standard error and
// nothing runs.
TEST_F(CommandTest, OptionsAreTakenOffWhereverTheyStand) {
  ASSERT_TRUE(write_example_rules(rules_));
  const std::vector<std::string> five = {"IrisIn", rules_, "IrisOut", sql_, scratch_.root()};
  const auto with = [&](std::vector<std::string> args, size_t at, const std::vector<std::string>& options) {
    args.insert(args.begin() + static_cast<std::ptrdiff_t>(at), options.begin(), options.end());
    return args;
  };
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"--form=flat"}, {"--"}, {"--form=flat", "--"}, {"--form=FLAT"}}) {
    Outcome r = run(with(five, 0, options));
    EXPECT_EQ(r.status, kExitSuccess) << options[0];
    EXPECT_EQ(r.out, printed_output(kIrisGuard, kExampleStatementMs)) << options[0];
  }
  // The tree form, asked for before, between and after the positional
  // arguments, in any case.
  Outcome first = run(with(five, 0, {"--form=tree"}));
  ASSERT_EQ(first.status, kExitSuccess) << first.out;
  const std::string tree_file = read_file_bytes(sql_);
  ASSERT_NE(tree_file, std::string(kIrisGuard) + "\n\n" + kExampleStatementMs + "\n\n");
  for (size_t at : {2, 5}) {
    for (const char* option : {"--form=tree", "--form=Tree", "--form=TREE"}) {
      fs::remove(sql_);
      Outcome r = run(with(five, at, {option}));
      EXPECT_EQ(r.status, kExitSuccess) << at << option << r.out;
      EXPECT_EQ(r.out, first.out) << at << option;
      EXPECT_EQ(read_file_bytes(sql_), tree_file) << at << option;
    }
  }
  // After "--" everything is positional, "-h" and "--" too: here the text
  // fill.
  Outcome r = run({"--", "IrisIn", rules_, "IrisOut", sql_, scratch_.root(), "-h", "0.0", "0"});
  EXPECT_EQ(r.status, kExitSuccess) << r.out;
  EXPECT_NE(read_file_bytes(sql_).find("ELSE '-h'"), std::string::npos);
  r = run({"IrisIn", rules_, "--", "IrisOut", sql_, scratch_.root(), "--", "0.0", "0"});
  EXPECT_EQ(r.status, kExitSuccess) << r.out;
  EXPECT_NE(read_file_bytes(sql_).find("ELSE '--'"), std::string::npos);
  // The options do not count: four positional arguments are still too few,
  // and six are too many, wherever the options stand.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--form=flat", "IrisIn", rules_, "IrisOut", sql_},
           {"IrisIn", rules_, "IrisOut", sql_, "--form=tree"},
           {"IrisIn", rules_, "IrisOut", sql_, scratch_.root(), "--quiet", "x"}}) {
    r = run(args);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.out, expected_usage());
  }

  struct Refused {
    std::string option, message;
  } refused[] = {
      {"--fast", to_cp932("オプション「--fast」は使えません。\n")},
      {"--form", to_cp932("オプション「--form」は使えません。\n")},
      {"--help=1", to_cp932("オプション「--help=1」は使えません。\n")},
      {"--quiet=yes", to_cp932("オプション「--quiet=yes」は使えません。\n")},
      {"--form=bushy", to_cp932("オプション「--form=bushy」の値が正しくありません。\n")},
      {"--max-depth=0", to_cp932("オプション「--max-depth=0」の値が正しくありません。\n")},
      {"--max-depth=3x", to_cp932("オプション「--max-depth=3x」の値が正しくありません。\n")},
  };
  fs::remove(sql_);
  for (const Refused& c : refused) {
    for (size_t at : {0, 3, 5}) {
      ::testing::internal::CaptureStderr();
      r = run(with(five, at, {c.option}));
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << at;
      EXPECT_EQ(r.status, kExitUsage) << c.option << at;
      EXPECT_EQ(r.out, "") << c.option << at;
      EXPECT_FALSE(fs::exists(sql_)) << c.option << at;
    }
  }
}

// --quiet leaves the statement off standard output; the SQL file, the
// messages and the warnings are those of a run without it.
TEST_F(CommandTest, QuietRunPrintsOnlyMessagesAndWarnings) {
  ASSERT_TRUE(write_example_rules(rules_));
  for (const std::string& form : {"--form=flat", "--form=tree"}) {
    fs::remove(sql_);
    Outcome loud = run({form, "IrisIn", rules_, "IrisOut", sql_, scratch_.root()});
    ASSERT_EQ(loud.status, kExitSuccess);
    const std::string file = read_file_bytes(sql_);
    fs::remove(sql_);
    Outcome quiet = run({form, "IrisIn", rules_, "IrisOut", sql_, scratch_.root(), "--quiet"});
    EXPECT_EQ(quiet.status, kExitSuccess) << form;
    EXPECT_EQ(quiet.out, "") << form;
    EXPECT_EQ(read_file_bytes(sql_), file) << form;
  }
  // Failures are still reported.
  const std::string no_file = scratch_.path("nothing.kvt");
  Outcome r = run({"--quiet", "IrisIn", no_file, "IrisOut", sql_, scratch_.root()});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.out, to_cp932("ファイル「" + no_file + "」は存在しません。\n"));
}

// The real and integer fills go into the statement as they are typed, so
// they must be numbers (an integer for the integer fill) or NULL; anything
// else is refused before a file is written. The text fill is always a
// quoted literal.
TEST_F(CommandTest, FillsThatAreNoNumbersAreRefused) {
  struct Case {
    std::string real, integer;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"-1.5", "-9", ""},
      {"1e3", "+7", ""},
      {".5", "0", ""},
      {"NULL", "NULL", ""},
      {"null", "Null", ""},
      {"abc", "0", "実数欠損補填値「abc」が数値ではありません。数値かNULLを指定してください。\n"},
      {"", "0", "実数欠損補填値「」が数値ではありません。数値かNULLを指定してください。\n"},
      {"1 OR 1=1", "0", "実数欠損補填値「1 OR 1=1」が数値ではありません。数値かNULLを指定してください。\n"},
      {"0x10", "0", "実数欠損補填値「0x10」が数値ではありません。数値かNULLを指定してください。\n"},
      {"0.0", "1.5", "整数欠損補填値「1.5」が整数ではありません。整数かNULLを指定してください。\n"},
      {"0.0", "1e3", "整数欠損補填値「1e3」が整数ではありません。整数かNULLを指定してください。\n"},
      {"0.0", "abc", "整数欠損補填値「abc」が整数ではありません。整数かNULLを指定してください。\n"},
      {"0.0", " 1", "整数欠損補填値「 1」が整数ではありません。整数かNULLを指定してください。\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.real + " / " + c.integer);
    fs::remove(sql_);
    Outcome r = run({"IrisIn", rules_, "IrisOut", sql_, scratch_.root(), "x", c.real, c.integer, "ORACLE"});
    if (c.refusal.empty()) {
      ASSERT_EQ(r.status, kExitSuccess) << r.out;
      const std::string file = read_file_bytes(sql_);
      EXPECT_NE(file.find("      ELSE " + c.real + "\n"), std::string::npos) << file;
      EXPECT_NE(file.find("      ELSE " + c.integer + "\n"), std::string::npos) << file;
    } else {
      EXPECT_EQ(r.status, kExitFailure);
      EXPECT_EQ(r.out, to_cp932(c.refusal));
      EXPECT_FALSE(fs::exists(sql_));
      EXPECT_TRUE(scratch_.scratch_files().empty());
    }
  }
}

// --help and -h, wherever they stand, print the usage text with an example
// of this system's paths and the options; the usage text of a wrong
// argument count keeps its example.
TEST_F(CommandTest, HelpAndVersionSucceed) {
  const std::string help =
      expected_usage("\"/home/kvr/KVRROOT\"\n") +
      to_cp932("\n[オプション] (位置引数の前にも後にも置けます。-- より後はすべて位置引数です)\n"
               "--form=flat|tree : SQL文の形。flat はルールごとのWHEN (既定)、"
               "tree は決定木をたどる入れ子のCASE\n"
               "--max-depth=N : tree形の入れ子の深さの上限 (1以上、スタイルの上限まで)\n"
               "--quiet : SQL文を標準出力に表示しません (メッセージと警告は表示します。SQLファイルは変わりません)\n"
               "--help, -h : この説明を表示します\n"
               "--version : 版を表示します\n"
               "DBスタイルにはPOSTGRESQL (POSTGRES)、SQLITE (SQLITE3)、MARIADB、DUCKDB、CLICKHOUSEも指定できます "
               "(大文字小文字を問いません。INTO付きの形は MS だけです)\n");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"IrisIn", "-h"}, {"IrisIn", rules_, "IrisOut", sql_, scratch_.root(), "--help"}}) {
    Outcome r = run(args);
    EXPECT_EQ(r.status, kExitSuccess) << args.back();
    EXPECT_EQ(r.out, help) << args.back();
  }
  EXPECT_FALSE(fs::exists(sql_));
  Outcome r = run({"--version"});
  EXPECT_EQ(r.status, kExitSuccess);
  EXPECT_EQ(r.out, std::string("vandrel ") + VANDREL_VERSION + "\n");
}

TEST_F(CommandTest, FailedConversionExitsWithOne) {
  // A folder passes the existence test but is no table file.
  Outcome r = run({"IrisIn", scratch_.root(), "IrisOut", sql_, scratch_.root()});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_FALSE(fs::exists(sql_));
  r = run({"IrisIn", rules_, "IrisOut", scratch_.path("no/such/folder/out.sql"), scratch_.root()});
  EXPECT_EQ(r.status, kExitFailure);
}

}  // namespace
}  // namespace vandrel::testing
