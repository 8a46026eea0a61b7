#include "kvt/pmml_rules.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/format_text.h"
#include "common/messages.h"
#include "kvt/pmml_import.h"
#include "model/pmml_reader.h"
#include "tests/support/cp932.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_root.h"

namespace vandrel::kvt {
namespace {

using vandrel::testing::to_cp932;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A document with continuous fields x and y, the categorical field c (its
// values a, b, "c d" and O'Neil), the categorical field bare (no values)
// and the target out (yes, no); `model` is the TreeModel's attributes,
// `tree` its Nodes.
std::string document(const std::string& tree, const std::string& model = "") {
  return R"(<?xml version="1.0"?>
<PMML version="4.4" xmlns="http://www.dmg.org/PMML-4_4">
<DataDictionary>
 <DataField name="x" optype="continuous" dataType="double"/>
 <DataField name="y" optype="continuous" dataType="double"/>
 <DataField name="c" optype="categorical" dataType="string">
  <Value value="a"/><Value value="b"/><Value value="c d"/><Value value="O'Neil"/>
  <Value value="?" property="missing"/>
 </DataField>
 <DataField name="bare" optype="categorical" dataType="string"/>
 <DataField name="out" optype="categorical" dataType="string">
  <Value value="yes"/><Value value="no"/>
 </DataField>
</DataDictionary>
<TreeModel functionName="classification")" +
         model + R"(>
<MiningSchema><MiningField name="out" usageType="target"/><MiningField name="x"/></MiningSchema>
)" + tree + "\n</TreeModel>\n</PMML>\n";
}

Status made(const std::string& text, PmmlRules* rules, const std::vector<PmmlOutput>& outputs = {}) {
  PmmlTree tree;
  const Status parsed = parse_pmml(text, &tree);
  return parsed.ok() ? make_pmml_rules(tree, outputs, rules) : parsed;
}

bool make(const std::string& text, PmmlRules* rules, std::string* error,
          const std::vector<PmmlOutput>& outputs = {}) {
  const Status status = made(text, rules, outputs);
  *error = status.text();
  return status.ok();
}

// Every condition that rules can hold, each leaf beside an overlapping or
// a disjoint sibling, a False branch and the three sources of a
// probability.
const char kEveryPredicate[] = R"(<Node><True/>
 <Node><SimplePredicate field="x" operator="lessThan" value="1.5"/>
  <Node id="1" score="yes"><SimplePredicate field="c" operator="equal" value="a"/>
   <ScoreDistribution value="yes" probability="0.75"/><ScoreDistribution value="no" probability="0.25"/></Node>
  <Node id="2" score="no"><SimplePredicate field="c" operator="notEqual" value="a"/>
   <ScoreDistribution value="no" recordCount="3"/></Node>
 </Node>
 <Node><SimplePredicate field="x" operator="greaterOrEqual" value="1.5"/>
  <Extension><Node id="ignored"/></Extension>
  <Node id="3" score="yes">
   <CompoundPredicate booleanOperator="and">
    <SimplePredicate field="y" operator="greaterThan" value="-2"/>
    <SimpleSetPredicate field="c" booleanOperator="isIn"><Array n="3" type="string">b "c d" b</Array></SimpleSetPredicate>
   </CompoundPredicate>
   <ScoreDistribution value="yes" recordCount="1"/><ScoreDistribution value="no" recordCount="3"/></Node>
  <Node id="4" score="no">
   <CompoundPredicate booleanOperator="and">
    <SimpleSetPredicate field="c" booleanOperator="isNotIn"><Array type="string">"b"</Array></SimpleSetPredicate>
    <SimplePredicate field="y" operator="equal" value=" 3E0 "/>
    <True/>
   </CompoundPredicate>
   <ScoreDistribution value="no" recordCount="2"/><ScoreDistribution value="yes" recordCount="0"/></Node>
  <Node id="5" score="yes"><True/><ScoreDistribution value="yes" recordCount="5"/></Node>
 </Node>
 <Node id="6" score="no"><False/><ScoreDistribution value="no" recordCount="1"/></Node>
</Node>)";

