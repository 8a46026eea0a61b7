// The XGBoost JSON reader: every model that the installed XGBoost trains is
// read so that walking its trees gives, on every probe row, the leaf that
// Booster.predict(pred_leaf=True) names and the prediction Booster.predict
// gives; damaged and unsupported files are refused with what and where.
#include "model/xgboost_reader.h"

#include <gtest/gtest.h>

#include <charconv>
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
using vandrel::testing::Row;

// --- Against XGBoost itself -------------------------------------------------

// The models of tests/model/xgboost_cases.py, trained once per test run.
class AgainstXgboost : public ::testing::Test {
 protected:
  // Runs before each test of this fixture and of those derived from it, so their bodies can count
  // on the script's files being there.
  void SetUp() override {
    const auto& cases = vandrel::testing::python_cases("xgboost_cases.py");
    if (cases.skipped) GTEST_SKIP() << "python3 with xgboost and numpy is missing (Debian: python3-xgboost)";
    ASSERT_EQ(cases.failure, "");
  }
  // Gives a path in the script's scratch folder. The lookup does not run the script again, since
  // SetUp has already stored its result.
  static std::string path(const std::string& name) {
    return vandrel::testing::python_cases("xgboost_cases.py").folder + "/" + name;
  }
};

// What Booster.predict gives for a case.
enum class Predicted { kValue, kProbabilityOfOne, kProbabilities, kClass };

// One model of xgboost_cases.py: the stem of its files, how the numbers in its .expected file are
// to be compared, and the objective that must be read from the model.
struct XgboostCase {
  const char* name;
  Predicted predicted;
  const char* objective;
};

void PrintTo(const XgboostCase& c, std::ostream* os) { *os << c.name; }

// AgainstXgboost already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class XgboostModels : public AgainstXgboost, public ::testing::WithParamInterface<XgboostCase> {};

// Checks each row in two stages: first the leaf reached in each tree, then the prediction made
// from those leaves. A wrong split therefore shows up with its tree number, and a prediction that
// fails after all leaves agree points to the leaf values, the intercept or the link.
TEST_P(XgboostModels, EveryLeafAndPredictionIsTheLibrarysOwn) {
  const XgboostCase& c = GetParam();
  TreeModel model;
  Status status = read_model_file(Env::Default(), path(std::string(c.name) + ".json").c_str(), &model);
  ASSERT_TRUE(status.ok()) << status.text();
  EXPECT_EQ(model.objective, c.objective);
  int count = 0;
  // The names bind by position to ScoredRow's row, leaves and expected, so reordering that
  // struct's members would silently swap them here.
  for (const auto& [row, leaves, want] : vandrel::testing::scored_rows(
           vandrel::testing::python_cases("xgboost_cases.py"), c.name)) {
    // The script writes one leaf number per tree; without this check the loop below could read
    // past the end of leaves.
    ASSERT_EQ(leaves.size(), model.trees.size());
    for (size_t t = 0; t < model.trees.size(); ++t) {
      // Leaf numbers are node indices, compared exactly. They were parsed as doubles like the
      // other numbers in the file, hence the cast.
      ASSERT_EQ(vandrel::testing::leaf_of(model, model.trees[t], row), static_cast<int32_t>(leaves[t]))
          << c.name << " row " << count << " tree " << t;
    }
    const std::vector<double> got = vandrel::testing::predict(model, row);
    switch (c.predicted) {
      case Predicted::kValue:
      case Predicted::kProbabilities:
        ASSERT_EQ(got.size(), want.size());
        // The library computes in float32, so its results agree with sums made in double only to
        // about this tolerance.
        for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-5) << c.name << " row " << count;
        break;
      case Predicted::kProbabilityOfOne:
        // predict gives both class probabilities here while the library gives one number, that of
        // class 1, so want[0] is held against got[1].
        ASSERT_EQ(got.size(), 2u);
        EXPECT_NEAR(got[1], want[0], 1e-5) << c.name << " row " << count;
        break;
      case Predicted::kClass:
        ASSERT_EQ(want.size(), 1u);
        // The library names only the winning class. The position of the largest output must equal
        // it: outputs {0.2, 0.7, 0.1} stand for class 1.
        EXPECT_EQ(std::max_element(got.begin(), got.end()) - got.begin(), static_cast<long>(want[0]))
            << c.name << " row " << count;
        break;
    }
    ++count;
  }
  // Guards against an empty or truncated set of rows, with which the loop above would pass having
  // checked little or nothing.
  EXPECT_GT(count, 100);
}

