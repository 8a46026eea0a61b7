// The conversion run: names and defaults, the DROP guard, the SQL file
// written whole or not at all, and the failures the run reports itself.
#include "tool/convert_rule_table.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <grp.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/coding.h"
#include "common/console.h"
#include "common/format_text.h"
#include "common/messages.h"
#include "platform/env.h"
#include "platform/system_text.h"
#include "tests/support/fault_env.h"
#ifndef _WIN32
#include "tests/support/run_in_child.h"
#endif
#include "tests/support/scratch_root.h"
#include "tests/support/sheets.h"
#include "tests/tool/rule_table_file.h"
#include "tool/drop_guard.h"

namespace vandrel::testing {
namespace {

namespace fs = std::filesystem;

using vandrel::error_text;
using vandrel::format_text;

struct Result {
  int code;
  std::string out;
};

class ConvertTest : public ScratchTest {
 protected:
  void SetUp() override {
    rules_ = scratch_.path("rules.kvt");
    sql_ = scratch_.path("out.sql");
    ASSERT_TRUE(write_example_rules(rules_));
  }
  void TearDown() override { Env::SetDefaultForTesting(nullptr); }

  Result convert(const char* target, const char* result, const char* style = nullptr,
                 const std::string* table = nullptr, const std::string* user = nullptr) {
    return convert_through(Env::Default(), target, result, style, table, user);
  }
  Result convert_through(Env* env, const char* target, const char* result, const char* style = nullptr,
                         const std::string* table = nullptr, const std::string* user = nullptr) {
    // The console copies the file's bytes through the run's Env, as the
    // command has it.
    console_out().set_env(env);
    ::testing::internal::CaptureStdout();
    int code = convert_rule_table(env, target, (table ? *table : rules_).c_str(), result, sql_.c_str(),
                                  (user ? *user : scratch_.root()).c_str(), style, "", "0.0", "0", CommandOptions());
    return {code, ::testing::internal::GetCapturedStdout()};
  }

  // Files beside the SQL file other than the table file and the scratch root.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(scratch_.root())) {
      std::string name = e.path().filename().string();
      if (name != "rules.kvt" && name != "temp") names.push_back(name);
    }
    return names;
  }

  std::string rules_, sql_;
};

TEST(DropGuard, DoublesApostrophesOnlyInsideTheLiteral) {
  struct Case {
    const char* name;
    const char* guard;
  } cases[] = {
      {"IrisOut", "IF OBJECT_ID (N'IrisOut', N'U') IS NOT NULL DROP TABLE IrisOut;"},
      {"O'Brien", "IF OBJECT_ID (N'O''Brien', N'U') IS NOT NULL DROP TABLE O'Brien;"},
      {"''", "IF OBJECT_ID (N'''''', N'U') IS NOT NULL DROP TABLE '';"},
      // A Shift-JIS name (結果) passes byte for byte.
      {"\x8C\x8B\x89\xCA", "IF OBJECT_ID (N'\x8C\x8B\x89\xCA', N'U') IS NOT NULL DROP TABLE \x8C\x8B\x89\xCA;"},
  };
  for (const Case& c : cases) EXPECT_EQ(make_drop_guard(c.name), c.guard);
}

TEST_F(ConvertTest, GuardWithApostropheReachesFileAndConsole) {
  Result r = convert("IrisIn", "O'Brien");
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string guard = "IF OBJECT_ID (N'O''Brien', N'U') IS NOT NULL DROP TABLE O'Brien;";
  const std::string file = read_file_bytes(sql_);
  EXPECT_EQ(file.substr(0, guard.size() + 2), guard + "\n\n");
  EXPECT_NE(file.find("INTO O'Brien\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n\n" + guard + "\n\n"), std::string::npos);
}

TEST_F(ConvertTest, MissingTargetOrResultGivesIrisNamesInMsForm) {
  struct Case {
    const char* target;
    const char* result;
  } cases[] = {{nullptr, "Other"}, {"Other", nullptr}, {nullptr, nullptr}};
  for (const Case& c : cases) {
    Result r = convert(c.target, c.result, "ORACLE");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(read_file_bytes(sql_),
              "IF OBJECT_ID (N'IrisOut', N'U') IS NOT NULL DROP TABLE IrisOut;\n\n" +
                  std::string(kExampleStatementMs) + "\n\n");
  }
}

