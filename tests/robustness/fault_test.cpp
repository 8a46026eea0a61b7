// Faults underneath a conversion of the column-major iris rule table (its
// load writes .trs scratch files and rewrites the table file; the run then
// writes the SQL file): a disk that fills up after every possible number of
// bytes, a file size limit on the real program, the scratch folder removed
// or refusing new files at each scratch file, and memory refused at each
// allocation the engine handles. Every run ends without a signal, either
// with the right statement or with a message and a non-zero status, and
// then the table file and the earlier SQL file are as they were (the table
// file may be its finished row-major rewrite) and no scratch file or
// half-written file is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "datasheet/DataSheet.h"
#include "platform/engine_options.h"
#include "platform/env.h"
#include "tests/robustness/robustness_support.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_root.h"

namespace {

namespace fs = std::filesystem;
using namespace vandrel::robustness;
using vandrel::Env;
using vandrel::testing::FaultEnv;
using vandrel::testing::read_file_bytes;
using vandrel::testing::ScratchTest;
using vandrel::testing::write_file_bytes;

constexpr char kEarlierSql[] = "-- an earlier statement\n";

bool is_scratch(const char* path) { return std::string(path).find("/temp/ds/") != std::string::npos; }

// The scratch folder goes away (removed) or refuses new files (read-only)
// at the k-th creation of a scratch file; *opens counts them.
enum class ScratchFault { kNone, kRemoved, kReadOnly };
void break_scratch_folder(FaultEnv* env, ScratchFault fault, int k, const std::string& folder, int* opens) {
  env->open_file = [=](const char* path, const vandrel::FileOpenOptions& options, int* error) {
    if (is_scratch(path) && options.create && ++*opens >= k) {
      if (fault == ScratchFault::kRemoved) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
      } else if (fault == ScratchFault::kReadOnly) {
        *error = EACCES;
        return -1;
      }
    }
    return 0;
  };
}

class Faults : public ScratchTest {
 protected:
  void SetUp() override {
    column_major_ = column_major_of(iris_table());
    table_ = scratch_.path("rules.kvt");
    sql_ = scratch_.path("out.sql");
    record_ = scratch_.path("record.txt");
    // A clean run gives the statement and the rewritten table file.
    prepare();
    const ProcessEnd end = run_in_child([&] { return run_vandrel_command(args()); }, Capture::kOutputAndError);
    ASSERT_TRUE(end.exited && end.status == 0) << end.output;
    expected_sql_ = read_file_bytes(sql_);
    rewritten_ = read_file_bytes(table_);
    ASSERT_NE(expected_sql_, kEarlierSql);
    ASSERT_NE(rewritten_, column_major_);
  }

  std::vector<std::string> args() const { return conversion_args(table_, sql_, scratch_.root()); }

  void prepare() {
    write_file_bytes(table_, column_major_);
    write_file_bytes(sql_, kEarlierSql);
    std::error_code ignored;
    fs::remove(record_, ignored);
    fs::create_directories(scratch_.scratch_dir());
  }

  // Judges one faulty run; empty when it ended soundly.
  std::string judge(const ProcessEnd& end, const std::string& what) {
    ++runs_;
    std::string fault;
    const std::string table = read_file_bytes(table_);
    if (!end.exited) {
      fault = "ended by signal " + std::to_string(end.status);
    } else if (end.status == 0) {
      if (read_file_bytes(sql_) != expected_sql_) fault = "status 0 with a wrong SQL file";
    } else if (end.output.empty()) {
      fault = "failed without a message";
    } else if (read_file_bytes(sql_) != kEarlierSql) {
      fault = "the earlier SQL file changed";
    }
    if (fault.empty() && table != column_major_ && table != rewritten_) fault = "the table file is damaged";
    if (fault.empty() && !scratch_.scratch_files().empty()) fault = "scratch file left behind";
    if (fault.empty()) {
      const std::set<std::string> allowed{"out.sql", "record.txt", "rules.kvt", "temp", "temp/ds"};
      for (const std::string& name : tree_of(scratch_.root())) {
        if (!allowed.count(name)) fault = "stray file " + name;
      }
    }
    if (end.exited && end.status != 0) ++failed_;
    return fault.empty() ? "" : what + ": " + fault + "\n" + end.output;
  }

  void report(const char* kind) {
    std::printf("%s: %d faulty runs, %d ended in an error\n", kind, runs_, failed_);
  }

  std::string column_major_, table_, sql_, record_, expected_sql_, rewritten_;
  int runs_ = 0;
  int failed_ = 0;
};

TEST_F(Faults, DiskFillsUpAfterEveryWrite) {
  // The writes of a clean run, then the disk full before each of them and
  // in the middle of each.
  prepare();
  run_in_child([&] {
    FaultEnv env;
    const int status = run_vandrel_command(args(), &env);
    std::string sizes;
    for (int64_t n : env.write_sizes) sizes += std::to_string(n) + "\n";
    write_file_bytes(record_, sizes);
    return status;
  }, Capture::kOutputAndError);
  std::vector<int64_t> rooms;
  int64_t total = 0;
  for (const std::string& line : {read_file_bytes(record_)}) {
    size_t at = 0;
    while (at < line.size()) {
      const size_t end = line.find('\n', at);
      const int64_t n = std::stoll(line.substr(at, end - at));
      rooms.push_back(total);
      if (n > 1) rooms.push_back(total + n / 2);
      total += n;
      at = end + 1;
    }
  }
  // At least the rewritten table file and the SQL file, each written whole
  // in one request.
  ASSERT_GE(rooms.size(), 4u);
  for (int64_t room : rooms) {
    prepare();
    const ProcessEnd end = run_in_child([&] {
      FaultEnv env;
      env.disk_room = room;
      return run_vandrel_command(args(), &env);
    }, Capture::kOutputAndError);
    ASSERT_EQ(judge(end, "room for " + std::to_string(room) + " bytes"), "");
  }
  // With room for everything the run succeeds.
  prepare();
  const ProcessEnd end = run_in_child([&] {
    FaultEnv env;
    env.disk_room = total;
    return run_vandrel_command(args(), &env);
  }, Capture::kOutputAndError);
  EXPECT_TRUE(end.exited && end.status == 0) << end.output;
  report("disk full");
}

