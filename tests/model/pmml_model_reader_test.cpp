// The PMML model reader: forests and boosted trees that scikit-learn fits
// (written as PMML by tests/model/sklearn_cases.py from the fitted trees'
// arrays) predict what predict_proba and predict give; the missing-value
// strategies send a missing value where PMML says; what cannot be read is
// refused with the element and its line.
#include "model/pmml_model_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/format_text.h"
#include "common/messages.h"
#include "model/model_file.h"
#include "platform/env.h"
#include "tests/model/model_eval.h"
#include "tests/model/python_cases.h"

namespace {

using namespace vandrel;
using namespace vandrel::model;

// One estimator of sklearn_cases.py and what its PMML must be read as. The name is the stem of the
// .pmml, .rows and .expected files and also the suffix of the GoogleTest name, which allows only
// letters, digits and underscores.
struct SklearnCase {
  const char* name;
  Combination combination;
  Link link;
};

void PrintTo(const SklearnCase& c, std::ostream* os) { *os << c.name; }

class SklearnModels : public ::testing::TestWithParam<SklearnCase> {
 protected:
  // python_cases keeps the script's result, so calling it before each test costs one training run
  // per program. A skip or a fatal failure here also keeps the test body from running without its
  // files.
  void SetUp() override {
    const auto& cases = vandrel::testing::python_cases("sklearn_cases.py");
    if (cases.skipped) GTEST_SKIP() << "python3 with scikit-learn and numpy is missing (Debian: python3-sklearn)";
    ASSERT_EQ(cases.failure, "");
  }
};

TEST_P(SklearnModels, PredictWhatScikitLearnPredicts) {
  const SklearnCase& c = GetParam();
  const auto& cases = vandrel::testing::python_cases("sklearn_cases.py");
  TreeModel model;
  // Only the path is passed, so the check of source below also shows that the file was recognised
  // as PMML.
  Status status = read_model_file(Env::Default(), (cases.folder + "/" + c.name + ".pmml").c_str(), &model);
  ASSERT_TRUE(status.ok()) << status.text();
  EXPECT_EQ(model.source, Source::kPmml);
  EXPECT_EQ(model.combination, c.combination);
  EXPECT_EQ(model.link, c.link);
  int count = 0;
  for (const auto& scored : vandrel::testing::scored_rows(cases, c.name)) {
    const std::vector<double> got = vandrel::testing::predict(model, scored.row);
    // Fatal, since the loop below indexes both vectors up to got's size.
    ASSERT_EQ(got.size(), scored.expected.size()) << c.name << " row " << count;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_NEAR(got[k], scored.expected[k], 1e-9) << c.name << " row " << count << " value " << k;
    }
    ++count;
  }
  // scored_rows gives an empty vector when its files cannot be opened; without this check the loop
  // would then pass with nothing compared.
  EXPECT_GT(count, 100);
}

// The forests, the classifier's too, average their trees and apply no link. The boosted models sum
// scores, which a logistic or softmax link must turn into probabilities.
INSTANTIATE_TEST_SUITE_P(
    Estimators, SklearnModels,
    ::testing::Values(SklearnCase{"random_forest_classifier", Combination::kAverage, Link::kIdentity},
                      SklearnCase{"random_forest_regressor", Combination::kAverage, Link::kIdentity},
                      SklearnCase{"extra_trees_regressor", Combination::kAverage, Link::kIdentity},
                      SklearnCase{"boosted_binary", Combination::kSum, Link::kLogistic},
                      SklearnCase{"boosted_multiclass", Combination::kSum, Link::kSoftmax}),
    [](const ::testing::TestParamInfo<SklearnCase>& info) { return std::string(info.param.name); });

// --- Documents written here ----------------------------------------------------

const std::string kHead = R"(<PMML version="4.4">
<DataDictionary>
<DataField name="x" optype="continuous"/>
<DataField name="c" optype="categorical"><Value value="a"/><Value value="b"/><Value value="z"/></DataField>
<DataField name="y" optype="continuous"/>
</DataDictionary>
)";