// The run carries each category cell over by its text: a table file whose
// dictionaries list the texts in another order than the rows first use
// them (an empty text first, then the rest from the last row up) gives the
// same statement as the worked example.
TEST_F(ConvertTest, CategoryTextsArriveWhateverTheirIndexInTheFile) {
  const RuleTable table = example_rule_table();
  std::vector<int32_t> types;
  std::vector<std::string> names;
  for (const TableColumn& c : table.columns) {
    types.push_back(c.type);
    names.push_back(c.name);
  }
  const size_t rows = table.rows.size();
  auto sheet = empty_sheet(1000, types, static_cast<int>(rows), true, names);
  ASSERT_TRUE(fill_sheet(
      *sheet, types, rows,
      [&](size_t r, size_t c, char* cell) {
        const Value& v = table.rows[r][c];
        if (types[c] == kRealColumn) encode_double(cell, std::get<double>(v));
        if (types[c] == kIntegerColumn) encode_int32(cell, std::get<int32_t>(v));
      },
      [](size_t, size_t) { return std::string(); }));
  for (size_t r = rows; r-- > 0;) {
    for (size_t c = 0; c < types.size(); ++c) {
      if (types[c] != kCategoryColumn) continue;
      const std::string& text = std::get<std::string>(table.rows[r][c]);
      ASSERT_GE(sheet->set_category(static_cast<int>(r), static_cast<int>(c), text.c_str()), 0);
    }
  }
  ASSERT_TRUE(sheet->save_file(rules_.c_str()));
  sheet.reset();

  Result r = convert("IrisIn", "IrisOut");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find(std::string("\n\n") + kExampleStatementMs + "\n"), std::string::npos) << r.out;
}

// The console shows the statement that the file holds, read back from it
// with line feeds whatever the platform's line end, or made again when the
// file cannot be read back.
TEST_F(ConvertTest, ConsoleShowsTheFilesStatementWithLineFeeds) {
  const std::string guard = "IF OBJECT_ID (N'IrisOut', N'U') IS NOT NULL DROP TABLE IrisOut;";
  const std::string console = "\n\n------------- drop table ----------------------\n\n" + guard + "\n" +
                              "\n\n------------- Select ----------------------\n\n" + kExampleStatementMs + "\n";
  struct Case {
    const char* name;
    const char* line_end;
    bool unreadable;      // the SQL file cannot be opened for reading
    bool no_stream_copy;  // its bytes cannot go straight to the console
  } cases[] = {
      {"line feed", "\n", false, false},
      {"line feed, read and written", "\n", false, true},
      {"carriage return and line feed", "\r\n", false, false},
      {"file not readable", "\r\n", true, false},
      {"file not readable, line feed", "\n", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultEnv env;
    env.line_end = c.line_end;
    env.no_stream_copy = c.no_stream_copy;
    if (c.unreadable) {
      env.open_file = [&](const char* path, const FileOpenOptions& options, int* error) {
        if (options.write || sql_ != path) return 0;
        *error = EACCES;
        return -1;
      };
    }
    Result r = convert_through(&env, "IrisIn", "IrisOut");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, console);
#ifdef __linux__
    // Here the file's bytes go to the console without being read.
    EXPECT_EQ(env.streamed > 0, std::string(c.line_end) == "\n" && !c.unreadable && !c.no_stream_copy);
#endif
    std::string file;
    for (char byte : guard + "\n\n" + kExampleStatementMs + "\n\n") {
      if (byte == '\n') {
        file += c.line_end;
      } else {
        file += byte;
      }
    }
    EXPECT_EQ(read_file_bytes(sql_), file);
  }
}

// A ROOTDIR that cannot be set is said, with a code of its own (not the
// refused rule table's -1), and nothing is written.
TEST_F(ConvertTest, RootDirThatCannotBeSetIsSaid) {
  class NoVariables : public EnvWrapper {
   public:
    NoVariables() : EnvWrapper(Env::Default()) {}
    bool SetVariable(const char*, const char*) override { return false; }
  } env;
  Result r = convert_through(&env, "IrisIn", "IrisOut");
  EXPECT_EQ(r.code, kConvertRootDirNotSet);
  EXPECT_NE(kConvertRootDirNotSet, -1);
  EXPECT_EQ(r.out, format_text(msg::kMsgRootDirNotSet, scratch_.root().c_str()));
  EXPECT_FALSE(fs::exists(sql_));
}

