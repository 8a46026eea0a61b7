/*
 * Turns a parsed PMML document into a TreeModel. ModelMaker::make() copies target, task and
 * features, then follows the top model's kind: a single tree goes to add_tree(), a MiningModel to
 * make_mining(), which passes a chain on to make_chain() and read_regression(). Under add_tree(),
 * build() and leaf() append nodes, children before the splits that point at them by index. A step
 * that fails returns false up through its callers with the reason kept in status_; made() then
 * empties the model and words the failure with the file's name.
 */
#include "model/pmml_model_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "common/format_text.h"
#include "common/messages.h"
#include "model/pmml_reader.h"

namespace vandrel::model {

namespace {

// Makes a TreeModel from a document; the first failure is kept in status_
// ("line 12, Node: ..."): corrupt when the document contradicts itself (an
// undeclared field or class, a number that is none), unsupported when it
// combines or scores trees in a way the model cannot follow.
class ModelMaker {
 public:
  explicit ModelMaker(TreeModel* model) : model_(model) {}

  bool make(const PmmlDocument& document) {
    *model_ = TreeModel();
    model_->source = Source::kPmml;
    model_->target = document.target;
    const PmmlModel& top = document.model;
    model_->task = top.regression ? Task::kRegression : Task::kClassification;
    model_->objective = top.regression ? "regression" : "classification";
    for (const PmmlField& field : document.fields) {
      // The target is kept out of the features. For a classification its declared values become
      // the classes, and their order gives the class numbers that leaf(), distribution() and
      // read_regression() work with.
      if (field.name == document.target) {
        if (!top.regression) model_->classes = field.values;
        continue;
      }
      model_->features.push_back({field.name, field.categorical, field.values});
    }
    switch (top.kind) {
      case PmmlModel::Kind::kTree:
        // The average of one tree is that tree, so a lone TreeModel needs no combination of its
        // own; the empty weight leaves the Tree's default in place.
        model_->combination = Combination::kAverage;
        return add_tree(top, "1", "", 0);
      case PmmlModel::Kind::kMining: return make_mining(top);
      case PmmlModel::Kind::kRegression: return fail(Status::Unsupported, top.place, "a RegressionModel on its own is no tree model");
    }
    return false;
  }

  const Status& status() const { return status_; }

 private:
  // Returns false so that a caller can report and leave in one statement. kind is a Status factory
  // such as Status::Corrupt. Only the first failure is stored, so a later call cannot hide the
  // original reason.
  bool fail(Status (*kind)(std::string), const PmmlPlace& at, const std::string& message) {
    if (status_.ok()) status_ = kind(at.text() + message);
    return false;
  }

  bool number(const PmmlPlace& at, const std::string& text, const char* what, double* out) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes a minus sign but no plus, so "+0.5" is read from its second character.
    if (!text.empty() && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, *out);
    // The whole text must be one finite number: end != last refuses "1.5x", and isfinite refuses
    // the "inf" and "nan" that from_chars itself accepts.
    if (text.empty() || ec != std::errc() || end != last || !std::isfinite(*out)) {
      return fail(Status::Corrupt, at, std::string(what) + " \"" + text + "\" is not a number");
    }
    return true;
  }

  // --- Combinations -----------------------------------------------------------