TEST(PmmlRules, EveryPredicateBecomesExactConditions) {
  PmmlRules rules;
  std::string error;
  ASSERT_TRUE(make(document(kEveryPredicate), &rules, &error)) << error;
  const double below_1_5 = std::nextafter(1.5, -kInf);
  const double below_3 = std::nextafter(3.0, -kInf);
  ASSERT_LT(below_1_5, 1.5);
  struct Row {
    const char* key;
    const char* variable;
    const char* category;
    double lower, upper;
  };
  const std::vector<Row> expected = {
      {"1", "x", "", -kInf, below_1_5},   {"1", "c", "a", 0, 0},
      {"2", "x", "", -kInf, below_1_5},   {"2", "c", "b", 0, 0},
      {"2", "c", "c d", 0, 0},            {"2", "c", "O'Neil", 0, 0},
      {"3", "x", "", below_1_5, kInf},    {"3", "y", "", -2, kInf},
      {"3", "c", "b", 0, 0},              {"3", "c", "c d", 0, 0},
      {"4", "x", "", below_1_5, kInf},    {"4", "c", "a", 0, 0},
      {"4", "c", "c d", 0, 0},            {"4", "c", "O'Neil", 0, 0},
      {"4", "y", "", below_3, 3},         {"5", "x", "", below_1_5, kInf},
  };
  std::vector<Row> got;
  for (const PmmlRule& rule : rules.rules) {
    for (const PmmlCondition& c : rule.conditions) {
      got.push_back({rule.key.c_str(), c.variable.c_str(), c.category.c_str(), c.lower, c.upper});
    }
  }
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_STREQ(got[i].key, expected[i].key);
    EXPECT_STREQ(got[i].variable, expected[i].variable);
    EXPECT_STREQ(got[i].category, expected[i].category);
    EXPECT_EQ(got[i].lower, expected[i].lower);  // exact: not a near value
    EXPECT_EQ(got[i].upper, expected[i].upper);
  }
  EXPECT_TRUE(rules.integer_keys);
  EXPECT_EQ(rules.score_name, "out");
  EXPECT_FALSE(rules.real_score);
  EXPECT_EQ(rules.classes, (std::vector<std::string>{"yes", "no"}));
  ASSERT_EQ(rules.outputs, (std::vector<PmmlOutput>{PmmlOutput::kScore, PmmlOutput::kProbability}));
  const std::vector<std::vector<double>> probabilities = {{0.75, 0.25}, {0, 1}, {0.25, 0.75}, {0, 1}, {1, 0}};
  const char* scores[] = {"yes", "no", "yes", "no", "yes"};
  for (size_t r = 0; r < rules.rules.size(); ++r) {
    EXPECT_EQ(rules.rules[r].score, scores[r]);
    EXPECT_EQ(rules.rules[r].probabilities, probabilities[r]) << "rule " << r;
  }
}