TEST_F(ConvertTest, SetsRootDirToTheUserFolder) {
  ASSERT_EQ(convert("IrisIn", "IrisOut").code, 0);
  std::string root;
  ASSERT_TRUE(Env::Default()->GetVariable("ROOTDIR", &root));
  EXPECT_EQ(root, scratch_.root());
}

TEST_F(ConvertTest, SqlFileInMissingFolderCannotBeOpened) {
  sql_ = scratch_.path("missing/out.sql");
  Result r = convert("IrisIn", "IrisOut");
  EXPECT_EQ(r.code, kConvertSqlFileFailed);
  EXPECT_EQ(r.out, "can't open file \"" + sql_ + "\" (" + error_text(ENOENT) + ")\n");
  // The sheets and the generator were released before the file was tried.
  EXPECT_TRUE(scratch_.scratch_files().empty());
}

#ifndef _WIN32
// The SQL file never replaces the rule table, under any name, and a file
// that may not be written is refused like one that cannot be opened; the
// rule table and the refused file stay as they were.
TEST_F(ConvertTest, SqlPathsThatMustNotBeReplaced) {
  const std::string rules_bytes = read_file_bytes(rules_);
  fs::create_symlink(rules_, scratch_.path("link.sql"));
  struct Case {
    std::string sql;
    std::string out;
  } cases[] = {
      {rules_, format_text(msg::kMsgSqlIsRuleTable, rules_.c_str())},
      {scratch_.path("link.sql"), format_text(msg::kMsgSqlIsRuleTable, scratch_.path("link.sql").c_str())},
      {scratch_.root() + "/temp/../rules.kvt", format_text(msg::kMsgSqlIsRuleTable, (scratch_.root() + "/temp/../rules.kvt").c_str())},
  };
  for (const Case& c : cases) {
    sql_ = c.sql;
    Result r = convert("IrisIn", "IrisOut");
    EXPECT_EQ(r.code, kConvertSqlFileFailed) << c.sql;
    EXPECT_EQ(r.out, c.out) << c.sql;
    EXPECT_EQ(read_file_bytes(rules_), rules_bytes) << c.sql;
    EXPECT_TRUE(fs::is_symlink(scratch_.path("link.sql")));
  }

  // Mode 444 binds only a user without the superuser's rights: the run
  // goes to a child that gives them up.
  sql_ = scratch_.path("readonly.sql");
  write_file_bytes(sql_, "earlier\n");
  fs::permissions(sql_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (const std::string& open : {scratch_.root(), scratch_.root() + "/temp", scratch_.scratch_dir()}) {
    fs::permissions(open, fs::perms::all);
  }
  ChildEnd end = run_in_child([&] {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      std::fputs("cannot drop the superuser's rights\n", stderr);
      _exit(1);
    }
    Result r = convert("IrisIn", "IrisOut");
    std::fprintf(stderr, "%d %s", r.code, r.out.c_str());
    _exit(0);
  });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.output, "-3 can't open file \"" + sql_ + "\" (" + error_text(EACCES) + ")\n");
  EXPECT_EQ(read_file_bytes(sql_), "earlier\n");
  EXPECT_EQ((fs::status(sql_).permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}
#endif  // links and a change of user are tested on POSIX systems

// Breaks one step of writing the SQL file.
enum class SqlStep { kWrite, kSync, kRename };
void break_sql_step(FaultEnv* env, SqlStep step, bool* wrote) {
  switch (step) {
    case SqlStep::kWrite:
      // Half of the first write lands, then the disk is full.
      env->write_file = [env, wrote](int, int64_t n, int*) -> int64_t {
        if (!*wrote) {
          *wrote = true;
          env->disk_room = n / 2;
        }
        return -2;
      };
      break;
    case SqlStep::kSync: env->refuse_sync = true; break;
    case SqlStep::kRename: env->rename_file = [](const char*, const char*) { return false; }; break;
  }
}

TEST_F(ConvertTest, SqlFileIsWrittenWholeOrNotAtAll) {
  for (auto step : {SqlStep::kWrite, SqlStep::kSync, SqlStep::kRename}) {
    write_file_bytes(sql_, "earlier statement\n");
    FaultEnv env;
    bool wrote = false;
    break_sql_step(&env, step, &wrote);
    Result r = convert_through(&env, "IrisIn", "IrisOut");
    EXPECT_EQ(r.code, kConvertSqlFileFailed) << static_cast<int>(step);
    EXPECT_EQ(r.out, format_text(msg::kMsgSqlWriteFailed, std::string(sql_).c_str())) << static_cast<int>(step);
    EXPECT_EQ(read_file_bytes(sql_), "earlier statement\n") << static_cast<int>(step);
    EXPECT_EQ(leftovers(), std::vector<std::string>{"out.sql"}) << static_cast<int>(step);
  }
}

TEST_F(ConvertTest, ReplacesAnEarlierFileAndLeavesForeignNamesAlone) {
  write_file_bytes(sql_, "earlier statement\n");
  // Someone else's file under the name tried first for the new text.
  write_file_bytes(sql_ + ".new", "not ours\n");
  ASSERT_EQ(convert("IrisIn", "IrisOut").code, 0);
  EXPECT_EQ(read_file_bytes(sql_).substr(0, 3), "IF ");
  EXPECT_EQ(read_file_bytes(sql_ + ".new"), "not ours\n");
  EXPECT_EQ(leftovers().size(), 2u);
}

TEST_F(ConvertTest, TableThatCannotBeLoadedStopsTheRun) {
  const std::string damaged = scratch_.path("damaged.kvt");
  const std::string bytes = read_file_bytes(rules_);
  const std::string folder = scratch_.path("folder.kvt");
  fs::create_directory(folder);
  struct Case {
    std::string path;
    std::string content;  // written unless the path is the folder
  } cases[] = {
      {damaged, bytes.substr(0, bytes.size() / 2)},
      {damaged, "not a table file at all\n"},
      {damaged, ""},
      {folder, ""},
  };
  for (const Case& c : cases) {
    if (c.path != folder) write_file_bytes(c.path, c.content);
    Result r = convert("IrisIn", "IrisOut", nullptr, &c.path);
    EXPECT_EQ(r.code, kConvertTableNotLoaded) << c.content.size();
    // Our line names the file; the engine's reason follows on its own line.
    const std::string first = format_text(msg::kMsgTableLoadFailed, std::string(c.path).c_str());
    EXPECT_EQ(r.out.substr(0, first.size()), first);
    EXPECT_GT(r.out.size(), first.size() + 1) << "no reason given";
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_FALSE(fs::exists(sql_));
    EXPECT_TRUE(scratch_.scratch_files().empty());
  }
}

// A CSV or PMML file given as the rule table is named for what it is,
// with the kvt command that makes a rule table of it.
TEST_F(ConvertTest, CsvOrPmmlAsTheRuleTableSaysWhatToDo) {
  struct Case {
    const char* name;
    std::string content;
    const char* reason;
  } cases[] = {
      {"rules.csv", "rule:integer,variable:category,category:category,lower:real,upper:real,Species:category\n",
       msg::kMsgNotTableText},
      {"tree.pmml", "<?xml version=\"1.0\"?>\n<PMML version=\"4.4\"><TreeModel/></PMML>\n", msg::kMsgNotTableXml},
  };
  for (const Case& c : cases) {
    const std::string path = scratch_.path(c.name);
    write_file_bytes(path, c.content);
    Result r = convert("IrisIn", "IrisOut", nullptr, &path);
    EXPECT_EQ(r.code, kConvertTableNotLoaded) << c.name;
#ifdef VANDREL_HAVE_PMML
    // A PMML document is read as a model: its refusal is the model reader's.
    if (std::string(c.name) == "tree.pmml") {
      EXPECT_EQ(r.out, format_text(msg::kMsgPmmlModel, path.c_str(), "line 2, TreeModel: the tree has no Node"));
      EXPECT_FALSE(fs::exists(sql_));
      continue;
    }
#endif
    EXPECT_EQ(r.out, format_text(msg::kMsgTableLoadFailed, path.c_str()) + path + ": " + c.reason + "\n");
    EXPECT_FALSE(fs::exists(sql_));
  }
}

#ifdef VANDREL_HAVE_PMML
// Result columns that the databases take for one column are refused, with
// the model file and both names, and no SQL file: class labels that differ
// only in letter case, and the predicted column beside a Prob_<class>.
TEST_F(ConvertTest, ModelOutputsOfOneNameAreRefused) {
  struct Case {
    const char* target;
    const char* labels[2];
    const char* first;
    const char* second;
  } cases[] = {
      {"y", {"a", "A"}, "Prob_a", "Prob_A"},
      {"PROB_B", {"b", "c"}, "PROB_B", "Prob_b"},
  };
  for (const Case& c : cases) {
    std::string pmml = std::string("<?xml version=\"1.0\"?>\n<PMML version=\"4.4\"><DataDictionary>") +
                       "<DataField name=\"x\" optype=\"continuous\" dataType=\"double\"/>" +
                       "<DataField name=\"" + c.target + "\" optype=\"categorical\" dataType=\"string\">" +
                       "<Value value=\"" + c.labels[0] + "\"/><Value value=\"" + c.labels[1] + "\"/></DataField>" +
                       "</DataDictionary><TreeModel functionName=\"classification\"><MiningSchema>" +
                       "<MiningField name=\"x\"/><MiningField name=\"" + c.target + "\" usageType=\"target\"/>" +
                       "</MiningSchema><Node score=\"" + c.labels[0] + "\"><True/></Node></TreeModel></PMML>\n";
    const std::string path = scratch_.path("clash.pmml");
    write_file_bytes(path, pmml);
    Result r = convert("t", "r", "POSTGRESQL", &path);
    EXPECT_EQ(r.code, kConvertRefused) << r.out;
    EXPECT_EQ(r.out, format_text(msg::kMsgModelOutputClash, path.c_str(), c.first, c.second));
    EXPECT_FALSE(fs::exists(sql_));
  }
}
#endif

TEST_F(ConvertTest, RuleTableTheGeneratorRefusesWritesNoFile) {
  const std::string narrow = scratch_.path("narrow.kvt");
  RuleTable table;
  table.columns = {{"Rule", kIntegerColumn}, {"Variable", kCategoryColumn},
                   {"Category", kCategoryColumn}, {"Lower", kRealColumn}};
  table.rows = {{int32_t{1}, std::string("x"), std::string("a"), 0.0}};
  ASSERT_TRUE(write_table_file(narrow, table));
  Result r = convert("IrisIn", "IrisOut", nullptr, &narrow);
  EXPECT_EQ(r.code, -1);
  // The generator's reason, then the error code without a line feed.
  const std::string tail = "Error\x81I (-1)";
  ASSERT_GT(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.out[r.out.size() - tail.size() - 1], '\n');
  EXPECT_FALSE(fs::exists(sql_));
}

// Memory that cannot be had while the generator is made (here its list of
// rules, a size no other allocation of the run has) is refused like memory
// missing while the statement is made: the generator's message, the error
// code, no SQL file.
TEST_F(ConvertTest, MemoryMissingWhileTheGeneratorIsMadeIsRefused) {
  constexpr int32_t kRules = 1111;
  RuleTable table;
  table.columns = {{"Rule", kIntegerColumn}, {"Variable", kCategoryColumn}, {"Category", kCategoryColumn},
                   {"Lower", kRealColumn},   {"Upper", kRealColumn},       {"Score", kRealColumn}};
  for (int32_t i = 0; i < kRules; ++i)
    table.rows.push_back({i, std::string("x"), std::string(), double(i), double(i + 1), 1.0});
  ASSERT_TRUE(write_table_file(rules_, table));
  Result r;
  {
    ScopedAllocHook refuse([](size_t n) { return n == kRules * sizeof(int32_t); });
    r = convert("IrisIn", "IrisOut");
  }
  EXPECT_EQ(r.code, -2);
  const std::string tail = std::string(msg::kMsgGenMemory) + "Error\x81I (-2)";
  ASSERT_GE(r.out.size(), tail.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_FALSE(fs::exists(sql_));
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(convert("IrisIn", "IrisOut").code, 0);
}

// Rules that can never match are named on standard error, the first ten of
// them; one line then counts the rest, however many there are.
TEST_F(ConvertTest, NeverMatchingRulesAreNamedUpToTenThenCounted) {
  for (const int32_t never : {3, 10, 11, 25, 2000}) {
    SCOPED_TRACE(never);
    RuleTable table;
    table.columns = {{"Rule", kIntegerColumn}, {"Variable", kCategoryColumn}, {"Category", kCategoryColumn},
                     {"Lower", kRealColumn},   {"Upper", kRealColumn},       {"Score", kRealColumn}};
    // A rule that matches, then the rules whose lower bound is not below
    // their upper bound.
    table.rows.push_back({int32_t{0}, std::string("x"), std::string(), 0.0, 1.0, 1.0});
    for (int32_t i = 1; i <= never; ++i)
      table.rows.push_back({i, std::string("x"), std::string(), double(i + 1), double(i), 1.0});
    ASSERT_TRUE(write_table_file(rules_, table));
    ::testing::internal::CaptureStderr();
    Result r = convert("IrisIn", "IrisOut");
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(r.code, 0) << r.out;
    std::string expected;
    for (int32_t i = 1; i <= std::min(never, 10); ++i) {
      expected += format_text(msg::kMsgGenNeverMatches, std::to_string(i).c_str(), i + 1,
                              format_text("%f", double(i + 1)).c_str(), format_text("%f", double(i)).c_str());
    }
    if (never > 10) expected += format_text(msg::kMsgWarnMore, never - 10, 10);
    EXPECT_EQ(err, expected);
  }
}

TEST_F(ConvertTest, MakesTheScratchFolderOfAFreshUserFolder) {
  const std::string user = scratch_.path("fresh user");
  fs::create_directory(user);
  Result r = convert("IrisIn", "IrisOut", nullptr, nullptr, &user);
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(fs::is_directory(user + "/temp/ds"));
  EXPECT_TRUE(fs::is_empty(user + "/temp/ds"));
}

TEST_F(ConvertTest, UserFolderThatCannotHoldScratchFolder) {
  const std::string file_as_user = scratch_.path("plain-file");
  write_file_bytes(file_as_user, "x");
  const std::string with_blocked_ds = scratch_.path("blocked");
  fs::create_directories(with_blocked_ds + "/temp");
  write_file_bytes(with_blocked_ds + "/temp/ds", "a file where the folder belongs");
  for (const std::string& user : {file_as_user, with_blocked_ds}) {
    Result r = convert("IrisIn", "IrisOut", nullptr, nullptr, &user);
    EXPECT_EQ(r.code, kConvertScratchFolderFailed);
    EXPECT_EQ(r.out, format_text(msg::kMsgScratchFolderCreate, (user + "/temp/ds").c_str()));
    EXPECT_FALSE(fs::exists(sql_));
  }
}

TEST_F(ConvertTest, OverlongNamesAndFillsAreRefusedNotCut) {
  const std::string long_name(1024, 'x');
  Result r = convert("IrisIn", long_name.c_str());
  EXPECT_EQ(r.code, kConvertArgumentTooLong);
  EXPECT_EQ(r.out, format_text(msg::kMsgArgumentTooLong, std::string(long_name).c_str()));
  EXPECT_FALSE(fs::exists(sql_));
  // 1023 bytes still fit.
  EXPECT_EQ(convert("IrisIn", long_name.substr(1).c_str()).code, 0);
}

TEST_F(ConvertTest, NullPathsFallBackBesideTheWorkingDirectory) {
  // <base>/work/here is the working directory: the user folder defaults to
  // <base>/work/KVRROOT and the table to <base>/RuleTableKVTFiles/...
  const std::string base = scratch_.path("base");
  fs::create_directories(base + "/work/here");
  fs::create_directories(base + "/work/KVRROOT");
  fs::create_directories(base + "/RuleTableKVTFiles");
  fs::copy_file(rules_, base + "/RuleTableKVTFiles/IrisRuleTableLeafOnly.kvt");
  const fs::path before = fs::current_path();
  fs::current_path(base + "/work/here");
  ::testing::internal::CaptureStdout();
  int code = convert_rule_table("IrisIn", nullptr, "IrisOut", sql_.c_str(), nullptr, nullptr, "",
                                "0.0", "0");
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string root;
  Env::Default()->GetVariable("ROOTDIR", &root);
  fs::current_path(before);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(fs::canonical(root), fs::canonical(base + "/work/KVRROOT"));
  EXPECT_TRUE(fs::is_directory(base + "/work/KVRROOT/temp/ds"));
  EXPECT_NE(read_file_bytes(sql_).find(kExampleStatementMs), std::string::npos);
}

}  // namespace
}  // namespace vandrel::testing