  bool make_mining(const PmmlModel& mining) {
    const std::string& method = mining.method;
    // A chain has rules of its own and leaves before the methods below are searched.
    if (method == "modelChain") return make_chain(mining);
    static constexpr std::pair<const char*, Combination> kMethods[] = {
        {"sum", Combination::kSum},
        {"average", Combination::kAverage},
        {"weightedAverage", Combination::kWeightedAverage},
        {"majorityVote", Combination::kMajorityVote},
        {"weightedMajorityVote", Combination::kWeightedMajorityVote},
    };
    const auto* found = std::find_if(std::begin(kMethods), std::end(kMethods),
                                     [&](const auto& m) { return method == m.first; });
    // A method outside the table, such as "median", is refused instead of being approximated.
    if (found == std::end(kMethods)) {
      return fail(Status::Unsupported, mining.place, "multipleModelMethod=\"" + method + "\" cannot be read");
    }
    model_->combination = found->second;
    // The trees of a sum are added under output 0, so one Output must exist for them. It keeps its
    // defaults, because no RegressionTable follows to set an intercept or a coefficient.
    if (found->second == Combination::kSum) {
      if (model_->task != Task::kRegression) return fail(Status::Unsupported, mining.place, "sum of a classification cannot be read");
      model_->outputs.assign(1, Output());
    }
    if (found->second == Combination::kMajorityVote || found->second == Combination::kWeightedMajorityVote) {
      if (model_->task != Task::kClassification) return fail(Status::Unsupported, mining.place, "a vote needs a classification");
    }
    for (const PmmlSegment& segment : mining.segments) {
      if (segment.model.kind != PmmlModel::Kind::kTree) {
        return fail(Status::Unsupported, segment.model.place, "a segment of a " + method + " must be a TreeModel");
      }
      // The segment's weight is passed on whatever the method is; an empty text leaves the Tree's
      // default.
      if (!add_tree(segment.model, segment.id, segment.weight, 0)) return false;
    }
    return true;
  }

  // Boosted classification: summing segments (a MiningModel of sum, or a
  // TreeModel) whose OutputFields the closing RegressionModel's tables take
  // as NumericPredictors, one per class (softmax) or for one class (logit).
  bool make_chain(const PmmlModel& chain) {
    // The size is tested before back() is called, which would be undefined on an empty list. Two
    // is the least: one summing segment and the closing RegressionModel.
    if (model_->task != Task::kClassification || chain.segments.size() < 2 ||
        chain.segments.back().model.kind != PmmlModel::Kind::kRegression) {
      return fail(Status::Unsupported, chain.place, "a modelChain is read only as summed trees then a RegressionModel of a classification");
    }
    model_->combination = Combination::kSum;
    std::vector<std::string> slot_names;
    // Stops before the last segment, which is the RegressionModel.
    for (size_t s = 0; s + 1 < chain.segments.size(); ++s) {
      const PmmlModel& part = chain.segments[s].model;
      if (part.output_fields.size() != 1) return fail(Status::Unsupported, part.place, "a summing segment needs one OutputField");
      // The slot is the segment's position and becomes the output number of its trees. Three
      // summing segments get slots 0, 1 and 2, and slot_names keeps the OutputField by which the
      // tables refer to each.
      const int32_t slot = static_cast<int32_t>(slot_names.size());
      slot_names.push_back(part.output_fields[0]);
      if (part.kind == PmmlModel::Kind::kTree) {
        if (!add_tree(part, chain.segments[s].id, "", slot)) return false;
        continue;
      }
      if (part.kind != PmmlModel::Kind::kMining || part.method != "sum") {
        return fail(Status::Unsupported, part.place, "a summing segment must be a TreeModel or a MiningModel of sum");
      }
      for (const PmmlSegment& segment : part.segments) {
        // Only numbers can be summed, so a classification tree is refused here, although
        // make_mining() takes such trees for a vote.
        if (segment.model.kind != PmmlModel::Kind::kTree || !segment.model.regression) {
          return fail(Status::Unsupported, segment.model.place, "a segment of a sum must be a TreeModel of a regression");
        }
        if (!add_tree(segment.model, segment.id, segment.weight, slot)) return false;
      }
    }
    return read_regression(chain.segments.back().model, slot_names);
  }