// Keys and outputs: ids when every leaf has a distinct one (numbers
// otherwise), a category key for ids that are not integers, the outputs in
// the order asked for, a real score for a continuous target.
TEST(PmmlRules, KeysAndOutputs) {
  const std::string two_leaves = R"(<Node><True/>
 <Node %A score="1.25"><SimplePredicate field="x" operator="lessOrEqual" value="0"/></Node>
 <Node %B score="-3"><SimplePredicate field="x" operator="greaterThan" value="0"/></Node></Node>)";
  auto with_ids = [&](const std::string& a, const std::string& b) {
    std::string t = two_leaves;
    t.replace(t.find("%A"), 2, a);
    t.replace(t.find("%B"), 2, b);
    std::string d = document(t);
    const std::string target = "name=\"out\" usageType";
    d.replace(d.find(target), target.size(), "name=\"y\" usageType");
    return d;
  };
  struct Case {
    const char* a;
    const char* b;
    std::vector<std::string> keys;
    bool integer_keys;
  } cases[] = {
      {"id=\"7\"", "id=\"-2\"", {"7", "-2"}, true},
      {"id=\"L\"", "id=\"R\"", {"L", "R"}, false},
      {"id=\"07\"", "id=\"8\"", {"07", "8"}, false},
      {"id=\"5\"", "id=\"5\"", {"1", "2"}, true},
      {"", "id=\"5\"", {"1", "2"}, true},
  };
  for (const Case& c : cases) {
    PmmlRules rules;
    std::string error;
    ASSERT_TRUE(make(with_ids(c.a, c.b), &rules, &error, {PmmlOutput::kId, PmmlOutput::kScore})) << error;
    ASSERT_EQ(rules.rules.size(), 2u);
    EXPECT_EQ(rules.rules[0].key, c.keys[0]) << c.a;
    EXPECT_EQ(rules.rules[1].key, c.keys[1]) << c.a;
    EXPECT_EQ(rules.integer_keys, c.integer_keys) << c.a;
    EXPECT_EQ(rules.outputs, (std::vector<PmmlOutput>{PmmlOutput::kId, PmmlOutput::kScore}));
    EXPECT_EQ(rules.score_name, "y");
    EXPECT_TRUE(rules.real_score);
    EXPECT_EQ(rules.rules[0].score_value, 1.25);
    EXPECT_EQ(rules.rules[1].score_value, -3);
  }
  // No distribution: the default is the score alone.
  PmmlRules rules;
  std::string error;
  ASSERT_TRUE(make(with_ids("", ""), &rules, &error)) << error;
  EXPECT_EQ(rules.outputs, std::vector<PmmlOutput>{PmmlOutput::kScore});
}

TEST(PmmlRules, OutputsList) {
  std::vector<PmmlOutput> outputs;
  ASSERT_TRUE(parse_pmml_outputs("probability,id", &outputs).ok());
  EXPECT_EQ(outputs, (std::vector<PmmlOutput>{PmmlOutput::kProbability, PmmlOutput::kId}));
  struct Case {
    const char* list;
    const char* text;
  } cases[] = {
      {"score,score", "--outputs: score is named twice"},
      {"score,", "--outputs: \"\" is not one of score, probability and id"},
  };
  for (const Case& c : cases) {
    const Status parsed = parse_pmml_outputs(c.list, &outputs);
    EXPECT_TRUE(parsed.IsRefused()) << c.list;
    EXPECT_EQ(parsed.text(), c.text);
  }
}

// A split on x at 0 with the given predicates of the two children.
std::string split(const std::string& left, const std::string& right = "",
                  const std::string& model = "") {
  return document("<Node><True/>\n<Node id=\"1\" score=\"yes\">" + left +
                      "</Node>\n<Node id=\"2\" score=\"no\">" +
                      (right.empty() ? R"(<SimplePredicate field="x" operator="greaterThan" value="0"/>)" : right) +
                      "</Node>\n</Node>",
                  model);
}

