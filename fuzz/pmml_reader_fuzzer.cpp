// Any bytes as a PMML document for kvt import-pmml. The reader and the rule
// maker either refuse the input with a message naming a line, or give rules
// that the table file and the generator can hold: at least one condition
// per rule, non-empty keys that differ from the previous rule's, ranges
// that some value satisfies, non-empty category values, one probability
// per class.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/pmml_reader.h"
#include "kvt/pmml_rules.h"

namespace {

using namespace vandrel::kvt;

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "pmml_reader_fuzzer: %s %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  PmmlTree tree;
  const vandrel::Status parsed = parse_pmml(input, &tree);
  if (!parsed.ok()) {
    if (parsed.text().rfind("line ", 0) != 0) fail("refused without a line", parsed.text());
    return 0;
  }
  // The default outputs, then all three.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<PmmlOutput> outputs;
    if (pass == 1) outputs = {PmmlOutput::kId, PmmlOutput::kProbability, PmmlOutput::kScore};
    PmmlRules rules;
    const vandrel::Status made = make_pmml_rules(tree, outputs, &rules);
    if (!made.ok()) {
      if (made.text().rfind("line ", 0) != 0) fail("rules refused without a line", made.text());
      continue;
    }
    if (rules.rules.empty()) fail("no rule");
    std::string previous;
    for (const PmmlRule& rule : rules.rules) {
      if (rule.key.empty() || rule.key == previous) fail("bad key", rule.key);
      previous = rule.key;
      if (rule.conditions.empty()) fail("a rule without condition", rule.key);
      for (const PmmlCondition& c : rule.conditions) {
        if (c.variable.empty()) fail("a condition without variable");
        if (c.category.empty() && !(c.lower < c.upper)) fail("an empty range", rule.key);
      }
      for (PmmlOutput o : rules.outputs) {
        if (o == PmmlOutput::kProbability && rule.probabilities.size() != rules.classes.size()) {
          fail("probabilities do not match the classes", rule.key);
        }
      }
    }
  }
  return 0;
}
