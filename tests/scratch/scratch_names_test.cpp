// Scratch names, the counter, scratch pairs and what a fatal end leaves.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "common/messages.h"
#include "scratch/VMEM.h"
#include "scratch/fatal.h"
#include "tests/scratch/scratch_fixture.h"

namespace {

using namespace vandrel::testing;
using ::testing::ExitedWithCode;
namespace fs = std::filesystem;

// The number after this text is the one tried next, not the taken one: with DtStTmp.1.bdt taken,
// the line ends in 2.
constexpr char kTakenLog[] = "DataSheet::DataSheet::failed to make new one tempFile nTempFileStack=";
// The number after this text is the counter before any candidate is tried.
constexpr char kCounterLog[] = "DataSheet:get_one_temp_file:nTempFileStack=";

using ScratchNames = ScratchFixture;
using ScratchNamesDeathTest = ScratchFixture;

// Both files of a pair draw on one counter, so the data file gets 1 and the hash file 2.
TEST_F(ScratchNames, FirstPairOfAFreshProcessIsOneAndTwoAndGoesWithItsObject) {
  VMEM* pair = new VMEM();
  EXPECT_EQ(std::string(pair->pDataPath), in_scratch("DtStTmp.1.bdt"));
  EXPECT_EQ(std::string(pair->pHashPath), in_scratch("DtStTmp.2.hash"));
  EXPECT_EQ(pair->bOwnsFiles, 1);
  EXPECT_EQ(pair->bOpen, 1);
  EXPECT_EQ(scratch_.scratch_files(), (std::vector<std::string>{"DtStTmp.1.bdt", "DtStTmp.2.hash"}));
  delete pair;
  EXPECT_TRUE(scratch_.scratch_files().empty());
  // Numbers are not given back when the files go: the next name would use 3.
  EXPECT_EQ(nTempFileStack, 3u);
  EXPECT_FALSE(fs::exists(log_path()));
}

TEST_F(ScratchNames, ATakenNameIsSkippedAndLogged) {
  write_file_bytes(in_scratch("DtStTmp.1.bdt"), "someone else's");
  log_on();
  VMEM* pair = new VMEM();
  EXPECT_EQ(std::string(pair->pDataPath), in_scratch("DtStTmp.2.bdt"));
  // The skipped number shifts the hash file as well, from 2 to 3.
  EXPECT_EQ(std::string(pair->pHashPath), in_scratch("DtStTmp.3.hash"));
  delete pair;
  EXPECT_EQ(log_text(), log_line(std::string(kTakenLog) + "2"));
  // Deleting the pair removes its own files and leaves the one that was there before.
  EXPECT_EQ(read_file_bytes(in_scratch("DtStTmp.1.bdt")), "someone else's");
}

TEST_F(ScratchNames, ANameTakenAfterTheTestIsSkippedLikeATakenName) {
  // Another process creates DtStTmp.1.bdt between the existence test and
  // the creation: the test says free, the exclusive creation says taken.
  write_file_bytes(in_scratch("DtStTmp.1.bdt"), "raced");
  env_.path_exists = [](const char*) { return false; };
  log_on();
  VMEM* pair = new VMEM();
  EXPECT_EQ(std::string(pair->pDataPath), in_scratch("DtStTmp.2.bdt"));
  EXPECT_EQ(std::string(pair->pHashPath), in_scratch("DtStTmp.3.hash"));
  delete pair;
  // The same line as for a name the existence test finds taken, so the log does not tell the two
  // apart.
  EXPECT_EQ(log_text(), log_line(std::string(kTakenLog) + "2"));
  EXPECT_EQ(read_file_bytes(in_scratch("DtStTmp.1.bdt")), "raced");
}

// The wrap is decided once, on entry: a counter of 5000000 or more starts again at 1. That comes
// before the counter line, so 5000000, though a multiple of 10000, logs nothing. Candidates tried
// after that are not wrapped: from 4999999 with that name taken, the call returns 5000000 and
// leaves 5000001 for the next call to wrap.
TEST_F(ScratchNames, CounterWrapsAndLogsEveryTenThousand) {
  struct Case {
    uint32_t counter;
    std::vector<std::string> taken;
    std::string name;
    uint32_t counter_after;
    std::string log;
  };
  const std::vector<Case> kCases = {
      {1, {}, "DtStTmp.1.trs", 2, ""},
      {5000000, {}, "DtStTmp.1.trs", 2, ""},
      {4294967295u, {}, "DtStTmp.1.trs", 2, ""},
      {4999999, {}, "DtStTmp.4999999.trs", 5000000, ""},
      {10000, {}, "DtStTmp.10000.trs", 10001, log_line(std::string(kCounterLog) + "10000")},
      {4990000, {}, "DtStTmp.4990000.trs", 4990001, log_line(std::string(kCounterLog) + "4990000")},
      // A run of taken names may carry the counter past the wrap; the
      // counter line is written once, before the first candidate.
      {4999999, {"DtStTmp.4999999.trs"}, "DtStTmp.5000000.trs", 5000001,
       log_line(std::string(kTakenLog) + "5000000")},
      {10000, {"DtStTmp.10000.trs", "DtStTmp.10001.trs"}, "DtStTmp.10002.trs", 10003,
       log_line(std::string(kCounterLog) + "10000") + log_line(std::string(kTakenLog) + "10001") +
           log_line(std::string(kTakenLog) + "10002")},
  };
  log_on();
  for (const Case& c : kCases) {
    // A fresh folder keeps the taken names of one case from being skipped in the next.
    fs::remove_all(scratch_.scratch_dir());
    fs::create_directories(scratch_.scratch_dir());
    fs::remove(log_path());
    for (const std::string& name : c.taken) write_file_bytes(in_scratch(name), "x");
    nTempFileStack = c.counter;
    char out[1024];
    get_one_temp_file(engine(), out, ".trs");
    EXPECT_EQ(std::string(out), in_scratch(c.name)) << c.counter;
    EXPECT_EQ(nTempFileStack, c.counter_after) << c.counter;
    // log_on sets the path without creating the file, so a case that logs nothing has no file to
    // read.
    EXPECT_EQ(fs::exists(log_path()) ? log_text() : "", c.log) << c.counter;
  }
}

// A missing folder is no error at this stage; it shows when the file is created, as the ENOENT
// cases below expect.
TEST_F(ScratchNames, NamingNeitherCreatesNorTestsTheFolder) {
  fs::remove_all(scratch_.scratch_dir());
  char out[1024];
  get_one_temp_file(engine(), out, ".bdt");
  EXPECT_EQ(std::string(out), in_scratch("DtStTmp.1.bdt"));
  EXPECT_FALSE(fs::exists(scratch_.scratch_dir()));
}

TEST_F(ScratchNames, ANameThatDoesNotFitIsRefusedNotCut) {
  // "<ROOTDIR>/temp/ds/DtStTmp.1.trs" is ROOTDIR and 22 bytes.
  char out[1024];
  // 1001 + 22 is 1023 characters, which with the closing null fills the 1024 bytes exactly.
  std::string root(1001, '/');
  setenv("ROOTDIR", root.c_str(), 1);
  get_one_temp_file(engine(), out, ".trs");
  EXPECT_EQ(std::string(out), root + "/temp/ds/DtStTmp.1.trs");
  EXPECT_EQ(std::string(out).size(), 1023u);

  // One more character needs 1025 bytes, and the result is an empty name instead of a shortened
  // path that could point at another file.
  root += '/';
  setenv("ROOTDIR", root.c_str(), 1);
  get_one_temp_file(engine(), out, ".trs");
  EXPECT_EQ(std::string(out), "");
  int error = 0;
  // This call hands the failure back through its result and error, where constructing a pair with
  // too long a root ends the process.
  EXPECT_EQ(create_scratch_file(engine(), out, ".trs", &error), -1);
  EXPECT_EQ(error, ENAMETOOLONG);
}

// The engine's files go where its options say, through their Env: neither
// the installed default nor ROOTDIR is asked.
TEST_F(ScratchNames, APairUsesTheRootAndTheEnvItIsGiven) {
  // Takes away both process-wide sources: no test Env is installed and ROOTDIR names a folder that
  // was not created. Files in the scratch folder can then come only from the options passed in.
  vandrel::Env::SetDefaultForTesting(nullptr);
  setenv("ROOTDIR", scratch_.path("elsewhere").c_str(), 1);
  std::vector<std::string> opened;
  env_.open_file = [&](const char* path, const vandrel::FileOpenOptions&, int*) {
    opened.push_back(path);
    // 0 lets the real open go ahead, so the hook only records the path.
    return 0;
  };
  {
    VMEM pair(vandrel::EngineOptions{&env_, scratch_.root()});
    EXPECT_EQ(std::string(pair.pDataPath), in_scratch("DtStTmp.1.bdt"));
    EXPECT_EQ(scratch_.scratch_files(), (std::vector<std::string>{"DtStTmp.1.bdt", "DtStTmp.2.hash"}));
  }
  // Two opens in all, the data file before the hash file; AFailedHashFileTakesItsDataFileAlong
  // depends on that order.
  EXPECT_EQ(opened, (std::vector<std::string>{in_scratch("DtStTmp.1.bdt"), in_scratch("DtStTmp.2.hash")}));
  EXPECT_TRUE(scratch_.scratch_files().empty());
}

// Unlike a pair, this object has no hash file and does not own its data file, so deleting it
// leaves the file for its user to remove. It uses up one number, not two.
TEST_F(ScratchNames, ScratchFileForTheEngineStaysAfterItsObject) {
  VMEM* file = new_scratch_file(engine(), ".trs");
  EXPECT_EQ(std::string(file->pDataPath), in_scratch("DtStTmp.1.trs"));
  EXPECT_EQ(file->pHashPath, nullptr);
  EXPECT_EQ(file->bOwnsFiles, 0);
  EXPECT_EQ(file->write("abcd", 4), 1);
  EXPECT_EQ(file->tell(), 4);
  EXPECT_EQ(file->close(), 1);
  // "r+b" opens the existing file without emptying it, so the four bytes written before the close
  // can be read back.
  EXPECT_EQ(file->open("r+b"), 1);
  char buffer[4];
  EXPECT_EQ(file->read(buffer, 4), 1);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  delete file;
  EXPECT_EQ(read_file_bytes(in_scratch("DtStTmp.1.trs")), "abcd");
  EXPECT_EQ(nTempFileStack, 2u);
}

// Each EXPECT_EXIT statement runs in a child process. Its changes to ROOTDIR and to the counter do
// not reach the next one, which is why the names below start at 1 again. Eq compares the whole of
// standard error, so the fatal line must be the only thing printed.
TEST_F(ScratchNamesDeathTest, FailuresOfNamingAndCreationEndTheProcess) {
  EXPECT_EXIT(
      {
        unsetenv("ROOTDIR");
        char out[1024];
        get_one_temp_file(engine(), out, ".trs");
      },
      ExitedWithCode(1), ::testing::Eq(fatal_line(msg::kMsgRootDirMissing)));
  // An empty ROOTDIR is treated like a missing one.
  EXPECT_EXIT(
      {
        setenv("ROOTDIR", "", 1);
        new VMEM();
      },
      ExitedWithCode(1), ::testing::Eq(fatal_line(msg::kMsgRootDirMissing)));

  // Removed in the parent, so both of the following children find the folder gone.
  fs::remove_all(scratch_.scratch_dir());
  EXPECT_EXIT(new VMEM(), ExitedWithCode(1),
              ::testing::Eq(fatal_line(format(msg::kMsgScratchCreate, in_scratch("DtStTmp.1.bdt").c_str(), ENOENT))));
  EXPECT_EXIT(new_scratch_file(engine(), ".trs"), ExitedWithCode(1),
              ::testing::Eq(fatal_line(format(msg::kMsgScratchCreate, in_scratch("DtStTmp.1.trs").c_str(), ENOENT))));

  // No file name fits behind a root this long, so the message names the folder instead.
  std::string root = scratch_.root() + std::string(1000, '/');
  EXPECT_EXIT(
      {
        setenv("ROOTDIR", root.c_str(), 1);
        new VMEM();
      },
      ExitedWithCode(1), ::testing::Eq(fatal_line(format(msg::kMsgScratchCreate, (root + "/temp/ds").c_str(), ENAMETOOLONG))));
}

TEST_F(ScratchNamesDeathTest, AFailedHashFileTakesItsDataFileAlong) {
  env_.open_file = [](const char* path, const vandrel::FileOpenOptions&, int* error) {
    if (std::string(path).ends_with(".hash")) {
      *error = EACCES;
      return -1;
    }
    return 0;
  };
  EXPECT_EXIT(new VMEM(), ExitedWithCode(1),
              ::testing::Eq(fatal_line(format(msg::kMsgScratchHashCreate, in_scratch("DtStTmp.2.hash").c_str(), EACCES))));
  // The child had already created DtStTmp.1.bdt when the hash file was refused. Parent and child
  // share the folder on disk, so an empty listing here shows that the fatal end removed it.
  EXPECT_TRUE(scratch_.scratch_files().empty());
}

// A pair counts as live from its construction to its deletion, and the fatal end goes by that, not
// by what the folder holds. Of the five files created, 3 and 4 go with their object, 1 and 2 go in
// the child's fatal end, and 5 stays.
TEST_F(ScratchNamesDeathTest, AFatalEndRemovesTheFilesOfLivePairsOnly) {
  VMEM* live = new VMEM();       // 1.bdt, 2.hash
  VMEM* gone = new VMEM();       // 3.bdt, 4.hash
  VMEM* kept = new_scratch_file(engine(), ".trs");  // 5.trs: not a pair, stays
  delete gone;
  delete kept;
  // A file that now has the name of a destroyed pair's file is not touched.
  write_file_bytes(in_scratch("DtStTmp.3.bdt"), "user");
  EXPECT_EXIT(fatal_error(&env_, "%s(%d)", "stop", 7), ExitedWithCode(1), ::testing::Eq(fatal_line("stop(7)")));
  EXPECT_EQ(scratch_.scratch_files(), (std::vector<std::string>{"DtStTmp.3.bdt", "DtStTmp.5.trs"}));
  // The child has already removed this pair's files from the shared folder, so the destructor runs
  // with nothing left to delete.
  delete live;
}

}  // namespace