// Documents that are refused, with their messages. Line 18 is the first
// child of the root in split(); the TreeModel starts on line 15.
TEST(PmmlRules, RefusedDocuments) {
  const std::string le = R"(<SimplePredicate field="x" operator="lessOrEqual" value="0"/>)";
  // Corrupt: not PMML as written, or contradicting itself; unsupported: a
  // well-formed tree that rules cannot follow.
  constexpr Status::Kind C = Status::Kind::kCorrupt;
  constexpr Status::Kind U = Status::Kind::kUnsupported;
  struct Case {
    const char* name;
    Status::Kind kind;
    std::string text;
    std::string error;
  } cases[] = {
      {"not XML", C, "x,y\n1,2\n", "line 1: not well-formed XML (syntax error)"},
      {"empty", C, "", "line 1: not well-formed XML (no element found)"},
      {"broken XML", C, "<PMML>\n<Header>\n</PMML>", "line 3: not well-formed XML (mismatched tag)"},
      {"not PMML", C, "<?xml version=\"1.0\"?>\n<html/>",
       "line 2, html: not a PMML document (its root element is not PMML)"},
      {"no model", U, "<PMML version=\"4.4\">\n<DataDictionary/>\n</PMML>",
       "line 1, PMML: the document holds no TreeModel"},
      {"forest", U, "<PMML>\n<MiningModel functionName=\"classification\"><Segmentation/></MiningModel></PMML>",
       "line 2, MiningModel: a MiningModel, not a TreeModel; only a single decision tree can be written as rules"},
      {"two trees", U, "<PMML><TreeModel><Node><True/></Node></TreeModel>\n<TreeModel/></PMML>",
       "line 2, TreeModel: a second model; the document must hold one TreeModel"},
      {"no node", C, "<PMML>\n<TreeModel/></PMML>", "line 2, TreeModel: the tree has no Node"},
      {"rescaled score", U, "<PMML><TreeModel>\n<Targets><Target field=\"t\" rescaleFactor=\"2\"/></Targets></TreeModel></PMML>",
       "line 2, Target: the attribute rescaleFactor changes the score, which rules cannot follow"},
      {"model in a node", U, document("<Node><True/>\n<RegressionModel/></Node>"),
       "line 18, RegressionModel: a RegressionModel inside a Node cannot be written as rules"},
      {"or", U, split(R"(<CompoundPredicate booleanOperator="or">)" + le + le + "</CompoundPredicate>"),
       "line 18, CompoundPredicate: booleanOperator \"or\" cannot be written as rules (only and can)"},
      {"surrogate", U, split(R"(<CompoundPredicate booleanOperator="surrogate">)" + le + "</CompoundPredicate>"),
       "line 18, CompoundPredicate: booleanOperator \"surrogate\" cannot be written as rules (only and can)"},
      {"xor", U, split(R"(<CompoundPredicate booleanOperator="xor">)" + le + "</CompoundPredicate>"),
       "line 18, CompoundPredicate: booleanOperator \"xor\" cannot be written as rules (only and can)"},
      {"isMissing", U, split(R"(<SimplePredicate field="x" operator="isMissing"/>)"),
       "line 18, SimplePredicate: the operator isMissing cannot be written as a rule (a rule has no test for a "
       "missing value)"},
      {"missing value strategy", U, split(le, "", " missingValueStrategy=\"defaultChild\""),
       "line 15, TreeModel: missingValueStrategy=\"defaultChild\" cannot be written as rules (only none and "
       "nullPrediction can)"},
      {"last prediction", U, split(le, "", " noTrueChildStrategy=\"returnLastPrediction\""),
       "line 15, TreeModel: noTrueChildStrategy=\"returnLastPrediction\" cannot be written as rules (only "
       "returnNullPrediction can)"},
      {"undeclared field", C, split(R"(<SimplePredicate field="z" operator="lessOrEqual" value="0"/>)"),
       "line 18, SimplePredicate: the field \"z\" is not declared in the DataDictionary"},
      {"threshold not a number", C, split(R"(<SimplePredicate field="x" operator="lessOrEqual" value="1,5"/>)"),
       "line 18, SimplePredicate: the value \"1,5\" of the continuous field \"x\" is not a number"},
      {"NaN threshold", C, split(R"(<SimplePredicate field="x" operator="lessOrEqual" value="NaN"/>)"),
       "line 18, SimplePredicate: the value \"NaN\" of the continuous field \"x\" is not a number"},
      {"category field without values", U,
       split(R"(<SimplePredicate field="bare" operator="notEqual" value="p"/>)"),
       "line 18, SimplePredicate: the categorical field \"bare\" declares no values, which notEqual needs"},
      {"undeclared value", C, split(R"(<SimplePredicate field="c" operator="equal" value="e"/>)"),
       "line 18, SimplePredicate: \"e\" is not a value of the field \"c\" in the DataDictionary"},
      {"order on a category", U, split(R"(<SimplePredicate field="c" operator="lessThan" value="b"/>)"),
       "line 18, SimplePredicate: lessThan on the categorical field \"c\" cannot be written as a rule"},
      {"set on a continuous field", U,
       split(R"(<SimpleSetPredicate field="x" booleanOperator="isIn"><Array>1 2</Array></SimpleSetPredicate>)"),
       "line 18, SimpleSetPredicate: a set of values of the continuous field \"x\" cannot be written as a rule"},
      {"notEqual on a continuous field", U, split(R"(<SimplePredicate field="x" operator="notEqual" value="0"/>)"),
       "line 18, SimplePredicate: notEqual on the continuous field \"x\" cannot be written as a rule (it is two "
       "ranges)"},
      {"array count", C, split(R"(<SimpleSetPredicate field="c" booleanOperator="isIn"><Array n="2">a</Array></SimpleSetPredicate>)"),
       "line 18, Array: n=\"2\", but the Array holds 1 value"},
      {"unclosed quote", C, split(R"(<SimpleSetPredicate field="c" booleanOperator="isIn"><Array>"a b</Array></SimpleSetPredicate>)"),
       "line 18, Array: a quoted value is not closed"},
      {"missing attribute", C, split(R"(<SimplePredicate field="x" value="0"/>)"),
       "line 18, SimplePredicate: the attribute operator is missing"},
      {"two predicates", C, split(le + "<True/>"), "line 18, True: a second predicate in one Node"},
      {"no predicate", C, document("<Node><True/>\n<Node score=\"yes\"/></Node>"),
       "line 18, Node: the predicate is missing"},
      {"leaf without condition", U, document("<Node score=\"yes\"><True/></Node>"),
       "line 17, Node: a leaf that every row reaches without a condition cannot be written as a rule (a rule "
       "needs at least one condition)"},
      {"no reachable leaf", U, document("<Node score=\"yes\"><False/></Node>"),
       "line 15, TreeModel: no leaf of the tree can be reached, so there is no rule"},
      {"leaf without score", U, split(le).replace(split(le).find("score=\"yes\""), 11, ""),
       "line 18, Node: the leaf has no score"},
      // Rows with y > 2 (or y missing) stop below the first child, but
      // the True sibling's rule would take them.
      {"fall-through", U, document(R"(<Node><True/>
<Node>)" + le + R"(<Node score="yes"><SimplePredicate field="y" operator="lessOrEqual" value="2"/></Node></Node>
<Node score="no"><True/></Node></Node>)"),
       "line 18, Node: a row can stop below this Node without a prediction (no true child) and still match the "
       "later Node on line 19, whose rule would score it; such a tree cannot be written as rules exactly"},
      // With nullPrediction a missing x ends the walk at the first child.
      {"nullPrediction beside a catch-all", U,
       split(le, "<True/>", " missingValueStrategy=\"nullPrediction\""),
       "line 18, Node: a row can stop below this Node without a prediction (no true child) and still match the "
       "later Node on line 19, whose rule would score it; such a tree cannot be written as rules exactly"},
  };
  for (const Case& c : cases) {
    PmmlRules rules;
    const Status status = made(c.text, &rules);
    EXPECT_EQ(status.kind(), c.kind) << c.name;
    EXPECT_EQ(status.text(), c.error) << c.name;
  }

  // Probabilities asked for where a leaf has none.
  PmmlRules rules;
  std::string error;
  EXPECT_FALSE(make(split(le), &rules, &error, {PmmlOutput::kProbability}));
  EXPECT_EQ(error, "line 18, Node: the leaf has no ScoreDistribution, which the probability columns need");
}