  // Ties each slot of summed trees to a class and stores its intercept and coefficient. A logit
  // needs one slot and two classes. A softmax needs one slot per class in the same order: with
  // classes a, b and c, the table for b must take slot 1.
  bool read_regression(const PmmlModel& regression, const std::vector<std::string>& slot_names) {
    const bool logit = regression.normalization == "logit";
    if (!logit && regression.normalization != "softmax") {
      return fail(Status::Unsupported, regression.place, "normalizationMethod=\"" + regression.normalization +
                                        "\" cannot be read (only logit and softmax can)");
    }
    model_->link = logit ? Link::kLogistic : Link::kSoftmax;
    model_->outputs.assign(slot_names.size(), Output());
    // When the target declares no values, the tables' order defines the classes, and the lookup in
    // the loop below then finds every category.
    if (model_->classes.empty()) {
      for (const PmmlRegressionTable& table : regression.tables) model_->classes.push_back(table.category);
    }
    std::vector<bool> used(slot_names.size());
    std::vector<bool> scored(model_->classes.size());
    for (const PmmlRegressionTable& table : regression.tables) {
      const auto cls = std::find(model_->classes.begin(), model_->classes.end(), table.category);
      if (cls == model_->classes.end()) return fail(Status::Corrupt, table.place, "the class \"" + table.category + "\" is not the target's");
      const size_t k = static_cast<size_t>(cls - model_->classes.begin());
      double intercept = 0;
      if (!number(table.place, table.intercept, "the intercept", &intercept)) return false;
      if (table.predictors.empty()) {
        // The other class of a logit: scored as 1 - p.
        if (!logit || intercept != 0) return fail(Status::Unsupported, table.place, "a RegressionTable without predictor cannot be read");
        continue;
      }
      if (table.predictors.size() != 1) return fail(Status::Unsupported, table.place, "a RegressionTable must take one summed margin");
      const auto& [field, coefficient_text] = table.predictors[0];
      const auto slot = std::find(slot_names.begin(), slot_names.end(), field);
      if (slot == slot_names.end()) return fail(Status::Unsupported, table.place, "\"" + field + "\" is no summed segment's OutputField");
      const size_t s = static_cast<size_t>(slot - slot_names.begin());
      // A second table for the same slot would overwrite its intercept and coefficient; a second
      // one for the same class would give that class two margins.
      if (used[s] || scored[k]) return fail(Status::Unsupported, table.place, "a margin or a class is taken twice");
      used[s] = scored[k] = true;
      model_->outputs[s].intercept = intercept;
      if (!number(table.place, coefficient_text, "the coefficient", &model_->outputs[s].coefficient)) return false;
      if (logit) {
        // The positive class is the one whose table has the predictor: with classes no and yes and
        // the predictor in the table for yes, this is 1.
        model_->positive_class = k;
      } else if (s != k) {
        // No map from slot to class is stored here, so the two numbers have to agree.
        return fail(Status::Unsupported, table.place, "the softmax tables must follow the classes' order");
      }
    }
    // The count finds a slot that no table takes, the size a wrong number of segments. A logit
    // over two summing segments has one slot in use, as wanted, but fails because the size is 2.
    const size_t want = logit ? 1 : model_->classes.size();
    if (std::count(used.begin(), used.end(), true) != static_cast<long>(want) || used.size() != want ||
        (logit && model_->classes.size() != 2)) {
      return fail(Status::Unsupported, regression.place, "the tables do not give one margin per class (two classes for logit)");
    }
    return true;
  }

  // --- Trees ------------------------------------------------------------------

  bool add_tree(const PmmlModel& source, const std::string& id, const std::string& weight, int32_t output) {
    model_->trees.emplace_back();
    // The reference stays valid because nothing below adds another tree to the list.
    Tree& tree = model_->trees.back();
    // The new tree is already in the list, so a missing id becomes its position counted from 1.
    tree.id = id.empty() ? std::to_string(model_->trees.size()) : id;
    tree.output = output;
    if (!weight.empty() && !number(source.place, weight, "the weight", &tree.weight)) return false;
    // build() and leaf() read the current tree's settings from these two members instead of taking
    // them as arguments, so both must be set before build() runs.
    tree_source_ = &source.tree;
    regression_tree_ = source.regression;
    int32_t root = 0;
    // Children are appended before their parents, so the root comes out last and has to be copied
    // to index 0. For a root with the children x < 5 and True, the leaves become nodes 1 and 2 and
    // the split node 3, which is then copied here.
    tree.nodes.emplace_back();  // the root's place
    if (!build(tree, source.tree.root, &root)) return false;
    // build() gives kNoNode for a node whose children all have the predicate False.
    if (root == kNoNode) return fail(Status::Unsupported, source.tree.root.place, "no child of the root can be true");
    if (root != 0) {
      tree.nodes[0] = tree.nodes[static_cast<size_t>(root)];
      // The node that was copied down stays in place, unreachable.
    }
    return true;
  }