// x <= 1 gives 10, x > 1 gives 20 when c is a or b, 30 otherwise; with
// `defaults`, the default children are low and other.
std::string tree(const std::string& strategy, bool defaults = false) {
  return kHead + R"(<TreeModel functionName="regression" missingValueStrategy=")" + strategy + R"(">
<MiningSchema><MiningField name="x"/><MiningField name="c"/><MiningField name="y" usageType="target"/></MiningSchema>
<Node id="r")" + (defaults ? R"( defaultChild="low")" : "") + R"(><True/>
<Node id="low" score="10"><SimplePredicate field="x" operator="lessOrEqual" value="1"/></Node>
<Node id="high")" + (defaults ? R"( defaultChild="other")" : "") + R"(><SimplePredicate field="x" operator="greaterThan" value="1"/>
<Node id="ab" score="20"><SimpleSetPredicate field="c" booleanOperator="isIn"><Array n="2" type="string">a b</Array></SimpleSetPredicate></Node>
<Node id="other" score="30"><True/></Node>
</Node>
</Node>
</TreeModel>
</PMML>
)";
}

// With a missing x, none makes both x tests false, so no child of r matches and the prediction is
// empty. With x = 2 and c missing, none enters high, fails isIn and falls to the True node: 30.
// nullPrediction stops at that same c, while defaultChild reaches 30 through high's attribute.
// Categories count in DataField order: a, b, z are 0, 1, 2, so {1.5, 2} is outside the set.
TEST(PmmlModelReader, MissingValuesGoWhereTheStrategySays) {
  const double nan = std::nan("");
  const struct {
    const char* name;
    std::string document;
    vandrel::testing::Row row;  // x, then c's category index
    std::vector<double> expected;
  } cases[] = {
      {"present", tree("none"), {1, 0}, {10}},
      {"categories", tree("none"), {1.5, 1}, {20}},
      {"other category", tree("none"), {1.5, 2}, {30}},
      {"none: both predicates false", tree("none"), {nan, 0}, {}},
      {"none: True takes a missing category", tree("none"), {2, nan}, {30}},
      {"nullPrediction", tree("nullPrediction"), {2, nan}, {}},
      {"defaultChild", tree("defaultChild", true), {nan, 1}, {10}},
      {"defaultChild below", tree("defaultChild", true), {2, nan}, {30}},
  };
  for (const auto& c : cases) {
    TreeModel model;
    Status status = parse_pmml_model(c.document, "t.pmml", &model);
    ASSERT_TRUE(status.ok()) << c.name << ": " << status.text();
    EXPECT_EQ(vandrel::testing::predict(model, c.row), c.expected) << c.name;
  }
}

TEST(PmmlModelReader, RefusesWithTheElementAndItsLine) {
  const std::string segment_of_forest =
      kHead + "<MiningModel functionName=\"regression\">\n<Segmentation multipleModelMethod=\"selectFirst\">\n" +
      "<Segment><True/></Segment></Segmentation></MiningModel></PMML>";
  const struct {
    const char* name;
    std::string document;
    std::string detail;
  } cases[] = {
      {"method", segment_of_forest, "line 7, MiningModel: multipleModelMethod=\"selectFirst\" cannot be read"},
      {"no default child", tree("defaultChild"), "line 11, Node: defaultChild names no child of the Node"},
      {"strategy", tree("lastPrediction"),
       "line 7, TreeModel: missingValueStrategy=\"lastPrediction\" cannot be read (only none, nullPrediction and "
       "defaultChild can)"},
      {"other model", kHead + "<NeuralNetwork/></PMML>",
       "line 7, NeuralNetwork: a NeuralNetwork, not a TreeModel or a MiningModel of trees"},
      {"segment predicate",
       kHead + "<MiningModel functionName=\"regression\"><Segmentation multipleModelMethod=\"sum\">\n<Segment>\n"
               "<SimplePredicate field=\"x\" operator=\"lessThan\" value=\"1\"/></Segment></Segmentation>"
               "</MiningModel></PMML>",
       "line 9, SimplePredicate: a Segment whose predicate is not True; only segments that score every row can be "
       "read"},
      {"not xml", "<PMML>", "line 1: not well-formed XML (no element found)"},
  };
  for (const auto& c : cases) {
    TreeModel model;
    Status status = parse_pmml_model(c.document, "t.pmml", &model);
    EXPECT_FALSE(status.ok()) << c.name;
    // The fixed wording comes from the shared message, so the cases spell out only the detail, yet
    // the whole text must match.
    EXPECT_EQ(status.text(), format_text(msg::kMsgPmmlModel, "t.pmml", c.detail.c_str())) << c.name;
    // A refused document must leave no partly read trees in the caller's model.
    EXPECT_TRUE(model.trees.empty()) << c.name;
  }
}

}  // namespace