// A tree of Japanese names and values, with ソ (whose second byte is a
// backslash) inside a quoted Array member. `leaf` is the second leaf's score.
std::string japanese(const std::string& leaf = "八重桜") {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<PMML version="4.4"><DataDictionary>
<DataField name="色" optype="categorical"><Value value="赤"/><Value value="青 ソ"/></DataField>
<DataField name="品種" optype="categorical"><Value value="ソメイヨシノ"/><Value value="八重桜"/></DataField>
</DataDictionary>
<TreeModel functionName="classification"><MiningSchema><MiningField name="品種" usageType="target"/></MiningSchema>
<Node id="根"><True/>
<Node id="左" score="ソメイヨシノ"><SimplePredicate field="色" operator="equal" value="赤"/>
 <ScoreDistribution value="ソメイヨシノ" recordCount="3"/><ScoreDistribution value="八重桜" recordCount="1"/></Node>
<Node id="右" score=")" + leaf + R"("><SimpleSetPredicate field="色" booleanOperator="isIn"><Array type="string">"青 ソ"</Array>
 </SimpleSetPredicate><ScoreDistribution value="八重桜" recordCount="2"/></Node>
</Node></TreeModel></PMML>
)";
}

// The table file keeps texts in Shift-JIS: every text of the document is
// converted, names, keys, categories and scores alike.
TEST(PmmlRules, TextsBecomeShiftJis) {
  PmmlRules rules;
  std::string error;
  ASSERT_TRUE(make(japanese(), &rules, &error, {PmmlOutput::kId, PmmlOutput::kScore, PmmlOutput::kProbability}))
      << error;
  EXPECT_EQ(rules.score_name, to_cp932("品種"));
  EXPECT_EQ(rules.classes, (std::vector<std::string>{to_cp932("ソメイヨシノ"), to_cp932("八重桜")}));
  ASSERT_EQ(rules.rules.size(), 2u);
  EXPECT_EQ(rules.rules[0].key, to_cp932("左"));
  EXPECT_EQ(rules.rules[0].score, to_cp932("ソメイヨシノ"));
  EXPECT_EQ(rules.rules[0].conditions[0].variable, to_cp932("色"));
  EXPECT_EQ(rules.rules[0].conditions[0].category, to_cp932("赤"));
  EXPECT_EQ(rules.rules[1].key, to_cp932("右"));
  EXPECT_EQ(rules.rules[1].score, to_cp932("八重桜"));
  EXPECT_EQ(rules.rules[1].conditions[0].category, to_cp932("青 ソ"));
}

