// Builds a CVandrel on an in-memory rule table and makes its statement.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/alloc.h"
#include "generator/CVandrel.h"
#include "tests/support/example_rules.h"
#include "tests/support/rule_tables.h"
#include "tests/support/scratch_root.h"

namespace vandrel::testing {

struct Made {
  int rc = 0;
  std::string sql;
  bool statement_null = true;
  std::string error;
};

class GeneratorTest : public ScratchTest {
 protected:
  // The generator on `table` with target IrisIn and result IrisOut.
  CVandrel* build(const RuleTable& table, const char* style = "MS") {
    sheet_ = make_sheet(table);
    EXPECT_NE(sheet_, nullptr);
    generator_ = std::make_unique<CVandrel>(sheet_.get(), "IrisIn", "IrisOut", style);
    return generator_.get();
  }

  Made make(const RuleTable& table, const char* style = "MS") {
    build(table, style);
    return select();
  }

  // The statement of make_select; the statement handed over in pieces by
  // write_select, made first, must be the same bytes (or the same refusal).
  Made select() {
    std::string pieces;
    const int streamed_rc = generator_->write_select([&](std::string_view piece) { pieces.append(piece); });
    const std::string streamed_error = generator_->error_message();

    Made made;
    char* statement = reinterpret_cast<char*>(1);
    made.rc = generator_->make_select(&statement);
    made.statement_null = statement == nullptr;
    if (statement != nullptr) {
      made.sql = statement;
      vandrel::free_buffer(statement);
    }
    made.error = generator_->error_message();
    // Memory failures depend on which blocks each form asks for.
    if (made.rc != -2 && streamed_rc != -2) {
      EXPECT_EQ(streamed_rc, made.rc);
      EXPECT_EQ(pieces, made.sql);
      EXPECT_EQ(streamed_error, made.error);
    }
    return made;
  }

  void TearDown() override {
    vandrel::set_alloc_failure_hook({});
    generator_.reset();
    sheet_.reset();
  }

  std::unique_ptr<DataSheet> sheet_;
  std::unique_ptr<CVandrel> generator_;
};

// A rule table of the five condition columns and the given outputs; rows
// are added by the test.
inline RuleTable condition_table(std::vector<TableColumn> outputs = {{"y", kCategoryColumn}}) {
  RuleTable t;
  t.columns = {{"rule", kIntegerColumn}, {"variable", kCategoryColumn}, {"category", kCategoryColumn},
               {"lower", kRealColumn},   {"upper", kRealColumn}};
  for (auto& o : outputs) t.columns.push_back(o);
  return t;
}

}  // namespace vandrel::testing
