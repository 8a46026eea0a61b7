// The decision tree behind a rule table, recovered from the rules alone.
//
// A set of rules is split when every rule of it lies wholly on one side:
// a numeric threshold t taken from the rules' own bounds (rules whose upper
// bound is at most t on one side, rules whose lower bound is at least t on
// the other), or a set of category values (every rule's group on the
// variable inside the set or wholly outside it). Among the clean splits the
// most balanced is taken. A set without a clean split (overlapping rules,
// rules that do not come from a tree) or at the depth cap stays flat: its
// rules are tried in table order. A row can only satisfy the rules of one
// side of a split, so the first matching rule in table order is found in
// that side alone and the tree predicts exactly what the rules do.
//
// Depth counts CASE nesting as the tree statement writes it: a split opens
// a nested CASE for the rows that satisfy its condition only; the rows that
// do not stay in the CASE of the split (its other side continues that
// CASE's WHEN chain), so only "then" sides deepen the nesting. A tree
// recovered with cap c never nests more than c CASE expressions, the
// bottom one counted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "generator/dialect.h"
#include "generator/rule_set.h"

namespace vandrel::tree {

struct Node {
  enum class Kind { kNumeric, kCategory, kRules };
  Kind kind = Kind::kRules;
  // A split: the row whose variable name it tests.
  int32_t variable_row = -1;
  // kNumeric: "variable <= bound" with the upper bound text of this row.
  int32_t threshold_row = -1;
  double threshold = 0;
  // kCategory: "variable is one of these rows' category values" (distinct
  // values, in table order).
  std::vector<int32_t> value_rows;
  // The rows that satisfy the split's condition, and the others.
  std::unique_ptr<Node> then_side;
  std::unique_ptr<Node> else_side;
  // kRules: the rules, indexes in table order.
  std::vector<int32_t> rules;
  // The CASE level this node is written at (1 for the outermost).
  int level = 1;
};

// The tree of all the rules, nesting at most `max_depth` CASE levels (at
// least 1).
std::unique_ptr<Node> recover(const RuleSet& rules, int max_depth);

// The nesting of the deepest "then" side: the CASE levels the statement
// needs for this tree.
int depth_of(const Node& node);

// The nesting cap that applies: the database's, lowered by a positive
// request.
int depth_cap(int requested, const vandrel::sql::Dialect& dialect);

// The tree for people: indented text (each split, its "then" and "else"
// sides, each rule with its key and outputs; a set without a clean split
// marked as flat) or a Graphviz graph. Texts are written as they are.
std::string tree_text(const RuleSet& rules, const Node& root);
std::string tree_dot(const RuleSet& rules, const Node& root);

// How a row is told a category value: bytes with ASCII letters in lower
// case and trailing blanks removed. Two values a database may take as equal
// (case-blind or blank-padding collations) share a key, so a category split
// never separates them.
std::string category_key(const char* value);

}  // namespace vandrel::tree