// A character that code page 932 has no code for is refused with its
// element, line and attribute, wherever it stands.
TEST(PmmlRules, TextsThatShiftJisCannotHoldAreRefused) {
  auto refusal = [](const char* at, const char* what, unsigned code_point) {
    return std::string(at) + format_text(msg::kMsgNotCp932, what, code_point);
  };
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {replaced(japanese(), "<Value value=\"赤\"/>", "<Value value=\"赤☃\"/>"),
       refusal("line 3, Value: ", "value", 0x2603)},
      {replaced(japanese(), "DataField name=\"色\"", "DataField name=\"色😀\""),
       refusal("line 3, DataField: ", "name", 0x1F600)},
      {replaced(japanese(), "MiningField name=\"品種\"", "MiningField name=\"é\""),
       refusal("line 6, MiningField: ", "name", 0xE9)},
      {replaced(japanese(), "Node id=\"左\"", "Node id=\"☃\""), refusal("line 8, Node: ", "id", 0x2603)},
      {japanese("☃"), refusal("line 10, Node: ", "score", 0x2603)},
      {replaced(japanese(), "field=\"色\" operator", "field=\"☃\" operator"),
       refusal("line 8, SimplePredicate: ", "field", 0x2603)},
      {replaced(japanese(), "operator=\"equal\" value=\"赤\"", "operator=\"equal\" value=\"☃\""),
       refusal("line 8, SimplePredicate: ", "value", 0x2603)},
      {replaced(japanese(), "\"青 ソ\"</Array>", "\"青 ソ\" ☃</Array>"), refusal("line 10, Array: ", "Array", 0x2603)},
      {replaced(japanese(), "ScoreDistribution value=\"八重桜\"", "ScoreDistribution value=\"☃\""),
       refusal("line 9, ScoreDistribution: ", "value", 0x2603)},
  };
  for (const Case& c : cases) {
    PmmlRules rules;
    const Status status = made(c.text, &rules);
    EXPECT_TRUE(status.IsUnsupported()) << c.error;
    EXPECT_EQ(status.text(), c.error);
  }
}