  // Adds the subtree of `node` to `tree`; *index is its root. A node with
  // children becomes a chain of splits, one per child in document order
  // (the first child whose predicate holds takes the row); a child whose
  // predicate is the exact complement of its elder sibling's is that
  // split's no side, and True takes every remaining row.
  bool build(Tree& tree, const PmmlNode& node, int32_t* index) {
    if (node.children.empty()) return leaf(tree, node, index);
    const PmmlTree& source = *tree_source_;
    // The node index of each child's subtree, in document order. All subtrees are built first, so
    // that the splits below can point at them.
    std::vector<int32_t> built(node.children.size());
    for (size_t i = 0; i < node.children.size(); ++i) {
      if (!build(tree, node.children[i], &built[i])) return false;
    }
    int32_t default_child = kNoNode;
    if (source.default_child_on_missing) {
      for (size_t i = 0; i < node.children.size(); ++i) {
        // has_id keeps a child without an id from matching an empty defaultChild.
        if (node.children[i].has_id && node.children[i].id == node.default_child) default_child = built[i];
      }
      if (default_child == kNoNode) return fail(Status::Corrupt, node.place, "defaultChild names no child of the Node");
    }
    int32_t rest = kNoNode;  // no true child: no prediction
    // Runs backwards because a split's no side, the chain of the later siblings, must exist before
    // the split does. For the children x < 3, x < 7 and True, rest is first the third subtree,
    // then the split on 7, then the split on 3, which heads the chain. Testing i-- > 0 lets the
    // unsigned index reach 0 without wrapping inside the loop.
    for (size_t i = node.children.size(); i-- > 0;) {
      const PmmlPredicate& p = node.children[i].predicate;
      if (p.kind == PmmlPredicate::Kind::kTrue) {
        // Replaces the chain built so far, since no row gets past a True child to its later
        // siblings.
        rest = built[i];
        continue;
      }
      // No row can enter a False child, so it gets no split and its nodes stay unreachable.
      if (p.kind == PmmlPredicate::Kind::kFalse) continue;
      Node split;
      if (!make_split(p, &split)) return false;
      split.yes = built[i];
      // Where a row with a missing value goes on if the tree has no strategy for it: to the next
      // sibling's test, as a predicate that does not hold would send it.
      int32_t after = rest;
      split.no = rest;
      // Only the last two children are paired. With x < 5 and x >= 5 the no side leads straight to
      // the second child's subtree, and the split already made for x >= 5 is bypassed.
      if (i + 1 == node.children.size() - 1 && i + 1 < node.children.size() &&
          complements(p, node.children[i + 1].predicate)) {
        split.no = built[i + 1];
        // A missing value fails both predicates: it goes past the pair.
        after = kNoNode;
      }
      // These two tests have an answer for a missing value, so they come before the tree's own
      // strategy. Among the strategies, null_on_missing wins over the default child.
      if (split.comparison == Comparison::kIsMissing) {
        split.missing = split.yes;
      } else if (split.comparison == Comparison::kIsNotMissing) {
        split.missing = split.no;
      } else if (source.null_on_missing) {
        split.missing = kNoNode;
      } else if (source.default_child_on_missing) {
        split.missing = default_child;
      } else {
        split.missing = after;  // none: the predicate is false, and so is its complement
      }
      tree.nodes.push_back(split);
      rest = static_cast<int32_t>(tree.nodes.size() - 1);
    }
    *index = rest;
    return true;
  }

  // Whether b holds for exactly the non-missing values for which a does not. Values are compared
  // as written and sets in their order, so "5" and "5.0" do not pair; build() then keeps both
  // splits in the chain, which costs a test but sends the rows the same way.
  static bool complements(const PmmlPredicate& a, const PmmlPredicate& b) {
    if (a.kind != b.kind || a.field != b.field) return false;
    if (a.kind == PmmlPredicate::Kind::kSimpleSet) {
      return a.values == b.values && ((a.op == "isIn") != (b.op == "isIn"));
    }
    if (a.kind != PmmlPredicate::Kind::kSimple || a.value != b.value) return false;
    static constexpr std::pair<const char*, const char*> kPairs[] = {
        {"lessThan", "greaterOrEqual"}, {"lessOrEqual", "greaterThan"}, {"equal", "notEqual"}};
    for (const auto& [x, y] : kPairs) {
      // Tried both ways round, since either child may come first in the document.
      if ((a.op == x && b.op == y) || (a.op == y && b.op == x)) return true;
    }
    return false;
  }

