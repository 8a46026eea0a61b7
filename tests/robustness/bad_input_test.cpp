// The vandrel program on damaged table files: every truncation of the iris
// rule table, and single-byte changes at every offset of its header and of
// its category section. The program ends with status 1 and a message that
// names the file, writes no SQL file and leaves no scratch file, unless the
// changed file is still a table file that loads (a changed name or text);
// then a status of 0 with its statement is right as well.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "datasheet/DataSheet.h"
#include "tests/robustness/robustness_support.h"
#include "tests/support/scratch_root.h"

namespace {

// Under the sanitizers every case is loaded in this process (where they
// watch the loader), and the program, whose instrumented start is slow, runs
// on every eighth case.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kProgramStride = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kProgramStride = 8;
#else
constexpr int kProgramStride = 1;
#endif
#else
constexpr int kProgramStride = 1;
#endif

using namespace vandrel::robustness;
using vandrel::testing::read_file_bytes;
using vandrel::testing::ScratchTest;
using vandrel::testing::write_file_bytes;

class BadInput : public ScratchTest {
 protected:
  // Runs the program on `bytes` (under the sanitizers on every eighth case,
  // or always); returns a failure text, empty when the outcome was sound.
  std::string check(const std::string& bytes, const std::string& what, bool always_run = false) {
    const std::string table = scratch_.path("rules.kvt");
    const std::string sql = scratch_.path("out.sql");
    write_file_bytes(table, bytes);
    bool loads;
    {
      DataSheet sheet(1000);
      loads = sheet.load_file(table.c_str());
      if (!loads && sheet.sLoadError.find(table) == std::string::npos) {
        return what + ": the reason does not name the file: " + sheet.sLoadError;
      }
    }
    if (!scratch_.scratch_files().empty()) return what + ": scratch file left by the load";
    if (case_++ % kProgramStride != 0 && !always_run) return "";
    write_file_bytes(table, bytes);  // a column-major file was rewritten
    ++tried_;
    const ProcessEnd end = run_vandrel_program(conversion_args(table, sql, scratch_.root()));
    std::string fault;
    if (!end.exited) {
      fault = "ended by signal " + std::to_string(end.status);
    } else if (end.status == 0) {
      if (!loads) fault = "status 0 on a file that does not load";
      else if (read_file_bytes(sql).find("SELECT") == std::string::npos) fault = "status 0 without a statement";
      else if (!whole_sql_.empty() && read_file_bytes(sql) != whole_sql_) fault = "a statement unlike the whole file's";
    } else if (end.status != 1) {
      fault = "status " + std::to_string(end.status);
    } else if (!loads && end.output.find(table) == std::string::npos) {
      fault = "the message does not name the file";
    } else if (end.output.empty()) {
      fault = "no message";
    } else if (std::filesystem::exists(sql)) {
      fault = "an SQL file after a failure";
    }
    if (fault.empty() && !scratch_.scratch_files().empty()) fault = "scratch file left behind";
    if (fault.empty() && tree_of(scratch_.root()).size() > 4) fault = "stray file beside the table";
    if (fault.empty() && end.status == 0) last_sql_ = read_file_bytes(sql);
    std::filesystem::remove(sql);
    if (!fault.empty()) return what + ": " + fault + "\n" + end.output;
    return "";
  }

  int case_ = 0;
  int tried_ = 0;  // program runs
  // When set, a run that ends with status 0 must have written this SQL file.
  std::string whole_sql_;
  // The SQL file of the last sound run that ended with status 0.
  std::string last_sql_;
};

// Each cut of the table file, in either layout, is refused, or gives the
// whole file's statement byte for byte: a cut text (the last category of
// the section) is never read as a shorter whole one.
TEST_F(BadInput, EveryTruncationOfTheTableFile) {
  const std::string row_major = iris_table();
  ASSERT_GT(row_major.size(), 500u);
  for (const std::string& whole : {row_major, column_major_of(row_major)}) {
    whole_sql_.clear();
    last_sql_.clear();
    ASSERT_EQ(check(whole, "whole file", true), "");
    ASSERT_NE(last_sql_, "");
    whole_sql_ = last_sql_;
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      const std::string fault = check(whole.substr(0, cut), "cut at " + std::to_string(cut));
      ASSERT_EQ(fault, "");
    }
  }
  std::printf("truncations: %d, program runs: %d\n", case_, tried_);
}

TEST_F(BadInput, SingleByteChangesInHeaderAndCategorySection) {
  const std::string whole = iris_table();
  const TableLayout layout = layout_of(whole);
  std::vector<size_t> offsets;
  for (size_t i = 0; i < layout.data_at; ++i) offsets.push_back(i);
  for (size_t i = layout.section_at; i < whole.size(); ++i) offsets.push_back(i);
  for (size_t at : offsets) {
    const unsigned char was = static_cast<unsigned char>(whole[at]);
    // Every bit, a step either way, and the bytes that end a line or field.
    std::set<unsigned char> values{static_cast<unsigned char>(was ^ 0xFF), static_cast<unsigned char>(was + 1),
                                   static_cast<unsigned char>(was - 1), 0x0A, 0x2C, 0xFF, 0x00};
    values.erase(was);
    for (unsigned char value : values) {
      std::string changed = whole;
      changed[at] = static_cast<char>(value);
      const std::string fault =
          check(changed, "byte " + std::to_string(at) + " set to " + std::to_string(value));
      ASSERT_EQ(fault, "");
    }
  }
  std::printf("changed files: %d, program runs: %d\n", case_, tried_);
}

}  // namespace