// dart and forest share their objectives with binary and regression, so the objective does not
// identify a case. reg_logistic is compared as a single value, whereas binary expects a pair of
// outputs from the model.
INSTANTIATE_TEST_SUITE_P(
    Objectives, XgboostModels,
    ::testing::Values(XgboostCase{"regression", Predicted::kValue, "reg:squarederror"},
                      XgboostCase{"binary", Predicted::kProbabilityOfOne, "binary:logistic"},
                      XgboostCase{"logitraw", Predicted::kValue, "binary:logitraw"},
                      XgboostCase{"reg_logistic", Predicted::kValue, "reg:logistic"},
                      XgboostCase{"softprob", Predicted::kProbabilities, "multi:softprob"},
                      XgboostCase{"softmax", Predicted::kClass, "multi:softmax"},
                      XgboostCase{"dart", Predicted::kProbabilityOfOne, "binary:logistic"},
                      XgboostCase{"forest", Predicted::kValue, "reg:squarederror"}),
    [](const ::testing::TestParamInfo<XgboostCase>& info) { return std::string(info.param.name); });

// The same model object is read into twice, and three outputs after the second read show that it
// replaces what the first one left. With three classes the trees take turns by class, so tree 4
// belongs to output 4 mod 3 = 1.
TEST_F(AgainstXgboost, FeatureNamesAndClassesAreTheModels) {
  TreeModel model;
  ASSERT_TRUE(read_model_file(Env::Default(), path("binary.json").c_str(), &model).ok());
  ASSERT_EQ(model.features.size(), 5u);
  EXPECT_EQ(model.features[0].name, "x0");
  EXPECT_EQ(model.classes, (std::vector<std::string>{"0", "1"}));
  ASSERT_TRUE(read_model_file(Env::Default(), path("softprob.json").c_str(), &model).ok());
  EXPECT_EQ(model.features[4].name, "f4");
  EXPECT_EQ(model.outputs.size(), 3u);
  EXPECT_EQ(model.trees[4].output, 1);
}

// The refusal must be of the unsupported kind, not a complaint about damaged JSON, and its text
// must contain the path exactly as the caller gave it.
TEST_F(AgainstXgboost, AModelSavedAsUbjsonIsRefusedWithTheWayOut) {
  TreeModel model;
  const std::string file = path("model.ubj");
  Status status = read_model_file(Env::Default(), file.c_str(), &model);
  EXPECT_TRUE(status.IsUnsupported());
  EXPECT_EQ(status.text(), format_text(msg::kMsgModelUbjson, file.c_str()));
}

// --- Files written here ---------------------------------------------------------

// One tree: x0 < 0.5 goes left (missing too), leaves -1.5 and 2.5.
const std::string kModel =
    R"({"learner":{"feature_names":[],"feature_types":[],"gradient_booster":{"model":{"gbtree_model_param":)"
    R"({"num_trees":"1"},"tree_info":[0],"trees":[{"tree_param":{"num_nodes":"3","size_leaf_vector":"0"},)"
    R"("left_children":[1,-1,-1],"right_children":[2,-1,-1],"split_indices":[0,0,0],)"
    R"("split_conditions":[0.5,-1.5,2.5],"default_left":[1,0,0],"split_type":[0,0,0],"base_weights":[0,0,0]}]},)"
    R"("name":"gbtree"},"learner_model_param":{"base_score":"5E-1","num_class":"0","num_feature":"2"},)"
    R"("objective":{"name":"reg:squarederror"}},"version":[1,7,4]})";