  // Gives -1 for an unknown name. The target's name gives -1 too, as make() keeps it out of the
  // features, so a split on the target fails in make_split().
  int32_t feature_index(const std::string& name) const {
    for (size_t i = 0; i < model_->features.size(); ++i) {
      if (model_->features[i].name == name) return static_cast<int32_t>(i);
    }
    return -1;
  }

  // Fills in the test of a split; build() sets its yes, no and missing sides. A test for missing
  // needs no value, a test on a categorical field uses a set of values, and a test on a continuous
  // field uses a parsed threshold.
  bool make_split(const PmmlPredicate& p, Node* split) {
    if (p.kind == PmmlPredicate::Kind::kCompound) {
      return fail(Status::Unsupported, p.place, "a CompoundPredicate in a tree model cannot be read");
    }
    split->feature = feature_index(p.field);
    if (split->feature < 0) return fail(Status::Corrupt, p.place, "the field \"" + p.field + "\" is not a feature of the DataDictionary");
    const Feature& feature = model_->features[static_cast<size_t>(split->feature)];
    // Comes before the categorical branch because a test for missing suits both kinds of field.
    if (p.op == "isMissing" || p.op == "isNotMissing") {
      split->comparison = p.op == "isMissing" ? Comparison::kIsMissing : Comparison::kIsNotMissing;
      return true;
    }
    if (p.kind == PmmlPredicate::Kind::kSimpleSet || feature.categorical) {
      if (!feature.categorical) return fail(Status::Unsupported, p.place, "a set of values on the continuous field \"" + p.field + "\"");
      // A plain comparison on a categorical field becomes a set of one value: equal to red is
      // kIsIn over {red}, notEqual is kIsNotIn over the same set.
      const bool in = p.kind == PmmlPredicate::Kind::kSimpleSet ? p.op == "isIn" : p.op == "equal";
      if (p.kind == PmmlPredicate::Kind::kSimple && p.op != "equal" && p.op != "notEqual") {
        return fail(Status::Unsupported, p.place, "the operator " + p.op + " on the categorical field \"" + p.field + "\"");
      }
      split->comparison = in ? Comparison::kIsIn : Comparison::kIsNotIn;
      model_->category_sets.push_back(p.kind == PmmlPredicate::Kind::kSimpleSet ? p.values
                                                                                : std::vector<std::string>{p.value});
      // The split keeps an index and not a pointer, so it stays right while category_sets grows.
      split->category_set = static_cast<int32_t>(model_->category_sets.size() - 1);
      return true;
    }
    static constexpr std::pair<const char*, Comparison> kOperators[] = {
        {"lessThan", Comparison::kLess},       {"lessOrEqual", Comparison::kLessOrEqual},
        {"greaterThan", Comparison::kGreater}, {"greaterOrEqual", Comparison::kGreaterOrEqual},
        {"equal", Comparison::kEqual},         {"notEqual", Comparison::kNotEqual},
    };
    for (const auto& [word, comparison] : kOperators) {
      if (p.op == word) {
        split->comparison = comparison;
        return number(p.place, p.value, "the value", &split->threshold);
      }
    }
    return fail(Status::Corrupt, p.place, "unknown operator \"" + p.op + "\"");
  }