// Siblings that overlap are accepted when the earlier one always ends at a
// leaf: a leaf, or a node whose last child is True after complete ones.
TEST(PmmlRules, OverlapAfterACompleteSibling) {
  PmmlRules rules;
  std::string error;
  ASSERT_TRUE(make(document(R"(<Node><True/>
<Node><SimplePredicate field="x" operator="lessOrEqual" value="0"/>
 <Node id="1" score="yes"><SimplePredicate field="y" operator="lessOrEqual" value="2"/></Node>
 <Node id="2" score="no"><True/></Node></Node>
<Node id="3" score="no"><SimplePredicate field="y" operator="greaterThan" value="5"/></Node></Node>)"),
                   &rules, &error))
      << error;
  ASSERT_EQ(rules.rules.size(), 3u);
  // nullPrediction: siblings on one field that do not overlap are exact.
  ASSERT_TRUE(make(split("<SimplePredicate field=\"x\" operator=\"lessOrEqual\" value=\"0\"/>", "",
                         " missingValueStrategy=\"nullPrediction\""),
                   &rules, &error))
      << error;
}

// Nesting deeper than the reader walks is refused, not recursed into.
TEST(PmmlRules, DeepNestingIsRefused) {
  std::string nodes;
  for (int i = 0; i < kMaxPmmlDepth; ++i) nodes += "<Node><True/>";
  PmmlTree tree;
  const Status parsed = parse_pmml("<PMML><TreeModel>" + nodes, &tree);
  EXPECT_TRUE(parsed.IsTooLarge());
  EXPECT_EQ(parsed.text(), "line 1, True: elements nest more than 1000 deep");
}

// What import-pmml reports keeps the kind of the failure, so that a file
// that is not there or cannot be read is told from one that is not PMML or
// holds a tree rules cannot follow; nothing is written in any case.
class PmmlImport : public vandrel::testing::ScratchTest {};

TEST_F(PmmlImport, FailuresKeepTheirKind) {
  using vandrel::testing::write_file_bytes;
  const std::string pmml = scratch_.path("t.pmml");
  const std::string missing = scratch_.path("missing.pmml");
  const std::string out = scratch_.path("t.kvt");
  vandrel::testing::FaultEnv unreadable;
  unreadable.open_file = [&](const char* path, const FileOpenOptions&, int* error) {
    if (pmml != path) return -2;
    *error = EIO;
    return -1;
  };
  vandrel::testing::FaultEnv plain;
  const struct {
    const char* name;
    vandrel::Env* env;
    const std::string* path;
    std::string bytes;  // of t.pmml
    Status::Kind kind;
    std::string text;
  } cases[] = {
      {"missing", &plain, &missing, "", Status::Kind::kNotFound,
       missing + ": cannot open the file (" + std::strerror(ENOENT) + ")"},
      {"unreadable", &unreadable, &pmml, document(kEveryPredicate), Status::Kind::kIoError,
       pmml + ": cannot open the file (" + std::strerror(EIO) + ")"},
      {"malformed", &plain, &pmml, "<PMML>\n<Header>\n</PMML>", Status::Kind::kCorrupt,
       pmml + ": line 3: not well-formed XML (mismatched tag)"},
      {"other model", &plain, &pmml, "<PMML>\n<NeuralNetwork/></PMML>", Status::Kind::kUnsupported,
       pmml + ": line 2, NeuralNetwork: a NeuralNetwork, not a TreeModel; only a single decision tree can be "
              "written as rules"},
      {"tree rules cannot follow", &plain, &pmml, split(R"(<SimplePredicate field="x" operator="notEqual" value="0"/>)"),
       Status::Kind::kUnsupported,
       pmml + ": line 18, SimplePredicate: notEqual on the continuous field \"x\" cannot be written as a rule (it "
              "is two ranges)"},
  };
  for (const auto& c : cases) {
    write_file_bytes(pmml, c.bytes);
    const Status imported = import_pmml(EngineOptions{c.env, scratch_.root()}, c.path->c_str(), out.c_str(), {});
    EXPECT_EQ(imported.kind(), c.kind) << c.name;
    EXPECT_EQ(imported.text(), c.text) << c.name;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
  }
}

}  // namespace
}  // namespace vandrel::kvt
