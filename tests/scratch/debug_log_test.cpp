// The diagnostic log: the one-time settings lookup and the line format.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <string>

#include "scratch/debug_log.h"
#include "tests/scratch/scratch_fixture.h"

namespace {

using namespace vandrel::testing;
namespace fs = std::filesystem;

using DebugLog = ScratchFixture;

// Each case puts its own kovrant.ini in place, or none, and runs one lookup. The read flag ends up
// set whether or not a log path was found, so a failed lookup counts as done too.
TEST_F(DebugLog, TheSettingDecidesOnceWhetherLoggingIsOn) {
#if defined(_WIN32)
  GTEST_SKIP() << "kovrant.ini is looked up in the Windows folder there, not in ROOTDIR";
#endif
  struct Case {
    const char* name;
    std::string ini;  // "-" for no settings file
    bool on;
  };
  const std::string log = log_path();
  const std::string missing_folder_log = scratch_.path("no/such/folder/debug.log");
  // Section and key names match in any case, but the value is compared exactly: "not found" means
  // off, while "Not Found" names a file.
  const Case kCases[] = {
      {"no settings file", "-", false},
      {"no section", "[other]\ndebug_msg_path=" + log + "\n", false},
      {"no key", "[script]\nother=" + log + "\n", false},
      {"empty value", "[script]\ndebug_msg_path=\n", false},
      {"the default's own text", "[script]\ndebug_msg_path=not found\n", false},
      {"log in a missing folder", "[script]\ndebug_msg_path=" + missing_folder_log + "\n", false},
      {"too long for the buffer", "[script]\ndebug_msg_path=" + log + std::string(1024, 'x') + "\n", false},
      {"set", "[script]\ndebug_msg_path=" + log + "\n", true},
      {"names ignore case, value trimmed", "[SCRIPT]\n  Debug_Msg_Path =  " + log + "  \n", true},
      {"'Not Found' is a file name", "[script]\ndebug_msg_path=" + scratch_.path("Not Found") + "\n", true},
  };
  for (const Case& c : kCases) {
    // Clears the path and the read flag left by the case before, so the lookup starts as in a
    // fresh process.
    reset_log();
    // With both possible logs gone, a log that exists afterwards was made by this lookup.
    fs::remove(log);
    fs::remove(scratch_.path("Not Found"));
    if (c.ini == "-") {
      fs::remove(scratch_.path("kovrant.ini"));
    } else {
      write_file_bytes(scratch_.path("kovrant.ini"), c.ini);
    }
    init_debug_log(&env_);
    EXPECT_TRUE(bDebugMsgPathRead) << c.name;
    EXPECT_EQ(pDebugMsgPath != nullptr, c.on) << c.name;
    if (c.on && pDebugMsgPath != nullptr) {
      // The lookup creates the log file and writes nothing.
      EXPECT_TRUE(fs::exists(pDebugMsgPath)) << c.name;
      EXPECT_EQ(read_file_bytes(pDebugMsgPath), "") << c.name;
    } else {
      // Holds even where debug.log is named under the wrong section or key.
      EXPECT_FALSE(fs::exists(log)) << c.name;
    }
  }
  // The case with the log in a missing folder must not create that folder.
  EXPECT_FALSE(fs::exists(scratch_.path("no")));
}

TEST_F(DebugLog, LinesAreAppendedWithTheTimeStamp) {
  log_on();
  // Earlier text has to survive, which shows that writing appends.
  write_file_bytes(log_path(), "kept\n");
  write_log(&env_, "DataSheet::DataSheet::newDataSheetCntMax=1");
  // A null text is logged as EmptyStr, and so is a null name in front of its value.
  write_log(&env_, nullptr);
  write_log_value(&env_, "DataSheet::DataSheet::newDataSheetCntMax", 2);
  write_log_value(&env_, nullptr, -5);
  EXPECT_EQ(log_text(), "kept\n" + log_line("DataSheet::DataSheet::newDataSheetCntMax=1") +
                            log_line("EmptyStr") + log_line("DataSheet::DataSheet::newDataSheetCntMax=2") +
                            log_line("EmptyStr=-5"));
  EXPECT_EQ(log_line("EmptyStr"), std::string("<Wed Dec 16 16:33:03 2026>EmptyStr") + kLogLineEnd);
  // A log file removed meanwhile comes back with the next line.
  fs::remove(log_path());
  write_log_value(&env_, "n", 3);
  EXPECT_EQ(log_text(), log_line("n=3"));
  // One that cannot be opened loses the line and nothing else happens.
  fs::remove(log_path());
  // A folder under the log's name makes the open fail whatever rights the test runs with.
  fs::create_directory(log_path());
  write_log(&env_, "lost");
  EXPECT_TRUE(fs::is_directory(log_path()));
  // A lost line does not switch logging off.
  EXPECT_NE(pDebugMsgPath, nullptr);
}

TEST_F(DebugLog, TheTimeStampIsTheLocalTimeInAsctimeForm) {
  char stamp[1024];
  make_timestamp(&env_, stamp);
  std::string text(stamp);
  // asctime's 24 characters without its closing newline, as in "Wed Dec 16 16:33:03 2026".
  EXPECT_EQ(text.size(), 24u) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_TRUE(std::regex_match(
      text, std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                       "[ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}")))
      << text;

  // A written line carries it between the angle brackets.
  std::string path = log_path();
  // Set by hand because log_on would also fix the clock, and the stamp here has to come from the
  // running one. The buffer comes from try_alloc since reset_log hands it to free_buffer.
  pDebugMsgPath = static_cast<char*>(vandrel::try_alloc(1024));
  std::snprintf(pDebugMsgPath, 1024, "%s", path.c_str());
  write_log(&env_, "x");
  std::string line = log_text();
  EXPECT_EQ(line.front(), '<');
  // Position 25 follows the opening bracket and the 24 characters of the stamp.
  EXPECT_EQ(line.substr(25), std::string(">x") + kLogLineEnd);
}

}  // namespace