// Replaces the first occurrence only, so a pattern must be long enough to hit the intended array.
// A pattern that is not found fails the test; otherwise a change to kModel could leave a case
// running on unedited text.
std::string edited(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// split_conditions serves two purposes: entry 0 is the root's threshold, while entries 1 and 2 are
// the values of the leaves. default_left of 1 sends a missing value to the left child, node 1. The
// empty feature_names make the reader number the features itself, giving f1 for the second, and
// depth counts edges, so a root with two leaves has depth 1.
TEST(XgboostReader, ReadsTheTreeAsWritten) {
  TreeModel model;
  ASSERT_TRUE(parse_xgboost_json(kModel, "m.json", &model).ok());
  ASSERT_EQ(model.trees.size(), 1u);
  const Tree& tree = model.trees[0];
  ASSERT_EQ(tree.nodes.size(), 3u);
  EXPECT_FALSE(tree.nodes[0].leaf);
  EXPECT_EQ(tree.nodes[0].comparison, Comparison::kFloat32Less);
  EXPECT_EQ(tree.nodes[0].threshold, 0.5);
  EXPECT_EQ(tree.nodes[0].yes, 1);
  EXPECT_EQ(tree.nodes[0].no, 2);
  EXPECT_EQ(tree.nodes[0].missing, 1);
  EXPECT_EQ(tree.nodes[2].value, 2.5);
  EXPECT_EQ(model.outputs[0].intercept, 0.5);
  EXPECT_EQ(model.features[1].name, "f1");
  EXPECT_EQ(tree_depth(tree), 1);
  EXPECT_EQ(tree_leaves(tree), 2);
  // default_left as JSON booleans (older files), false: missing goes right.
  ASSERT_TRUE(parse_xgboost_json(edited(kModel, "[1,0,0]", "[false,false,false]"), "m.json", &model).ok());
  EXPECT_EQ(model.trees[0].nodes[0].missing, 2);
}

// 1 + 2^-24 lies halfway between the floats 1 and 1 + 2^-23. The text just
// above it is float32 1 + 2^-23; through a double it would become the
// halfway double and then round to even, 1.
TEST(XgboostReader, ReadsEveryNumberStraightToFloat32) {
  const std::string above_half = "1.0000000596046448";
  TreeModel model;
  // Both a threshold and a leaf value are replaced, since each must be rounded only once for the
  // stored numbers to be the library's.
  ASSERT_TRUE(parse_xgboost_json(edited(kModel, "[0.5,-1.5,2.5]", "[" + above_half + ",-1.5," + above_half + "]"),
                                 "m.json", &model)
                  .ok());
  const double want = 1.0 + std::ldexp(1.0, -23);
  // Confirms that the text can tell the two ways of parsing apart: by way of strtod it ends as 1.
  // If that ever gave the wanted float, the checks below would prove nothing.
  ASSERT_NE(static_cast<float>(std::strtod(above_half.c_str(), nullptr)), static_cast<float>(want));
  EXPECT_EQ(model.trees[0].nodes[0].threshold, want);
  EXPECT_EQ(model.trees[0].nodes[2].value, want);
}

// For binary:logistic the file's base_score is a probability and the intercept is its log-odds:
// ln(0.5 / 0.5) = 0. For multi:softprob 0.5 is taken unchanged as the intercept of each of the
// three outputs, although the document still has a single tree.
TEST(XgboostReader, BaseScoreIsInTheMarginSpaceOfTheObjective) {
  TreeModel model;
  ASSERT_TRUE(parse_xgboost_json(edited(kModel, "reg:squarederror", "binary:logistic"), "m.json", &model).ok());
  EXPECT_EQ(model.task, Task::kClassification);
  EXPECT_EQ(model.link, Link::kLogistic);
  EXPECT_EQ(model.outputs[0].intercept, 0.0);
  ASSERT_TRUE(parse_xgboost_json(edited(edited(kModel, "reg:squarederror", "multi:softprob"), R"("num_class":"0")",
                                        R"("num_class":"3")"),
                                 "m.json", &model)
                  .ok());
  EXPECT_EQ(model.outputs.size(), 3u);
  EXPECT_EQ(model.outputs[2].intercept, 0.5);
}

// A complete document and the exact refusal it must get. kind separates well-formed models with
// features the reader does not take from files whose content contradicts itself.
struct Refusal {
  const char* name;
  std::string text;
  Status::Kind kind;
  std::string message;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class XgboostRefusals : public ::testing::TestWithParam<Refusal> {};

// The model starts empty and must still hold no trees afterwards, even where the fault lies deep
// inside a tree that was already being read.
TEST_P(XgboostRefusals, SaysWhatAndWhere) {
  const Refusal& r = GetParam();
  TreeModel model;
  Status status = parse_xgboost_json(r.text, "m.json", &model);
  EXPECT_EQ(status.kind(), r.kind);
  EXPECT_EQ(status.text(), r.message);
  EXPECT_TRUE(model.trees.empty());
}

const std::string kTree = "learner/gradient_booster/model/trees[0]";

// Several values lie just past a limit: child 3 of 3 nodes, feature 2 of 2, output 1 of 1. 1e39
// exceeds the largest float32, about 3.4e38. In shared_child both children of the root are node 1,
// the number the message gives. The categorical_split pattern includes the start of the next key
// because split_indices holds the same [0,0,0] earlier. cut_short keeps 40 characters, and the
// message counts from 1, so the end is met at 41. num_target of 2 is reported as a bad value,
// hence kCorrupt.
INSTANTIATE_TEST_SUITE_P(
    Files, XgboostRefusals,
    ::testing::Values(
        Refusal{"linear", edited(kModel, R"("name":"gbtree")", R"("name":"gblinear")"), Status::Kind::kUnsupported,
                format_text(msg::kMsgXgbBooster, "m.json", "gblinear")},
        Refusal{"objective", edited(kModel, "reg:squarederror", "reg:gamma"), Status::Kind::kUnsupported,
                format_text(msg::kMsgXgbObjective, "m.json", "reg:gamma")},
        Refusal{"categorical_split", edited(kModel, "[0,0,0],\"base", "[1,0,0],\"base"), Status::Kind::kUnsupported,
                format_text(msg::kMsgXgbCategorical, "m.json", (kTree + "/split_type[0]").c_str())},
        Refusal{"categorical_feature", edited(kModel, R"("feature_types":[])", R"("feature_types":["q","c"])"),
                Status::Kind::kUnsupported,
                format_text(msg::kMsgXgbCategorical, "m.json", "learner/feature_types[1]")},
        Refusal{"child_out_of_range", edited(kModel, "[2,-1,-1]", "[3,-1,-1]"), Status::Kind::kCorrupt,
                format_text(msg::kMsgXgbBadValue, "m.json", (kTree + "/right_children[0]").c_str(), "3")},
        Refusal{"shared_child", edited(kModel, "[2,-1,-1]", "[1,-1,-1]"), Status::Kind::kCorrupt,
                format_text(msg::kMsgXgbNotATree, "m.json", kTree.c_str(), 1)},
        Refusal{"short_array", edited(kModel, "[0.5,-1.5,2.5]", "[0.5,-1.5]"), Status::Kind::kCorrupt,
                format_text(msg::kMsgXgbLength, "m.json", (kTree + "/split_conditions").c_str(), size_t{2},
                            size_t{3})},
        Refusal{"feature_out_of_range", edited(kModel, R"("split_indices":[0,)", R"("split_indices":[2,)"),
                Status::Kind::kCorrupt,
                format_text(msg::kMsgXgbBadValue, "m.json", (kTree + "/split_indices[0]").c_str(), "2")},
        Refusal{"not_a_number", edited(kModel, "[0.5,-1.5,2.5]", R"([0.5,"x",2.5])"), Status::Kind::kCorrupt,
                format_text(msg::kMsgXgbBadValue, "m.json", (kTree + "/split_conditions[1]").c_str(), "x")},
        Refusal{"overflowing_float", edited(kModel, "[0.5,-1.5,2.5]", "[0.5,1e39,2.5]"), Status::Kind::kCorrupt,
                format_text(msg::kMsgXgbBadValue, "m.json", (kTree + "/split_conditions[1]").c_str(), "1e39")},
        Refusal{"tree_info", edited(kModel, R"("tree_info":[0])", R"("tree_info":[1])"), Status::Kind::kCorrupt,
                format_text(msg::kMsgXgbBadValue, "m.json", "learner/gradient_booster/model/tree_info[0]", "1")},
        Refusal{"no_param", edited(kModel, "learner_model_param", "other"), Status::Kind::kCorrupt,
                format_text(msg::kMsgXgbMissing, "m.json", "learner/learner_model_param")},
        Refusal{"vector_leaves", edited(kModel, R"("num_class":"0")", R"("num_class":"0","num_target":"2")"),
                Status::Kind::kCorrupt,
                format_text(msg::kMsgXgbBadValue, "m.json", "learner/learner_model_param/num_target", "2")},
        Refusal{"cut_short", kModel.substr(0, 40), Status::Kind::kCorrupt,
                format_text(msg::kMsgXgbNotJson, "m.json", size_t{41})}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
