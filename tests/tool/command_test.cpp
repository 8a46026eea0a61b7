// The vandrel command line: argument counts, existence checks, the three
// forms with their fills and styles, and the exit status.
#include "tool/command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/format_text.h"
#include "common/messages.h"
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
  int status = run_vandrel(Env::Default(), static_cast<int>(args.size()), argv.data());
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
    "BEGIN\n  EXECUTE IMMEDIATE 'DROP TABLE IrisOut';\nEXCEPTION\n  WHEN OTHERS THEN\n"
    "    IF SQLCODE != -942 THEN\n      RAISE;\n    END IF;\nEND;\n/";

// Fills and style reach the statement; the style word or its alias picks
// the guard, the delimiters, the escaping and the creation of the result
// table in any case, the INTO form only as "MS" ("ms" makes the table with
// SQL Server's SELECT * INTO around the statement); a word no database
// answers to gives the generic form with a warning that names the known
// words.
TEST_F(CommandTest, FormsPassFillsAndStyle) {
  const std::string create_plain = "CREATE TABLE IrisOut AS\nSELECT\n";
  struct Case {
    std::vector<std::string> tail;  // after the five common arguments
    std::string guard;
    std::vector<std::string> expected_lines;
    std::string opening;
    std::string closing;
    bool unknown_style = false;
  } cases[] = {
      {{}, kIrisGuard, {"      ELSE ''\n", "      ELSE 0.0\n", "      ELSE 0\n", "  , Votes = CASE\n"},
       "SELECT\n", "INTO IrisOut\n\nFROM IrisIn;\n"},
      {{"N/A", "-1.5", "-9"},
       kIrisGuard,
       {"      ELSE 'N/A'\n", "      ELSE -1.5\n", "      ELSE -9\n", "then  5 \n"},
       "SELECT\n", "INTO IrisOut\n\nFROM IrisIn;\n"},
      {{"O'Neil", "2.5", "7", "ORACLE"},
       kOracleGuard,
       {"      ELSE 'O''Neil'\n", "      ELSE 2.5\n", "      ELSE 7\n", "  END AS Votes\n"},
       create_plain, "  END AS Votes\n\nFROM IrisIn;\n"},
      {{"", "0.0", "0", "oracle"}, kOracleGuard, {"  , CASE\n"}, create_plain, "\nFROM IrisIn;\n"},
      {{"a\\b", "0.0", "0", "MYSQL"}, "DROP TABLE IF EXISTS IrisOut;", {"      ELSE 'a\\\\b'\n"}, create_plain,
       "\nFROM IrisIn\n"},
      {{"a\\b", "0.0", "0", "mysql"}, "DROP TABLE IF EXISTS IrisOut;", {"      ELSE 'a\\\\b'\n"}, create_plain,
       "\nFROM IrisIn\n"},
      {{"a\\b", "0.0", "0", "MySql"}, "DROP TABLE IF EXISTS IrisOut;", {"      ELSE 'a\\\\b'\n"}, create_plain,
       "\nFROM IrisIn\n"},
      {{"a\\b", "0.0", "0", "POSTGRESQL"},
       "SET jit = off;\nDROP TABLE IF EXISTS IrisOut;",
       {"      ELSE 'a\\b'\n"},
       create_plain, "\nFROM IrisIn\n"},
      {{"", "0.0", "0", "PostgreSQL"}, "SET jit = off;\nDROP TABLE IF EXISTS IrisOut;", {}, create_plain,
       "\nFROM IrisIn\n"},
      {{"", "0.0", "0", "sqlite"}, "DROP TABLE IF EXISTS IrisOut;", {}, create_plain, "\nFROM IrisIn;\n"},
      {{"", "0.0", "0", "DB2"}, "DROP TABLE IF EXISTS IrisOut;", {}, create_plain, "\nFROM IrisIn\n", true},
      {{"", "0.0", "0", "ms"}, kIrisGuard, {"  END AS Species\n"}, "SELECT * INTO IrisOut FROM (\nSELECT\n",
       "\nFROM IrisIn\n) AS vandrel_result\n"},
      {{"", "0.0", "0", "MS "}, "DROP TABLE IF EXISTS IrisOut;", {"  END AS Species\n"}, create_plain,
       "\nFROM IrisIn\n", true},
      {{"", "0.0", "0", "MS"}, kIrisGuard, {"      Species = CASE\n"}, "SELECT\n", "INTO IrisOut\n\nFROM IrisIn;\n"},
      {{"", "0.0", "0", "postgres"}, "SET jit = off;\nDROP TABLE IF EXISTS IrisOut;", {}, create_plain,
       "\nFROM IrisIn\n"},
      {{"", "0.0", "0", "SQLite3"}, "DROP TABLE IF EXISTS IrisOut;", {}, create_plain, "\nFROM IrisIn;\n"},
      {{"a\\b", "0.0", "0", "mariadb"}, "DROP TABLE IF EXISTS IrisOut;", {"      ELSE 'a\\\\b'\n"}, create_plain,
       "\nFROM IrisIn\n"},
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
    EXPECT_EQ(statement.substr(0, c.opening.size()), c.opening);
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
  std::string statement = kExampleStatementFromOnly;
  statement.insert(statement.size() - 1, ";");
  EXPECT_EQ(read_file_bytes(sql_),
            std::string(kOracleGuard) + "\n\nCREATE TABLE IrisOut AS\n" + statement + "\n\n");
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
      {"--keep=", to_cp932("オプション「--keep=」の値が正しくありません。\n")},
      {"--keep=id,,x", to_cp932("オプション「--keep=id,,x」の値が正しくありません。\n")},
      {"--keep=id,", to_cp932("オプション「--keep=id,」の値が正しくありません。\n")},
      {"--keep", to_cp932("オプション「--keep」は使えません。\n")},
      {"--select-only=1", to_cp932("オプション「--select-only=1」は使えません。\n")},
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
               "--select-only : SQLファイルにはSELECT文だけを書きます (結果テーブルを削除・作成する文は付けません。"
               "ほかのSQLに埋め込むときに)\n"
               "--keep=列[,列...] : 予測対象テーブルのこれらの列を、同じ名前で予測値の前に結果テーブルへ写します "
               "(予測を元の行に結び付ける列など)\n"
               "--quote-names : すべての名前を書かれたとおりに区切り文字で囲みます (大文字小文字を保って作られたテーブル向け)\n"
               "--sql-encoding=shift_jis|utf-8 : SQLファイルと標準出力のSQL文の文字コード。shift_jis (既定) の "
               "POSTGRESQL と MYSQL のファイルは、ASCII 以外の文字があれば先頭の行でそう告げます。"
               "utf-8 は SQLite、DuckDB、ClickHouse など向け\n"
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

// --select-only writes the bare statement, with neither the guard nor the
// creation of the result table (nor INTO), and shows just that.
TEST_F(CommandTest, SelectOnlyWritesTheBareStatement) {
  ASSERT_TRUE(write_example_rules(rules_));
  struct Case {
    std::string style, statement;
  } cases[] = {
      {"ORACLE", kExampleStatementFromOnly},
      {"MS", std::string(kExampleStatementMs).replace(std::string(kExampleStatementMs).find("INTO IrisOut\n\n"), 14, "")},
  };
  for (const Case& c : cases) {
    for (const char* form : {"--form=flat", "--form=tree"}) {
      SCOPED_TRACE(c.style + form);
      Outcome r = run({"--select-only", form, "IrisIn", rules_, "IrisOut", sql_, scratch_.root(), "", "0.0", "0", c.style});
      ASSERT_EQ(r.status, kExitSuccess) << r.out;
      const std::string file = read_file_bytes(sql_);
      EXPECT_EQ(file.substr(0, 7), "SELECT\n");
      EXPECT_EQ(file.find("DROP"), std::string::npos);
      EXPECT_EQ(file.find("CREATE"), std::string::npos);
      EXPECT_EQ(file.find("INTO"), std::string::npos);
      EXPECT_EQ(r.out, "\n\n------------- Select ----------------------\n\n" + file.substr(0, file.size() - 2) + "\n");
      if (std::string(form) == "--form=flat") EXPECT_EQ(file, c.statement + "\n\n");
    }
  }
}

// --keep puts the kept columns first; one that clashes with an output
// column is refused with status 1 and no file.
TEST_F(CommandTest, KeptColumnsGoFirstOrAreRefused) {
  ASSERT_TRUE(write_example_rules(rules_));
  Outcome r = run({"--keep=RowId,Batch", "IrisIn", rules_, "IrisOut", sql_, scratch_.root(), "", "0.0", "0", "MYSQL"});
  ASSERT_EQ(r.status, kExitSuccess) << r.out;
  const std::string file = read_file_bytes(sql_);
  EXPECT_NE(file.find("AS\nSELECT\n      RowId\n  , Batch\n  , CASE\n"), std::string::npos) << file;
  fs::remove(sql_);
  r = run({"--keep=RowId,species", "IrisIn", rules_, "IrisOut", sql_, scratch_.root()});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.out, to_cp932("残す列「species」は列「Species」と同じ名前です。別の列名を指定してください。\nError！ (-1)"));
  EXPECT_FALSE(fs::exists(sql_));
}

// A qualified target or result is written part by part in the guard, the
// creation and the statement; --quote-names delimits every name as written.
TEST_F(CommandTest, QualifiedAndQuotedNames) {
  ASSERT_TRUE(write_example_rules(rules_));
  struct Case {
    std::vector<std::string> options;
    std::string style;
    std::vector<std::string> expected;
  } cases[] = {
      {{}, "POSTGRESQL",
       {"SET jit = off;\nDROP TABLE IF EXISTS hr.\"order\";\n\nCREATE TABLE hr.\"order\" AS\nSELECT\n",
        "(Petal_Length > -1000000000000000", "\nFROM sales.IrisIn\n"}},
      {{"--quote-names"}, "POSTGRESQL",
       {"SET jit = off;\nDROP TABLE IF EXISTS \"hr\".\"Order\";\n\nCREATE TABLE \"hr\".\"Order\" AS\nSELECT\n",
        "(\"Petal_Length\" > -1000000000000000", "  END AS \"Species\"\n", "\nFROM \"sales\".\"IrisIn\"\n"}},
      {{"--quote-names", "--form=tree", "--keep=Id"}, "MS",
       {"DROP TABLE [hr].[Order];\n\nSELECT\n      [Id]\n  , [Species] = CASE\n", "INTO [hr].[Order]\n\nFROM (SELECT [Id], CASE",
        "\nFROM [sales].[IrisIn]) vandrel_rows;\n"}},
      {{}, "MS", {"DROP TABLE hr.Order;\n\nSELECT\n", "INTO hr.Order\n\nFROM sales.IrisIn;\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style + (c.options.empty() ? "" : " " + c.options[0]));
    std::vector<std::string> args = c.options;
    for (const std::string& a : {std::string("sales.IrisIn"), rules_, std::string("hr.Order"), sql_, scratch_.root(),
                                 std::string(), std::string("0.0"), std::string("0"), c.style})
      args.push_back(a);
    Outcome r = run(args);
    ASSERT_EQ(r.status, kExitSuccess) << r.out;
    const std::string file = read_file_bytes(sql_);
    for (const std::string& piece : c.expected) EXPECT_NE(file.find(piece), std::string::npos) << piece << "\n" << file;
  }
}

// A rule table whose variable, values and output are Japanese (Shift-JIS).
RuleTable japanese_rules() {
  RuleTable t;
  t.columns = {{"rule", kIntegerColumn}, {"variable", kCategoryColumn}, {"category", kCategoryColumn},
               {"lower", kRealColumn},   {"upper", kRealColumn},       {to_cp932("品種"), kCategoryColumn}};
  t.rows = {{Value(int32_t{1}), to_cp932("色"), to_cp932("赤"), 0.0, 0.0, to_cp932("ソメイ")},
            {Value(int32_t{2}), to_cp932("色"), to_cp932("白"), 0.0, 0.0, to_cp932("ｵｵｼﾏ")}};
  return t;
}

// The file as the console shows it: the guard part and the statement part
// under their banners.
std::string shown_file(const std::string& file) {
  const size_t cut = file.find("\n\n");
  if (cut == std::string::npos || cut + 4 > file.size()) return "(no guard and statement)";
  return printed_output(file.substr(0, cut), file.substr(cut + 2, file.size() - cut - 4));
}

// Japanese texts reach the database as they are: a Shift-JIS file of a
// database whose client converts says so on its first line (only when it
// holds other than ASCII: the example's file stays as it was); the bare
// statement says it on standard error instead; --sql-encoding=utf-8 writes
// the same text in UTF-8, file and console alike, without that line.
TEST_F(CommandTest, JapaneseTextsInTheFilesEncoding) {
  unsetenv("VANDREL_CONSOLE");
  const std::string japanese = scratch_.path("japanese.kvt");
  ASSERT_TRUE(write_table_file(japanese, japanese_rules()));
  const std::string guard = "DROP TABLE IF EXISTS IrisOut;";
  struct Case {
    std::string style;
    std::string head;  // the first line of the Shift-JIS file
    std::string prelude;
  } cases[] = {
      {"POSTGRESQL", "SET client_encoding TO 'SJIS';\n", "SET jit = off;\n"},
      {"postgres", "SET client_encoding TO 'SJIS';\n", "SET jit = off;\n"},
      {"MYSQL", "charset cp932;\n", ""},
      {"MARIADB", "charset cp932;\n", ""},
      {"SQLITE", "", ""},
      {"DUCKDB", "", ""},
  };
  for (const Case& c : cases) {
    for (const char* form : {"--form=flat", "--form=tree"}) {
      SCOPED_TRACE(c.style + form);
      Outcome r = run({form, "IrisIn", japanese, "IrisOut", sql_, scratch_.root(), "", "0.0", "0", c.style});
      ASSERT_EQ(r.status, kExitSuccess) << r.out;
      const std::string sjis = read_file_bytes(sql_);
      ASSERT_EQ(sjis.substr(0, c.head.size() + c.prelude.size() + guard.size() + 2),
                c.head + c.prelude + guard + "\n\n");
      EXPECT_NE(sjis.find(to_cp932("'ソメイ'")), std::string::npos) << sjis;
      EXPECT_EQ(r.out, shown_file(sjis));

      r = run({"--sql-encoding=UTF-8", form, "IrisIn", japanese, "IrisOut", sql_, scratch_.root(), "", "0.0", "0",
               c.style});
      ASSERT_EQ(r.status, kExitSuccess) << r.out;
      const std::string utf8 = read_file_bytes(sql_);
      EXPECT_EQ(to_cp932(utf8), sjis.substr(c.head.size()));
      EXPECT_NE(utf8.find("'ｵｵｼﾏ'"), std::string::npos) << utf8;
      EXPECT_EQ(r.out, shown_file(utf8));
    }
  }
  // ASCII only: no line, as ever.
  Outcome r = run({"IrisIn", rules_, "IrisOut", sql_, scratch_.root(), "", "0.0", "0", "POSTGRESQL"});
  ASSERT_EQ(r.status, kExitSuccess) << r.out;
  EXPECT_EQ(read_file_bytes(sql_).substr(0, 15), "SET jit = off;\n");

  // The bare statement has no line: standard error says what the client
  // needs.
  ::testing::internal::CaptureStderr();
  r = run({"--select-only", "IrisIn", japanese, "IrisOut", sql_, scratch_.root(), "", "0.0", "0", "MYSQL"});
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(r.status, kExitSuccess) << r.out;
  EXPECT_EQ(read_file_bytes(sql_).substr(0, 7), "SELECT\n");
  EXPECT_EQ(err, format_text(msg::kMsgWarnUnmarkedTexts, sql_.c_str(), "charset cp932;"));
  ::testing::internal::CaptureStderr();
  r = run({"--select-only", "--sql-encoding=utf8", "IrisIn", japanese, "IrisOut", sql_, scratch_.root(), "", "0.0",
           "0", "MYSQL"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // An encoding no one knows: said, and no file.
  fs::remove(sql_);
  r = run({"--sql-encoding=latin1", "IrisIn", japanese, "IrisOut", sql_, scratch_.root()});
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_FALSE(fs::exists(sql_));
}

// Names and the text fill typed on a UTF-8 command line are written in
// Shift-JIS beside the table's texts; one that has no Shift-JIS form is
// refused. Elsewhere the typed bytes are taken as they are.
TEST_F(CommandTest, NamesTypedOnAUtf8CommandLineAreWrittenInShiftJis) {
  const std::string japanese = scratch_.path("japanese.kvt");
  ASSERT_TRUE(write_table_file(japanese, japanese_rules()));
  const std::vector<std::string> args = {"--keep=会員番号", "会員", japanese, "会員.結果", sql_, scratch_.root(),
                                         "不明", "0.0", "0", "POSTGRESQL"};
  setenv("VANDREL_CONSOLE", "utf-8", 1);
  Outcome r = run(args);
  ASSERT_EQ(r.status, kExitSuccess) << r.out;
  std::string file = read_file_bytes(sql_);
  const std::string head = to_cp932(
      "SET client_encoding TO 'SJIS';\nSET jit = off;\nDROP TABLE IF EXISTS 会員.結果;\n\nCREATE TABLE 会員.結果 AS\n");
  EXPECT_EQ(file.substr(0, head.size()), head);
  for (const char* text : {"SELECT\n      会員番号\n", "ELSE '不明'", "FROM 会員\n"}) {
    EXPECT_NE(file.find(to_cp932(text)), std::string::npos) << text << "\n" << file;
  }
  EXPECT_EQ(file.find("\xE4"), std::string::npos);  // no UTF-8 lead byte of these names

  fs::remove(sql_);
  const struct {
    size_t at;
    const char* typed;
  } refusals[] = {{1, "雪☃"}, {3, "予測☃"}, {0, "--keep=番号,☃"}, {6, "☃"}};
  for (const auto& c : refusals) {
    std::vector<std::string> refused = args;
    refused[c.at] = c.typed;
    r = run(refused);
    EXPECT_EQ(r.status, kExitFailure) << c.typed;
    EXPECT_NE(r.out.find("☃"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(sql_)) << c.typed;
  }

  setenv("VANDREL_CONSOLE", "cp932", 1);
  r = run(args);
  unsetenv("VANDREL_CONSOLE");
  ASSERT_EQ(r.status, kExitSuccess) << r.out;
  EXPECT_NE(read_file_bytes(sql_).find("FROM 会員\n"), std::string::npos);
}

TEST_F(CommandTest, FailedConversionExitsWithOne) {
  // A folder passes the existence test but is no table file.
  Outcome r = run({"IrisIn", scratch_.root(), "IrisOut", sql_, scratch_.root()});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_FALSE(fs::exists(sql_));
  r = run({"IrisIn", rules_, "IrisOut", scratch_.path("no/such/folder/out.sql"), scratch_.root()});
  EXPECT_EQ(r.status, kExitFailure);
}


// A one-split XGBoost model (x < 1.5, NULL to the left) in the rule table's
// place: its own statement, with the rule tables' guard, file and banners;
// a damaged model is refused with no SQL file.
const char kTinyModel[] = R"JSON({"learner":{"attributes":{"best_iteration":"0","best_ntree_limit":"1"},"feature_names":["x"],"feature_types":[],"gradient_booster":{"model":{"gbtree_model_param":{"num_parallel_tree":"1","num_trees":"1","size_leaf_vector":"0"},"tree_info":[0],"trees":[{"base_weights":[-0E0,-3.3333334E-1,3.3333334E-1],"categories":[],"categories_nodes":[],"categories_segments":[],"categories_sizes":[],"default_left":[1,0,0],"id":0,"left_children":[1,-1,-1],"loss_changes":[6.666667E-1,0E0,0E0],"parents":[2147483647,0,0],"right_children":[2,-1,-1],"split_conditions":[1.5E0,-1.0000001E-1,1.0000001E-1],"split_indices":[0,0,0],"split_type":[0,0,0],"sum_hessian":[4E0,2E0,2E0],"tree_param":{"num_deleted":"0","num_feature":"1","num_nodes":"3","size_leaf_vector":"0"}}]},"name":"gbtree"},"learner_model_param":{"base_score":"5E-1","boost_from_average":"0","num_class":"0","num_feature":"1","num_target":"1"},"objective":{"name":"reg:squarederror","reg_loss_param":{"scale_pos_weight":"1"}}},"version":[1,7,4]})JSON";

TEST_F(CommandTest, ModelFileInTheRuleTablesPlaceWritesItsStatement) {
  const std::string model = scratch_.path("model.bin");  // told by its content, not its name
  write_file_bytes(model, kTinyModel);
  Outcome r = run({"t", model, "r", sql_, scratch_.root(), "", "0.0", "0", "SQLITE"});
  EXPECT_EQ(r.status, kExitSuccess) << r.out;
  // As a rule table's file: the guard, then the result table made from the
  // statement; with --select-only the bare statement alone.
  const std::string guard = "DROP TABLE IF EXISTS r;";
  const std::string select =
      "SELECT\n      5e-01 + CASE WHEN x >= 1.4999999403953552e+00 THEN 1.0000000894069672e-01 "
      "ELSE -1.0000000894069672e-01 END AS prediction\nFROM t;\n";
  const std::string statement = "CREATE TABLE r AS\n" + select;
  EXPECT_EQ(read_file_bytes(sql_), guard + "\n\n" + statement + "\n\n");
  EXPECT_EQ(r.out, printed_output(guard, statement));

  r = run({"t", model, "r", sql_, scratch_.root(), "", "0.0", "0", "SQLITE", "--select-only"});
  EXPECT_EQ(r.status, kExitSuccess) << r.out;
  EXPECT_EQ(read_file_bytes(sql_), select + "\n\n");

  // Kept columns come first and pass through the derived tables; one named
  // as a result column is refused.
  r = run({"t", model, "r", sql_, scratch_.root(), "", "0.0", "0", "SQLITE", "--select-only", "--keep=id,Order"});
  EXPECT_EQ(r.status, kExitSuccess) << r.out;
  EXPECT_EQ(read_file_bytes(sql_).rfind("SELECT\n      id\n  , \"Order\"\n  , 5e-01 + CASE", 0), 0u)
      << read_file_bytes(sql_);
  fs::remove(sql_);
  r = run({"t", model, "r", sql_, scratch_.root(), "", "0.0", "0", "SQLITE", "--keep=PREDICTION"});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.out, vandrel::format_text(::msg::kMsgGenKeptClash, "PREDICTION", "prediction"));
  EXPECT_FALSE(fs::exists(sql_));

  r = run({"t", model, "r", sql_, scratch_.root(), "", "0.0", "0", "MS", "--quiet"});
  EXPECT_EQ(r.status, kExitSuccess);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(read_file_bytes(sql_).find("prediction = 5e-01 + CASE"), std::string::npos);
  EXPECT_NE(read_file_bytes(sql_).find("INTO r\n\nFROM t;\n"), std::string::npos);

  fs::remove(sql_);
  write_file_bytes(model, std::string(kTinyModel).substr(0, 300));
  r = run({"t", model, "r", sql_, scratch_.root(), "", "0.0", "0", "SQLITE"});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_NE(r.out.find(model), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(sql_));
}

}  // namespace
}  // namespace vandrel::testing
