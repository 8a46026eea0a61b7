// Builds a CVandrel on an in-memory rule table and makes its statement.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/alloc.h"
#include "generator/CVandrel.h"
#include "tests/support/example_rules.h"
#include "tests/support/keeping_sink.h"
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
      expect_same_on_demand(made);
    }
    return made;
  }

  // A generator that reads its cells from the sheet on demand gives the
  // same statement, refusal, warnings and figures, whether it hands the
  // statement over in pieces or to a sink that puts again what recurs (a
  // refusal hands nothing over either way).
  void expect_same_on_demand(const Made& made) {
    expect_same_lean(made, [](CVandrel& lean, std::string* text) {
      return lean.write_select([&](std::string_view piece) { text->append(piece); });
    });
    expect_same_lean(made, [](CVandrel& lean, std::string* text) {
      KeepingSink sink;
      const int rc = lean.write_select(sink);
      EXPECT_FALSE(sink.outside);
      *text = sink.text;
      return rc;
    });
  }

  // `write(lean, &text)` has an on-demand generator hand its statement over
  // into `text` and gives its result.
  template <class Write>
  void expect_same_lean(const Made& made, Write write) {
    CVandrel lean(sheet_.get(), generator_->target_table, generator_->result_table, generator_->style,
                  CVandrel::CellTexts::kOnDemand);
    EXPECT_EQ(lean.cells, nullptr);
    std::snprintf(lean.text_fill, sizeof lean.text_fill, "%s", generator_->text_fill);
    std::snprintf(lean.real_fill, sizeof lean.real_fill, "%s", generator_->real_fill);
    std::snprintf(lean.int_fill, sizeof lean.int_fill, "%s", generator_->int_fill);
    lean.delivery = generator_->delivery;
    lean.kept_columns = generator_->kept_columns;
    std::string text;
    const int rc = write(lean, &text);
    if (rc == -2) return;
    EXPECT_EQ(rc, made.rc);
    EXPECT_EQ(text, made.sql);
    EXPECT_STREQ(lean.error_message(), made.error.c_str());
    EXPECT_STREQ(lean.warning_message(), generator_->warning_message());
    if (rc == 0) {
      EXPECT_EQ(lean.figures().bytes, generator_->figures().bytes);
      EXPECT_EQ(lean.figures().case_terms, generator_->figures().case_terms);
      EXPECT_EQ(lean.figures().longest_literal, generator_->figures().longest_literal);
    }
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
