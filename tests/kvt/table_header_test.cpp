// What kvt reads of a table file before loading it, and the kind of each
// way the reading fails: the commands report them all the same way, but
// the kind is what the callers below them go by.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kvt/csv_import.h"
#include "kvt/table_header.h"
#include "kvt/table_loading.h"
#include "datasheet/DataSheet.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_root.h"

namespace vandrel::kvt {
namespace {

namespace fs = std::filesystem;
using vandrel::testing::ScratchTest;
using vandrel::testing::write_file_bytes;

class TableHeaderKinds : public ScratchTest {};

TEST_F(TableHeaderKinds, EachFailureHasItsKind) {
  write_file_bytes(scratch_.path("short.kvt"), "abc");
  write_file_bytes(scratch_.path("text.csv"), "x:real\n1\n");
  fs::create_directories(scratch_.path("folder"));
  struct Case {
    const char* file;
    Status::Kind kind;
    const char* text;
  } cases[] = {
      {"missing.kvt", Status::Kind::kNotFound, "cannot read the file (missing or not accessible)"},
      {"folder", Status::Kind::kRefused, "a folder, not a table file"},
      {"short.kvt", Status::Kind::kCorrupt, "not a table file: shorter than its 8-byte header"},
  };
  for (const Case& c : cases) {
    TableHeader header;
    const Status read = read_table_header(Env::Default(), scratch_.path(c.file).c_str(), &header);
    EXPECT_EQ(read.kind(), c.kind) << c.file;
    EXPECT_EQ(read.text(), c.text) << c.file;
  }
}

// The engine's load says what kind of failure it met, beside its text: a
// file that is not there is not found, whatever reads it.
TEST_F(TableHeaderKinds, TheEnginesLoadKeepsTheKind) {
  DataSheet sheet(1000, EngineOptions{Env::Default(), scratch_.root()});
  const std::string missing = scratch_.path("missing.kvt");
  ASSERT_FALSE(sheet.load_file(missing.c_str()));
  EXPECT_TRUE(sheet.file_status().IsNotFound()) << sheet.sLoadError;
  EXPECT_EQ(sheet.file_status().text(), sheet.sLoadError);

  write_file_bytes(scratch_.path("short.kvt"), "abc");
  ASSERT_FALSE(sheet.load_file(scratch_.path("short.kvt").c_str()));
  EXPECT_TRUE(sheet.file_status().IsCorrupt()) << sheet.sLoadError;
}

// A CSV import that cannot read its input, or finds it malformed, or finds
// no room for the table file, says so by kind.
TEST_F(TableHeaderKinds, ImportFailuresHaveTheirKind) {
  const std::string good = scratch_.path("good.csv");
  const std::string bad = scratch_.path("bad.csv");
  write_file_bytes(good, "x:real,name:category\n1.5,a\n2.5,b\n");
  write_file_bytes(bad, "x:real\nnot a number\n");
  vandrel::testing::FaultEnv full;
  full.disk_room = 0;
  full.room_for_new_files_only = true;
  struct Case {
    const char* name;
    Env* env;
    std::string csv;
    Status::Kind kind;
  } cases[] = {
      {"missing", Env::Default(), scratch_.path("missing.csv"), Status::Kind::kNotFound},
      {"malformed", Env::Default(), bad, Status::Kind::kCorrupt},
      {"disk full", &full, good, Status::Kind::kIoError},
  };
  for (const Case& c : cases) {
    const std::string out = scratch_.path("out.kvt");
    const Status imported = import_csv(EngineOptions{c.env, scratch_.root()}, c.csv.c_str(), out.c_str());
    EXPECT_EQ(imported.kind(), c.kind) << c.name << ": " << imported.text();
    EXPECT_EQ(imported.text().rfind(c.csv + ": ", 0) == 0, c.kind != Status::Kind::kIoError) << imported.text();
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
}

}  // namespace
}  // namespace vandrel::kvt