TEST_F(Faults, FileSizeLimitOnTheProgram) {
  const std::vector<rlim_t> limits{0, 1, 4, 100, 300, column_major_.size() - 1, rewritten_.size() - 1,
                                   rewritten_.size(), expected_sql_.size() / 2, expected_sql_.size() - 1};
  for (rlim_t limit : limits) {
    prepare();
    const ProcessEnd end = run_vandrel_program(args(), [limit] {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
      rlimit rl{limit, limit};
      setrlimit(RLIMIT_FSIZE, &rl);
    });
    ASSERT_EQ(judge(end, "file size limit " + std::to_string(limit)), "");
  }
  report("file size limit");
}

TEST_F(Faults, ScratchFolderRemovedOrReadOnly) {
  prepare();
  run_in_child([&] {
    FaultEnv env;
    int opens = 0;
    break_scratch_folder(&env, ScratchFault::kNone, 0, scratch_.scratch_dir(), &opens);
    run_vandrel_command(args(), &env);
    write_file_bytes(record_, std::to_string(opens));
    return 0;
  }, Capture::kOutputAndError);
  const int opens = std::stoi(read_file_bytes(record_));
  ASSERT_GE(opens, 3);  // two scratch pairs and the column group files
  for (auto fault : {ScratchFault::kRemoved, ScratchFault::kReadOnly}) {
    for (int k = 1; k <= opens; ++k) {
      prepare();
      const ProcessEnd end = run_in_child([&] {
        FaultEnv env;
        int opens = 0;
        break_scratch_folder(&env, fault, k, scratch_.scratch_dir(), &opens);
        return run_vandrel_command(args(), &env);
      }, Capture::kOutputAndError);
      const char* kind = fault == ScratchFault::kRemoved ? "removed" : "read-only";
      ASSERT_EQ(judge(end, std::string("scratch folder ") + kind + " at scratch file " + std::to_string(k)), "");
      EXPECT_NE(end.status, 0);
      EXPECT_NE(end.output.find("DataSheet::"), std::string::npos) << end.output;
    }
  }
  report("scratch folder");
}

TEST_F(Faults, MemoryRefusedAtEachAllocation) {
  prepare();
  run_in_child([&] {
    int count = 0;
    vandrel::set_alloc_failure_hook([&count](size_t) {
      ++count;
      return false;
    });
    run_vandrel_command(args());
    vandrel::set_alloc_failure_hook({});
    write_file_bytes(record_, std::to_string(count));
    return 0;
  }, Capture::kOutputAndError);
  const int allocations = std::stoi(read_file_bytes(record_));
  ASSERT_GT(allocations, 10);
  // Refused once (the engine may retry with less), or from then on.
  for (bool from_then_on : {false, true}) {
    for (int k = 1; k <= allocations; ++k) {
      prepare();
      const ProcessEnd end = run_in_child([&] {
        int count = 0;
        vandrel::set_alloc_failure_hook([&count, k, from_then_on](size_t) {
          ++count;
          return from_then_on ? count >= k : count == k;
        });
        return run_vandrel_command(args());
      }, Capture::kOutputAndError);
      ASSERT_EQ(judge(end, std::string("allocation ") + std::to_string(k) + (from_then_on ? " on" : " only")), "");
    }
  }
  report("memory refused");
}

TEST_F(Faults, PagedSheetOnAFullDisk) {
  // A sheet of 1,600,000 bytes in a window of 1,000,000 pages its rows
  // through its .bdt file; the disk fills up at points along the way. The
  // sheet reports the short write (add_row 0) or ends with the engine's
  // message; rows it accepted read back right.
  for (int64_t room : {int64_t{0}, int64_t{1}, int64_t{999999}, int64_t{1000000}, int64_t{1500000}}) {
    const ProcessEnd end = run_in_child([room] {
      FaultEnv env;
      env.disk_room = room;
      vandrel::EngineOptions engine = vandrel::EngineOptions::FromProcess();
      engine.env = &env;
      DataSheet sheet(1000000, engine);
      const int32_t types[] = {kIntegerColumn};
      const char* names[] = {"n"};
      if (!sheet.create_columns(1, names, types, 400000)) return 3;
      for (int32_t i = 0; i < 400000; ++i) {
        if (sheet.add_row(&i) == 0) return 4;
      }
      for (int i = 0; i < 400000; i += 99991) {
        int v = -1;
        sheet.get_int(i, 0, &v);
        if (v != i) return 5;
      }
      return 0;
    }, Capture::kOutputAndError);
    ++runs_;
    ASSERT_TRUE(end.exited) << room;
    ASSERT_NE(end.status, 5) << room << ": a row came back wrong";
    // The first window of rows needs 1,000,000 bytes of the disk.
    if (room < 1000000) {
      ASSERT_NE(end.status, 0) << room << " bytes of room";
    }
    if (end.status == 1) {
      EXPECT_NE(end.output.find("DataSheet::"), std::string::npos) << end.output;
    }
    EXPECT_TRUE(scratch_.scratch_files().empty()) << room;
  }
}

}  // namespace