  // Appends a leaf and gives its index. In a regression tree the value is the score itself; in a
  // classification tree it is the number of the score's class, so with classes a, b and c a score
  // of b is stored as 1. A class distribution is added when the Node has one.
  bool leaf(Tree& tree, const PmmlNode& node, int32_t* index) {
    Node leaf;
    leaf.leaf = true;
    if (!node.has_score && node.distribution.empty()) return fail(Status::Unsupported, node.place, "a leaf Node without a score");
    if (regression_tree_) {
      if (!number(node.place, node.score, "the score", &leaf.value)) return false;
    } else {
      // regression_tree_ describes the current tree and task the whole document, so the two can
      // differ inside a MiningModel.
      if (model_->task != Task::kClassification) {
        return fail(Status::Unsupported, node.place, "a classification tree in a regression");
      }
      // Without a score the value keeps its default, and the distribution alone describes the
      // leaf.
      if (node.has_score) {
        const auto cls = std::find(model_->classes.begin(), model_->classes.end(), node.score);
        if (cls == model_->classes.end()) return fail(Status::Corrupt, node.place, "the score \"" + node.score + "\" is no class of the target");
        leaf.value = static_cast<double>(cls - model_->classes.begin());
      }
      if (!node.distribution.empty() && !distribution(tree, node, &leaf)) return false;
    }
    tree.nodes.push_back(leaf);
    *index = static_cast<int32_t>(tree.nodes.size() - 1);
    return true;
  }

  // One probability per class: the probabilities as written, or the
  // record counts over their total.
  bool distribution(Tree& tree, const PmmlNode& node, Node* leaf) {
    // In the order of the classes, not of the document; a class that the Node does not list stays
    // at 0.
    std::vector<double> p(model_->classes.size());
    double total = 0;
    bool given = true;
    for (const PmmlScore& score : node.distribution) {
      const auto cls = std::find(model_->classes.begin(), model_->classes.end(), score.value);
      if (cls == model_->classes.end()) return fail(Status::Corrupt, score.place, "the class \"" + score.value + "\" is not the target's");
      double& slot = p[static_cast<size_t>(cls - model_->classes.begin())];
      given = given && !score.probability.empty();
      const std::string& text = !score.probability.empty() ? score.probability : score.record_count;
      if (!number(score.place, text, "the probability or record count", &slot)) return false;
      total += slot;
    }
    if (!given) {
      // Keeps the division below from a total of 0. Record counts of 30 and 10 become 0.75 and
      // 0.25.
      if (!(total > 0)) return fail(Status::Unsupported, node.place, "the record counts add up to no record");
      for (double& v : p) v /= total;
    }
    // The leaf keeps the offset where its block begins, and a block has one entry per class: with
    // three classes, the second leaf that has a distribution starts at 3.
    leaf->distribution = static_cast<int32_t>(tree.probabilities.size());
    tree.probabilities.insert(tree.probabilities.end(), p.begin(), p.end());
    return true;
  }

  // The caller's model, filled in place and not owned.
  TreeModel* model_;
  // Points into the document given to make(), so it must not be used after that document is gone.
  const PmmlTree* tree_source_ = nullptr;
  // Whether the current tree's leaves hold numbers; add_tree() sets it for each tree.
  bool regression_tree_ = false;
  Status status_;
};

// The model of a document that was read (`read`), or the failure, its
// text within the message that names the file `name`.
Status made(const Status& read, const PmmlDocument& document, const char* name, TreeModel* model) {
  const auto named = [&](const Status& failed) {
    return failed.with_text(format_text(msg::kMsgPmmlModel, name, failed.text().c_str()));
  };
  // A document that could not be read never reaches the maker, and the caller's model is left as
  // it was.
  if (!read.ok()) return named(read);
  ModelMaker maker(model);
  // make() fills the model step by step, so a failure can leave some trees in it; that is why the
  // model is emptied before the failure is returned.
  if (maker.make(document)) return Status();
  *model = TreeModel();
  return named(maker.status());
}

}  // namespace

// name serves only the messages; the document comes from text.
Status parse_pmml_model(std::string_view text, const char* name, TreeModel* model) {
  PmmlDocument document;
  const Status read = parse_pmml_document(text, &document);
  return made(read, document, name, model);
}

// Differs from parse_pmml_model() only in where the document comes from; the path doubles as the
// name in messages.
Status read_pmml_model_file(Env* env, const char* path, TreeModel* model) {
  PmmlDocument document;
  const Status read = read_pmml_document_file(env, path, &document);
  return made(read, document, path, model);
}

}  // namespace vandrel::model
