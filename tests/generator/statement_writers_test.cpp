// The statement writers used on their own, over a rule set and options:
// the same statement as the generator whose fields give those options, and
// a flat writer that keeps its templates between statements makes them
// again when the database or the delimiting of names changes.
#include "generator/flat_statement.h"
#include "generator/tree_statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/generator/generator_fixture.h"

namespace vandrel::testing {
namespace {

using S = std::string;

// The worked example with a variable whose name is a reserved word, so
// that each database delimits it its own way.
RuleTable reserved_name_table() {
  RuleTable t = example_rule_table();
  for (auto& row : t.rows) {
    if (std::get<std::string>(row[1]) == "Color") row[1] = S("Order");
  }
  return t;
}

class StatementWritersTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    sheet_ = make_sheet(reserved_name_table());
    ASSERT_NE(sheet_, nullptr);
    rules_ = std::make_unique<RuleSet>(sheet_.get(), RuleSet::Texts::kOnDemand);
  }
  static std::string flat_text(FlatStatementWriter& writer) {
    std::string text;
    EXPECT_TRUE(writer.write([&](std::string_view piece) { text.append(piece); }).ok());
    return text;
  }
  std::unique_ptr<DataSheet> sheet_;
  std::unique_ptr<RuleSet> rules_;
};

// Each field of the generator reaches the writers: a writer given the
// options by hand writes what the generator writes from its fields.
TEST_F(StatementWritersTest, WritersMatchTheGeneratorWhoseFieldsGiveTheOptions) {
  struct Case {
    const char* label;
    const char* style;
    ResultDelivery delivery;
    std::vector<std::string> kept;
    bool quote_names;
    int max_depth;
    std::optional<sql::TreeOutputs> tree_outputs;
  };
  const Case cases[] = {
      {"into form", "MS", ResultDelivery::kStyled, {}, false, 0, {}},
      {"created, kept, quoted", "POSTGRESQL", ResultDelivery::kCreate, {"id"}, true, 0, {}},
      {"select only", "ms", ResultDelivery::kSelect, {"id", "region"}, false, 0, {}},
      {"depth and outputs", "SQLITE", ResultDelivery::kCreate, {}, false, 1, sql::TreeOutputs::kValuesJoin},
      {"array outputs", "DUCKDB", ResultDelivery::kStyled, {}, false, 2, sql::TreeOutputs::kArrayIndex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CVandrel g(sheet_.get(), "hr.IrisIn", "IrisOut", c.style, CVandrel::CellTexts::kOnDemand);
    std::snprintf(g.text_fill, sizeof g.text_fill, "%s", "it's");
    std::snprintf(g.real_fill, sizeof g.real_fill, "%s", "-1.5");
    std::snprintf(g.int_fill, sizeof g.int_fill, "%s", "7");
    g.delivery = c.delivery;
    g.kept_columns = c.kept;
    g.quote_names = c.quote_names;
    if (c.tree_outputs) g.set_tree_outputs(*c.tree_outputs);

    StatementOptions options;
    options.style = sql::resolve_style(c.style);
    options.delivery = c.delivery;
    options.target_table = "hr.IrisIn";
    options.result_table = "IrisOut";
    options.text_fill = "it's";
    options.real_fill = "-1.5";
    options.int_fill = "7";
    options.kept_columns = c.kept;
    options.quote_names = c.quote_names;
    options.tree_outputs = c.tree_outputs;
    options.max_depth = c.max_depth;

    std::string from_fields;
    ASSERT_EQ(g.write_select([&](std::string_view piece) { from_fields.append(piece); }), 0);
    FlatStatementWriter flat(*rules_, options);
    EXPECT_EQ(flat_text(flat), from_fields);

    from_fields.clear();
    ASSERT_EQ(g.write_tree_select([&](std::string_view piece) { from_fields.append(piece); }, c.max_depth), 0);
    std::string alone;
    TreeStatementWriter tree(*rules_, options);
    ASSERT_TRUE(tree.write([&](std::string_view piece) { alone.append(piece); }).ok());
    EXPECT_EQ(alone, from_fields);
    EXPECT_EQ(tree.figures().bytes, g.figures().bytes);
    EXPECT_EQ(tree.figures().case_terms, g.figures().case_terms);
  }
}

TEST_F(StatementWritersTest, KeptTemplatesAreMadeAgainForAnotherDatabaseOrDelimiting) {
  StatementOptions options;
  options.style = sql::resolve_style("SQLITE");
  FlatStatementWriter kept(*rules_, options);
  const std::string first = flat_text(kept);
  EXPECT_NE(first.find("\"Order\""), std::string::npos);

  // The same writer after each change writes what a new one writes.
  struct Change {
    const char* style;
    bool quote_names;
  };
  for (const Change& change : {Change{"MYSQL", false}, Change{"MYSQL", true}, Change{"SQLITE", true}}) {
    SCOPED_TRACE(std::string(change.style) + (change.quote_names ? " quoted" : ""));
    options.style = sql::resolve_style(change.style);
    options.quote_names = change.quote_names;
    const std::string again = flat_text(kept);
    FlatStatementWriter fresh(*rules_, options);
    EXPECT_EQ(again, flat_text(fresh));
  }
}

// A refusal comes back as a status, before anything is handed over, from
// either writer.
TEST_F(StatementWritersTest, RefusalsAreStatusesWithNothingHandedOver) {
  StatementOptions options;
  options.kept_columns = {"species"};  // the name of an output column
  std::string text;
  const auto put = [&](std::string_view piece) { text.append(piece); };
  FlatStatementWriter flat(*rules_, options);
  const Status flat_status = flat.write(put);
  TreeStatementWriter tree(*rules_, options);
  const Status tree_status = tree.write(put);
  for (const Status& status : {flat_status, tree_status}) {
    EXPECT_FALSE(status.ok());
    EXPECT_FALSE(status.IsNoMemory());
    EXPECT_FALSE(status.text().empty());
  }
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace vandrel::testing
